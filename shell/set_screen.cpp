/*
 * Changes the display mode: set_screen stores the requested width, height and fullscreen flag in
 * the project options and then applies them, while apply_screen_mode only applies them. Applying
 * changes the screen object's mode, re-applies the mouse visibility, hands the screen object's
 * window to input, the engine globals and the sound device, and presents SET_SCREEN_FRAMES frames.
 * Nothing happens, options included, while no screen object exists.
 */
#include "shell/set_screen.h"

#include "core/engine_globals.h"
#include "gfx2d/screen_object.h"
#include "platform/window.h"
#include "shell/input_devices.h"
#include "shell/present.h"
#include "shell/sound.h"
#include "shell/window.h"

void set_screen(int32_t width, int32_t height, int32_t fullscreen) {
  if (engine_globals.screen == nullptr) return;
  ProjectOptions& options = engine_globals.project_options;
  options.fullscreen = fullscreen;
  options.screen_height = height;
  options.screen_width = width;
  apply_screen_mode(width, height, fullscreen);
}

void apply_screen_mode(int32_t width, int32_t height, int32_t fullscreen) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return;
  set_screen_mode(*screen, width, height, 0, fullscreen);
  InputManager* input = engine_globals.input;
  // The mouse level is set for the window input still holds; the new one
  // is handed over afterwards.
  if (input != nullptr) set_mouse_shown(*input, input->cursor_visible != 0);
  if (input != nullptr) input->window = screen->window;
  // focus_main_window raises this id, so it must follow the mode change.
  engine_globals.main_window = screen->window;
  if (engine_globals.sound_device != nullptr) set_sound_window(*engine_globals.sound_device, screen->window);
  for (int32_t i = 0; i < SET_SCREEN_FRAMES; ++i) present_frame();
}

void display_windowed_for_program() {
  if (engine_globals.screen != nullptr) enter_windowed(*engine_globals.screen);
}

void focus_main_window() { platform::raise_window(engine_globals.main_window); }
