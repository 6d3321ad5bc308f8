// Settings kept between runs in an INI file: "settings.ini" beside the
// program holds the colour chosen and how often the game has run:
//
//   [display]
//   colour=2
//   [stats]
//   runs=5
//
// The store reads the file at ini_open (a missing file gives an empty
// store that keeps the name), and writes it back, when something changed,
// as the program ends or another file is opened. C picks the next colour,
// R puts the settings back to their defaults. Escape ends the program.
#include <utility>

#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/string_operators.h"
#include "files/ini_store.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/text_commands.h"
#include "shell/input_commands.h"
#include "shell/key_codes.h"
#include "shell/present.h"

namespace {
// R | G << 8 | B << 16: dark blue, dark green, dark red, purple.
constexpr int32_t COLOURS[] = {0x603010, 0x206020, 0x202080, 0x602060};
constexpr int32_t COLOUR_COUNT = 4;
const NamedFunction NAMED_FUNCTIONS[] = {{nullptr, nullptr}};

// A key that went down since the last frame, not one held down.
bool pressed(int32_t key, bool& was_down) {
  const bool down = key_state(key) != 0;
  const bool went_down = down && !was_down;
  was_down = down;
  return went_down;
}
}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 640;
  options.screen_height = 480;
  options.fullscreen = 0;
  options.frame_rate = 60;
  EngineString name("INI Settings");
  std::swap(application_name(), name);
}

void game_main() {
  // The program's folder is the current folder at start.
  ini_open("settings.ini");
  // Values are text; the third argument is the answer when the key is
  // missing. Section and key names ignore case.
  int32_t colour = string_to_int(ini_get("display", "colour", "0"));
  if (colour < 0 || colour >= COLOUR_COUNT) colour = 0;  // a file edited by hand may hold anything
  const int32_t runs = string_to_int(ini_get("stats", "runs", "0")) + 1;
  ini_set("stats", "runs", int_plus_cstr(runs, ""));
  bool c_down = false, r_down = false;
  for (;;) {
    if (pressed(KEY_C, c_down)) {
      colour = (colour + 1) % COLOUR_COUNT;
      ini_set("display", "colour", int_plus_cstr(colour, ""));
    }
    if (pressed(KEY_R, r_down)) {
      colour = 0;
      // An empty value removes the key; key "" would remove its section.
      ini_set("display", "colour", "");
    }
    set_background_colour(COLOURS[colour]);
    print_text(cstr_plus_int("run number ", runs), 20, 20, 1);
    print_text(cstr_plus_int("colour ", colour), 20, 40, 1);
    print_text("C: next colour, R: defaults; both are kept for the next run", 10, 450, 1);
    present_frame();
  }
}

void game_end_hook() {}
EngineString build_date_time() { return EngineString(__DATE__ "-" __TIME__); }
EngineString build_host_id() { return EngineString("00000000"); }
EngineString build_version() { return EngineString("1"); }
const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }
