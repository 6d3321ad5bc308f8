// The 3D starter game: a square tile (a unit square slab in the x-y plane)
// seen from above and in front, lit by one directional light, turning about
// the vertical axis a little each frame. Escape ends the program.
#include <utility>

#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/string_operators.h"
#include "gfx2d/text_commands.h"
#include "gfx3d/object_loading.h"
#include "gfx3d/scene_commands.h"
#include "shell/present.h"

namespace {
constexpr int32_t TILE = 1;
constexpr double TURN = 2;  // degrees a frame
constexpr int32_t WHITE = 0xFFFFFF;
constexpr int32_t BACKGROUND = 0x603010;  // R | G << 8 | B << 16: dark blue
const NamedFunction NAMED_FUNCTIONS[] = {{nullptr, nullptr}};
}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 640;
  options.screen_height = 480;
  options.fullscreen = 0;
  options.frame_rate = 60;
  EngineString name("Starter 3D");
  std::swap(application_name(), name);
}

void game_main() {
  load_object("Square-Tile.vxm", TILE);
  set_background_colour(BACKGROUND);
  for (int32_t frame = 0;; ++frame) {
    start_3d_scene(1, 100, 45);  // near and far planes, field of view in degrees
    // z is up: the camera stands in front of the tile and above it.
    set_camera_up(0, 0, 1);
    set_camera(0, -2.5, 2.5, 0, 0, 0);
    // A directional light (cut-off 180) shining from above the camera.
    set_light(0, WHITE, 0, -2, 3, 0, 2, -3, 180);
    // Scale and translate before rotating: they drop the rotations given
    // before them on the same level.
    scale_transform(1.5, 1.5, 1.5);
    translate_transform(0, 0, 0);
    rotate_transform(frame * TURN, 0, 0, 1);
    draw_object(TILE, 0);
    end_3d_scene();
    print_text(cstr_plus_int("frame ", frame), 10, 10, 1);
    present_frame();
  }
}

void game_end_hook() {}
EngineString build_date_time() { return EngineString(__DATE__ "-" __TIME__); }
EngineString build_host_id() { return EngineString("00000000"); }
EngineString build_version() { return EngineString("1"); }
const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }
