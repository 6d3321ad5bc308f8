// Video playback: the fit rectangle, the files that cannot play, and real
// playback of a generated lossless video into the GL window (offscreen
// driver, driven clock), read back at each new picture.
#include "shell/video.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "files/media_pack.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/video.h"
#include "shell/music.h"
#include "support/gl_fixture.h"
#include "shell/shell_fixture.h"
#include "shell/sound_fake_mixer.h"

#ifndef KVX_PLATFORM_FIXTURES
// When no path is given this is empty, and the timestamp files are looked up as "/" followed by
// their name.
#define KVX_PLATFORM_FIXTURES ""
#endif

namespace {

using shell_test::driven_clock;
using shell_test::ShellWindowFixture;

// --- The fit rectangle ------------------------------------------------------

struct FitCase {
  // Source size, client size, and the rectangle the source should fit into.
  int32_t source_width, source_height, client_width, client_height;
  VideoRect expected;
};

// Scaled to the tighter side and centred; right and bottom are exclusive. For example, 160 x 90 in
// 640 x 480 scales by 4 to 640 x 360, so top = (480 - 360) / 2 = 60 and bottom = 420. 320 x 240 in
// 640 x 400 is height-bound: the width is 533, so left = 53 and right = 586. Any zero size gives
// an all-zero rectangle.
TEST(VideoFitRect, Table) {
  const FitCase cases[] = {
      {160, 90, 640, 480, {0, 60, 640, 420}},
      {320, 240, 640, 400, {53, 0, 586, 400}},
      {100, 200, 640, 480, {200, 0, 440, 480}},
      {320, 240, 640, 480, {0, 0, 640, 480}},  // same aspect: fills
      {640, 480, 640, 480, {0, 0, 640, 480}},
      {160, 90, 64, 48, {0, 6, 64, 42}},
      {0, 90, 640, 480, {0, 0, 0, 0}},
      {160, 90, 0, 480, {0, 0, 0, 0}},
  };
  for (const FitCase& c : cases) {
    const VideoRect r = fit_video_rect(c.source_width, c.source_height, c.client_width, c.client_height);
    EXPECT_EQ(r.left, c.expected.left) << c.source_width << "x" << c.source_height;
    EXPECT_EQ(r.top, c.expected.top) << c.source_width << "x" << c.source_height;
    EXPECT_EQ(r.right, c.expected.right) << c.source_width << "x" << c.source_height;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.source_width << "x" << c.source_height;
  }
}

// Coded size, pixel aspect as a fraction, a turn in degrees, and the size it should be shown at.
struct DisplaySizeCase {
  int32_t width, height, aspect_num, aspect_den, rotation;
  int32_t shown_width, shown_height;
};

// An aspect above 1 widens: 720 x 576 at 16:15 becomes 768 wide. An aspect below 1 heightens
// instead: 720 x 480 at 8:9 becomes 540 high, not 640 wide. The shape is applied before the turn,
// so 2:1 at 90 degrees gives 320 x 90 swapped to 90 x 320. A zero part leaves the size unchanged,
// and 16:1 or 1:16 is ignored while 15:1 applies.
TEST(VideoDisplaySize, PixelShapeThenTurn) {
  const DisplaySizeCase cases[] = {
      {160, 90, 1, 1, 0, 160, 90},
      {160, 90, 2, 1, 0, 320, 90},
      {160, 90, 1, 2, 0, 160, 180},
      {720, 576, 16, 15, 0, 768, 576},
      {720, 480, 8, 9, 0, 720, 540},
      {160, 90, 1, 1, 90, 90, 160},
      {160, 90, 1, 1, 180, 160, 90},
      {160, 90, 1, 1, 270, 90, 160},
      {160, 90, 2, 1, 90, 90, 320},
      {160, 90, 0, 1, 0, 160, 90},
      {160, 90, 1, 0, 0, 160, 90},
      {160, 90, 16, 1, 0, 160, 90},  // too stretched to be meant
      {160, 90, 1, 16, 0, 160, 90},
      {160, 90, 15, 1, 0, 2400, 90},
  };
  for (const DisplaySizeCase& c : cases) {
    int32_t w = 0, h = 0;
    video_display_size(c.width, c.height, c.aspect_num, c.aspect_den, c.rotation, w, h);
    EXPECT_EQ(w, c.shown_width) << c.aspect_num << ":" << c.aspect_den << " " << c.rotation;
    EXPECT_EQ(h, c.shown_height) << c.aspect_num << ":" << c.aspect_den << " " << c.rotation;
  }
}

// --- Playback ---------------------------------------------------------------

constexpr int32_t FRAME_RATE = 10;  // 100 ms a frame
// One frame per colour, so four frames last 400 ms at FRAME_RATE. Colours are 0xRRGGBB, the format
// Capture::at returns.
const std::vector<uint32_t> COLOURS = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

// What the frame seam saw at each new picture: the centre pixel, the pixel 2 rows from the top in
// the middle column, and the driven clock time.
struct Presented {
  uint32_t centre;  // 0xRRGGBB
  uint32_t top_band;
  double at_ms;
};
// A function-local static, so that record_frame, a plain function, can append to it; tests clear
// it themselves.
std::vector<Presented>& presented() {
  static std::vector<Presented> list;
  return list;
}
// Compared with count + 1, where count is zero-based: stop_after 2 injects on the second picture,
// and -1 never matches.
int32_t stop_after = -1;  // a key is typed once this many pictures were shown
bool stop_with_click = false;  // a button pressed in place of the key

// The back buffer as read at the last new picture, bottom row first.
struct Capture {
  std::vector<uint8_t> rgba;
  int32_t width = 0;
  int32_t height = 0;
  // Takes a row from the top and flips it, because the read-back starts with the bottom row. For
  // example, in a 640 x 480 capture, at(0, 0) reads row 479, at byte index 479 * 640 * 4.
  uint32_t at(int32_t x, int32_t y_from_top) const {
    const int32_t row = height - 1 - y_from_top;
    const size_t i = (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4u;
    // Packs R, G and B into 0xRRGGBB and drops alpha.
    return (uint32_t{rgba[i]} << 16) | (uint32_t{rgba[i + 1]} << 8) | rgba[i + 2];
  }
};
Capture& last_capture() {
  static Capture capture;
  return capture;
}

// The video frame seam, called at each new picture with its zero-based count. It reads the back
// buffer at the window's size, records the picture, and on the stop picture injects the ending
// input.
void record_frame(int32_t count) {
  Capture& capture = last_capture();
  platform::window_size(engine_globals.main_window, capture.width, capture.height);
  capture.rgba = gl_testing::read_back_buffer(capture.width, capture.height);
  presented().push_back({capture.at(capture.width / 2, capture.height / 2), capture.at(capture.width / 2, 2),
                         shell_test::driven_ms()});
  // The click or key goes in on the picture numbered stop_after, so playback ends with exactly
  // stop_after pictures shown.
  if (count + 1 == stop_after && stop_with_click) {
    platform::Event event = platform::make_event(platform::EVENT_MOUSE_DOWN, engine_globals.main_window);
    event.mouse_button = platform::MOUSE_BUTTON_LEFT;
    platform::inject_event(event);
  } else if (count + 1 == stop_after) {
    platform::Event event = platform::make_event(platform::EVENT_TEXT, engine_globals.main_window);
    std::strcpy(event.text, "q");
    platform::inject_event(event);
  }
}

// A shell window fixture whose file resolver is a media pack resolver, with the frame seam
// recording pictures into presented().
class VideoPlayback : public ShellWindowFixture {
 protected:
  void SetUp() override {
    ShellWindowFixture::SetUp();
    // play_video finds files through temp_file_resolver; AVideoFromTheMediaPack points this
    // resolver at a pack.
    engine_globals.temp_file_resolver = create_media_pack_resolver();
    // These globals outlive a test, so each is reset here.
    presented().clear();
    stop_after = -1;
    stop_with_click = false;
    set_video_frame_seam(record_frame);
    // The clip is written into the log folder, which each test's files share.
    video_ = (log_folder_ / "clip.nut").string();
  }
  void TearDown() override {
    // The seam is cleared before the resolver is destroyed, and the pointer is nulled so nothing
    // uses it afterwards.
    set_video_frame_seam(nullptr);
    destroy_media_pack_resolver(engine_globals.temp_file_resolver);
    engine_globals.temp_file_resolver = nullptr;
    ShellWindowFixture::TearDown();
  }
  // Plays a path given as a std::string; loop is passed through to play_video.
  int32_t play(const std::string& path, int32_t loop) {
    EngineString name;
    string_assign_cstr(name, path.c_str());
    return play_video(name, loop);
  }
  void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // fwrite is skipped for no bytes, which still leaves an empty file.
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  // Reads at most 1 MiB (1 << 20 bytes), and gives an empty vector for a file that cannot be
  // opened.
  static std::vector<uint8_t> read_bytes(const std::string& path) {
    std::vector<uint8_t> bytes(1 << 20);
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return {};
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    return bytes;
  }
  // Injects typed text, then pumps once so the input state has taken it before the next call.
  void type_char(const char* text) {
    platform::Event event = platform::make_event(platform::EVENT_TEXT, window_);
    std::strcpy(event.text, text);
    platform::inject_event(event);
    pump_messages(*screen_, nullptr);
  }
  std::string video_;
};

TEST_F(VideoPlayback, FilesThatCannotPlayReturn3) {
  // The cut file below takes the first 1000 bytes of this clip.
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  const std::vector<uint8_t> whole = read_bytes(video_);
  ASSERT_GT(whole.size(), 200u);

  const std::string no_video = (log_folder_ / "sound.wav").string();
  // A sound file, which carries no video stream.
  write_bytes(no_video, sound_test::constant_wav16(1000, 2205));
  const std::string garbage = (log_folder_ / "garbage.nut").string();
  std::vector<uint8_t> noise(4096);
  // A fixed pattern, (i * 131 + 7) truncated to a byte, so every run feeds the same bytes.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131u + 7u);
  write_bytes(garbage, noise);
  // The headers survive, every picture is cut away.
  const std::string cut = (log_folder_ / "cut.nut").string();
  write_bytes(cut, std::vector<uint8_t>(whole.begin(), whole.begin() + 1000));
  // It opens, so it is the first picture that fails.
  platform::VideoFile* opened = platform::open_video_file(cut.c_str());
  ASSERT_NE(opened, nullptr);
  platform::VideoFrame frame{};
  EXPECT_FALSE(platform::next_video_frame(*opened, frame));
  platform::close_video_file(opened);
  const std::string empty = (log_folder_ / "empty.nut").string();
  write_bytes(empty, {});

  // A missing file, a file with no video, noise, a file with headers only, an empty file and an
  // empty name.
  const std::string names[] = {(log_folder_ / "missing.nut").string(), no_video, garbage, cut, empty, ""};
  for (const std::string& name : names) {
    // Both loop modes give VIDEO_CANNOT_PLAY for each of these files.
    EXPECT_EQ(play(name, 0), VIDEO_CANNOT_PLAY) << name;
    EXPECT_EQ(play(name, 1), VIDEO_CANNOT_PLAY) << name;
  }
  // None of them reached the frame seam.
  EXPECT_TRUE(presented().empty());
}

TEST_F(VideoPlayback, OnceShowsEachFrameCentredOnTime) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  type_char("a");  // typed before the call: drained, does not stop it
  const double start = shell_test::driven_ms();
  EngineString name;
  string_assign_cstr(name, video_.c_str());
  EXPECT_EQ(play_video_once(name), 0);
  const double elapsed = shell_test::driven_ms() - start;
  // One picture per colour, each at its centre.
  ASSERT_EQ(presented().size(), COLOURS.size());
  for (size_t i = 0; i < COLOURS.size(); ++i) {
    EXPECT_EQ(presented()[i].centre, COLOURS[i]) << i;
    EXPECT_EQ(presented()[i].top_band, 0u) << i;  // above the picture: black
    // Pictures are i * 100 ms after the first, within 6 ms.
    EXPECT_NEAR(presented()[i].at_ms - presented()[0].at_ms, 100.0 * static_cast<double>(i), 6.0) << i;
  }
  // About 400 ms in all, although the last picture appears at 300 ms, so the call also waits out
  // the last picture's 100 ms.
  EXPECT_NEAR(elapsed, 100.0 * static_cast<double>(COLOURS.size()), 10.0);
  // Waiting never sleeps longer than the idle step.
  for (uint32_t ms : driven_clock().sleeps) EXPECT_LE(ms, static_cast<uint32_t>(VIDEO_IDLE_SLEEP_MS));
  // The wait did go through sleeps.
  EXPECT_FALSE(driven_clock().sleeps.empty());
}

// Files of timestamps that cannot be placed on the stream's time line play
// their pictures and return, once in the time the pictures span, looped
// until a key.
TEST_F(VideoPlayback, HostileTimestampsPlayAndReturn) {
  for (const char* file : {"video-timestamp-overflow.nut", "video-timestamp-after-placed.mkv"}) {
    SCOPED_TRACE(file);
    const std::string path = std::string(KVX_PLATFORM_FIXTURES) + "/" + file;
    presented().clear();
    stop_after = -1;
    // Played once, the call returns within 1 s of driven time after showing at least one picture.
    const double start = shell_test::driven_ms();
    EXPECT_EQ(play(path, 0), 0);
    EXPECT_FALSE(presented().empty());
    EXPECT_LT(shell_test::driven_ms() - start, 1000.0);
    presented().clear();
    // Looped, the file restarts until the key injected at the sixth picture ends it.
    stop_after = 6;
    EXPECT_EQ(play(path, 1), 0);
    EXPECT_EQ(presented().size(), 6u);
  }
}

TEST_F(VideoPlayback, KeyOrClickDuringPlayEndsIt) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  for (bool click : {false, true}) {
    presented().clear();
    // Clears the input left by the previous round, so its key or click does not count in this one.
    platform::reset_input_state();
    stop_after = 2;
    stop_with_click = click;
    // A key or click injected at the second picture ends playback after two pictures, and the call
    // still returns 0.
    EXPECT_EQ(play(video_, 0), 0) << click;
    EXPECT_EQ(presented().size(), 2u) << click;
  }
}

