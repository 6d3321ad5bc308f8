// An off-screen surface: a 128 x 128 picture the game draws into as it
// draws on the screen (rectangles, a line, text), which is then a sprite
// like any other. Each frame the surface is drawn afresh, with a dot
// running round its edge, and shown twice: stretched to 256 x 256 on the
// left, and turning on the right. Escape ends the program.
#include <utility>

#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/surface_commands.h"
#include "gfx2d/text_commands.h"
#include "shell/present.h"

namespace {
constexpr int32_t SURFACE = 0;   // surfaces are numbered 0 to 31
constexpr int32_t CANVAS = 1;    // the sprite the surface draws into
constexpr int32_t SIZE = 128;    // the surface's pixels a side
constexpr int32_t BACKGROUND = 0x603010;  // R | G << 8 | B << 16: dark blue
constexpr int32_t ORANGE = 0x00A0FF;
constexpr int32_t TEAL = 0x909000;
constexpr int32_t WHITE = 0xFFFFFF;
const NamedFunction NAMED_FUNCTIONS[] = {{nullptr, nullptr}};
}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 640;
  options.screen_height = 480;
  options.fullscreen = 0;
  options.frame_rate = 60;
  EngineString name("Surface");
  std::swap(application_name(), name);
}

void game_main() {
  set_background_colour(BACKGROUND);
  // Sprite CANVAS becomes a fresh 128 x 128 picture that surface 0 draws into.
  create_surface(SURFACE, CANVAS, SIZE, SIZE);
  for (int32_t frame = 0;; ++frame) {
    // From here on drawing goes into the surface, its own top-left corner
    // at (0, 0), until use_surface(-1) turns back to the screen.
    use_surface(SURFACE);
    fill_rect(0, 0, SIZE / 2, SIZE / 2, ORANGE);  // top-left quarter
    fill_rect(SIZE / 2, 0, SIZE / 2, SIZE / 2, TEAL);
    fill_rect(0, SIZE / 2, SIZE / 2, SIZE / 2, TEAL);
    fill_rect(SIZE / 2, SIZE / 2, SIZE / 2, SIZE / 2, ORANGE);
    draw_line(0, SIZE - 1, SIZE - 1, 0, WHITE);
    print_text("surface", 8, 8, 1);
    // A dot going round the edge: the surface is new each frame.
    const int32_t along = (frame * 2) % (4 * SIZE);
    const int32_t side = along / SIZE, t = along % SIZE;
    const int32_t dot_x = side == 0 ? t : side == 1 ? SIZE - 8 : side == 2 ? SIZE - 8 - t : 0;
    const int32_t dot_y = side == 0 ? 0 : side == 1 ? t : side == 2 ? SIZE - 8 : SIZE - 8 - t;
    fill_rect(dot_x, dot_y, 8, 8, WHITE);
    use_surface(-1);

    // The surface's sprite on the screen, as any sprite is drawn.
    draw_sprite_stretched(CANVAS, 40, 112, 2 * SIZE, 2 * SIZE);
    draw_sprite_rotated(CANVAS, 400, 176, frame * 1.5);  // about its centre
    print_text("one surface, drawn into each frame, shown twice", 10, 450, 1);
    present_frame();
  }
}

void game_end_hook() {}
EngineString build_date_time() { return EngineString(__DATE__ "-" __TIME__); }
EngineString build_host_id() { return EngineString("00000000"); }
EngineString build_version() { return EngineString("1"); }
const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }
