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
  // A picture, counted in its pass, whose time cannot be placed and which
  // follows a placed one; -1 for none.
  int32_t after_placed;
};

// Every picture's time in each of two passes, with the sound read before
// each picture as a player does.
std::vector<std::vector<double>> frame_times(platform::VideoFile& video) {
  std::vector<std::vector<double>> passes;
  int16_t sound[1024 * 2];
  for (int32_t pass = 0; pass < 2; ++pass) {
    passes.emplace_back();
    platform::VideoFrame frame{};
    for (;;) {
      platform::read_video_sound(video, sound, 1024);
      if (!platform::next_video_frame(video, frame)) break;
      passes.back().push_back(frame.time_ms);
    }
    if (!platform::rewind_video_file(video)) break;
  }
  return passes;
}

// video-timestamp-after-placed.mkv: two 2x2 raw RGB pictures written by
// libavformat's Matroska muxer (raw pictures allowed, no CRC elements,
// 25 pictures a second, ms time base) at 16384 ms and 2^62 ms, each in
// its own cluster; the second cluster's timestamp and its cue time were
// then rewritten in place to 2^63 + 4096, which the demuxer hands on as
// a timestamp 4096 above the lowest 64-bit value (2^63 itself would read
// as no timestamp).
TEST(VideoTimestamps, TimesThatCannotBePlacedCountAsNone) {
  const TimestampCase cases[] = {
      {"video-timestamp-overflow.nut", "a picture stamped near the lowest 64-bit value, after a start of 16384", 3,
       -1},
      {"video-timestamp-after-placed.mkv", "a picture at the start, then one stamped 4096 above the lowest 64-bit value",
       4, 1},
  };
  for (const TimestampCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string(KVX_PLATFORM_FIXTURES) + "/" + c.file;
    platform::VideoFile* video = platform::open_video_file(path.c_str());
    ASSERT_NE(video, nullptr) << path;
    platform::enable_video_sound(*video);
    const double frame_ms = platform::video_frame_ms(*video);
    const std::vector<std::vector<double>> passes = frame_times(*video);
    platform::close_video_file(video);
    std::vector<double> times;
    for (const std::vector<double>& pass : passes) times.insert(times.end(), pass.begin(), pass.end());
    ASSERT_GE(times.size(), c.pictures);
    // The file spans a fraction of a second: no picture is placed far
    // from the others.
    for (double time : times) {
      EXPECT_TRUE(std::isfinite(time));
      EXPECT_LT(std::fabs(time - times[0]), 1000.0) << time;
    }
    if (c.after_placed < 0) continue;
    // Such a picture comes one picture after the one before it, in both
    // passes.
    const size_t at = static_cast<size_t>(c.after_placed);
    ASSERT_GT(frame_ms, 0.0);
    ASSERT_EQ(passes.size(), 2u);
    for (const std::vector<double>& pass : passes) {
      ASSERT_GT(pass.size(), at);
      EXPECT_EQ(pass[at - 1], 0.0);
      EXPECT_EQ(pass[at], pass[at - 1] + frame_ms) << "one picture lasts " << frame_ms << " ms";
    }
  }
}

}  // namespace
