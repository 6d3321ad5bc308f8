// Path finding on a grid: a map of travel costs (1 floor, 4 mud, 0 wall)
// drawn as coloured cells, and the cheapest path from the green start to
// the red goal drawn over it in yellow. A left click moves the goal, a
// right click builds or clears a wall; the path is found again each frame.
// Escape ends the program.
#include <utility>

#include "core/command_line.h"
#include "core/engine_array.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/string_operators.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/text_commands.h"
#include "pathfind/path_commands.h"
#include "shell/input_commands.h"
#include "shell/present.h"

namespace {
constexpr int32_t COLUMNS = 20;
constexpr int32_t ROWS = 14;
constexpr int32_t CELL = 32;  // pixels a side
constexpr int32_t TOP = 32;   // the grid starts below a line of text
constexpr int32_t FLOOR_COLOUR = 0x406040;  // R | G << 8 | B << 16
constexpr int32_t MUD_COLOUR = 0x204070;
constexpr int32_t WALL_COLOUR = 0x808080;
constexpr int32_t PATH_COLOUR = 0x00DCFF;  // yellow
constexpr int32_t START_COLOUR = 0x00FF00;
constexpr int32_t GOAL_COLOUR = 0x0000FF;
const NamedFunction NAMED_FUNCTIONS[] = {{nullptr, nullptr}};

void fill_cell(int32_t x, int32_t y, int32_t colour, int32_t inset) {
  fill_rect(x * CELL + inset, TOP + y * CELL + inset, CELL - 2 * inset, CELL - 2 * inset, colour);
}
}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 640;
  options.screen_height = 480;
  options.fullscreen = 0;
  options.frame_rate = 60;
  EngineString name("Path Finding");
  std::swap(application_name(), name);
}

void game_main() {
  // The map is indexed [x][y]; a cost of 0 or less blocks a cell.
  EngineArray map{};
  array_dim_double(map, COLUMNS, ROWS, 0, 0);
  for (int32_t x = 0; x < COLUMNS; ++x) {
    for (int32_t y = 0; y < ROWS; ++y) {
      double cost = 1;
      if (x == 10 && y < ROWS - 1) cost = 0;  // a wall with one gap, at the bottom
      if (x >= 4 && x <= 6 && y >= 3 && y <= 9) cost = 4;  // mud: passable, but dear
      *array_at<double>(map, x, y) = cost;
    }
  }
  const int32_t start_x = 1, start_y = 1;
  int32_t goal_x = 18, goal_y = 1;
  EngineArray path{};  // rows [n][2] of (x, y), filled by find_path
  int32_t right_was_down = 0;
  for (;;) {
    int32_t mx = 0, my = 0, left = 0, right = 0;
    mouse_state_int(mx, my, left, right);
    const int32_t cx = mx / CELL, cy = (my - TOP) / CELL;
    const bool on_grid = my >= TOP && cx >= 0 && cx < COLUMNS && cy >= 0 && cy < ROWS;
    if (on_grid && left != 0) {
      goal_x = cx;
      goal_y = cy;
    }
    if (on_grid && right != 0 && right_was_down == 0 && !(cx == start_x && cy == start_y)) {
      double& cost = *array_at<double>(map, cx, cy);
      cost = cost > 0 ? 0 : 1;
    }
    right_was_down = right;

    // Weight 0.5 is A*: the distance still to go counts as much as the cost
    // so far. 0 searches cheapest-first, 1 heads straight for the goal.
    const int32_t steps = find_path(map, path, 0.5, start_x, start_y, goal_x, goal_y);

    for (int32_t x = 0; x < COLUMNS; ++x) {
      for (int32_t y = 0; y < ROWS; ++y) {
        const double cost = *array_at<double>(map, x, y);
        fill_cell(x, y, cost <= 0 ? WALL_COLOUR : cost > 1 ? MUD_COLOUR : FLOOR_COLOUR, 1);
      }
    }
    for (int32_t i = 0; i < steps; ++i) {
      fill_cell(*array_at<int32_t>(path, i, 0), *array_at<int32_t>(path, i, 1), PATH_COLOUR, 6);
    }
    fill_cell(start_x, start_y, START_COLOUR, 4);
    fill_cell(goal_x, goal_y, GOAL_COLOUR, 4);
    const EngineString found = string_plus_cstr(cstr_plus_int("path of ", steps), " cells");
    print_text(steps > 0 ? found : EngineString("no path"), 10, 10, 1);
    print_text("left click: goal, right click: wall", 300, 10, 1);
    present_frame();
  }
}

void game_end_hook() {}
EngineString build_date_time() { return EngineString(__DATE__ "-" __TIME__); }
EngineString build_host_id() { return EngineString("00000000"); }
EngineString build_version() { return EngineString("1"); }
const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }
