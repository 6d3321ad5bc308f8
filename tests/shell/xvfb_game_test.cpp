// The test game in a real window under Xvfb, driven with xdotool: started
// through the real program entry, ended by Escape and by Left Alt+F4, with
// keys, the wheel and a second window taking the focus on the way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "files/engine_log.h"
#include "shell/message_pump.h"
#include "shell/present.h"
#include "shell/shutdown.h"
#include "shell/startup.h"
#include "shell/window.h"
#include "support/xvfb_harness.h"

#ifndef KVX_TEST_GAME
#define KVX_TEST_GAME ""
#endif

namespace {

namespace fs = std::filesystem;

// The test game given the focus. The game reports each change of its
// focus.
constexpr const char* FOCUS_GAME = R"SH(
find_window "$TITLE"
focus_game() {  # the focus reports expected
  local end=$((SECONDS + LIMIT))
  until [ "$(grep -cF 'game: focused' out.txt)" -ge "$1" ]; do
    [ $SECONDS -ge $end ] && fail "no focus report $1"
    x mousemove --window "$w" 40 40
    x windowfocus --sync "$w"
    frames_after $SETTLE
  done
}
focus_game 1
)SH";

// Key A, the wheel both ways, a second window taking the focus and giving
// it back, then Escape.
constexpr const char* ESCAPE_SCENARIO = R"SH(
hold a
wait_line "game: key A" out.txt
act click 4
wait_line "game: wheel 1" out.txt
act click 5
wait_line "game: wheel -1" out.txt
launch "$GAME" --focus-window 600 >focus.txt 2>&1
wait_line "focus window: open" focus.txt
f=$(x search --sync --onlyvisible --name "Korvex Focus Window" | head -1)
[ -n "$f" ] || fail "no focus window"
x windowfocus --sync "$f"
wait_line "pause loop in showscreen/hibernate" out.txt
x getwindowname "$w" >>titles.txt
focus_game 2
wait_line "pause loop ended" out.txt
x getwindowname "$w" >>titles.txt
end_with Escape
)SH";

// Escape does nothing with escape_ends_program 0; Left Alt with F4 ends.
constexpr const char* ALT_F4_SCENARIO = R"SH(
hold Escape
frames_after $SETTLE
echo "alive after escape" >>titles.txt
end_with alt+F4
)SH";

using xvfb_harness::in_order;
using xvfb_harness::without_line_feed;

class TestGameUnderXvfb : public xvfb_harness::XvfbTestGame {
 protected:
  TestGameUnderXvfb() : XvfbTestGame(KVX_TEST_GAME) {}
  void run(const char* scenario, const char* game_args) { run_test_game(FOCUS_GAME, scenario, game_args); }
};

TEST_F(TestGameUnderXvfb, EscapeEndsTheGameAfterKeysWheelAndPause) {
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
  EXPECT_EQ(titles_[0], std::string(xvfb_harness::TEST_GAME_TITLE) + PAUSE_TITLE_SUFFIX);
  EXPECT_EQ(titles_[1], xvfb_harness::TEST_GAME_TITLE);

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

TEST_F(TestGameUnderXvfb, LeftAltF4EndsTheGameWhenEscapeDoesNot) {
  run(ALT_F4_SCENARIO, "--no-escape");
  ASSERT_EQ(rc_, "0\n") << diagnostics();
  EXPECT_EQ(titles_, std::vector<std::string>{"alive after escape"});
  EXPECT_TRUE(in_order(out_, {"game: escape_ends_program 0", "game: quit", without_line_feed(EXIT_LINE)}))
      << diagnostics();
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), without_line_feed(LOG_SHUTDOWN_DONE));
}

}  // namespace
