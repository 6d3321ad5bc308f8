// A video's sound track read through the video backend: resampled to the
// device format, all of it, in order, and without disturbing the pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/video.h"

namespace {

const std::vector<uint32_t> COLOURS = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
constexpr int32_t FRAME_RATE = 10;  // four pictures: 0.4 s

class VideoSound : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("kvx_video_sound_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "clip.nut").string();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Every frame of sound the file gives, read in chunks of `chunk` frames.
  static std::vector<int16_t> read_all(platform::VideoFile& video, uint32_t chunk) {
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(static_cast<size_t>(chunk) * 2);
    for (;;) {
      const uint32_t got = platform::read_video_sound(video, buffer.data(), chunk);
      if (got == 0) return all;
      all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(got) * 2);
    }
  }
  // The centre picture colour of each picture left in the file.
  static std::vector<uint32_t> pictures(platform::VideoFile& video) {
    std::vector<uint32_t> colours;
    platform::VideoFrame frame{};
    const size_t centre = (static_cast<size_t>(platform::video_height(video) / 2) * platform::video_width(video) +
                           static_cast<size_t>(platform::video_width(video) / 2)) * 4;
    while (platform::next_video_frame(video, frame)) {
      colours.push_back((uint32_t{frame.rgba[centre]} << 16) | (uint32_t{frame.rgba[centre + 1]} << 8) |
                        frame.rgba[centre + 2]);
    }
    return colours;
  }

  std::filesystem::path folder_;
  std::string path_;
};

struct TrackCase {
  int32_t rate;
  int32_t channels;
  int16_t value;
};

TEST_F(VideoSound, TracksComeOutAtTheDeviceRateOnBothSides) {
  const TrackCase cases[] = {{44100, 1, 8000}, {22050, 1, -12000}, {48000, 2, 3000}, {11025, 1, 20000}};
  for (const TrackCase& c : cases) {
    ASSERT_TRUE(platform::write_test_video(path_.c_str(), 32, 16, COLOURS, FRAME_RATE, {c.rate, c.channels, c.value}))
        << c.rate;
    platform::VideoFile* video = platform::open_video_file(path_.c_str());
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(platform::enable_video_sound(*video)) << c.rate;
    const std::vector<int16_t> sound = read_all(*video, 1000);
    const size_t frames = sound.size() / 2;
    // 0.4 s at the device rate, give or take the resampler's edges.
    EXPECT_NEAR(static_cast<double>(frames), 0.4 * platform::AUDIO_RATE, 40.0) << c.rate;
    // Away from the edges every sample is the track's (within the
    // resampling filter's ripple), on each side: a mono track plays at full
    // level on both.
    const int32_t ripple = std::abs(c.value) / 200 + 2;
    size_t close = 0;
    for (size_t f = 100; f + 100 < frames; ++f) {
      if (std::abs(sound[f * 2] - c.value) <= ripple && std::abs(sound[f * 2 + 1] - c.value) <= ripple) ++close;
    }
    EXPECT_EQ(close, frames - 200) << c.rate;
    platform::close_video_file(video);
  }
}

TEST_F(VideoSound, ReadingSoundAheadKeepsEveryPictureInOrder) {
  ASSERT_TRUE(platform::write_test_video(path_.c_str(), 32, 16, COLOURS, FRAME_RATE, {22050, 1, 5000}));
  platform::VideoFile* video = platform::open_video_file(path_.c_str());
  ASSERT_NE(video, nullptr);
  ASSERT_TRUE(platform::enable_video_sound(*video));
  // One picture, then all the sound (read far ahead), then the rest.
  platform::VideoFrame frame{};
  ASSERT_TRUE(platform::next_video_frame(*video, frame));
  EXPECT_GT(read_all(*video, 4096).size(), 0u);
  EXPECT_EQ(pictures(*video), std::vector<uint32_t>(COLOURS.begin() + 1, COLOURS.end()));
  // Rewound, the sound is there again from the start.
  ASSERT_TRUE(platform::rewind_video_file(*video));
  EXPECT_NEAR(static_cast<double>(read_all(*video, 512).size() / 2), 0.4 * platform::AUDIO_RATE, 40.0);
  EXPECT_EQ(pictures(*video), COLOURS);
  platform::close_video_file(video);
}

