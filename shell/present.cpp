/*
 * Runs each frame presentation and the waits that idle the engine. present_frame brings the window
 * forward if asked, records frame times, hibernates while paused, refreshes input, checks the exit
 * keys, advances looping music, pumps events and flips, then resets the drawing state. hibernate
 * idles in short sleeps until input activity, a pause or teardown. wait_key and wait_mouse_button
 * build on it. Any pump may end the program, so each step rechecks engine_torn_down.
 */
#include "shell/present.h"

#include <cstdio>

#include "core/call_by_name.h"
#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/program_end.h"
#include "draw/draw_layer.h"
#include "files/clock.h"
#include "gfx2d/flip.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "platform/console.h"
#include "platform/frame_report.h"
#include "platform/process.h"
#include "shell/input_commands.h"
#include "shell/input_devices.h"
#include "shell/message_pump.h"
#include "shell/music.h"

namespace {

void write_line(const char* text) { platform::write_stdout(text, cstr_length(text)); }

void pump_main_window() {
  MessageCallback hook = resolve_message_hook();
  if (engine_globals.screen != nullptr) pump_messages(*engine_globals.screen, hook);
}

void refresh_input() {
  if (engine_globals.input != nullptr) input_refresh(*engine_globals.input);
}

// The caller must ensure engine_globals.input is not null; exit_key_down and hibernate both check
// it before calling this.
bool key_down(int32_t code) { return input_key_down(*engine_globals.input, code); }

bool escape_down() {
  // Escape ends the program only when escape_ends_program is set, and then either of the two key
  // codes does it.
  return engine_globals.escape_ends_program != 0 &&
         (key_down(EXIT_KEY_ESCAPE_ALTERNATE) || key_down(EXIT_KEY_ESCAPE));
}

void bring_main_window_forward() {
  write_line(ACTIVATE_LINE);
  // One process owns the window and the input here: there is no other
  // thread's input to attach.
  platform::show_window(engine_globals.main_window);
  platform::raise_window(engine_globals.main_window);
  write_line(ACTIVATE_DONE_LINE);
  // The request is cleared so present_frame does this once per request.
  engine_globals.activation_request = 0;
}

// Restores defaults after each flip: blending off, full alpha, white colour, 2D state, no
// mipmapping.
void reset_drawing_state(OpenGLOrlumex& screen) {
  gl_cache_disable(GL_CACHE_BLEND);
  screen.alpha = 1.0f;
  draw::colour(1.0f, 1.0f, 1.0f, 1.0f);
  reset_2d_state(screen);
  set_texture_mipmapping(0);
  // A game that draws with a shader selects it again each frame.
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->use_shader(NO_SHADER_SLOT);
}

struct MouseReading {
  int32_t x, y, left, right;
};

bool operator!=(const MouseReading& a, const MouseReading& b) {
  return a.x != b.x || a.y != b.y || a.left != b.left || a.right != b.right;
}

MouseReading read_mouse_reading() {
  MouseReading reading{0, 0, 0, 0};
  mouse_state_int(reading.x, reading.y, reading.left, reading.right);
  return reading;
}

bool axis_moved(int32_t value) {
  const double v = normalise_axis(value);
  // The normalised value must pass the threshold in either direction.
  return v > HIBERNATE_AXIS_THRESHOLD || v < -HIBERNATE_AXIS_THRESHOLD;
}

// Any button, a stick off centre or the first hat pointing somewhere, with
// the stick and the hat taken in the screen's orientation.
bool joystick_touched(InputManager& input, int32_t index) {
  JoystickState state{};
  // A joystick that cannot be read counts as untouched.
  if (read_joystick(input, state, index) == 0) return false;
  for (uint8_t button : state.buttons) {
    if (button != 0) return true;
  }
  int32_t x = state.x;
  int32_t y = state.y;
  int32_t hat_x = 0;
  int32_t hat_y = 0;
  hat_direction(state.povs[0], hat_x, hat_y);
  if (engine_globals.screen != nullptr) {
    // The stick is read from state and written to x and y. The hat is copied to h and v first
    // because hat_x and hat_y are the outputs.
    logical_to_screen_vector(*engine_globals.screen, state.x, state.y, x, y);
    const int32_t h = hat_x;
    const int32_t v = hat_y;
    logical_to_screen_vector(*engine_globals.screen, h, v, hat_x, hat_y);
  }
  // z is not rotated and is tested as read.
  if (axis_moved(x) || axis_moved(y) || axis_moved(state.z)) return true;
  return hat_x != 0 || hat_y != 0;
}

void run_pause_loop() {
  write_line(PAUSE_LOOP_START_LINE);
  // Ends on unpause, on an activation request, or on teardown, sleeping between passes.
  while (engine_globals.paused != 0 && engine_globals.activation_request == 0) {
    restart_music_if_due();
    pump_main_window();
    if (engine_torn_down()) return;
    sleep_ms(PAUSE_LOOP_SLEEP_MS);
  }
  write_line(PAUSE_LOOP_END_LINE);
}

// While a button is down: a release arrives only through the pump, and a
// click stays down for the frame after it, so each pass takes the events
// and refreshes the input as a frame does. False once the program ended.
bool wait_buttons_up() {
  while (engine_globals.input != nullptr && any_mouse_button(*engine_globals.input) != 0) {
    restart_music_if_due();
    pump_main_window();
    if (engine_torn_down()) return false;
    refresh_input();
    sleep_ms(HIBERNATE_SLEEP_MS);
  }
  return engine_globals.input != nullptr;
}

// call_win32_msg_hook keeps its own lookup, apart from the pump's.
struct MessageHookLookup {
  // Once looked_up is set, a null hook is not searched for again until
  // reset_win32_msg_hook_lookup.
  bool looked_up = false;
  GameFunction hook = nullptr;
};
MessageHookLookup msg_hook_lookup;

}  // namespace

