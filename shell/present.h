// The per-frame present, the idle wait with its pause loop, the waits for a
// key and a click, the exit keys and the small shell commands around them.
#pragma once
#include <cstdint>

#include "shell/window.h"

// Scan codes of the exit keys; the code 129 counts as Escape.
constexpr int32_t EXIT_KEY_ESCAPE = 1;
constexpr int32_t EXIT_KEY_ESCAPE_ALTERNATE = 129;
constexpr int32_t EXIT_KEY_LEFT_ALT = 56;
constexpr int32_t EXIT_KEY_F4 = 62;

// Standard-output lines around bringing the window forward and the pause loop.
constexpr const char* ACTIVATE_LINE = "activate\n";
constexpr const char* ACTIVATE_DONE_LINE = "ok\n";
constexpr const char* PAUSE_LOOP_START_LINE = "pause loop in showscreen/hibernate\n";
constexpr const char* PAUSE_LOOP_END_LINE = "pause loop ended\n";

// The idle wait: passes, the sleep of each, the last key code asked, and the
// axis deflection that counts as input.
constexpr int32_t HIBERNATE_PASSES = 15;
constexpr int32_t HIBERNATE_SLEEP_MS = 5;
constexpr int32_t HIBERNATE_LAST_KEY = 254;
constexpr double HIBERNATE_AXIS_THRESHOLD = 0.1;
constexpr int32_t PAUSE_LOOP_SLEEP_MS = 200;

// The debugger breakpoint's text: this prefix and the value in lower-case hex.
constexpr const char* BREAKPOINT_PREFIX = "BP";

// The game's per-frame command: activation, frame clocks, pause, input,
// exit keys, messages, flip and the drawing state for the next frame.
void present_frame();
// Waits up to 15 passes for any input; hosts the pause loop.
void hibernate();
// Waits for a typed character (throwing away those typed before).
void wait_key();
// Waits for a mouse click (press after release).
void wait_mouse_button();

// Whether an exit key ends the program now, by the key table as the last
// poll left it: Escape or 129 while escape_ends_program is on; Left Alt
// with F4 always.
bool exit_key_down();

void set_source_position(int32_t marker, int32_t line);
WindowId main_window_handle();
void set_escape_ends_program(double value);
int32_t get_escape_ends_program();
void debugger_breakpoint(int32_t value);
// Calls the game's "KVX_WIN32_MSG" function once (looked up on the first call).
void call_win32_msg_hook();
// Forgets call_win32_msg_hook's lookup (tests).
void reset_win32_msg_hook_lookup();
