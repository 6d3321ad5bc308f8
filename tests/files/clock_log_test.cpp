#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "files/clock.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files_scratch.h"
#include "platform/clock.h"

namespace {

using files_test::read_all;
using files_test::Scratch;
using files_test::write_all;
namespace fs = std::filesystem;

int64_t fake_us = 0;
std::vector<uint32_t> slept;

class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = clock_state;
    clock_state = ClockState{0, 0.0, 0.0};
    platform::set_clock_seam([] { return fake_us; });
    platform::set_sleep_seam([](uint32_t ms) { slept.push_back(ms); });
    slept.clear();
  }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    platform::set_sleep_seam(nullptr);
    clock_state = saved_;
    engine_globals.start_ms = 0.0;
  }
  ClockState saved_{};
};

TEST_F(Clock, CounterStartsAtZeroAndCountsMilliseconds) {
  init_clock();
  EXPECT_EQ(clock_state.use_performance_counter, 1);
  fake_us = 5000000;
  EXPECT_EQ(clock_ms(), 0.0);
  fake_us += 1500;
  EXPECT_DOUBLE_EQ(clock_ms(), 1.5);
  engine_globals.start_ms = 0.0;
  EXPECT_DOUBLE_EQ(clock_since_start(), 1.5);
  engine_globals.start_ms = 1.0;
  EXPECT_DOUBLE_EQ(clock_since_start(), 0.5);
}

TEST_F(Clock, TickCountBeforeInit) {
  fake_us = 7000000;
  EXPECT_EQ(clock_ms(), 0.0);
  fake_us += 2900;  // the tick count has whole milliseconds only
  EXPECT_EQ(clock_ms(), 2.0);
}

TEST_F(Clock, SleepNeverTakesANegativeTimeForForever) {
  sleep_ms(12);
  sleep_ms(-1);
  EXPECT_EQ(slept, (std::vector<uint32_t>{12u, 0u}));
}

class EngineLog : public ::testing::Test {
 protected:
  Scratch scratch_;
  std::string log_ = scratch_.path(ERROR_LOG_FILE_NAME);
};

TEST_F(EngineLog, AppendsBytesAsGiven) {
  EXPECT_EQ(error_log_path(), log_);
  append_error_log("");
  ASSERT_TRUE(fs::exists(log_));
  EXPECT_EQ(read_all(log_), "");
  append_error_log("one");
  append_error_log("two\n");
  append_error_log(nullptr);
  EXPECT_EQ(read_all(log_), std::string("onetwo\n") + ERROR_LOG_NULL_TEXT);
  EXPECT_EQ(fs::status(log_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  start_new_error_log();
  EXPECT_EQ(read_all(log_), ERROR_LOG_START_TEXT);
}

TEST_F(EngineLog, TemporaryFolderHasItsSlash) {
  platform::set_environment("TMPDIR", (scratch_.root().string() + "/").c_str());
  EXPECT_EQ(error_log_path(), log_);
  platform::set_environment("TMPDIR", "");
  EXPECT_EQ(error_log_path(), std::string("/tmp/") + ERROR_LOG_FILE_NAME);
}

TEST_F(EngineLog, DropsTheTextWhenTheLogCannotBeOpened) {
  // Held open elsewhere in the process: all five attempts fail.
  append_error_log("first");
  {
    FileChannel holder;
    ASSERT_TRUE(file_channel_open_read(holder, log_.c_str()));
    append_error_log("lost");
  }
  append_error_log("+");
  EXPECT_EQ(read_all(log_), "first+");
}

TEST_F(EngineLog, NeverFollowsALinkAtTheLogName) {
  const std::string target = scratch_.path("precious");
  write_all(target, "keep");
  fs::create_symlink(target, log_);
  append_error_log("attack");
  EXPECT_EQ(read_all(target), "keep");
}

}  // namespace