bool exit_key_down() {
  if (engine_globals.input == nullptr) return false;
  if (escape_down()) return true;
  // Alt+F4 ends the program even when escape_ends_program is off.
  return key_down(EXIT_KEY_LEFT_ALT) && key_down(EXIT_KEY_F4);
}

void present_frame() {
  if (engine_globals.screen == nullptr) return;
  if (engine_globals.activation_request != 0) bring_main_window_forward();

  // previous_frame_ms takes the old last_frame_ms first, so the difference between the two is the
  // last frame's span.
  engine_globals.previous_frame_ms = engine_globals.last_frame_ms;
  engine_globals.last_frame_ms = clock_ms();

  while (engine_globals.paused != 0) {
    hibernate();
    if (engine_torn_down()) return;
  }
  refresh_input();

  // An exit key skips the flip and the state reset, and sets success as the last error.
  if (exit_key_down()) {
    set_last_error(ERROR_SUCCESS_CODE);
    end_program();
    return;
  }

  // A shadow pass still open is closed before the frame is shown.
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->set_stencil_pass(0);
  restart_music_if_due();
  pump_main_window();
  // The pump can close the window or end the program, so the flip is only reached with a live
  // screen.
  if (engine_torn_down() || engine_globals.screen == nullptr) return;
  MessageCallback hook = resolve_message_hook();
  flip(*engine_globals.screen, hook);
  platform::report_presented_frame();
  if (engine_torn_down() || engine_globals.screen == nullptr) return;
  reset_drawing_state(*engine_globals.screen);
}

void hibernate() {
  if (engine_globals.screen == nullptr) return;
  // Each pass compares against this reading taken at entry, not against the previous pass.
  MouseReading remembered = read_mouse_reading();
  for (int32_t pass = 0; pass < HIBERNATE_PASSES; ++pass) {
    restart_music_if_due();
    pump_main_window();
    if (engine_torn_down()) return;

    // A pause hands over to the pause loop, and hibernate then returns at once.
    if (engine_globals.paused != 0) {
      run_pause_loop();
      return;
    }

    refresh_input();
    // end_program may not tear down at once, so the checks below still run.
    if (engine_globals.input != nullptr && escape_down()) {
      end_program();
      if (engine_torn_down()) return;
    }

    // Key codes from 0 to HIBERNATE_LAST_KEY inclusive are checked; any pressed key ends the wait.
    for (int32_t code = 0; code <= HIBERNATE_LAST_KEY; ++code) {
      if (key_state(static_cast<uint32_t>(code)) != 0) return;
    }

    const MouseReading now = read_mouse_reading();
    if (now != remembered) return;

    if (engine_globals.input != nullptr) {
      for (int32_t index = joystick_total(*engine_globals.input) - 1; index >= 0; --index) {
        if (joystick_touched(*engine_globals.input, index)) return;
      }
    }
    sleep_ms(HIBERNATE_SLEEP_MS);
  }
}

// Typed characters are drained before and after, so only a key typed during the wait ends it, and
// the key is consumed.
void wait_key() {
  InputManager* input = engine_globals.input;
  if (input == nullptr) return;
  while (pop_typed_char_flag(*input) != 0) {
  }
  while (input->typed_chars.count == 0) {
    restart_music_if_due();
    pump_main_window();
    if (engine_torn_down()) return;
    hibernate();
    if (engine_torn_down()) return;
  }
  while (pop_typed_char_flag(*input) != 0) {
  }
}

// A button already held on entry must first be released; then a new press is waited for, and its
// release too.
void wait_mouse_button() {
  if (engine_globals.input == nullptr) return;
  if (!wait_buttons_up()) return;
  while (any_mouse_button(*engine_globals.input) == 0) {
    hibernate();
    if (engine_torn_down() || engine_globals.input == nullptr) return;
  }
  wait_buttons_up();
}

void set_source_position(int32_t marker, int32_t line) {
  engine_globals.source_marker = marker;
  last_error.current_line = line;
}

WindowId main_window_handle() { return engine_globals.main_window; }

// Any nonzero value stores 1.
void set_escape_ends_program(double value) { engine_globals.escape_ends_program = value != 0.0 ? 1 : 0; }

int32_t get_escape_ends_program() { return engine_globals.escape_ends_program != 0 ? 1 : 0; }

void debugger_breakpoint(int32_t value) {
  if (!platform::debugger_attached()) return;
  InputManager* input = engine_globals.input;
  // The debugger gets the mouse.
  if (input != nullptr && input->mouse_device.open != 0) input->mouse_device.acquired = 0;
  char text[16];
  // With value -1 the hex part is ffffffff; snprintf cuts the text to 15 characters if the prefix
  // and digits are longer.
  std::snprintf(text, sizeof text, "%s%x", BREAKPOINT_PREFIX, static_cast<unsigned>(static_cast<uint32_t>(value)));
  platform::debugger_output(text);
  engine_globals.paused = 0;
  if (input != nullptr) input_poll_devices(*input);
  // The pause is cleared and the next present_frame brings the window forward.
  engine_globals.activation_request = 1;
}

void call_win32_msg_hook() {
  if (!msg_hook_lookup.looked_up) {
    msg_hook_lookup.hook = find_named_function(EngineString(MESSAGE_CALLBACK_NAME));
    msg_hook_lookup.looked_up = true;
  }
  if (msg_hook_lookup.hook != nullptr) msg_hook_lookup.hook();
}

void reset_win32_msg_hook_lookup() {
  msg_hook_lookup.looked_up = false;
  msg_hook_lookup.hook = nullptr;
}
