// Text input and the file dialog: the game asks for a colour at a prompt
// (typed, then Return), then opens the system's file dialog for a picture,
// and shows the picture on a background of the colour typed. Space asks
// both again; Escape ends the program.
#include <utility>

#include "core/command_line.h"
#include "core/console.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/last_error.h"
#include "core/string_operators.h"
#include "core/text_library.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/text_commands.h"
#include "shell/file_dialog.h"
#include "shell/input_commands.h"
#include "shell/input_line.h"
#include "shell/key_codes.h"
#include "shell/present.h"

namespace {
constexpr int32_t PICTURE = 1;
constexpr int32_t PROMPT_BACKGROUND = 0x303030;  // R | G << 8 | B << 16
const NamedFunction NAMED_FUNCTIONS[] = {{nullptr, nullptr}};

int32_t colour_named(const EngineString& name) {
  if (string_eq_cstr(name, "red") != 0) return 0x0000A0;
  if (string_eq_cstr(name, "green") != 0) return 0x00A000;
  if (string_eq_cstr(name, "blue") != 0) return 0xA00000;
  return 0x606060;  // grey for anything else
}

// Asks for a colour and a picture; the picture goes into sprite PICTURE.
void ask(EngineString& colour, EngineString& picture, EngineString& result) {
  // input_line freezes what is on the screen and reads the line over it,
  // presenting frames as it goes: draw the question first.
  set_background_colour(PROMPT_BACKGROUND);
  print_text("Which colour: red, green or blue? Type it, then Return.", 20, 200, 1);
  colour = EngineString();  // input_line adds to what the text holds
  // Typed characters wait in a queue: drop those typed before the question
  // (the Space that asked it again) so that they do not start the answer.
  while (typed_key().length > 0) {
  }
  input_line(colour, 20, 230, 1);
  string_to_lower(colour);

  // An open dialog (0 would ask where to save); the filter pairs each
  // description with its patterns. "NO_FILE" means none was chosen.
  picture = file_dialog(1, "Pictures|*.png;*.bmp;*.jpg|All files|*.*");
  if (string_eq_cstr(picture, FILE_DIALOG_NO_FILE) != 0) {
    result = "no picture chosen";
    load_sprite("", PICTURE);  // "" frees the sprite
  } else {
    load_sprite(picture, PICTURE);
    result = last_error.error_code == 0 ? EngineString("picture loaded") : last_error_text();
  }
  // The same on the standard output, for whoever runs the game from a terminal.
  EngineString line = string_plus_cstr(cstr_plus_string("picture: ", picture), " - ");
  write_stdout(string_plus_cstr(string_plus_string(line, result), "\n"));
}
}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 640;
  options.screen_height = 480;
  options.fullscreen = 0;
  options.frame_rate = 60;
  EngineString name("Text Input");
  std::swap(application_name(), name);
}

void game_main() {
  EngineString colour, picture, result;
  ask(colour, picture, result);
  bool space_was_down = true;
  for (;;) {
    const bool space_down = key_state(KEY_SPACE) != 0;
    if (space_down && !space_was_down) ask(colour, picture, result);
    space_was_down = space_down;

    set_background_colour(colour_named(colour));
    // A sprite of any size, stretched to 128 x 128 in the middle.
    draw_sprite_stretched(PICTURE, 256, 176, 128, 128);
    print_text(cstr_plus_string("you typed: ", colour), 20, 20, 1);
    print_text(cstr_plus_string("you chose: ", picture), 20, 40, 1);
    print_text(result, 20, 60, 1);
    print_text("Space asks again, Escape ends", 10, 450, 1);
    present_frame();
  }
}

void game_end_hook() {}
EngineString build_date_time() { return EngineString(__DATE__ "-" __TIME__); }
EngineString build_host_id() { return EngineString("00000000"); }
EngineString build_version() { return EngineString("1"); }
const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }
