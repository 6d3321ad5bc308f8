// A game executable under its own X server, driven by a shell script with
// xdotool: the scratch folder, the driver's shell functions, the run and
// what it leaves behind (standard output, the engine log, the exit code).
// Header only: the shell's tests and the game's tests share it.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/engine_log.h"
#include "support/test_files.h"

namespace xvfb_harness {

namespace fs = std::filesystem;

// Shell functions every driver uses. Keys are held for a few frames, as a
// person presses them: the key table is read once per frame. finish waits
// for $pid to end and writes its exit code to rc.txt.
constexpr const char* DRIVER_FUNCTIONS = R"SH(set -u
unset SDL_VIDEODRIVER
hold() { xdotool keydown "$@"; sleep 0.25; xdotool keyup "$@"; sleep 0.2; }
finish() {
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then kill -9 $pid; echo "still running" >rc.txt; exit 0; fi
  wait $pid; echo $? >rc.txt
}
)SH";

using shell_testing::read_file;

inline std::vector<std::string> lines_of(const std::string& text) { return shell_testing::lines_of(text, false); }

// Where xvfb-run starts looking for a free display: apart for tests that run
// at the same time.
inline int server_number() { return 100 + static_cast<int>(std::random_device()() % 20000u); }

inline bool has_tool(const char* name) {
  const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Each text, in order, among the lines (others may come between).
inline ::testing::AssertionResult in_order(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const std::string& line : lines) {
    if (at < wanted.size() && line == wanted[at]) ++at;
  }
  if (at == wanted.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing or out of order: \"" << wanted[at] << "\"";
}

inline std::string without_line_feed(const char* text) {
  std::string s = text;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// One run of a game: the driver script (DRIVER_FUNCTIONS and wait_for, then the game's
// own start, then the scenario) runs from the scratch folder under its own
// X server with the engine log in scratch/tmp.
class XvfbGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_tool("xvfb-run") || !has_tool("xdotool")) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    root_ = fs::temp_directory_path() / ("kvx-xvfb-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "tmp");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // environment: extra "NAME='value' " assignments for the driver; screen:
  // the X server's screen; server_args: added to its own.
  void run_driver(const std::string& start, const char* scenario, const std::string& environment,
                  const std::string& screen = "800x600x24", const std::string& server_args = std::string()) {
    std::ofstream(root_ / "drive.sh") << DRIVER_FUNCTIONS << shell_testing::SHELL_WAIT_FOR << start << scenario;
    const std::string command = "cd '" + root_.string() + "' && " + environment + "TMPDIR='" +
                                (root_ / "tmp").string() + "' timeout 120 xvfb-run -a -n " +
                                std::to_string(server_number()) + " -s '-screen 0 " + screen + " " + server_args +
                                "' bash drive.sh >driver.txt 2>&1";
    std::system(command.c_str());
    out_ = lines_of(read_file(root_ / "out.txt"));
    log_ = lines_of(read_file(root_ / "tmp" / ERROR_LOG_FILE_NAME));
    titles_ = lines_of(read_file(root_ / "titles.txt"));
    rc_ = read_file(root_ / "rc.txt");
  }

  std::string diagnostics() const {
    return "driver: " + read_file(root_ / "driver.txt") + "\nout: " + read_file(root_ / "out.txt") +
           "\nerr: " + read_file(root_ / "err.txt");
  }

  fs::path root_;
  std::vector<std::string> out_;
  std::vector<std::string> log_;
  std::vector<std::string> titles_;
  std::string rc_;
};

}  // namespace xvfb_harness