TEST_F(VideoSound, WithoutATrackOrUntilEnabledThereIsNoSound) {
  ASSERT_TRUE(platform::write_test_video(path_.c_str(), 32, 16, COLOURS, FRAME_RATE));
  platform::VideoFile* silent = platform::open_video_file(path_.c_str());
  ASSERT_NE(silent, nullptr);
  EXPECT_FALSE(platform::enable_video_sound(*silent));
  int16_t buffer[64];
  EXPECT_EQ(platform::read_video_sound(*silent, buffer, 32), 0u);
  EXPECT_EQ(pictures(*silent), COLOURS);
  platform::close_video_file(silent);

  ASSERT_TRUE(platform::write_test_video(path_.c_str(), 32, 16, COLOURS, FRAME_RATE, {22050, 1, 5000}));
  platform::VideoFile* video = platform::open_video_file(path_.c_str());
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(platform::read_video_sound(*video, buffer, 32), 0u);
  EXPECT_EQ(pictures(*video), COLOURS);
  platform::close_video_file(video);
}

TEST_F(VideoSound, ACutFileGivesWhatItHolds) {
  ASSERT_TRUE(platform::write_test_video(path_.c_str(), 32, 16, COLOURS, FRAME_RATE, {44100, 2, 7000}));
  std::FILE* in = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::vector<uint8_t> whole(1 << 20);
  whole.resize(std::fread(whole.data(), 1, whole.size(), in));
  std::fclose(in);
  for (size_t keep : {whole.size() / 2, whole.size() * 3 / 4}) {
    std::FILE* out = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(whole.data(), 1, keep, out);
    std::fclose(out);
    platform::VideoFile* video = platform::open_video_file(path_.c_str());
    ASSERT_NE(video, nullptr) << keep;
    ASSERT_TRUE(platform::enable_video_sound(*video));
    const size_t frames = read_all(*video, 777).size() / 2;
    EXPECT_GT(frames, 0u) << keep;
    EXPECT_LT(static_cast<double>(frames), 0.4 * platform::AUDIO_RATE) << keep;
    EXPECT_LT(pictures(*video).size(), COLOURS.size()) << keep;
    platform::close_video_file(video);
  }
}

// Sound that starts before the pictures is cut to their start; a gap
// before sound that starts after them is silence.
TEST_F(VideoSound, TheSoundStartsWithThePictures) {
  const struct {
    int32_t offset_frames;
    double silent_ms;
  } cases[] = {{-2, 0.0}, {1, 100.0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::write_test_video(path_.c_str(), 32, 16, COLOURS, FRAME_RATE, {22050, 1, 4000, c.offset_frames}));
    platform::VideoFile* video = platform::open_video_file(path_.c_str());
    ASSERT_NE(video, nullptr);
    ASSERT_TRUE(platform::enable_video_sound(*video));
    const std::vector<int16_t> sound = read_all(*video, 1000);
    EXPECT_NEAR(static_cast<double>(sound.size() / 2), 0.4 * platform::AUDIO_RATE, 40.0) << c.offset_frames;
    size_t silent = 0;
    while (silent < sound.size() / 2 && std::abs(sound[silent * 2]) < 2000) ++silent;
    EXPECT_NEAR(static_cast<double>(silent), c.silent_ms * platform::AUDIO_RATE / 1000.0, 40.0) << c.offset_frames;
    EXPECT_EQ(pictures(*video), COLOURS);
    platform::close_video_file(video);
  }
}

// A track at a rate far from the device's is not played (resampling it
// would take time and memory out of all proportion); the pictures are.
TEST_F(VideoSound, ATrackAtAnAbsurdRateIsNotPlayed) {
  ASSERT_TRUE(platform::write_test_video(path_.c_str(), 32, 16, COLOURS, FRAME_RATE, {1000, 1, 4000}));
  platform::VideoFile* video = platform::open_video_file(path_.c_str());
  ASSERT_NE(video, nullptr);
  platform::enable_video_sound(*video);
  EXPECT_TRUE(read_all(*video, 1000).empty());
  EXPECT_EQ(pictures(*video), COLOURS);
  platform::close_video_file(video);
}

}  // namespace
