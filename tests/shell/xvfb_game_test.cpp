// The test game in a real window under Xvfb, driven with xdotool: started
// through the real program entry, ended by Escape and by Left Alt+F4, with
// keys, the wheel and a second window taking the focus on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "files/engine_log.h"
#include "shell/message_pump.h"
#include "shell/present.h"
#include "shell/program_end.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "test_files.h"

#ifndef KVX_TEST_GAME
#define KVX_TEST_GAME ""
#endif

namespace {

namespace fs = std::filesystem;

// Shell functions every scenario uses. Keys are held for a few frames, as a
// person presses them: the key table is read once per frame.
// (After SHELL_WAIT_FOR.)
constexpr const char* DRIVER_PRELUDE = R"SH(set -u
unset SDL_VIDEODRIVER
hold() { xdotool keydown "$@"; sleep 0.25; xdotool keyup "$@"; sleep 0.2; }
"$GAME" $GAME_ARGS >out.txt 2>err.txt &
pid=$!
wait_for "game: ready" out.txt 150 || { kill -9 $pid; echo "no start" >rc.txt; exit 0; }
w=$(xdotool search --onlyvisible --name "$TITLE" | head -1)
focus_game() {
  for try in 1 2 3 4 5; do
    xdotool mousemove --window "$w" 40 40
    xdotool windowfocus --sync "$w"
    sleep 0.3
    [ "$(grep -cF 'game: focused' out.txt)" -ge "$1" ] && return 0
  done
  return 1
}
finish() {
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then kill -9 $pid; echo "still running" >rc.txt; exit 0; fi
  wait $pid; echo $? >rc.txt
}
focus_game 1
)SH";

// Key A, the wheel both ways, a second window taking the focus and giving
// it back, then Escape.
constexpr const char* ESCAPE_SCENARIO = R"SH(
hold a
xdotool click 4; sleep 0.3
xdotool click 5; sleep 0.3
"$GAME" --focus-window 4 >focus.txt 2>&1 &
wait_for "focus window: open" focus.txt 100
f=$(xdotool search --onlyvisible --name "Korvex Focus Window" | head -1)
xdotool windowfocus --sync "$f"
wait_for "pause loop in showscreen/hibernate" out.txt 50
xdotool getwindowname "$w" >>titles.txt
focus_game 2
wait_for "pause loop ended" out.txt 50
xdotool getwindowname "$w" >>titles.txt
hold Escape
finish
)SH";

// Escape does nothing with escape_ends_program 0; Left Alt with F4 ends.
constexpr const char* ALT_F4_SCENARIO = R"SH(
hold Escape
sleep 0.5
kill -0 $pid 2>/dev/null && echo "alive after escape" >>titles.txt
hold alt+F4
finish
)SH";

using shell_testing::read_file;

std::vector<std::string> lines_of(const std::string& text) { return shell_testing::lines_of(text, false); }

// Where xvfb-run starts looking for a free display: apart for tests that run
// at the same time.
int server_number() { return 100 + static_cast<int>(std::random_device()() % 20000u); }

bool has_tool(const char* name) {
  const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Each text, in order, among the lines (others may come between).
::testing::AssertionResult in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const std::string& line : lines) {
    if (at < wanted.size() && line == wanted[at]) ++at;
  }
  if (at == wanted.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "missing or out of order: \"" << wanted[at] << "\"";
}

std::string without_line_feed(const char* text) {
  std::string s = text;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

class XvfbGame : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_tool("xvfb-run") || !has_tool("xdotool")) GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    ASSERT_TRUE(fs::exists(KVX_TEST_GAME)) << KVX_TEST_GAME;
    root_ = fs::temp_directory_path() / ("kvx-xvfb-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "tmp");
  }
  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // Runs the game under its own X server from the scratch folder, which is
  // not the executable's folder, with the log in scratch/tmp.
  void run(const char* scenario, const char* game_args) {
    std::ofstream(root_ / "drive.sh") << shell_testing::SHELL_WAIT_FOR << DRIVER_PRELUDE << scenario;
    const std::string command = "cd '" + root_.string() + "' && GAME='" + KVX_TEST_GAME + "' GAME_ARGS='" +
                                game_args + "' TITLE='Korvex Test Game' TMPDIR='" + (root_ / "tmp").string() +
                                "' timeout 120 xvfb-run -a -n " + std::to_string(server_number()) +
                                " -s '-screen 0 800x600x24' bash drive.sh "
                                ">driver.txt 2>&1";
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

TEST_F(XvfbGame, EscapeEndsTheGameAfterKeysWheelAndPause) {
  run(ESCAPE_SCENARIO, "");
  ASSERT_EQ(rc_, "0\n") << diagnostics();
  ASSERT_FALSE(out_.empty());
  EXPECT_EQ(out_.back(), without_line_feed(EXIT_LINE));

  const std::string folder = fs::canonical(fs::path(KVX_TEST_GAME).parent_path()).string();
  EXPECT_TRUE(in_order(out_, {"game: folder " + folder, "game: escape_ends_program 1", "game: key A",
                              "game: wheel 1", "game: wheel -1", "game: pause",
                              without_line_feed(PAUSE_LOOP_START_LINE), "game: resume",
                              without_line_feed(PAUSE_LOOP_END_LINE), "game: quit", without_line_feed(EXIT_LINE)}))
      << diagnostics();
  ASSERT_EQ(titles_.size(), 2u) << diagnostics();
  EXPECT_EQ(titles_[0], std::string("Korvex Test Game") + PAUSE_TITLE_SUFFIX);
  EXPECT_EQ(titles_[1], "Korvex Test Game");

  // The whole start-up and shutdown, in order, and the shutdown last.
  const std::vector<std::string> sequence = {
      without_line_feed(ERROR_LOG_START_TEXT),     without_line_feed(LOG_STARTUP_TIMER),
      without_line_feed(LOG_STARTUP_SCREEN),       without_line_feed(LOG_STARTUP_SCREEN_DONE),
      without_line_feed(LOG_INIT_VIDEO),           without_line_feed(LOG_GL_INIT_OK),
      without_line_feed(LOG_STARTUP_CAPTION),      without_line_feed(LOG_STARTUP_INPUT),
      without_line_feed(LOG_STARTUP_WINDOW_MODE),  without_line_feed(LOG_STARTUP_INPUT_DEVICES),
      without_line_feed(LOG_STARTUP_POINTERS),     without_line_feed(LOG_STARTUP_EXECUTABLE),
      without_line_feed(LOG_STARTUP_CHANGE_FOLDER), "exepath=curdir= " + folder,
      without_line_feed(LOG_STARTUP_DONE),         without_line_feed(LOG_SHUTDOWN_START),
      without_line_feed(LOG_SHUTDOWN_DONE),
  };
  EXPECT_TRUE(in_order(log_, sequence));
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), without_line_feed(ERROR_LOG_START_TEXT));
  EXPECT_EQ(log_.back(), without_line_feed(LOG_SHUTDOWN_DONE));
}

TEST_F(XvfbGame, LeftAltF4EndsTheGameWhenEscapeDoesNot) {
  run(ALT_F4_SCENARIO, "--no-escape");
  ASSERT_EQ(rc_, "0\n") << diagnostics();
  EXPECT_EQ(titles_, std::vector<std::string>{"alive after escape"});
  EXPECT_TRUE(in_order(out_, {"game: escape_ends_program 0", "game: quit", without_line_feed(EXIT_LINE)}))
      << diagnostics();
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), without_line_feed(LOG_SHUTDOWN_DONE));
}

}  // namespace
