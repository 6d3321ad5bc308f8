// The presented-frame count a driver outside the process waits on.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/environment.h"
#include "platform/frame_report.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// The file is looked up once, at the first frame: nothing else in this
// executable presents frames.
TEST(FrameReport, TheNamedFileHoldsTheCountAfterEachFrameAndNothingBeside) {
  const fs::path folder = fs::temp_directory_path() / ("kvx-frames-" + std::to_string(std::random_device()()));
  fs::create_directories(folder);
  const fs::path file = folder / "frames.txt";
  ASSERT_TRUE(platform::set_environment(platform::FRAME_COUNT_FILE_VARIABLE, file.c_str()));
  const uint64_t before = platform::presented_frame_count();
  for (uint64_t i = 1; i <= 3; ++i) {
    platform::report_presented_frame();
    EXPECT_EQ(platform::presented_frame_count(), before + i);
    EXPECT_EQ(shell_testing::read_file(file), std::to_string(before + i) + "\n");
  }
  // The sibling it is written to is renamed over it each time.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  platform::set_environment(platform::FRAME_COUNT_FILE_VARIABLE, "");
  fs::remove_all(folder);
}

}  // namespace
