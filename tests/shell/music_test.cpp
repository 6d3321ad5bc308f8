// Music: the restart rule, volume, pause and the failure paths over the
// recording mixer and a clock the test drives; then real playback on the
// dummy audio driver, from a file and from a media pack.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "files/clock.h"
#include "platform/environment.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "shell/music.h"
#include "tests/shell/sound_fake_mixer.h"
#include "tests/support/music_files.h"

namespace {

using namespace sound_test;

int64_t fake_now_us = 0;
int64_t fake_clock() { return fake_now_us; }

class MusicTest : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("kvx_music_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
    song_ = write("song.wav", constant_wav16(1000, 8820));
    fake.is_open = true;  // music loads only while a device is open, as in a game with sound
  }
  void TearDown() override {
    stop_music();
    platform::set_clock_seam(nullptr);
    clock_state = ClockState{};
    SoundFixture::TearDown();
    std::filesystem::remove_all(folder_);
  }
  void use_fake_clock() {
    fake_now_us = 1000000000;
    platform::set_clock_seam(fake_clock);
    clock_state = ClockState{};
    init_clock();
    ASSERT_EQ(clock_ms(), 0.0);
  }
  static void advance_ms(int64_t ms) { fake_now_us += ms * 1000; }
  std::string write(const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = (folder_ / name).string();
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return path;
  }
  FakeMusic& current() { return fake.music[engine_globals.music_window]; }

  std::filesystem::path folder_;
  std::string song_;
};

