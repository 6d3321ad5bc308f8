/*
 * Tests the program launcher. It checks how a command line splits into arguments and what
 * run_program reports as its started flag and exit code for waited, unwaited and missing programs.
 * It checks that arguments reach the program with no shell expanding them, and that unwaited
 * children do not stay behind as zombies. Last, run_program_and_end must start its program and
 * then leave through the registered exit steps. The helpers make a randomly named temp folder,
 * read a file whole, and poll until a file shows content.
 */
#include "files/running_programs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/exit_release.h"
#include "platform/spawn.h"

namespace {

namespace fs = std::filesystem;

// Each call draws a fresh random number for the name, so separate tests and runs get separate
// folders; create_directories also succeeds when the folder is already there.
fs::path scratch_dir() {
  const fs::path dir = fs::temp_directory_path() / ("kvx-run-" + std::to_string(std::random_device()()));
  fs::create_directories(dir);
  return dir;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Polls up to 500 times, 10 ms apart (about five seconds), until the file exists and is not empty;
// a child that writes later than that makes this false.
bool wait_for_file(const fs::path& path) {
  for (int i = 0; i < 500; ++i) {
    if (fs::exists(path) && !read_file(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(SplitCommandLine, OriginalRuntimeRules) {
  using Args = std::vector<std::string>;
  const struct {
    const char* line;
    Args args;
  } cases[] = {
      {"prog", {"prog"}},
      {"prog a  b\tc", {"prog", "a", "b", "c"}},
      {"  prog", {"", "prog"}},
      {"\"C:\\Program Files\\x.exe\" arg", {"C:\\Program Files\\x.exe", "arg"}},
      {"\"a\\\"b\" c", {"a\\", "b c"}},  // the program name takes no escapes
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},        // 2n+1 backslashes: n and a quote
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},     // 2n backslashes: n and a toggle
      {"p a\\\\b", {"p", "a\\\\b"}},            // no quote: backslashes stay
      {"p \"\"", {"p", ""}},
      {"p \"a\"\"b c", {"p", "a\"b", "c"}},      // "" inside quotes: a quote, quoting ends
      {"p \"a\"\"b\" c", {"p", "a\"b c"}},      // ... so the next quote opens again
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p \"unterminated arg", {"p", "unterminated arg"}},
      {"p   ", {"p"}},
      {"", {""}},
  };
  // Each failing case is reported with its input line.
  for (const auto& c : cases) EXPECT_EQ(platform::split_command_line(c.line), c.args) << c.line;
}

TEST(RunProgram, StartedWaitedAndMissing) {
  const struct {
    const char* line;
    double wait;
    double started;
    double exit_code;
  } cases[] = {
      {"true", 0.0, 1.0, 0.0},
      {"sh -c \"exit 7\"", 0.0, 1.0, 0.0},  // not waited: the code stays 0
      {"sh -c \"exit 7\"", 1.0, 1.0, 7.0},
      {"sh -c \"exit 255\"", -1.0, 1.0, 255.0},
      {"sh -c \"exit 9\"", std::nan(""), 1.0, 9.0},  // NaN counts as not 0
      {"sh -c \"kill -9 $$\"", 1.0, 1.0, 137.0},
      {"kvx-no-such-program-here", 1.0, 0.0, 0.0},
      {"/nonexistent/folder/prog arg", 1.0, 0.0, 0.0},
      {"", 1.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    // 42 is a value no row expects, so every row shows that run_program writes the code itself,
    // leaving 0 when the program is not waited for or never starts.
    double exit_code = 42.0;
    EXPECT_EQ(run_program(EngineString(c.line), c.wait, 1.0, exit_code), c.started) << c.line;
    EXPECT_EQ(exit_code, c.exit_code) << c.line;
  }
}

TEST(RunProgram, ArgumentsReachTheProgramWithoutAShell) {
  const fs::path dir = scratch_dir();
  const fs::path out = dir / "args.txt";
  // Splitting gives sh, -c, the script, then $0 as sh and the arguments one, two words, $HOME, 'q'
  // and a"b; the output keeping $HOME and the single quotes literal shows no outer shell ran.
  const std::string line = "sh -c \"printf '%s|' \\\"$@\\\" > '" + out.string() + "'\" sh one \"two words\" $HOME 'q' a\\\"b";
  double exit_code = -1;
  ASSERT_EQ(run_program(EngineString(line.c_str()), 1.0, 0.0, exit_code), 1.0);
  EXPECT_EQ(exit_code, 0.0);
  EXPECT_EQ(read_file(out), "one|two words|$HOME|'q'|a\"b|");
  fs::remove_all(dir);
}

// Children of this process that have ended but were not waited for.
int zombie_children() {
  int zombies = 0;
  // /proc/self resolves to this process's own id, which is compared with each process's parent
  // field.
  const std::string self = fs::read_symlink("/proc/self").string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string content;
    // Entries under /proc that are not processes have no stat file, so getline fails and they are
    // skipped.
    if (!std::getline(stat, content)) continue;
    // The command name sits in parentheses and may itself hold spaces or ')', so the last ')' is
    // searched; after it come a space, the state letter and the parent id.
    const size_t close = content.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(content.substr(close + 2));
    std::string state, parent;
    fields >> state >> parent;
    if (state == "Z" && parent == self) ++zombies;
  }
  return zombies;
}

TEST(RunProgram, UnwaitedProgramsAreReaped) {
  double exit_code = 0;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(run_program(EngineString("true"), 0.0, 1.0, exit_code), 1.0);
  // Starting at -1 makes the loop take at least one count; it polls for up to 300 × 10 ms, about
  // three seconds, for the children to be reaped.
  int zombies = -1;
  for (int i = 0; i < 300 && zombies != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    zombies = zombie_children();
  }
  EXPECT_EQ(zombies, 0);
}

// Global, because the exit step registered below is a plain function with no arguments and needs
// the path from here.
std::string exit_marker;
void write_exit_marker() { std::ofstream(exit_marker) << "written at exit"; }

TEST(RunProgramAndEnd, StartsTheProgramAndExitsThroughTheExitSteps) {
  const fs::path dir = scratch_dir();
  const fs::path started = dir / "started.txt";
  exit_marker = (dir / "exit.txt").string();
  const std::string line = "sh -c \"echo started > '" + started.string() + "'\"";
  // EXPECT_EXIT runs the block in a child process; the child must exit with code 0, and any stderr
  // output is accepted.
  EXPECT_EXIT(
      {
        register_exit_write_back(write_exit_marker);
        run_program_and_end(EngineString(line.c_str()));
      },
      ::testing::ExitedWithCode(0), "");
  // The parent reads the marker only after the child has ended, so its presence shows the exit
  // steps ran before the exit.
  EXPECT_EQ(read_file(exit_marker), "written at exit");
  // The started program may still be running after the child has exited, so its file is polled for
  // rather than read at once.
  EXPECT_TRUE(wait_for_file(started));
  EXPECT_EQ(read_file(started), "started\n");
  fs::remove_all(dir);
}

}  // namespace
