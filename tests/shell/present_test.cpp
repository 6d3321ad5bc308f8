// The frame present, the message pump, the pause rules, the exit keys and
// the idle wait, on a real (hidden) window without a GL context.
#include "shell/present.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "core/call_by_name.h"
#include "core/last_error.h"
#include "files/memory_blocks.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "platform/gl.h"
#include "platform/process.h"
#include "shell/input_commands.h"
#include "shell/message_pump.h"
#include "shell/shell_fixture.h"
#include "support/game_standin.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::integer_is;

using shell_test::driven_clock;
using shell_test::ShellFixture;
using shell_test::ShellWindowFixture;

// Counters for the named callbacks below; `reset_counts` zeroes all three between tests.
int pause_calls = 0;
int resume_calls = 0;
int hook_calls = 0;
// Each callback bumps its counter and returns the new count as its double result.
double count_pause() { return ++pause_calls; }
double count_resume() { return ++resume_calls; }
double count_hook() { return ++hook_calls; }

// Name table installed through `standin::set_named_functions`, so the shell finds the pause,
// resume and message callbacks by name; the null pair ends the table.
const NamedFunction CALLBACKS[] = {
    {count_pause, PAUSE_CALLBACK_NAME},
    {count_resume, RESUME_CALLBACK_NAME},
    {count_hook, MESSAGE_CALLBACK_NAME},
    {nullptr, nullptr},
};

void reset_counts() { pause_calls = resume_calls = hook_calls = 0; }

// The window title expected while paused: the fixture's caption with the pause suffix.
std::string paused_title() { return std::string("Caption") + PAUSE_TITLE_SUFFIX; }

// --- Pause and resume on focus --------------------------------------------

struct PauseCase {
  // Fields 359 to 360 are the inputs; the rest are expectations after the focus is lost and gained
  // again.
  int32_t debug_mode;
  int32_t auto_pause;
  const char* title_unfocused;  // "" = the caption unchanged
  // Expected `engine_globals.paused` after focus loss; the title and this flag can differ, as in
  // the {0, 0} row.
  int32_t paused_unfocused;
  int pauses;
  int resumes;
};

// Lets gtest name the parameter row in failure output.
void PrintTo(const PauseCase& c, std::ostream* out) {
  *out << "debug_mode " << c.debug_mode << " auto_pause " << c.auto_pause;
}

class PauseTable : public ShellWindowFixture, public ::testing::WithParamInterface<PauseCase> {};

// The title and pause state must both come back after focus returns, whatever the row. `pauses` is
// checked again afterwards so a pause call on regaining focus would also fail.
TEST_P(PauseTable, FocusLostAndGained) {
  const PauseCase& c = GetParam();
  standin::set_named_functions(CALLBACKS);
  reset_counts();
  engine_globals.project_options.debug_mode = c.debug_mode;
  engine_globals.auto_pause = c.auto_pause;

  inject(platform::EVENT_FOCUS_LOST, window_);
  pump_messages(*screen_, nullptr);
  // Only empty versus non-empty matters here; the text of `title_unfocused` is never compared.
  const std::string expected = *c.title_unfocused ? paused_title() : std::string("Caption");
  EXPECT_EQ(platform::window_title(window_), expected);
  EXPECT_EQ(engine_globals.paused, c.paused_unfocused);
  EXPECT_EQ(pause_calls, c.pauses);

  inject(platform::EVENT_FOCUS_GAINED, window_);
  pump_messages(*screen_, nullptr);
  EXPECT_EQ(platform::window_title(window_), "Caption");
  EXPECT_EQ(engine_globals.paused, 0);
  EXPECT_EQ(resume_calls, c.resumes);
  EXPECT_EQ(pause_calls, c.pauses);
}

// Without debug mode, a lost focus always adds the pause suffix, but pausing and both callbacks
// happen only with auto-pause on. With debug mode on, nothing changes at all.
INSTANTIATE_TEST_SUITE_P(DebugAutoPause, PauseTable,
                         ::testing::Values(PauseCase{0, 1, "paused", 1, 1, 1}, PauseCase{0, 0, "paused", 0, 0, 0},
                                           PauseCase{1, 1, "", 0, 0, 0}, PauseCase{1, 0, "", 0, 0, 0}));

TEST_F(ShellWindowFixture, FocusEventsOfAnotherWindowChangeNothing) {
  standin::set_named_functions(CALLBACKS);
  reset_counts();
  // Offsetting the id by 1000 gives an event addressed to some window other than the test's.
  inject(platform::EVENT_FOCUS_LOST, window_ + 1000);
  pump_messages(*screen_, nullptr);
  EXPECT_EQ(platform::window_title(window_), "Caption");
  EXPECT_EQ(engine_globals.paused, 0);
  EXPECT_EQ(pause_calls, 0);
}

// --- The message hook -----------------------------------------------------

TEST_F(ShellWindowFixture, HookRunsOncePerEventBeforeItIsTaken) {
  // For 0, 1 and 4 queued events, the pump returns 1 every time, calls the hook once per event,
  // and leaves the queue empty.
  for (int32_t events : {0, 1, 4}) {
    hook_calls = 0;
    for (int32_t i = 0; i < events; ++i) inject(platform::EVENT_OTHER, window_);
    EXPECT_EQ(pump_messages(*screen_, count_hook), 1);
    EXPECT_EQ(hook_calls, events) << events << " events";
    platform::Event left;
    EXPECT_FALSE(platform::peek_event(left));
  }
}

// The hook sees the event still queued, so it could inspect it first.
int queued_when_called = 0;
// Peeks without taking, so the count rises only if the pump calls the hook before it removes the
// event.
double count_queued() {
  platform::Event next;
  if (platform::peek_event(next)) ++queued_when_called;
  return 0.0;
}

TEST_F(ShellWindowFixture, HookIsCalledWhileItsEventIsStillQueued) {
  queued_when_called = 0;
  inject(platform::EVENT_OTHER, window_);
  inject(platform::EVENT_OTHER, window_);
  pump_messages(*screen_, count_queued);
  // Both calls saw an event queued, including the call for the last one, so each hook call comes
  // before its own event is taken.
  EXPECT_EQ(queued_when_called, 2);
}

// A failed lookup stores 0, and 0 means "looked up, none found", so installing the callbacks
// afterwards still gives null. Setting the state to -1 forces a fresh lookup, which finds
// `count_hook` and stores 1.
TEST_F(ShellWindowFixture, HookIsLookedUpOncePerProcess) {
  standin::set_named_functions(nullptr);
  EXPECT_EQ(resolve_message_hook(), nullptr);
  EXPECT_EQ(engine_globals.win32_msg_hook_state, 0);
  standin::set_named_functions(CALLBACKS);
  EXPECT_EQ(resolve_message_hook(), nullptr);  // not looked up again

  engine_globals.win32_msg_hook_state = -1;
  EXPECT_EQ(resolve_message_hook(), &count_hook);
  EXPECT_EQ(engine_globals.win32_msg_hook_state, 1);
}

TEST_F(ShellWindowFixture, PresentFrameCallsTheGamesHookForEveryEvent) {
  standin::set_named_functions(CALLBACKS);
  reset_counts();
  for (int i = 0; i < 3; ++i) inject(platform::EVENT_OTHER, window_);
  // Ties the frame deadline to the driven clock's current time before presenting.
  screen_->frame_deadline = shell_test::driven_ms();
  present_frame();
  EXPECT_EQ(hook_calls, 3);
  EXPECT_FALSE(ended());
}

// --- Close ----------------------------------------------------------------

TEST_F(ShellWindowFixture, CloseEventEndsTheProgramWithTheErrorStateUnchanged) {
  set_last_error(ERROR_OUT_OF_DATA);
  testing::internal::CaptureStdout();
  inject(platform::EVENT_CLOSE, window_);
  pump_messages(*screen_, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
  EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_DATA);
  EXPECT_EQ(engine_globals.screen, nullptr);  // torn down
  EXPECT_EQ(engine_globals.input, nullptr);
}

// A close that arrives while the program is already ending (here: during the
// quit callback) destroys the window and returns to the callback.
WindowId closing_window = 0;
// The window is checked from inside the callback, while `end_program` is still running.
bool window_gone_in_callback = false;
// Runs as the quit callback. It queues a close for the test window and pumps it while the program
// is already ending.
double close_during_quit() {
  platform::inject_event(platform::make_event(platform::EVENT_CLOSE, closing_window));
  pump_messages(*engine_globals.screen, nullptr);
  window_gone_in_callback = !platform::window_exists(closing_window);
  return 0.0;
}
const NamedFunction CLOSE_IN_QUIT[] = {{close_during_quit, QUIT_CALLBACK_NAME}, {nullptr, nullptr}};

// Exactly one exit code: the nested close only destroys the window and returns, and does not end
// the program a second time.
TEST_F(ShellWindowFixture, CloseWhileEndingDestroysTheWindowAndReturns) {
  standin::set_named_functions(CLOSE_IN_QUIT);
  closing_window = window_;
  window_gone_in_callback = false;
  testing::internal::CaptureStdout();
  end_program();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  EXPECT_TRUE(window_gone_in_callback);
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
}

// --- Exit keys ------------------------------------------------------------

struct ExitKeyCase {
  // The value given to `engine_globals.escape_ends_program` for this row.
  int32_t escape_ends_program;
  // Keys pressed in order before the frame; an empty list presses nothing.
  std::vector<int32_t> keys;
  bool ends;
};

void PrintTo(const ExitKeyCase& c, std::ostream* out) {
  *out << "escape_ends_program " << c.escape_ends_program << " keys";
  for (int32_t key : c.keys) *out << " " << key;
}

class ExitKeyTable : public ShellWindowFixture, public ::testing::WithParamInterface<ExitKeyCase> {};

// A key exit reports exit code 0 and resets the error to success, unlike a close event or Escape
// in `hibernate`, which keep it. When no exit happens, nothing is printed and the earlier error
// stays.
TEST_P(ExitKeyTable, PresentFrame) {
  const ExitKeyCase& c = GetParam();
  engine_globals.escape_ends_program = c.escape_ends_program;
  set_last_error(ERROR_OUT_OF_BOUNDS);
  for (int32_t key : c.keys) press(key);
  screen_->frame_deadline = shell_test::driven_ms();
  testing::internal::CaptureStdout();
  present_frame();
  const std::string out = testing::internal::GetCapturedStdout();
  if (c.ends) {
    EXPECT_EQ(exit_codes(), std::vector<int>{0});
    EXPECT_EQ(out, EXIT_LINE);
    EXPECT_EQ(last_error.error_code, ERROR_SUCCESS_CODE);  // for the end report
  } else {
    EXPECT_TRUE(exit_codes().empty());
    EXPECT_EQ(out, "");
    EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_BOUNDS);
  }
}

// Any alt key other than `EXIT_KEY_LEFT_ALT`; with F4 it must not end the program.
constexpr int32_t RIGHT_ALT = 184;

// Escape and its alternate end only when the flag is set, left Alt+F4 ends either way, and F4 or
// left Alt alone never end.
INSTANTIATE_TEST_SUITE_P(
    Keys, ExitKeyTable,
    ::testing::Values(ExitKeyCase{1, {EXIT_KEY_ESCAPE}, true}, ExitKeyCase{0, {EXIT_KEY_ESCAPE}, false},
                      ExitKeyCase{1, {EXIT_KEY_ESCAPE_ALTERNATE}, true},
                      ExitKeyCase{0, {EXIT_KEY_ESCAPE_ALTERNATE}, false},
                      ExitKeyCase{0, {EXIT_KEY_LEFT_ALT, EXIT_KEY_F4}, true},
                      ExitKeyCase{1, {EXIT_KEY_LEFT_ALT, EXIT_KEY_F4}, true},
                      ExitKeyCase{0, {RIGHT_ALT, EXIT_KEY_F4}, false}, ExitKeyCase{1, {EXIT_KEY_F4}, false},
                      ExitKeyCase{1, {EXIT_KEY_LEFT_ALT}, false}, ExitKeyCase{1, {}, false}));