TEST_F(MusicTest, RestartTimeTable) {
  use_fake_clock();
  const struct {
    int32_t length;
    double restart_after;
  } cases[] = {{300, 500}, {499, 500}, {500, 500}, {2000, 2000}, {-1, 500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    fake.music_lengths = {c.length};
    play_music(EngineString(song_.c_str()), 1);
    EXPECT_EQ(engine_globals.music_restart_ms, clock_ms() + c.restart_after);
    advance_ms(static_cast<int64_t>(c.restart_after) - 1);
    fake.music_calls.clear();
    restart_music_if_due();
    EXPECT_TRUE(fake.music_calls.empty());
    advance_ms(1);
    current().playing = false;  // it has ended
    restart_music_if_due();
    EXPECT_EQ(fake.music_calls, (std::vector<std::string>{"play", "seek", "play"}));
    EXPECT_EQ(engine_globals.music_restart_ms, clock_ms() + c.restart_after);
  }
  play_music(EngineString(song_.c_str()), 0);
  EXPECT_EQ(engine_globals.music_restart_ms, 0.0);
}

// A loop restarts where its stream ends, whatever length it states: early
// when it ends early (but never within 500 ms of its start), late when it
// still sounds at its stated time; a pause moves the 500 ms on with it.
TEST_F(MusicTest, ALoopRestartsWhereItsStreamEnds) {
  use_fake_clock();
  const struct {
    const char* what;
    int32_t stated;
    int64_t ends_at;    // ms after the start
    int64_t paused_ms;  // a pause at 100 ms of this long
    int64_t restarts_at;
  } cases[] = {
      {"ends at 0.6 s of 2 s stated", 2000, 600, 0, 600},
      {"ends at 0.3 s of 2 s stated", 2000, 300, 0, 500},
      {"ends at 0.3 s, paused 0.4 s", 2000, 300, 400, 900},
      {"sounds 3.2 s of 2 s stated", 2000, 3200, 0, 3200},
      {"sounds 1.3 s of 0.3 s stated", 300, 1300, 0, 1300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.music_lengths = {c.stated};
    play_music(EngineString(song_.c_str()), 1);
    const double start = clock_ms();
    fake.music_calls.clear();
    int64_t restarted = -1;
    for (int64_t t = 10; t <= 4000 && restarted < 0; t += 10) {
      advance_ms(10);
      if (t == 100 && c.paused_ms > 0) {
        pause_music(1);
        advance_ms(c.paused_ms);
        pause_music(0);
        fake.music_calls.clear();
      }
      if (clock_ms() - start >= static_cast<double>(c.ends_at + c.paused_ms)) current().playing = false;
      restart_music_if_due();
      if (!fake.music_calls.empty()) restarted = static_cast<int64_t>(clock_ms() - start);
    }
    EXPECT_EQ(restarted, c.restarts_at);
    EXPECT_EQ(fake.music_calls, (std::vector<std::string>{"play", "seek", "play"}));
    EXPECT_EQ(music_playing(), 1);
  }
}

TEST_F(MusicTest, UnknownLengthIsReArmedWithoutARestartWhilePlaying) {
  use_fake_clock();
  fake.music_lengths = {-1};
  play_music(EngineString(song_.c_str()), 1);
  for (int32_t pass = 1; pass <= 3; ++pass) {
    advance_ms(500);
    fake.music_calls.clear();
    restart_music_if_due();
    EXPECT_TRUE(fake.music_calls.empty());
    EXPECT_EQ(engine_globals.music_restart_ms, clock_ms() + 500);
  }
  EXPECT_EQ(music_playing(), 1);
}

TEST_F(MusicTest, VolumeIsSentOnceAndResetByPlay) {
  play_music(EngineString(song_.c_str()), 0);
  EXPECT_EQ(fake.music_volumes, (std::vector<int32_t>{128}));
  set_music_volume(0.5);
  set_music_volume(0.5);
  EXPECT_EQ(fake.music_volumes, (std::vector<int32_t>{128, music_mixer_volume(500)}));
  EXPECT_EQ(music_mixer_volume(500), 64);
  EXPECT_EQ(music_mixer_volume(2000), 128);
  play_music(EngineString(song_.c_str()), 0);
  EXPECT_EQ(fake.music_volumes.back(), 128);
  EXPECT_EQ(engine_globals.music_volume, 1.0);
  stop_music();
  set_music_volume(0.25);  // only remembered without music
  EXPECT_EQ(fake.music_volumes.size(), 3u);
}

TEST_F(MusicTest, PausingTwiceMovesTheRestartByTheTimeSinceTheFirstPause) {
  use_fake_clock();
  fake.music_lengths = {2000};
  play_music(EngineString(song_.c_str()), 1);
  EXPECT_EQ(engine_globals.music_restart_ms, 2000.0);
  advance_ms(100);
  pause_music(1);
  EXPECT_EQ(engine_globals.music_restart_ms, -2000.0);
  advance_ms(200);
  pause_music(1);
  advance_ms(300);
  pause_music(0);
  EXPECT_EQ(engine_globals.music_restart_ms, 2500.0);
}

TEST_F(MusicTest, MusicThatPlaysOnceOnlyResumes) {
  play_music(EngineString(song_.c_str()), 0);
  pause_music(1);
  EXPECT_EQ(music_playing(), 1);  // paused, not at its end
  fake.music_calls.clear();
  pause_music(0);
  EXPECT_EQ(fake.music_calls, (std::vector<std::string>{"resume"}));
  EXPECT_EQ(engine_globals.music_restart_ms, 0.0);
  current().playing = false;
  EXPECT_EQ(music_playing(), 0);
  EXPECT_NE(engine_globals.music_window, 0u);  // kept until stopped or replaced
}

TEST_F(MusicTest, AMissingFileStopsTheOldMusicAndSetsError3) {
  play_music(EngineString(song_.c_str()), 1);
  const platform::MusicId old = engine_globals.music_window;
  ASSERT_NE(old, 0u);
  play_music(EngineString((folder_ / "missing.ogg").string().c_str()), 1);
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  EXPECT_TRUE(fake.music[old].freed);
  EXPECT_FALSE(fake.music[old].playing);
  EXPECT_EQ(engine_globals.music_window, 0u);
  EXPECT_EQ(engine_globals.music_restart_ms, 0.0);
  EXPECT_EQ(music_playing(), 0);
}

TEST_F(MusicTest, AFormatTheMixerCannotDecodeFailsAsAMissingFile) {
  for (int32_t loop : {0, 1}) {
    SCOPED_TRACE(loop);
    play_music(EngineString(song_.c_str()), 1);
    const platform::MusicId old = engine_globals.music_window;
    ASSERT_NE(old, 0u);
    fake.music_load_ok = false;
    play_music(EngineString(song_.c_str()), loop);
    fake.music_load_ok = true;
    EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
    EXPECT_TRUE(fake.music[old].freed);
    EXPECT_EQ(engine_globals.music_window, 0u);
    EXPECT_EQ(engine_globals.music_restart_ms, 0.0);
    EXPECT_EQ(music_playing(), 0);
  }
}

TEST_F(MusicTest, PlayMusicLeavesTheProgramUnpaused) {
  engine_globals.auto_pause = 1;
  engine_globals.paused = 1;
  play_music(EngineString(song_.c_str()), 0);
  EXPECT_EQ(engine_globals.paused, 0);
  EXPECT_EQ(music_path().data, song_);
}

// The real mixer on the dummy driver.
class MusicPlaybackTest : public MusicTest {
 protected:
  MusicPlaybackTest() { use_fake_ = false; }
  void SetUp() override {
    MusicTest::SetUp();
    platform::set_environment("SDL_AUDIODRIVER", "dummy");
    start();
    ASSERT_EQ(engine_globals.sound_device->direct_sound, 1);
  }
  void TearDown() override {
    stop_music();
    destroy_sound_slots();
    release_sound_device_step();
    MusicTest::TearDown();
  }
  static void wait_ms(int32_t ms) {
    for (int32_t waited = 0; waited < ms; waited += 10) {
      restart_music_if_due();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Lets the device mix at least ms of sound: its own clock, which a
  // loaded machine can hold back against the wall's. The minute only
  // catches a device that stopped.
  static void wait_mixed_ms(int32_t ms) {
    const uint64_t until = platform::audio_frames_mixed() + static_cast<uint64_t>(ms) * platform::AUDIO_RATE / 1000;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (platform::audio_frames_mixed() < until && std::chrono::steady_clock::now() < give_up) {
      restart_music_if_due();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(MusicPlaybackTest, AWavPlaysOnceOrLoops) {
  const EngineString name(song_.c_str());  // 0.4 s
  play_music(name, 0);
  ASSERT_NE(engine_globals.music_window, 0u);
  EXPECT_EQ(platform::audio_mixer().music_length_ms(engine_globals.music_window), 400);
  EXPECT_EQ(music_playing(), 1);
  wait_mixed_ms(900);
  EXPECT_EQ(music_playing(), 0);

  // Music shorter than 500 ms restarts every 500 ms: it sounds 0.4 s of each.
  play_music(name, 1);
  int32_t sounding = 0;
  for (int32_t check = 0; check < 12; ++check) {
    wait_ms(100);
    EXPECT_EQ(music_playing(), 1);
    if (platform::audio_mixer().music_playing(engine_globals.music_window)) ++sounding;
  }
  EXPECT_GE(sounding, 7);
  EXPECT_EQ(stop_music(), 0);
  EXPECT_EQ(music_playing(), 0);
}

// A MIDI tune plays through the synthesizer on the music thread as every
// other kind does: for its length, then it has ended; looping, it plays
// again each time its restart comes, and a stop stops it.
TEST_F(MusicPlaybackTest, AMidiTunePlaysOnceOrLoops) {
  const std::string tune = write("tune.mid", music_files::midi_tune());  // 16 notes: 7.75 s
  const EngineString name(tune.c_str());
  play_music(name, 0);
  ASSERT_EQ(last_error.error_code, 0);
  ASSERT_NE(engine_globals.music_window, 0u);
  EXPECT_EQ(platform::audio_mixer().music_length_ms(engine_globals.music_window), 7750);
  EXPECT_EQ(music_playing(), 1);
  wait_mixed_ms(200);
  EXPECT_EQ(music_playing(), 1);
  stop_music();
  EXPECT_EQ(music_playing(), 0);

  // Four notes of 50 ms: ended after 200 ms, played again every 500 ms.
  music_files::Bytes short_tune;
  for (uint8_t i = 0; i < 4; ++i) short_tune.insert(short_tune.end(), {0x00, 0x90, static_cast<uint8_t>(60 + i), 100, 0x0A, 0x80, static_cast<uint8_t>(60 + i), 0});
  const std::string looped = write("short.mid", music_files::midi_file({music_files::midi_track(short_tune)}));
  play_music(EngineString(looped.c_str()), 1);
  ASSERT_EQ(last_error.error_code, 0);
  bool ended = false;
  bool again = false;
  // The count of checks only catches a tune that never plays again.
  for (int32_t check = 0; check < 400 && !again; ++check) {
    wait_mixed_ms(25);
    const bool sounding = platform::audio_mixer().music_playing(engine_globals.music_window);
    if (!sounding) ended = true;
    if (ended && sounding) again = true;
    EXPECT_EQ(music_playing(), 1);
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(again);
  EXPECT_EQ(stop_music(), 0);
  EXPECT_EQ(music_playing(), 0);
}

// A MIDI tune stopped while its thread still loads the soundfont (the
// stop leaves that thread to finish alone), then the next tune at once,
// and the next: each loads and frees the synthesizer's shared samples
// beside the one left, which the thread checker sees ordered.
TEST_F(MusicPlaybackTest, MidiTunesReplacedWhileTheirSoundfontLoadsPlay) {
  const std::string tune = write("tune.mid", music_files::midi_tune());
  const EngineString name(tune.c_str());
  for (int32_t round = 0; round < 3; ++round) {
    play_music(name, 0);
    ASSERT_EQ(last_error.error_code, 0);
  }
  wait_mixed_ms(200);
  EXPECT_EQ(music_playing(), 1);
  EXPECT_TRUE(platform::audio_mixer().music_playing(engine_globals.music_window));
  stop_music();
}

TEST_F(MusicPlaybackTest, BytesNoDecoderTakesFailTheLoad) {
  std::vector<uint8_t> noise(4096);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 131u + 7u) ^ (i >> 5));
  // A wave file in a wrong name plays; noise in a right one does not.
  const std::string renamed = write("song.ogg", constant_wav16(1000, 4410));
  const std::string noise_path = write("noise.ogg", noise);
  play_music(EngineString(renamed.c_str()), 0);
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(music_playing(), 1);
  play_music(EngineString(noise_path.c_str()), 1);
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  EXPECT_EQ(engine_globals.music_window, 0u);
  EXPECT_EQ(music_playing(), 0);
}

TEST_F(MusicPlaybackTest, MusicFromTheMediaPack) {
  std::vector<uint8_t> pack(16, 'x');  // stands for the executable
  std::string error;
  ASSERT_TRUE(append_media_pack(pack, {{"tune.wav", constant_wav16(500, 4410)}}, error)) << error;
  const std::string pack_path = write("game.bin", pack);
  MediaPackResolver& resolver = *engine_globals.temp_file_resolver;
  std::strcpy(resolver.pack_path, pack_path.c_str());
  resolver.enabled = 1;
  play_music(EngineString("tune.wav"), 0);
  EXPECT_EQ(last_error.error_code, 0);
  ASSERT_NE(engine_globals.music_window, 0u);
  EXPECT_EQ(music_playing(), 1);
  EXPECT_EQ(platform::audio_mixer().music_length_ms(engine_globals.music_window), 200);
}

}  // namespace
