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
#include "platform/video.h"
#include "shell/music.h"
#include "shell/gl_fixture.h"
#include "shell/shell_fixture.h"
#include "shell/sound_fake_mixer.h"

namespace {

using shell_test::driven_clock;
using shell_test::ShellWindowFixture;

// --- The fit rectangle ------------------------------------------------------

struct FitCase {
  int32_t source_width, source_height, client_width, client_height;
  VideoRect expected;
};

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

// --- Playback ---------------------------------------------------------------

constexpr int32_t FRAME_RATE = 10;  // 100 ms a frame
const std::vector<uint32_t> COLOURS = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

struct Presented {
  uint32_t centre;  // 0xRRGGBB
  uint32_t top_band;
  double at_ms;
};
std::vector<Presented>& presented() {
  static std::vector<Presented> list;
  return list;
}
int32_t stop_after = -1;  // a key is typed once this many pictures were shown
bool stop_with_click = false;  // a button pressed in place of the key

uint32_t pixel(const std::vector<uint8_t>& rgba, int32_t x, int32_t y_from_top) {
  const int32_t row = gl_testing::WINDOW_HEIGHT - 1 - y_from_top;  // read back bottom row first
  const size_t at = (static_cast<size_t>(row) * gl_testing::WINDOW_WIDTH + static_cast<size_t>(x)) * 4u;
  return (uint32_t{rgba[at]} << 16) | (uint32_t{rgba[at + 1]} << 8) | rgba[at + 2];
}

void record_frame(int32_t count) {
  const std::vector<uint8_t> rgba = gl_testing::read_back_buffer(gl_testing::WINDOW_WIDTH, gl_testing::WINDOW_HEIGHT);
  presented().push_back({pixel(rgba, 32, 24), pixel(rgba, 32, 2), shell_test::driven_ms()});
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

class VideoPlayback : public ShellWindowFixture {
 protected:
  void SetUp() override {
    ShellWindowFixture::SetUp();
    engine_globals.temp_file_resolver = create_media_pack_resolver();
    presented().clear();
    stop_after = -1;
    stop_with_click = false;
    set_video_frame_seam(record_frame);
    video_ = (log_folder_ / "clip.nut").string();
  }
  void TearDown() override {
    set_video_frame_seam(nullptr);
    destroy_media_pack_resolver(engine_globals.temp_file_resolver);
    engine_globals.temp_file_resolver = nullptr;
    ShellWindowFixture::TearDown();
  }
  int32_t play(const std::string& path, int32_t loop) {
    EngineString name;
    string_assign_cstr(name, path.c_str());
    return play_video(name, loop);
  }
  void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  void type_char(const char* text) {
    platform::Event event = platform::make_event(platform::EVENT_TEXT, window_);
    std::strcpy(event.text, text);
    platform::inject_event(event);
    pump_messages(*screen_, nullptr);
  }
  std::string video_;
};

TEST_F(VideoPlayback, FilesThatCannotPlayReturn3) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  FILE* in = std::fopen(video_.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> whole(1 << 20);
  whole.resize(std::fread(whole.data(), 1, whole.size(), in));
  std::fclose(in);
  ASSERT_GT(whole.size(), 200u);

  const std::string no_video = (log_folder_ / "sound.wav").string();
  write_bytes(no_video, sound_test::constant_wav16(1000, 2205));
  const std::string garbage = (log_folder_ / "garbage.nut").string();
  std::vector<uint8_t> noise(4096);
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

  const std::string names[] = {(log_folder_ / "missing.nut").string(), no_video, garbage, cut, empty, ""};
  for (const std::string& name : names) {
    EXPECT_EQ(play(name, 0), VIDEO_CANNOT_PLAY) << name;
    EXPECT_EQ(play(name, 1), VIDEO_CANNOT_PLAY) << name;
  }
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
  ASSERT_EQ(presented().size(), COLOURS.size());
  for (size_t i = 0; i < COLOURS.size(); ++i) {
    EXPECT_EQ(presented()[i].centre, COLOURS[i]) << i;
    EXPECT_EQ(presented()[i].top_band, 0u) << i;  // above the picture: black
    EXPECT_NEAR(presented()[i].at_ms - presented()[0].at_ms, 100.0 * static_cast<double>(i), 6.0) << i;
  }
  EXPECT_NEAR(elapsed, 100.0 * static_cast<double>(COLOURS.size()), 10.0);
  // Waiting never sleeps longer than the idle step.
  for (uint32_t ms : driven_clock().sleeps) EXPECT_LE(ms, static_cast<uint32_t>(VIDEO_IDLE_SLEEP_MS));
  EXPECT_FALSE(driven_clock().sleeps.empty());
}

TEST_F(VideoPlayback, KeyOrClickDuringPlayEndsIt) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  for (bool click : {false, true}) {
    presented().clear();
    platform::reset_input_state();
    stop_after = 2;
    stop_with_click = click;
    EXPECT_EQ(play(video_, 0), 0) << click;
    EXPECT_EQ(presented().size(), 2u) << click;
  }
}

TEST_F(VideoPlayback, HeldButtonDelaysTheStartAndDoesNotEndIt) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  platform::Event down = platform::make_event(platform::EVENT_MOUSE_DOWN, window_);
  down.mouse_button = platform::MOUSE_BUTTON_LEFT;
  platform::inject_event(down);
  pump_messages(*screen_, nullptr);
  ASSERT_EQ(any_mouse_button(*engine_globals.input), 1);
  // Released only once the call pumps.
  platform::Event up = platform::make_event(platform::EVENT_MOUSE_UP, window_);
  up.mouse_button = platform::MOUSE_BUTTON_LEFT;
  platform::inject_event(up);
  EXPECT_EQ(play(video_, 0), 0);
  EXPECT_EQ(presented().size(), COLOURS.size());
}

TEST_F(VideoPlayback, LoopedRestartsUntilAKey) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  stop_after = 10;
  EngineString name;
  string_assign_cstr(name, video_.c_str());
  EXPECT_EQ(play_video_looped(name), 0);
  ASSERT_EQ(presented().size(), 10u);
  for (size_t i = 0; i < presented().size(); ++i) EXPECT_EQ(presented()[i].centre, COLOURS[i % COLOURS.size()]) << i;
}

TEST_F(VideoPlayback, LoopingMusicKeepsRestartingDuringTheVideo) {
  ASSERT_TRUE(platform::write_test_video(video_.c_str(), 160, 90, COLOURS, FRAME_RATE));
  sound_test::FakeMixer fake;
  platform::set_audio_mixer_seam(&fake);
  const std::string song = (log_folder_ / "song.wav").string();
  write_bytes(song, sound_test::constant_wav16(1000, 2205));
  fake.music_lengths = {MUSIC_SHORTEST_MS};
  play_music(EngineString(song.c_str()), 1);
  fake.music_calls.clear();
  stop_after = 12;  // 1.2 s of pictures: two restarts of 500 ms music
  EXPECT_EQ(play(video_, 1), 0);
  const std::vector<std::string> restart = {"play", "seek", "play"};
  std::vector<std::string> expected;
  for (int32_t i = 0; i < 2; ++i) expected.insert(expected.end(), restart.begin(), restart.end());
  EXPECT_EQ(fake.music_calls, expected);
  stop_music();
  platform::set_audio_mixer_seam(nullptr);
}

}  // namespace