// The focus loss would pause, so `paused` is cleared by hand. The Escape press must then be
// ignored because the window has no focus.
TEST_F(ShellWindowFixture, KeysPressedWithoutTheFocusAreNotSeen) {
  inject(platform::EVENT_FOCUS_LOST, window_);
  pump_messages(*screen_, nullptr);
  engine_globals.paused = 0;  // stay out of the pause loop
  press(EXIT_KEY_ESCAPE);
  screen_->frame_deadline = shell_test::driven_ms();
  present_frame();
  EXPECT_FALSE(ended());
}

// --- Activation -----------------------------------------------------------

TEST_F(ShellWindowFixture, ActivationRequestBringsTheWindowForwardOnce) {
  // Two presents yield the activate line and its done line once in total, clear the request, and
  // leave the window visible.
  engine_globals.activation_request = 1;
  screen_->frame_deadline = shell_test::driven_ms();
  testing::internal::CaptureStdout();
  present_frame();
  present_frame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(ACTIVATE_LINE) + ACTIVATE_DONE_LINE);
  EXPECT_EQ(engine_globals.activation_request, 0);
  EXPECT_TRUE(platform::window_is_visible(window_));
}

// Each present moves the previous `last_frame_ms` into `previous_frame_ms` and takes a later time.
TEST_F(ShellWindowFixture, PresentFrameMovesTheFrameClocks) {
  screen_->frame_deadline = shell_test::driven_ms();
  present_frame();
  const double first = engine_globals.last_frame_ms;
  present_frame();
  EXPECT_EQ(engine_globals.previous_frame_ms, first);
  EXPECT_GT(engine_globals.last_frame_ms, first);
}

// --- hibernate ------------------------------------------------------------

TEST_F(ShellWindowFixture, HibernateWithoutInputMakesFifteenPasses) {
  // With no input, `hibernate` sleeps exactly `HIBERNATE_PASSES` times, each for
  // `HIBERNATE_SLEEP_MS`.
  hibernate();
  EXPECT_EQ(driven_clock().sleeps, std::vector<uint32_t>(HIBERNATE_PASSES, HIBERNATE_SLEEP_MS));
}

// Any one of a key press, a button press or a mouse move must end `hibernate` before its first
// sleep.
TEST_F(ShellWindowFixture, HibernateReturnsAtTheFirstSignOfInput) {
  struct Wake {
    const char* what;
    platform::Event event;
  };
  platform::Event key = platform::make_event(platform::EVENT_KEY_DOWN, window_);
  key.scan_code = 30;
  platform::Event button = platform::make_event(platform::EVENT_MOUSE_DOWN, window_);
  button.mouse_button = platform::MOUSE_BUTTON_LEFT;
  platform::Event move = platform::make_event(platform::EVENT_MOUSE_MOTION, window_);
  move.x = 20;
  move.y = 10;
  for (const Wake& wake : {Wake{"key", key}, Wake{"button", button}, Wake{"motion", move}}) {
    // Each pass starts from cleared input with the focus back, so leftovers from the previous wake
    // cannot count.
    platform::reset_input_state();
    inject(platform::EVENT_FOCUS_GAINED, window_);
    pump_messages(*screen_, nullptr);
    // Zeroing the last mouse sample makes the motion to (20, 10) differ from the stored position.
    engine_globals.input->mouse_samples.data[0].last_x = 0;
    engine_globals.input->mouse_samples.data[0].last_y = 0;
    driven_clock().sleeps.clear();
    platform::inject_event(wake.event);
    hibernate();
    EXPECT_TRUE(driven_clock().sleeps.empty()) << wake.what;
  }
}

// Skips where no controller service can be opened. The devices are released and set up again after
// the virtual pad is attached, so it is counted as the only joystick.
TEST_F(ShellWindowFixture, HibernateWakesOnAJoystick) {
  if (!platform::open_input_system()) GTEST_SKIP() << "no controller service";
  InputManager& input = *engine_globals.input;
  release_input_devices(input);
  init_input_manager(input);
  const int32_t pad = platform::attach_virtual_joystick("Wake Pad", 3, 4, 1);
  ASSERT_GE(pad, 0);
  init_input_devices(input, window_, false);
  ASSERT_EQ(joystick_total(input), 1);

  // The axis rows show that size matters and sign does not: 6000 and -6000 wake, while 3000 does
  // not. A pressed button or a non-zero hat also wakes.
  const struct {
    const char* what;
    int32_t axis;  // -1: none
    int32_t axis_value;
    int32_t button;  // -1: none
    int32_t hat_bits;
    bool wakes;
  } cases[] = {
      {"centred", -1, 0, -1, 0, false}, {"button", -1, 0, 2, 0, true},
      {"x axis", 0, 6000, -1, 0, true}, {"y axis small", 1, 3000, -1, 0, false},
      {"z axis", 2, -6000, -1, 0, true}, {"hat left", -1, 0, -1, 8, true},
  };
  for (const auto& c : cases) {
    // Every case first centres all three axes, lets go of all four buttons and centres the hat, so
    // only that row's input is active.
    for (int32_t a = 0; a < 3; ++a) platform::set_virtual_joystick_axis(pad, a, 0);
    for (int32_t b = 0; b < 4; ++b) platform::set_virtual_joystick_button(pad, b, false);
    platform::set_virtual_joystick_hat(pad, 0, 0);
    if (c.axis >= 0) platform::set_virtual_joystick_axis(pad, c.axis, c.axis_value);
    if (c.button >= 0) platform::set_virtual_joystick_button(pad, c.button, true);
    platform::set_virtual_joystick_hat(pad, 0, c.hat_bits);
    driven_clock().sleeps.clear();
    hibernate();
    // A wake means no sleep at all; otherwise every pass sleeps.
    EXPECT_EQ(driven_clock().sleeps.size(), c.wakes ? 0u : static_cast<size_t>(HIBERNATE_PASSES)) << c.what;
  }
  // Undoes the pad and input system so later tests see no joystick.
  release_input_devices(input);
  platform::detach_virtual_joystick(pad);
  platform::close_input_system();
}

// Escape while hibernating ends the program like a close does, leaving the earlier error in place
// rather than resetting it to success.
TEST_F(ShellWindowFixture, EscapeInHibernateEndsWithTheErrorStateUnchanged) {
  set_last_error(ERROR_OUT_OF_DATA);
  press(EXIT_KEY_ESCAPE);
  testing::internal::CaptureStdout();
  hibernate();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
  EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_DATA);
}

// After the focus loss `paused` is 1, so `present_frame` enters the pause loop. It prints the
// start and end lines, calls pause and resume once each, and puts back the caption.
TEST_F(ShellWindowFixture, PauseLoopRunsUntilTheFocusComesBack) {
  standin::set_named_functions(CALLBACKS);
  reset_counts();
  inject(platform::EVENT_FOCUS_LOST, window_);
  pump_messages(*screen_, nullptr);
  ASSERT_EQ(engine_globals.paused, 1);

  // Two quiet waits, then the focus returns; the pass that resumes still
  // sleeps before the loop looks again.
  struct Return {
    // Records each sleep and, on the second, queues focus gained for the main window; the three
    // expected sleeps come from the resuming pass sleeping once more.
    static void after_two(uint32_t ms) {
      driven_clock().sleeps.push_back(ms);
      if (driven_clock().sleeps.size() == 2) {
        platform::inject_event(platform::make_event(platform::EVENT_FOCUS_GAINED, engine_globals.main_window));
      }
    }
  };
  platform::set_sleep_seam(Return::after_two);
  driven_clock().sleeps.clear();
  screen_->frame_deadline = shell_test::driven_ms();
  testing::internal::CaptureStdout();
  present_frame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(PAUSE_LOOP_START_LINE) + PAUSE_LOOP_END_LINE);
  EXPECT_EQ(driven_clock().sleeps, std::vector<uint32_t>(3, PAUSE_LOOP_SLEEP_MS));
  EXPECT_EQ(engine_globals.paused, 0);
  EXPECT_EQ(pause_calls, 1);
  EXPECT_EQ(resume_calls, 1);
  EXPECT_EQ(platform::window_title(window_), "Caption");
}

// An activation request ends the pause loop by itself, yet `paused` stays 1, since no resume
// happens.
TEST_F(ShellWindowFixture, ActivationRequestEndsThePauseLoop) {
  engine_globals.paused = 1;
  engine_globals.activation_request = 1;
  testing::internal::CaptureStdout();
  hibernate();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(PAUSE_LOOP_START_LINE) + PAUSE_LOOP_END_LINE);
  EXPECT_EQ(engine_globals.paused, 1);
}

// --- Waits ----------------------------------------------------------------

TEST_F(ShellWindowFixture, WaitKeyConsumesOnlyACharacterTypedDuringTheWait) {
  // The character typed earlier is dropped. A shift key-down and a typed 'a' are queued;
  // afterwards no typed character is left and the queue is empty, so the wait took both events.
  push_typed_char('x');  // typed before: thrown away
  platform::Event text = platform::make_event(platform::EVENT_TEXT, window_);
  text.text[0] = 'a';
  platform::Event shift = platform::make_event(platform::EVENT_KEY_DOWN, window_);
  shift.scan_code = 42;
  platform::inject_event(shift);
  platform::inject_event(text);
  wait_key();
  EXPECT_EQ(engine_globals.input->typed_chars.count, 0);
  platform::Event left;
  EXPECT_FALSE(platform::peek_event(left));
}

// wait_mouse_button ends on a click shorter than a frame, and on a press
// let go later, whose release only the pump brings. A wait that misses them
// is ended after many sleeps by closing the window, which the test sees.
struct ClickWait {
  // Incremented on every sleep through the seam.
  int32_t sleeps = 0;
  // The sleep count at which the seam queues the button release; -1 never matches, because
  // `sleeps` is at least 1 when compared.
  int32_t release_after = -1;  // sleeps before the release comes, or never
  WindowId window = 0;
};
// Global, because the sleep seam lambda has no captures and reaches its state through here.
ClickWait click_wait;

TEST_F(ShellWindowFixture, WaitMouseButtonEndsOnAClickShorterThanAFrame) {
  platform::set_sleep_seam([](uint32_t) {
    ClickWait& w = click_wait;
    if (++w.sleeps == w.release_after) {
      platform::Event up = platform::make_event(platform::EVENT_MOUSE_UP, w.window);
      up.mouse_button = platform::MOUSE_BUTTON_LEFT;
      platform::inject_event(up);
    }
    // Backstop: after 2000 sleeps a close is queued, and it would leave an exit code, which the
    // test checks for.
    if (w.sleeps == 2000) platform::inject_event(platform::make_event(platform::EVENT_CLOSE, w.window));
  });
  // With -1, press and release are both queued before the wait starts; with 40, the release
  // arrives only during the 40th sleep.
  for (const int32_t release_after : {-1, 40}) {
    SCOPED_TRACE(release_after);
    inject(platform::EVENT_FOCUS_GAINED, window_);
    pump_messages(*screen_, nullptr);
    click_wait = ClickWait{0, release_after, window_};
    platform::Event down = platform::make_event(platform::EVENT_MOUSE_DOWN, window_);
    down.mouse_button = platform::MOUSE_BUTTON_LEFT;
    platform::inject_event(down);
    if (release_after < 0) {
      platform::Event up = platform::make_event(platform::EVENT_MOUSE_UP, window_);
      up.mouse_button = platform::MOUSE_BUTTON_LEFT;
      platform::inject_event(up);
    }
    wait_mouse_button();
    // No exit code and fewer than 2000 sleeps show the wait ended on the click, not on the
    // backstop close.
    EXPECT_TRUE(exit_codes().empty());
    EXPECT_LT(click_wait.sleeps, 2000);
    if (release_after > 0) {
      EXPECT_GE(click_wait.sleeps, release_after);
    }
    ASSERT_NE(engine_globals.input, nullptr);
    // After the wait returns, no mouse button is still seen as down.
    EXPECT_EQ(any_mouse_button(*engine_globals.input), 0);
  }
}

// --- Small commands -------------------------------------------------------

TEST_F(ShellFixture, BreakpointReportsAndBringsTheWindowBack) {
  // With the fixture's debugger present, -1 is reported as the prefix plus its 32-bit hex,
  // "ffffffff". The call also clears the pause and requests activation.
  engine_globals.paused = 1;
  debugger_breakpoint(-1);
  EXPECT_EQ(debugger_text(), std::string(BREAKPOINT_PREFIX) + "ffffffff");
  EXPECT_EQ(engine_globals.paused, 0);
  EXPECT_EQ(engine_globals.activation_request, 1);

  // With the probe reporting no debugger, a breakpoint writes nothing and leaves `paused` and the
  // activation request as they were.
  platform::set_debugger_probe([] { return false; });
  platform::clear_debugger_sink();
  engine_globals.paused = 1;
  engine_globals.activation_request = 0;
  debugger_breakpoint(0x2a);
  EXPECT_EQ(debugger_text(), "");
  EXPECT_EQ(engine_globals.paused, 1);
  EXPECT_EQ(engine_globals.activation_request, 0);
}

TEST_F(ShellFixture, EscapeFlagAndSourcePosition) {
  const struct {
    double value;
    int32_t flag;
  } cases[] = {{0.0, 0}, {1.0, 1}, {-0.5, 1}, {std::numeric_limits<double>::quiet_NaN(), 1}};
  for (const auto& c : cases) {
    set_escape_ends_program(c.value);
    EXPECT_EQ(get_escape_ends_program(), c.flag) << c.value;
  }
  set_source_position(7, 42);
  EXPECT_EQ(engine_globals.source_marker, 7);
  EXPECT_EQ(last_error.current_line, 42);
}

// After a reset, the first call looks the hook up and later calls reuse it, so both calls reach
// `count_hook`. A lookup that finds nothing is also remembered, so installing the callbacks
// afterwards does not help.
TEST_F(ShellFixture, CallWin32MsgHookLooksUpOnce) {
  reset_win32_msg_hook_lookup();
  standin::set_named_functions(CALLBACKS);
  hook_calls = 0;
  call_win32_msg_hook();
  call_win32_msg_hook();
  EXPECT_EQ(hook_calls, 2);
  reset_win32_msg_hook_lookup();
  standin::set_named_functions(nullptr);
  call_win32_msg_hook();
  standin::set_named_functions(CALLBACKS);
  call_win32_msg_hook();  // remembered: there is none
  EXPECT_EQ(hook_calls, 2);
  // Reset again so later tests look the hook up afresh.
  reset_win32_msg_hook_lookup();
}

// --- The 3D state a frame leaves behind ---------------------------------------

TEST_F(ShellWindowFixture, PresentFrameClosesTheShadowPassAndTurnsMipmappingOff) {
  // The stencil pass and mipmapping are both switched on, and one present must turn both off.
  Orlumex3D engine(screen_);
  engine_globals.engine3d = &engine;
  engine.set_stencil_pass(1);
  set_texture_mipmapping(1);
  screen_->frame_deadline = shell_test::driven_ms();
  present_frame();
  EXPECT_EQ(engine.stencil_pass, 0);
  EXPECT_EQ(scene_command_state.texture_mipmapping, 0);
  // The engine is local to this test, so these are cleared before it goes out of scope.
  engine_globals.engine3d = nullptr;
  screen_->scene = nullptr;
}

TEST_F(ShellWindowFixture, PresentFrameLeavesNoShaderProgramCurrent) {
  Orlumex3D engine(screen_);
  engine_globals.engine3d = &engine;
  const std::string source = "void main() { gl_FragColor = vec4(1.0); }\n";
  // The shader text is registered as a memory block, and its size and id are formatted into a name
  // that `load_shader` opens as a file. The block is dropped once loading is done.
  const uint32_t id = register_memory_copy(source.data(), static_cast<uint32_t>(source.size()));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(source.size()), id, name);
  ASSERT_TRUE(engine.load_shader(4, "", name, nullptr));
  unregister_memory_block(id);
  engine.use_shader(4);
  // Confirms that shader 4's program is current in GL before the present.
  ASSERT_TRUE(integer_is(GL_CURRENT_PROGRAM, static_cast<GLint>(engine.shaders[4].program)));

  screen_->frame_deadline = shell_test::driven_ms();
  present_frame();
  // The present clears the engine's current shader and leaves GL with program 0.
  EXPECT_EQ(engine.current_shader, -1);
  EXPECT_TRUE(integer_is(GL_CURRENT_PROGRAM, 0));
  engine_globals.engine3d = nullptr;
  screen_->scene = nullptr;
}

}  // namespace
