/*
 * Text, font, screen-size, background and frame-timing commands over the screen and the current
 * font in engine_globals. Drawing and measuring text need both a screen and a current font in
 * 0..FONT_SLOTS - 1, and answer 0 without them. load_font makes a valid font number current before
 * loading into it, and puts the built-in font there when the load fails. The size queries zero
 * their outputs first, so callers see 0 x 0 without a screen or font.
 */
#include "gfx2d/text_commands.h"

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/numeric.h"
#include "files/load_report.h"
#include "files/media_pack.h"
#include "gfx2d/flip.h"
#include "gfx2d/fonts.h"
#include "gfx2d/image_slots.h"
#include "gfx2d/offscreen_surfaces.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_commands.h"

namespace {

// Negative numbers become huge unsigned ones, so one compare rejects both ends: -1 becomes
// 4294967295.
bool font_valid(int32_t font) { return static_cast<uint32_t>(font) < static_cast<uint32_t>(FONT_SLOTS); }

// The screen when the current font can be used with it.
OpenGLOrlumex* text_screen() {
  return font_valid(engine_globals.current_font) ? engine_globals.screen : nullptr;
}

}  // namespace

int32_t print_text(const EngineString& text, double x, double y, int32_t kerning) {
  OpenGLOrlumex* screen = text_screen();
  if (screen == nullptr) return 0;
  return render_text(*screen, engine_globals.current_font, text.data, static_cast<float>(x), static_cast<float>(y),
                     0.0f, kerning);
}

int32_t text_width(const EngineString& text, int32_t kerning) {
  const OpenGLOrlumex* screen = text_screen();
  return screen != nullptr ? measure_text(*screen, engine_globals.current_font, text.data, kerning) : 0;
}

int32_t get_text_width(const EngineString& text, int32_t kerning) { return text_width(text, kerning); }

void load_font(const EngineString& name, int32_t font) {
  set_last_error(ERROR_SUCCESS_CODE);
  OpenGLOrlumex* screen = engine_globals.screen;
  if (name.length <= 0) {
    // An empty name only empties the font, which must be one of the 32.
    if (!font_valid(font)) {
      set_last_error(ERROR_FONT_OUT_OF_RANGE);
      return;
    }
    // Without a screen, the empty name changes nothing, and the current font stays as it was.
    if (screen != nullptr) load_font_image(*screen, font, "");
    return;
  }
  // An out-of-range number sets error 7 but still loads into the current font. Font 40 with
  // current font 3 loads into font 3, and a failed load then replaces error 7 with 3.
  if (font_valid(font)) {
    engine_globals.current_font = font;
  } else {
    set_last_error(ERROR_FONT_OUT_OF_RANGE);
  }
  const int32_t current = engine_globals.current_font;
  if (screen == nullptr || !font_valid(current)) return;
  char path[MEDIA_PATH_LIMIT];
  begin_load_report();
  // Success needs both a resolved name and a loaded image. Either failure logs the command and
  // name, sets error 3 and puts the built-in font in the slot.
  if (resolve_2d_media_name(name, path) && load_font_image(*screen, current, path)) return;
  log_load_failure(LOAD_FONT_COMMAND, name.data);
  set_last_error(ERROR_NO_SUCH_FILE);
  install_builtin_font(*screen, current);
}

void set_current_font(int32_t font) {
  if (!font_valid(font)) {
    set_last_error(ERROR_FONT_OUT_OF_RANGE);
    return;
  }
  engine_globals.current_font = font;
}

void get_font_size(double& width, double& height) {
  int32_t w = 0;
  int32_t h = 0;
  get_font_size_int(w, h);
  width = w;
  height = h;
}

void get_font_size_int(int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  if (const OpenGLOrlumex* screen = text_screen()) font_cell_size(*screen, engine_globals.current_font, width, height);
}

int32_t new_font_id() { return engine_globals.screen != nullptr ? find_free_font(*engine_globals.screen) : -1; }

void set_background_colour(int32_t colour) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return;
  free_image_slot(*screen, 0);
  set_clear_colour(*screen, colour);
}

void get_screen_size_int(int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  const OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return;
  drawing_target_size(*screen, width, height);
}

void get_screen_size(double& width, double& height) {
  int32_t w = 0;
  int32_t h = 0;
  get_screen_size_int(w, h);
  width = w;
  height = h;
}

void get_desktop_size_int(int32_t& width, int32_t& height) {
  width = engine_globals.project_options.desktop_width;
  height = engine_globals.project_options.desktop_height;
}

void get_desktop_size(double& width, double& height) {
  width = engine_globals.project_options.desktop_width;
  height = engine_globals.project_options.desktop_height;
}

void set_frame_rate_limit(double frames_per_second) {
  if (engine_globals.screen != nullptr) set_frame_interval(*engine_globals.screen, truncate_to_int32(frames_per_second));
}

double frame_time() {
  // Uses the two frame stamps as engine_globals holds them: 1016 - 1000 gives 16. With no frame
  // yet, or two equal stamps, the answer is 1, so dividing by it never meets 0.
  const double difference = engine_globals.last_frame_ms - engine_globals.previous_frame_ms;
  return difference > 0.0 ? difference : 1.0;
}