TEST_F(VideoPlayback, HeldButtonDelaysTheStartAndDoesNotEndIt) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  // The button goes down and is pumped, so the input state holds it before play starts.
  platform::Event down = platform::make_event(platform::EVENT_MOUSE_DOWN, window_);
  down.mouse_button = platform::MOUSE_BUTTON_LEFT;
  platform::inject_event(down);
  pump_messages(*screen_, nullptr);
  ASSERT_EQ(any_mouse_button(*engine_globals.input), 1);
  // Released only once the call pumps.
  platform::Event up = platform::make_event(platform::EVENT_MOUSE_UP, window_);
  up.mouse_button = platform::MOUSE_BUTTON_LEFT;
  platform::inject_event(up);
  // A button already held when play starts is not taken as a click that ends playback: all four
  // pictures are shown.
  EXPECT_EQ(play(video_, 0), 0);
  EXPECT_EQ(presented().size(), COLOURS.size());
}

TEST_F(VideoPlayback, LoopedRestartsUntilAKey) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  // Looped playback cycles the colours: 0 to 3, 0 to 3, then 0 and 1.
  stop_after = 10;
  EngineString name;
  string_assign_cstr(name, video_.c_str());
  EXPECT_EQ(play_video_looped(name), 0);
  ASSERT_EQ(presented().size(), 10u);
  for (size_t i = 0; i < presented().size(); ++i) EXPECT_EQ(presented()[i].centre, COLOURS[i % COLOURS.size()]) << i;
}

TEST_F(VideoPlayback, LoopingMusicKeepsRestartingDuringTheVideo) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  // An open fake mixer that records music calls, in place of the real one.
  sound_test::FakeMixer fake;
  fake.is_open = true;
  platform::set_audio_mixer_seam(&fake);
  const std::string song = (log_folder_ / "song.wav").string();
  write_bytes(song, sound_test::constant_wav16(1000, 2205));
  // Music of the shortest length that reports its end at once, so every check during the video
  // finds it ended.
  fake.music_lengths = {MUSIC_SHORTEST_MS};
  fake.music_ends_at_once = true;
  play_music(EngineString(song.c_str()), 1);
  // Calls made while starting the music are dropped; only calls made during the video remain.
  fake.music_calls.clear();
  stop_after = 12;  // 1.2 s of pictures: two restarts of music that has ended
  EXPECT_EQ(play(video_, 1), 0);
  // Each restart is exactly play, seek, play, and two of them are expected in 1.2 s.
  const std::vector<std::string> restart = {"play", "seek", "play"};
  std::vector<std::string> expected;
  for (int32_t i = 0; i < 2; ++i) expected.insert(expected.end(), restart.begin(), restart.end());
  EXPECT_EQ(fake.music_calls, expected);
  stop_music();
  // The mixer seam is put back for later tests.
  platform::set_audio_mixer_seam(nullptr);
}

TEST_F(VideoPlayback, AVideoFromTheMediaPack) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  // The clip is read and its file removed, so only the pack can supply it.
  const std::vector<uint8_t> clip = read_bytes(video_);
  ASSERT_FALSE(clip.empty());
  std::remove(video_.c_str());
  std::vector<uint8_t> pack(16, 'x');  // stands for the executable
  std::string error;
  // Appends a media pack holding one entry, "intro.nut", after the 16 bytes.
  ASSERT_TRUE(append_media_pack(pack, {{"intro.nut", clip}}, error)) << error;
  const std::string pack_path = (log_folder_ / "game.bin").string();
  write_bytes(pack_path, pack);
  // Points the resolver at the pack file and turns it on, so the bare name below is found in the
  // pack.
  std::strcpy(engine_globals.temp_file_resolver->pack_path, pack_path.c_str());
  engine_globals.temp_file_resolver->enabled = 1;
  EXPECT_EQ(play(std::string("intro.nut"), 0), 0);
  ASSERT_EQ(presented().size(), COLOURS.size());
  for (size_t i = 0; i < COLOURS.size(); ++i) EXPECT_EQ(presented()[i].centre, COLOURS[i]) << i;
}

// The sound track over the recording mixer: queued ahead of the mix as the
// pictures play, dropped when a key stops the video, left to play out when
// it ends, and not read at all without a device.
TEST_F(VideoPlayback, TheSoundTrackGoesToTheVideoStream) {
  // The last extra argument gives a sound track whose samples hold the value 5000, as checked
  // below.
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE, {22050, 1, 5000}));
  sound_test::FakeMixer fake;
  platform::set_audio_mixer_seam(&fake);
  // The fake has no open device yet, so no stream is started.
  EXPECT_EQ(play(video_, 0), 0);
  EXPECT_TRUE(fake.stream_calls.empty());  // no device: silent

  fake.open_device();
  EXPECT_EQ(play(video_, 0), 0);
  // One start and no stop when the video ends, so the track is left to play out.
  EXPECT_EQ(fake.stream_calls, std::vector<std::string>{"start"});
  // The recording mixer mixes nothing, so the queue stops at the lead.
  const size_t frames = fake.streamed.size() / 2;
  // At least the lead is queued, and less than 1024 frames beyond it.
  EXPECT_GE(frames, VIDEO_SOUND_AHEAD_FRAMES);
  EXPECT_LT(frames, VIDEO_SOUND_AHEAD_FRAMES + 1024u);
  // Frames from 100 on hold the track's level.
  for (size_t i = 100; i < frames; ++i) ASSERT_EQ(fake.streamed[i], 5000) << i;

  fake.stream_calls.clear();
  presented().clear();
  stop_after = 2;
  EXPECT_EQ(play(video_, 0), 0);
  EXPECT_EQ(presented().size(), 2u);
  // A key at the second picture stops the stream that was started.
  EXPECT_EQ(fake.stream_calls, (std::vector<std::string>{"start", "stop"}));
  fake.close_device();
  platform::set_audio_mixer_seam(nullptr);
}

// The whole road on the real device (disk driver, real clock): the track
// comes out once, at its length and level, on both sides.
TEST_F(VideoPlayback, TheSoundTrackPlaysOnTheDevice) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE, {44100, 1, 6000}));
  const std::string output = (log_folder_ / "mixed.raw").string();
  // The disk driver writes the mix to this file; the driver setting is restored after the device
  // closes.
  std::string saved_driver;
  platform::get_environment("SDL_AUDIODRIVER", saved_driver);
  platform::set_environment("SDL_AUDIODRIVER", "disk");
  platform::set_environment("SDL_DISKAUDIOFILE", output.c_str());
  // The real clock runs from here, so the device plays in real time.
  shell_test::release_clock();
  platform::AudioMixer& mixer = platform::audio_mixer();
  ASSERT_TRUE(mixer.open_device());
  EXPECT_EQ(play(video_, 0), 0);
  // The minute only catches a device that stopped taking the track.
  for (int32_t i = 0; i < 6000 && mixer.stream_queued() != 0; ++i) platform::sleep_ms(10);
  EXPECT_EQ(mixer.stream_queued(), 0u);
  mixer.close_device();
  // Restored to "dummy" when no driver was set before.
  platform::set_environment("SDL_AUDIODRIVER", saved_driver.empty() ? "dummy" : saved_driver.c_str());
  std::vector<int16_t> sounding;
  FILE* in = std::fopen(output.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  int16_t frame[2];
  // Reads stereo 16-bit frames and keeps only those that are not silent.
  while (std::fread(frame, sizeof frame, 1, in) == 1) {
    if (frame[0] != 0 || frame[1] != 0) sounding.insert(sounding.end(), frame, frame + 2);
  }
  std::fclose(in);
  // Four pictures at 100 ms make a 0.4 s track, so about 0.4 * AUDIO_RATE frames, within 40.
  EXPECT_NEAR(static_cast<double>(sounding.size() / 2), 0.4 * platform::AUDIO_RATE, 40.0);
  ASSERT_GT(sounding.size(), 2000u);
  // Adjacent samples in the interleaved run are one from each side; both must be within 30 of
  // 6000.
  EXPECT_NEAR(sounding[sounding.size() / 2], 6000, 30);
  EXPECT_NEAR(sounding[sounding.size() / 2 + 1], 6000, 30);
  EXPECT_EQ(presented().size(), COLOURS.size());
}

// A window of 640 x 480: the 160 x 90 picture fills (0, 60) to (640, 420),
// black above and below.
class VideoPlacement : public VideoPlayback {
 protected:
  // Set in the constructor, before SetUp makes the window, so the window is made at this size.
  VideoPlacement() {
    window_width_ = 640;
    window_height_ = 480;
  }
};

TEST_F(VideoPlacement, ThePictureFillsTheCentredRectangle) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  EXPECT_EQ(play(video_, 0), 0);
  ASSERT_EQ(presented().size(), COLOURS.size());
  const Capture& capture = last_capture();
  ASSERT_EQ(capture.width, 640);
  ASSERT_EQ(capture.height, 480);
  // The last capture comes after the last picture, so it shows the last colour.
  const uint32_t colour = COLOURS.back();
  const struct {
    int32_t x, y;
    bool inside;
  } points[] = {{0, 60, true},    {639, 60, true},  {0, 419, true}, {639, 419, true},
                {320, 240, true},  {320, 59, false}, {320, 420, false}, {0, 0, false},
                {639, 479, false}, {0, 59, false},  {639, 420, false}};
  for (const auto& p : points) {
    EXPECT_EQ(capture.at(p.x, p.y), p.inside ? colour : 0u) << p.x << "," << p.y;
  }
}

