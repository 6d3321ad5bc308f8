// The test game as a process of its own, started as a user starts it: with
// no display to show it on, and ended by Ctrl+C or a polite kill.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/assertions.h"
#include "core/data_list.h"
#include "core/engine_array.h"
#include "core/program_end.h"
#include "files/channel_commands.h"
#include "files/engine_log.h"
#include "platform/window.h"
#include "shell/shutdown.h"
#include "shell/startup.h"
#include "support/test_files.h"

#ifndef KVX_TEST_GAME
#define KVX_TEST_GAME ""
#endif

namespace {

namespace fs = std::filesystem;

// Started as a job of its own, so that SIGINT reaches it as Ctrl+C would.
constexpr const char* SIGNAL_SCENARIO = R"SH(set -m
export SDL_VIDEODRIVER=offscreen
# An earlier run's "ready" must not stand for this one's.
rm -f out.txt err.txt rc.txt
"$GAME" --stores "$PWD/game.ini" "$PWD/game.txt" >out.txt 2>err.txt &
pid=$!
wait_for "game: ready" out.txt 150 || { kill -9 $pid; echo "no start" >rc.txt; exit 0; }
kill -"$SIGNAL" $pid
# The deadline only catches a hang.
for i in $(seq 1 1200); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then kill -9 $pid; echo "still running" >rc.txt; exit 0; fi
wait $pid; echo $? >rc.txt
)SH";

using shell_testing::read_file;

std::vector<std::string> lines_of(const std::string& text) { return shell_testing::lines_of(text, true); }

class GameProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(KVX_TEST_GAME)) << KVX_TEST_GAME;
    root_ = fs::temp_directory_path() / ("kvx-game-process-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "tmp");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // Runs the driver script in the scratch folder, the log in scratch/tmp.
  void run(const std::string& environment, const char* scenario) {
    std::ofstream(root_ / "drive.sh") << "set -u\n" << shell_testing::SHELL_WAIT_FOR << scenario;
    const std::string command = "cd '" + root_.string() + "' && " + environment + " GAME='" + KVX_TEST_GAME +
                                "' TMPDIR='" + (root_ / "tmp").string() +
                                "' timeout 60 bash drive.sh >driver.txt 2>&1";
    std::system(command.c_str());
    out_ = read_file(root_ / "out.txt");
    err_ = read_file(root_ / "err.txt");
    log_ = lines_of(read_file(root_ / "tmp" / ERROR_LOG_FILE_NAME));
    rc_ = read_file(root_ / "rc.txt");
  }

  std::string diagnostics() const {
    return "driver: " + read_file(root_ / "driver.txt") + "\nout: " + out_ + "\nerr: " + err_;
  }

  fs::path root_;
  std::string out_;
  std::string err_;
  std::vector<std::string> log_;
  std::string rc_;
};

std::string window_failed_line(const char* reason) {
  std::string line = LOG_STARTUP_WINDOW_FAILED_FORMAT;
  line.replace(line.find("%s"), 2, reason);
  return line;
}

// No display, or one that does not open, and no driver asked for: the
// start fails with code 1 and says why, on standard error and in the log.
TEST_F(GameProcess, WithoutADisplayTheStartFailsAndSaysWhy) {
  const struct {
    const char* environment;
    const char* reason;
  } cases[] = {
      {"env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER", platform::NO_DISPLAY_SET_REASON},
      {"env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:7913", platform::NO_DISPLAY_OPENS_REASON},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    run(c.environment, "timeout 20 \"$GAME\" >out.txt 2>err.txt; echo $? >rc.txt\n");
    EXPECT_EQ(rc_, "1\n") << diagnostics();
    const std::string line = window_failed_line(c.reason);
    EXPECT_NE(err_.find(line), std::string::npos) << diagnostics();
    EXPECT_NE(std::find(log_.begin(), log_.end(), line), log_.end());
    EXPECT_EQ(std::find(log_.begin(), log_.end(), LOG_STARTUP_DONE), log_.end());
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), LOG_SHUTDOWN_DONE);
    // The game never ran; the program's end still says goodbye.
    EXPECT_EQ(out_.find("game: folder"), std::string::npos);
    ASSERT_FALSE(lines_of(out_).empty());
    EXPECT_EQ(lines_of(out_).back(), EXIT_LINE);
  }
}

