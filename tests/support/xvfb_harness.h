// A game executable under its own X server, driven by a shell script with
// xdotool: the scratch folder, the driver's shell functions, the run and
// what it leaves behind (standard output, the engine log, the exit code).
// Header only: the shell's tests and the game's tests share it.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "files/engine_log.h"
#include "support/test_files.h"

namespace xvfb_harness {

namespace fs = std::filesystem;

// Shell functions every driver uses. They wait for the program, never for
// the clock: the game writes the count of frames it presented to
// frames.txt, and after each input the driver waits for SETTLE more frames
// before it acts again. Deadlines (LIMIT seconds) only catch a hang; a
// wait that reaches one ends the run with the reason in rc.txt.
//   launch command...      starts it in the background in a process group
//                          of its own; $last is its process (and group)
//                          id; the game's goes to $pid
//   start_game line file command...
//                          launches the game as $pid, its standard output
//                          to out.txt and its standard error to err.txt,
//                          then waits until the file holds the line
//   find_window title      the game's visible window with that title, to $w
//   frames_after n         until n more frames than now are presented
//   wait_line text file    until the file holds the text
//   act xdotool-args...    one xdotool command, then SETTLE frames
//   hold keys              the keys down until the program presented at
//                          least two frames with them down, then up
//   tap keys               the keys down until one more frame, then up:
//                          for keys the program waits on without
//                          presenting frames. Once the program waits so it
//                          has seen the keys down, and the frame is not
//                          waited for past 2 s; a press it missed is one
//                          the scenario sees on the screen and makes again
//   end_with keys          the keys down until the program ends
//   shot name [most]       SETTLE frames, then a copy of the screen that
//                          the test judges; retaken until the test accepts
//                          it, the deadline passes or it was taken most
//                          times; false when not accepted
//   finish                 waits for the game to end, writes its exit code
//                          to rc.txt and ends every group launched
constexpr const char* DRIVER_FUNCTIONS = R"SH(set -u
unset SDL_VIDEODRIVER
# The X server's process: xvfb-run ends it without waiting, the test waits.
display=${DISPLAY#*:}
read -r server <"/tmp/.X${display%%.*}-lock" 2>/dev/null && echo "$server" >server.pid
export KVX_FRAME_COUNT_FILE="$PWD/frames.txt"
LIMIT=180
SETTLE=5
pid=""
groups=""
asked=0
end_groups() {
  for g in $groups; do kill -9 -- -$g 2>/dev/null; done
  for g in $groups; do wait $g 2>/dev/null; done
}
fail() {
  echo "failed: $*" >rc.txt
  # What a game that is still there was doing, for a hang.
  if [ -n "$pid" ] && kill -0 $pid 2>/dev/null && command -v gdb >/dev/null; then
    timeout 60 gdb -p $pid -batch -ex "thread apply all bt" >stacks.txt 2>&1
  fi
  end_groups
  exit 0
}
# Job control puts each launched program in a process group of its own,
# not a session of its own: on a loaded two-core machine a game started in
# a new session was seen runnable and not run for minutes.
set -m
launch() { "$@" & last=$!; groups="$groups $last"; }
start_game() {
  local line=$1 file=$2
  shift 2
  launch "$@" >out.txt 2>err.txt
  pid=$last
  wait_line "$line" "$file"
}
find_window() {
  w=$(x search --sync --onlyvisible --name "$1" | head -1)
  [ -n "$w" ] || fail "no window"
}
# A test that is ended (a time-out of the test runner) takes its driver
# and every group with it.
trap 'fail "the test ended"' TERM
( while kill -0 $TEST_PID 2>/dev/null; do sleep 1; done; kill -TERM $$ 2>/dev/null ) &
watchdog=$!
trap 'kill -- -$watchdog 2>/dev/null' EXIT
frames=0
read_frames() { local n=""; read -r n 2>/dev/null <"$KVX_FRAME_COUNT_FILE"; frames=${n:-0}; }
frames_after() {
  read_frames
  local want=$((frames + $1)) end=$((SECONDS + LIMIT))
  while :; do
    read_frames
    [ "$frames" -ge "$want" ] && return 0
    kill -0 $pid 2>/dev/null || fail "the game ended before frame $want (at $frames)"
    [ $SECONDS -ge $end ] && fail "frame $want not presented in $LIMIT s (at $frames)"
    sleep 0.01
  done
}
wait_line() {
  local end=$((SECONDS + LIMIT))
  until grep -qF -- "$1" "$2" 2>/dev/null; do
    # The line may have come just before the end.
    [ -n "$pid" ] && ! kill -0 $pid 2>/dev/null && ! grep -qF -- "$1" "$2" 2>/dev/null &&
      fail "the game ended before \"$1\" in $2"
    [ $SECONDS -ge $end ] && fail "no \"$1\" in $2 in $LIMIT s"
    sleep 0.02
  done
}
x() { timeout $LIMIT xdotool "$@" || fail "xdotool $* failed"; }
act() { x "$@"; frames_after $SETTLE; }
hold() { x keydown "$@"; frames_after 3; x keyup "$@"; frames_after $SETTLE; }
tap() {
  x keydown "$@"
  read_frames
  local want=$((frames + 1)) end=$((SECONDS + 2))
  until [ $SECONDS -ge $end ]; do read_frames; [ "$frames" -ge $want ] && break; sleep 0.01; done
  x keyup "$@"
  frames_after $SETTLE
}
finish() {
  local end=$((SECONDS + LIMIT))
  while kill -0 $pid 2>/dev/null; do
    [ $SECONDS -ge $end ] && fail "still running"
    sleep 0.02
  done
  wait $pid; local rc=$?
  end_groups
  echo $rc >rc.txt
}
end_with() { x keydown "$@"; finish; xdotool keyup "$@" 2>/dev/null; }
mkdir -p asks answers
answer=""
ask() {
  asked=$((asked + 1))
  echo "$1" >asks/$asked.new && mv asks/$asked.new asks/$asked
  local end=$((SECONDS + LIMIT))
  until [ -f answers/$asked ]; do
    [ $SECONDS -ge $end ] && fail "no judgement of $1"
    sleep 0.01
  done
  answer=$(cat answers/$asked)
  [ "$answer" = yes ]
}
shot() {
  local end=$((SECONDS + LIMIT)) takes=0 most=${2:-0}
  while :; do
    frames_after $SETTLE
    cp fb/Xvfb_screen0 "$1.new" && mv "$1.new" "$1"
    takes=$((takes + 1))
    ask "$1" && return 0
    [ "$most" -gt 0 ] && [ $takes -ge "$most" ] && return 1
    [ $SECONDS -ge $end ] && { echo "$1 after $takes takes: $answer" >>judged.txt; return 1; }
  done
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

// Until the process named in the file has ended (gone, or left for its
// parent to reap); a minute only catches a hang.
inline void wait_until_ended(const fs::path& pid_file) {
  long pid = 0;
  std::ifstream named(pid_file);
  if (!(named >> pid) || pid <= 0) return;
  const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
  for (int32_t polls = 0; polls < 6000; ++polls) {
    std::string text;
    std::ifstream state(stat);
    if (!std::getline(state, text)) return;
    const size_t name_end = text.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'Z') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the X server " << pid << " still runs a minute after its test";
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

  // Whether a screenshot the driver took (a file in the scratch folder)
  // shows what it should; else what it shows instead.
  using Judge = std::function<bool(const std::string& shot, std::string& seen)>;

  // environment: extra "NAME='value' " assignments for the driver; screen:
  // the X server's screen; server_args: added to its own; judge: answers
  // the driver's shots while it runs (every shot passes without one).
  void run_driver(const std::string& start, const char* scenario, const std::string& environment,
                  const std::string& screen = "800x600x24", const std::string& server_args = std::string(),
                  const Judge& judge = Judge()) {
    std::ofstream(root_ / "drive.sh") << DRIVER_FUNCTIONS << start << scenario;
    const std::string command = "cd '" + root_.string() + "' && TEST_PID=$PPID " + environment + "TMPDIR='" +
                                (root_ / "tmp").string() + "' timeout 600 xvfb-run -a -n " +
                                std::to_string(server_number()) + " -s '-screen 0 " + screen + " " + server_args +
                                "' bash drive.sh >driver.txt 2>&1";
    std::atomic<bool> done{false};
    std::thread driver([&] {
      std::system(command.c_str());
      done = true;
    });
    // Polled until the driver ends; the driver's own deadlines end it.
    for (int32_t next = 1; !done;) {
      const fs::path ask = root_ / "asks" / std::to_string(next);
      if (!fs::exists(ask)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const std::string shot = without_line_feed(read_file(ask).c_str());
      std::string seen;
      const bool good = !judge || judge(shot, seen);
      const fs::path answer = root_ / "answers" / std::to_string(next);
      std::ofstream(answer.string() + ".new") << (good ? std::string("yes") : seen);
      fs::rename(answer.string() + ".new", answer);
      ++next;
    }
    driver.join();
    wait_until_ended(root_ / "server.pid");
    out_ = lines_of(read_file(root_ / "out.txt"));
    log_ = lines_of(read_file(root_ / "tmp" / ERROR_LOG_FILE_NAME));
    titles_ = lines_of(read_file(root_ / "titles.txt"));
    rc_ = read_file(root_ / "rc.txt");
  }

  std::string diagnostics() const {
    return "driver: " + read_file(root_ / "driver.txt") + "\nout: " + read_file(root_ / "out.txt") +
           "\nerr: " + read_file(root_ / "err.txt") + "\nshots not accepted: " + read_file(root_ / "judged.txt") +
           "\nstacks: " + read_file(root_ / "stacks.txt");
  }

  fs::path root_;
  std::vector<std::string> out_;
  std::vector<std::string> log_;
  std::vector<std::string> titles_;
  std::string rc_;
};

// The test game's title, which its drivers look for.
constexpr const char* TEST_GAME_TITLE = "Korvex Test Game";

// The test game (GAME, started with GAME_ARGS) launched and ready.
constexpr const char* TEST_GAME_LAUNCH = R"SH(
start_game "game: ready" out.txt "$GAME" $GAME_ARGS
)SH";

// The test game under its own X server, run from the scratch folder, which
// is not the executable's folder.
class XvfbTestGame : public XvfbGame {
 protected:
  explicit XvfbTestGame(const char* game) : game_(game) {}
  void SetUp() override {
    XvfbGame::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(fs::exists(game_)) << game_;
  }
  // focus: the driver's steps after the launch (its focus), before the
  // scenario.
  void run_test_game(const char* focus, const char* scenario, const std::string& game_args) {
    run_driver(std::string(TEST_GAME_LAUNCH) + focus, scenario,
               "GAME='" + game_ + "' GAME_ARGS='" + game_args + "' TITLE='" + TEST_GAME_TITLE + "' ");
  }

  std::string game_;
};

}  // namespace xvfb_harness
