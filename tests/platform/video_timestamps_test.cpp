// Frame times of hostile video files: a timestamp that cannot be placed on
// the stream's time line counts as none, so every picture still gets a
// time near the others'.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/video.h"

#ifndef KVX_PLATFORM_FIXTURES
#define KVX_PLATFORM_FIXTURES ""
#endif

namespace {

struct TimestampCase {
  const char* file;
  const char* what;
  size_t pictures;
};

// Every picture's time in two passes, with the sound read before each
// picture as a player does.
std::vector<double> frame_times(platform::VideoFile& video) {
  std::vector<double> times;
  int16_t sound[1024 * 2];
  for (int32_t pass = 0; pass < 2; ++pass) {
    platform::VideoFrame frame{};
    for (;;) {
      platform::read_video_sound(video, sound, 1024);
      if (!platform::next_video_frame(video, frame)) break;
      times.push_back(frame.time_ms);
    }
    if (!platform::rewind_video_file(video)) break;
  }
  return times;
}

TEST(VideoTimestamps, TimesThatCannotBePlacedCountAsNone) {
  const TimestampCase cases[] = {
      {"video-timestamp-overflow.nut", "a picture stamped near the lowest 64-bit value, after a start of 16384", 3},
  };
  for (const TimestampCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string(KVX_PLATFORM_FIXTURES) + "/" + c.file;
    platform::VideoFile* video = platform::open_video_file(path.c_str());
    ASSERT_NE(video, nullptr) << path;
    platform::enable_video_sound(*video);
    const std::vector<double> times = frame_times(*video);
    platform::close_video_file(video);
    ASSERT_GE(times.size(), c.pictures);
    // The file spans a fraction of a second: no picture is placed far
    // from the others.
    for (double time : times) {
      EXPECT_TRUE(std::isfinite(time));
      EXPECT_LT(std::fabs(time - times[0]), 1000.0) << time;
    }
  }
}

}  // namespace