// SIGTERM and SIGINT end the game as closing its window does: the whole
// teardown, the stores written back, the log's last line, code 0.
TEST_F(GameProcess, StopSignalsEndTheGameThroughTheTeardown) {
  for (const char* signal : {"TERM", "INT"}) {
    SCOPED_TRACE(signal);
    std::ofstream(root_ / "game.ini", std::ios::binary) << "[Run]\r\nState=idle\r\n";
    std::ofstream(root_ / "game.txt", std::ios::binary) << "idle\r\n";
    run(std::string("SIGNAL=") + signal, SIGNAL_SCENARIO);
    EXPECT_EQ(rc_, "0\n") << diagnostics();
    const std::vector<std::string> out = lines_of(out_);
    ASSERT_GE(out.size(), 2u) << diagnostics();
    EXPECT_EQ(out[out.size() - 2], "game: quit\n");
    EXPECT_EQ(out.back(), EXIT_LINE);
    ASSERT_FALSE(log_.empty());
    EXPECT_NE(std::find(log_.begin(), log_.end(), LOG_SHUTDOWN_START), log_.end());
    EXPECT_EQ(log_.back(), LOG_SHUTDOWN_DONE);
    EXPECT_EQ(read_file(root_ / "game.ini"), "[Run]\r\nState=running\r\n");
    EXPECT_EQ(lines_of(read_file(root_ / "game.txt")).front(), "running\r\n");
  }
}

// A fatal error ends the game as a failure and says why: one log line with
// its code, its cause and the source line a debug build announced; the game
// goes no further, the teardown runs and "exit" is still the last word.
TEST_F(GameProcess, FatalErrorsEndAsFailuresAndSayWhy) {
  const auto cause = [](const char* format, int32_t k, int32_t n) {
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<int>(k), static_cast<int>(n));
    return std::string(text);
  };
  const struct {
    const char* kind;
    const char* line;  // announced by the game, or none
    std::string logged;
  } cases[] = {
      {"index", "42",
       std::string("fatal error 9: ") + INDEX_OUT_OF_RANGE_CAUSE + "[   3]" + INDEX_OUT_OF_RANGE_BOUNDS + "[   2]" +
           ", at source line 42\n"},
      {"assertion", "7", std::string("fatal error 21: ") + ASSERTION_FAILED_CAUSE + ", at source line 7\n"},
      {"data", nullptr, std::string("fatal error 20: ") + PAST_THE_DATA_CAUSE + "\n"},
      {"channel", "1", "fatal error 7: " + cause(CHANNEL_OUTSIDE_TABLE_CAUSE, 9, 0) + ", at source line 1\n"},
      {"short-read", nullptr, "fatal error 3: " + cause(CHANNEL_SHORT_READ_CAUSE, 0, 4) + "\n"},
  };
  std::ofstream(root_ / "short.bin", std::ios::binary) << "ab";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::string command = "\"$GAME\" --fatal " + std::string(c.kind) + " --file '" + (root_ / "short.bin").string() +
                          "'" + (c.line != nullptr ? std::string(" --line ") + c.line : std::string());
    run("", ("rm -f out.txt err.txt rc.txt\nexport SDL_VIDEODRIVER=offscreen\n" + command +
             " >out.txt 2>err.txt; echo $? >rc.txt\n")
                .c_str());
    EXPECT_EQ(rc_, std::to_string(FATAL_ERROR_EXIT_CODE) + "\n") << diagnostics();
    EXPECT_EQ(std::count_if(log_.begin(), log_.end(),
                            [](const std::string& line) { return line.rfind(FATAL_ERROR_PREFIX, 0) == 0; }),
              1);
    EXPECT_NE(std::find(log_.begin(), log_.end(), c.logged), log_.end())
        << read_file(root_ / "tmp" / ERROR_LOG_FILE_NAME);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), LOG_SHUTDOWN_DONE);
    const std::vector<std::string> out = lines_of(out_);
    EXPECT_NE(std::find(out.begin(), out.end(), "game: ready\n"), out.end()) << diagnostics();
    EXPECT_EQ(out_.find("game: went on"), std::string::npos);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), EXIT_LINE);
    // Run again for the next case: an old log must not stand for it.
    std::error_code ignored;
    fs::remove(root_ / "tmp" / ERROR_LOG_FILE_NAME, ignored);
  }
}

}  // namespace