// Pictures whose top-left quarter is white, shown as their file asks: the
// pixels' shape widens the rectangle, a turn moves the white quarter.
TEST_F(VideoPlacement, ThePictureIsTurnedAndShapedAsTheFileAsks) {
  // Clockwise from the top left; the values index xs and ys below.
  enum Quarter { TOP_LEFT, TOP_RIGHT, BOTTOM_RIGHT, BOTTOM_LEFT };
  struct GeometryCase {
    const char* what;
    platform::TestVideoGeometry geometry;
    VideoRect rect;
    Quarter white;
  };
  // A single-quarter-marked geometry in the given container, with the pixel aspect and turn given,
  // as stream data or as a tag.
  auto geometry = [](const char* container, int32_t num, int32_t den, int32_t rotation, bool as_tag = false) {
    platform::TestVideoGeometry g;
    g.container = container;
    g.aspect_num = num;
    g.aspect_den = den;
    g.rotation = rotation;
    g.rotation_as_tag = as_tag;
    g.mark_top_left = true;
    return g;
  };
  // A QuickTime file with square pixels and the given turn, mirrored across x, y or both.
  auto mirrored = [&geometry](int32_t rotation, bool x, bool y) {
    platform::TestVideoGeometry g = geometry("mov", 0, 1, rotation);
    g.mirror_x = x;
    g.mirror_y = y;
    return g;
  };
  // For example, 2:1 pixels make 320 x 90, which fills 640 wide at 180 high: top 150, bottom 330.
  // A quarter turn makes 90 x 160, scaled by 3 to 270 wide: left 185, right 455. 2:1 turned makes
  // 90 x 320, scaled by 1.5 to 135 wide: left 252, right 387.
  const GeometryCase cases[] = {
      {"square pixels", geometry("nut", 0, 1, 0), {0, 60, 640, 420}, TOP_LEFT},
      {"2:1 pixels", geometry("nut", 2, 1, 0), {0, 150, 640, 330}, TOP_LEFT},
      {"2:1 pixels in a QuickTime file", geometry("mov", 2, 1, 0), {0, 150, 640, 330}, TOP_LEFT},
      {"a quarter turn", geometry("mov", 0, 1, 90), {185, 0, 455, 480}, TOP_RIGHT},
      {"a half turn", geometry("mov", 0, 1, 180), {0, 60, 640, 420}, BOTTOM_RIGHT},
      {"three quarter turns", geometry("mov", 0, 1, 270), {185, 0, 455, 480}, BOTTOM_LEFT},
      {"a quarter turn by tag", geometry("nut", 0, 1, 90, true), {185, 0, 455, 480}, TOP_RIGHT},
      {"2:1 pixels turned", geometry("mov", 2, 1, 90), {252, 0, 387, 480}, TOP_RIGHT},
      // A mirror is shown as one, never as a half turn.
      {"mirrored", mirrored(0, true, false), {0, 60, 640, 420}, TOP_RIGHT},
      {"mirrored top to bottom", mirrored(0, false, true), {0, 60, 640, 420}, BOTTOM_LEFT},
      {"a quarter turn, then mirrored", mirrored(90, true, false), {185, 0, 455, 480}, TOP_LEFT},
      {"a half turn, then mirrored", mirrored(180, true, false), {0, 60, 640, 420}, BOTTOM_LEFT},
  };
  const uint32_t colour = 0x00FF00;
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.what);
    presented().clear();
    // Writes a single green picture with no sound and this case's geometry.
    ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, {colour}, FRAME_RATE, {}, c.geometry));
    EXPECT_EQ(play(video_, 0), 0);
    ASSERT_EQ(presented().size(), 1u);
    const Capture& capture = last_capture();
    const VideoRect& r = c.rect;
    const int32_t w = r.right - r.left;
    const int32_t h = r.bottom - r.top;
    // The middle of each quarter, clockwise from the top left.
    const int32_t xs[4] = {r.left + w / 4, r.left + 3 * w / 4, r.left + 3 * w / 4, r.left + w / 4};
    const int32_t ys[4] = {r.top + h / 4, r.top + h / 4, r.top + 3 * h / 4, r.top + 3 * h / 4};
    for (int32_t q = 0; q < 4; ++q) {
      EXPECT_EQ(capture.at(xs[q], ys[q]), q == c.white ? 0xFFFFFFu : colour) << "quarter " << q;
    }
    // The rectangle's edges: picture just inside, black just outside.
    const int32_t cx = r.left + w / 2 + 1;
    const int32_t cy = r.top + h / 2 + 1;
    // right and bottom are exclusive, so the last columns and rows inside are right - 1 and bottom
    // - 1.
    EXPECT_NE(capture.at(r.left, cy), 0u);
    EXPECT_NE(capture.at(r.right - 1, cy), 0u);
    EXPECT_NE(capture.at(cx, r.top), 0u);
    EXPECT_NE(capture.at(cx, r.bottom - 1), 0u);
    // The outside is checked only where a black band exists; a rectangle touching the window edges
    // has no outside pixel in the window.
    if (r.left > 0) {
      EXPECT_EQ(capture.at(r.left - 1, cy), 0u);
      EXPECT_EQ(capture.at(r.right, cy), 0u);
    }
    if (r.top > 0) {
      EXPECT_EQ(capture.at(cx, r.top - 1), 0u);
      EXPECT_EQ(capture.at(cx, r.bottom), 0u);
    }
  }
}

}  // namespace
