// The 2D starter game: the sprite moves with the arrow keys, Space plays
// the beep, the top line counts the frames, Escape ends the program (the
// engine's present_frame ends it when Escape is down).
#include <utility>

#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/string_operators.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/text_commands.h"
#include "shell/input_commands.h"
#include "shell/key_codes.h"
#include "shell/present.h"
#include "shell/sound.h"

namespace {
constexpr int32_t SPRITE = 1;
constexpr uint32_t BEEP = 1;
constexpr int32_t SPEED = 4;  // pixels a frame
constexpr int32_t BACKGROUND = 0x603010;  // R | G << 8 | B << 16: dark blue
const NamedFunction NAMED_FUNCTIONS[] = {{nullptr, nullptr}};
}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 640;
  options.screen_height = 480;
  options.fullscreen = 0;
  options.frame_rate = 60;
  EngineString name("Starter 2D");
  std::swap(application_name(), name);
}

void game_main() {
  // Media names are looked up in the program's folder, then in its pack.
  load_sprite("sprite.png", SPRITE);
  load_sound("beep.wav", BEEP, 1);
  set_background_colour(BACKGROUND);
  // The sprite (32 x 32) starts in the middle of the 640 x 480 window.
  int32_t x = 304;
  int32_t y = 224;
  bool space_was_down = false;
  for (int32_t frame = 0;; ++frame) {
    if (key_state(KEY_LEFT) != 0) x -= SPEED;
    if (key_state(KEY_RIGHT) != 0) x += SPEED;
    if (key_state(KEY_UP) != 0) y -= SPEED;
    if (key_state(KEY_DOWN) != 0) y += SPEED;
    // Once per press, not on every frame the key is down.
    const bool space_down = key_state(KEY_SPACE) != 0;
    if (space_down && !space_was_down) play_sound(BEEP, 0, 1);  // centred, full volume
    space_was_down = space_down;

    draw_sprite(SPRITE, x, y);
    print_text(cstr_plus_int("frame ", frame), 10, 10, 1);
    print_text("arrows move, Space beeps, Escape ends", 10, 450, 1);
    present_frame();
  }
}

void game_end_hook() {}
EngineString build_date_time() { return EngineString(__DATE__ "-" __TIME__); }
EngineString build_host_id() { return EngineString("00000000"); }
EngineString build_version() { return EngineString("1"); }
const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }
