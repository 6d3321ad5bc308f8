// Mixed samples of the real device, written by the disk audio driver into
// a file of the test's own folder.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/environment.h"
#include "platform/events.h"
#include "platform/input.h"
#include "shell/input_devices.h"
#include "support/allocation_budget.h"
#include "tests/shell/sound_fake_mixer.h"

namespace {

using namespace sound_test;

constexpr WindowId SOUND_WINDOW = 4242;

struct Frame {
  int16_t left, right;
};

class SoundMixTest : public SoundFixture {
 protected:
  SoundMixTest() { use_fake_ = false; }
  void SetUp() override {
    SoundFixture::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("kvx_sound_mix_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
    output_ = (folder_ / "mixed.raw").string();
    platform::get_environment("SDL_AUDIODRIVER", saved_driver_);
    platform::set_environment("SDL_AUDIODRIVER", "disk");
    platform::set_environment("SDL_DISKAUDIOFILE", output_.c_str());
    platform::set_environment("SDL_DISKAUDIODELAY", "0");
    platform::reset_input_state();
    start(SOUND_WINDOW);
    focus(platform::EVENT_FOCUS_GAINED);
    ASSERT_EQ(engine_globals.sound_device->direct_sound, 1);
  }
  void TearDown() override {
    SoundFixture::TearDown();
    platform::set_environment("SDL_AUDIODRIVER", saved_driver_.empty() ? "dummy" : saved_driver_.c_str());
    platform::reset_input_state();
    std::filesystem::remove_all(folder_);
  }
  // A focus event through the event seam, taken and fed as the pump does.
  static void focus(int32_t type) {
    platform::set_platform_event_source(false);
    platform::inject_event(platform::make_event(type, SOUND_WINDOW));
    platform::Event event;
    while (platform::take_event(event)) feed_input_event(event);
    platform::set_platform_event_source(true);
    refresh_sound_focus();
  }
  // Lets the device produce at least frames more frames.
  static uint64_t run_frames(uint64_t frames) {
    const uint64_t until = platform::audio_frames_mixed() + frames;
    while (platform::audio_frames_mixed() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return platform::audio_frames_mixed();
  }
  // Closes the device and reads what it wrote.
  std::vector<Frame> finish() {
    destroy_sound_slots();
    release_sound_device_step();
    std::vector<Frame> frames;
    FILE* in = std::fopen(output_.c_str(), "rb");
    if (in == nullptr) return frames;
    Frame frame;
    while (std::fread(&frame, sizeof frame, 1, in) == 1) frames.push_back(frame);
    std::fclose(in);
    return frames;
  }
  // Frames from the first non-silent one to the last non-silent one.
  static std::vector<Frame> sounding(const std::vector<Frame>& frames) {
    size_t first = frames.size(), last = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].left != 0 || frames[i].right != 0) {
        if (first == frames.size()) first = i;
        last = i;
      }
    }
    if (first == frames.size()) return {};
    return std::vector<Frame>(frames.begin() + static_cast<ptrdiff_t>(first),
                              frames.begin() + static_cast<ptrdiff_t>(last) + 1);
  }
  static Frame middle(const std::vector<Frame>& frames) { return frames.empty() ? Frame{0, 0} : frames[frames.size() / 2]; }

  std::filesystem::path folder_;
  std::string output_;
  std::string saved_driver_;
};

TEST_F(SoundMixTest, PanAndVolumeFollowTheDecibelRule) {
  const struct {
    double pan, volume;
    int32_t left, right;
  } cases[] = {{-1.0, 1.0, 8000, 0}, {0.0, 0.5, 4000, 4000}, {1.0, 1.0, 0, 8000}, {0.0, 0.0, 0, 0}};
  MemoryFile file(constant_wav16(8000, 2205));
  int32_t slot_index = 0;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    load_sound(EngineString(file.name), static_cast<uint32_t>(slot_index), 1);
    ASSERT_EQ(last_error.error_code, 0);
    ++slot_index;
  }
  // One sound after the other, each followed by more silence than it lasts.
  // The file is searched for the sounds rather than indexed by the mixed
  // frame count: the device writes uncounted silence while it is paused,
  // more of it the longer a busy machine takes to start the first sound.
  for (int32_t i = 0; i < slot_index; ++i) {
    run_frames(1);
    ASSERT_GE(play_sound(static_cast<uint32_t>(i), cases[i].pan, cases[i].volume), 0);
    run_frames(2205 + 4096);
  }
  const std::vector<Frame> frames = finish();
  std::vector<std::vector<Frame>> runs;
  size_t silent = 0;
  for (const Frame& frame : frames) {
    if (frame.left == 0 && frame.right == 0) {
      ++silent;
      continue;
    }
    if (runs.empty() || silent >= 1024) runs.emplace_back();
    runs.back().push_back(frame);
    silent = 0;
  }
  // The silent fourth case adds no run.
  ASSERT_EQ(runs.size(), 3u);
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(static_cast<double>(runs[i].size()), 2205.0, 64.0);
    const Frame mid = middle(runs[i]);
    EXPECT_NEAR(mid.left, cases[i].left, cases[i].left / 100 + 1);
    EXPECT_NEAR(mid.right, cases[i].right, cases[i].right / 100 + 1);
  }
}

TEST_F(SoundMixTest, EightBitSoundAtAnotherRateKeepsItsLength) {
  WavSpec spec;
  spec.rate = 11025;
  MemoryFile file(simple_wav(spec, std::vector<uint8_t>(5512, 0xC0)));
  load_sound(EngineString(file.name), 1, 1);
  ASSERT_EQ(last_error.error_code, 0);
  ASSERT_GE(play_sound(1, 0, 1), 0);
  run_frames(22050);
  const std::vector<Frame> sound = sounding(finish());
  EXPECT_NEAR(static_cast<double>(sound.size()), 11025.0, 1024.0);
  // The byte 0xC0 is 16384; the rate conversion's filter keeps it within 1 %.
  EXPECT_NEAR(middle(sound).left, 16384, 164);
  EXPECT_NEAR(middle(sound).right, 16384, 164);
}

// Samples the mixer's conversion cannot find memory for make no sound: the
// load fails and the program goes on.
TEST_F(SoundMixTest, ASoundTheMixerCannotHoldFailsItsLoad) {
  MemoryFile file(constant_wav16(3000, 1 << 19));  // 1 MB read, about 4 MB once converted
  {
    test_support::AllocationBudget budget(2 << 20);
    load_sound(EngineString(file.name), 1, 1);
    EXPECT_TRUE(budget.refused());
  }
  EXPECT_EQ(last_error.error_code, 3);
  EXPECT_EQ(slot(1).copy_count, 0);
}

// A sound's load costs its converted size once over the file: an 8-bit mono
// 8 kHz file grows eleven times into the device's format, and the converter
// works on one piece at a time, never on the whole.
TEST_F(SoundMixTest, ALoadCostsItsConvertedSizeOverTheFile) {
  constexpr int64_t FRAMES = 400000;
  constexpr int64_t WORK = 1 << 20;
  WavSpec spec;
  spec.rate = 8000;
  MemoryFile file(simple_wav(spec, std::vector<uint8_t>(FRAMES, 0xC0)));
  const int64_t converted = FRAMES * platform::AUDIO_RATE / 8000 * platform::AUDIO_FRAME_BYTES;
  {
    test_support::AllocationBudget budget(FRAMES + converted + WORK);
    load_sound(EngineString(file.name), 1, 1);
    EXPECT_FALSE(budget.refused()) << "asked " << budget.asked() << " for " << converted << " converted";
  }
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(slot(1).copy_count, 1);
}

TEST_F(SoundMixTest, TwoCopiesOfOneSlotAdd) {
  MemoryFile file(constant_wav16(3000, 22050));
  load_sound(EngineString(file.name), 2, 2);
  ASSERT_EQ(last_error.error_code, 0);
  run_frames(1);
  ASSERT_EQ(play_sound(2, 0, 1), 2 * 256);
  ASSERT_EQ(play_sound(2, 0, 1), 2 * 256 + 1);
  run_frames(22050 + 4096);
  const std::vector<Frame> sound = sounding(finish());
  EXPECT_EQ(middle(sound).left, 6000);
  EXPECT_EQ(middle(sound).right, 6000);
}

TEST_F(SoundMixTest, LosingTheFocusMutesSounds) {
  MemoryFile file(constant_wav16(5000, 512));
  load_sound(EngineString(file.name), 3, 1);
  ASSERT_EQ(last_error.error_code, 0);
  // The file is not indexed by the mixed frame count: the device writes
  // uncounted silence while it is paused. The looping sound is heard from
  // its start until the device has mixed past the focus change (at most
  // 4096 frames ahead), then stays silent to the end.
  run_frames(1);
  ASSERT_GE(play_sound_slot(slot(3), 0, 100, true), 0);
  run_frames(8192);
  focus(platform::EVENT_FOCUS_LOST);
  run_frames(1);
  run_frames(8192);
  EXPECT_EQ(sound_playing(3 * 256), 1);  // it goes on, silently
  const std::vector<Frame> frames = finish();
  const std::vector<Frame> heard = sounding(frames);
  EXPECT_GE(heard.size(), 8192u - 4096u);
  size_t silent_tail = 0;
  while (silent_tail < frames.size() && frames[frames.size() - 1 - silent_tail].left == 0 &&
         frames[frames.size() - 1 - silent_tail].right == 0) {
    ++silent_tail;
  }
  EXPECT_GT(silent_tail, 8192u - 4096u);
  EXPECT_LT(silent_tail, frames.size());
}

// The video stream: each queued frame is mixed once, in order, at full
// level; a focus loss leaves it alone; stopping drops what is queued.
TEST_F(SoundMixTest, TheVideoStreamPlaysEachFrameOnceInOrder) {
  platform::AudioMixer& mixer = platform::audio_mixer();
  focus(platform::EVENT_FOCUS_LOST);
  mixer.start_stream();
  std::vector<int16_t> ramp;
  for (int16_t i = 1; i <= 3000; ++i) {
    ramp.push_back(i);
    ramp.push_back(static_cast<int16_t>(-i));
  }
  // More than the stream holds is refused, not wrapped over.
  std::vector<int16_t> flood(static_cast<size_t>(platform::AUDIO_STREAM_FRAMES + 5000) * 2, 0);
  EXPECT_LE(mixer.queue_stream(flood.data(), platform::AUDIO_STREAM_FRAMES + 5000), platform::AUDIO_STREAM_FRAMES);
  mixer.stop_stream();
  EXPECT_EQ(mixer.stream_queued(), 0u);
  // Dropped: the flood's silence may have started, the ramp follows it.
  // Bounded: the device writes its file as fast as it can meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (size_t at = 0; at < ramp.size() / 2;) {
    at += mixer.queue_stream(ramp.data() + at * 2, static_cast<uint32_t>(ramp.size() / 2 - at));
    run_frames(1);
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stream takes nothing";
  }
  while (mixer.stream_queued() != 0) {
    run_frames(1);
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stream is not mixed";
  }
  mixer.start_stream();
  std::vector<int16_t> dropped(20000, 77);
  mixer.queue_stream(dropped.data(), 10000);
  mixer.start_stream();
  EXPECT_EQ(mixer.stream_queued(), 0u);
  std::vector<Frame> played;
  for (const Frame& frame : finish()) {
    if (frame.left != 0 || frame.right != 0) played.push_back(frame);
  }
  ASSERT_GE(played.size(), 3000u);
  for (size_t i = 0; i < 3000; ++i) {
    ASSERT_EQ(played[i].left, static_cast<int16_t>(i + 1)) << i;
    ASSERT_EQ(played[i].right, static_cast<int16_t>(-static_cast<int32_t>(i) - 1)) << i;
  }
  // What follows the ramp is at most the part of the dropped block the
  // device had reached.
  for (size_t i = 3000; i < played.size(); ++i) ASSERT_EQ(played[i].left, 77) << i;
  EXPECT_LT(played.size(), 3000u + 10000u);
}

}  // namespace
