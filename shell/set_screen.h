// The game's screen-mode command, and the display around starting another
// program.
#pragma once
#include <cstdint>

// Frames presented after a mode change, so the new window settles.
constexpr int32_t SET_SCREEN_FRAMES = 5;

// Stores the size and mode in the project options, changes the display
// mode, re-applies the mouse mode and hands the new window to input (and
// sound), then presents five frames.
void set_screen(int32_t width, int32_t height, int32_t fullscreen);
// set_screen without touching the project options: the mode change, the
// mouse mode, the new window handed over and the five frames.
void apply_screen_mode(int32_t width, int32_t height, int32_t fullscreen);

// Before another program starts: the display goes windowed while the screen
// object exists, whatever the mode.
void display_windowed_for_program();
