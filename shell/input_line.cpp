/*
 * Reads a line of typed text at a screen position over a frozen copy of the screen. input_line
 * grabs the screen into INPUT_LINE_SLOT and then loops until Return or line feed. Each pass polls
 * one typed character, edits the text, redraws the frozen slot, draws the text with a blinking
 * cursor and presents a frame. The integer and real readers run it on an empty string and convert
 * the result.
 */
#include "shell/input_line.h"

#include "core/engine_globals.h"
#include "core/string_operators.h"
#include "gfx2d/flip.h"
#include "gfx2d/fonts.h"
#include "gfx2d/image_slots.h"
#include "gfx2d/screen_grabs.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/text_commands.h"
#include "shell/input_devices.h"
#include "shell/message_pump.h"
#include "shell/present.h"

namespace {

constexpr int32_t CHAR_BACKSPACE = 8;
constexpr int32_t CHAR_LINE_FEED = 10;
constexpr int32_t CHAR_RETURN = 13;

}  // namespace

void input_line(EngineString& text, int32_t x, int32_t y, int32_t kerned) {
  OpenGLOrlumex* screen = engine_globals.screen;
  // Without input nothing could ever end the line.
  if (screen == nullptr || engine_globals.input == nullptr) return;
  // The grab must come before any drawing: each pass redraws this untouched copy first, so erased
  // characters and an old cursor disappear.
  grab_screen_to_slot(*screen, INPUT_LINE_SLOT);
  render_image_slot(*screen, INPUT_LINE_SLOT);
  // The first frame is drawn with render_text, not print_text, so it ignores kerned.
  render_text(*screen, engine_globals.current_font, text.c_str(), static_cast<float>(x), static_cast<float>(y), 0.0f,
              0);
  present_frame();
  if (engine_torn_down()) return;

  int32_t idle = 0;
  bool blink = false;
  EngineString display;
  for (;;) {
    // The program may have ended, or the screen object gone, in the frame.
    InputManager* input = engine_globals.input;
    screen = engine_globals.screen;
    if (input == nullptr || screen == nullptr) return;
    poll_keyboard(*input);
    const int32_t c = pop_typed_char(*input);
    // Return and line feed both end input without being added to the text.
    if (c == CHAR_RETURN || c == CHAR_LINE_FEED) break;
    if (c == CHAR_BACKSPACE) {
      if (text.length > 0) string_truncate(text, text.length - 1);
    } else if (c != 0) {
      string_append_char(text, c);
    } else if (++idle > INPUT_LINE_BLINK_PASSES) {
      blink = !blink;
      idle = 0;
    }
    render_image_slot(*screen, INPUT_LINE_SLOT);
    string_assign(display, text);
    if (blink) string_append_cstr(display, INPUT_LINE_CURSOR);
    print_text(display, x, y, kerned);
    present_frame();
    if (engine_torn_down()) return;
  }
  // The slot is freed only on this normal exit; the early returns on teardown leave it held.
  free_image_slot(*screen, INPUT_LINE_SLOT);
}

// The text starts empty, so only the typed line is converted; the value is stored in out and also
// returned.
int32_t input_line_int(int32_t& out, int32_t x, int32_t y, int32_t kerned) {
  EngineString text;
  input_line(text, x, y, kerned);
  out = string_to_int(text);
  return out;
}

double input_line_float(double& out, int32_t x, int32_t y, int32_t kerned) {
  EngineString text;
  input_line(text, x, y, kerned);
  out = string_to_double(text);
  return out;
}
