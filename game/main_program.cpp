/*
 * Runs a tile-arranging scene. game_start loads four models, sets the screen to the desktop size
 * and lays out the camera and tiles; game_frame then repeats drawing, picking, dragging, turning,
 * the overlay, presenting and the keys. The frame shares its state through the globals below, and
 * the doubles used as flags count as set only at exactly 1. tile_pass finds the tile with the
 * smallest nonzero ray distance and starts a drag or turn on a latched button. drag_step and
 * turn_step, which must follow it, then move that tile through grabbed_tile until the button is
 * released.
 */
#include "game/main_program.h"

#include <cmath>
#include <cstdio>

#include "core/game_unit.h"
#include "core/math_random.h"
#include "core/numeric.h"
#include "core/string_operators.h"
#include "game/engine_calls.h"

EngineArray tiles;
OrbitCamera camera;
MouseCursor3D mouse_cursor;
// -1 when no tile is selected; otherwise an index into tiles, the one Delete removes and the
// marker shows.
double selected_tile;
// Index of the tile being dragged or turned, read while dragging or turning is 1.
double grabbed_tile;
double dragging;
double turning;
// Tile position minus the cursor's ground point at the grab, so the dragged tile keeps that offset
// from the cursor.
Vector3 drag_offset;
double turn_angle;
Vector3 turn_rotation;
// Tile rotation minus (0, 0, grab angle), so a turn adds only the change of angle since the grab.
Vector3 turn_offset;
// Reset to -1 and NO_HIT_DISTANCE at the start of each frame, then lowered by tile_pass.
double nearest_index;
double nearest_distance;

namespace {

constexpr double NEAR_PLANE = 1;
constexpr double FAR_PLANE = 1000;
constexpr double FIELD_OF_VIEW = 45;
// The starting nearest distance: only a tile whose ray distance is below it can be picked.
constexpr double NO_HIT_DISTANCE = 1000;
constexpr int32_t COLOUR_MAX = 16777215;
constexpr int32_t CHANNEL_MAX = 255;
constexpr double TURN_STEP = 15;
constexpr double MARKER_SIZE = 5;
constexpr double MARKER_LIFT = 0.001;
constexpr double TILE_HEIGHT = 0.1;
constexpr double PLATE_DEPTH = -0.2;
constexpr double PLATE_SIZE = 10;
constexpr double MOVE_STEP = 0.1;
constexpr int32_t OVERLAY_KERNING = 1;

// Runs the globals' construction before anything else in the program and
// their destruction at exit.
struct GameGlobalsLifetime {
  GameGlobalsLifetime() { game_globals_construct(); }
  ~GameGlobalsLifetime() { game_globals_destruct(); }
} game_globals_lifetime;

// A flag is set only at exactly 1; 0.5 or 2 read as unset.
bool is_set(double flag) { return flag == 1; }

// The tile index rule: a negative index counts from the end; out of range
// reports, sets error 9 and ends the program.
Tile& tile_at(double index) { return *array_at<Tile>(tiles, truncate_to_int32(index)); }

bool ctrl_down() {
  // Both keys are asked, as the language's Or asks both sides.
  const int32_t left = game_engine->key_state(KEY_LEFT_CTRL);
  const int32_t right = game_engine->key_state(KEY_RIGHT_CTRL);
  return left == 1 || right == 1;
}

bool key_down(uint32_t code) { return game_engine->key_state(code) == 1; }

// Angle in degrees from the ground point to the tile, by atan2_deg: tile (1, 1) seen from (0, 0)
// gives 45.
double direction_to(const Tile& tile, const Vector3& ground) {
  return atan2_deg(tile.position.y - ground.y, tile.position.x - ground.x);
}

double random_channel(int32_t limit) { return random_int(limit); }

void tile_pass() {
  MouseCursor3D& cursor = mouse_cursor;
  // Every tile is drawn here, whatever the picking below decides.
  for (int32_t k = 0; k < tiles.size0; ++k) {
    const double i = k;
    Tile& tile = *array_at<Tile>(tiles, k);
    draw_tile(tile);
    const double d = std::fabs(tile_ray_distance(tile, cursor.pick0, cursor.ground));
    // A distance of 0 counts as no hit: a latched button over such a tile drops the selection, so
    // clicking empty ground deselects.
    if (d == 0) {
      if (is_set(cursor.button1_latch)) selected_tile = -1;
      if (is_set(cursor.button2_latch)) selected_tile = -1;
      continue;
    }
    // Only a strictly nearer tile goes on; on a tie the earlier tile stays nearest.
    if (!(d < nearest_distance)) continue;
    nearest_distance = d;
    nearest_index = i;
    if (!is_set(cursor.button1_latch)) {
      dragging = 0;
    } else if (!is_set(dragging)) {
      tile.colour.z = random_channel(CHANNEL_MAX);
      tile.colour.y = random_channel(CHANNEL_MAX);
      tile.colour.x = random_channel(CHANNEL_MAX);
      // Example: tile at (1, 0, 0) and ground at (0.8, 0.3, 0) give an offset of (0.2, -0.3, 0).
      vec3_set(drag_offset, tile.position.x - cursor.ground.x, tile.position.y - cursor.ground.y,
               tile.position.z - cursor.ground.z);
      dragging = 1;
      selected_tile = grabbed_tile = nearest_index;
    }
    // With a rotation of (0, 0, 15) and a grab angle of 45, turn_offset becomes (0, 0, -30).
    if (is_set(cursor.button2_latch) && !is_set(turning)) {
      turn_angle = direction_to(tile, cursor.ground);
      if (ctrl_down()) game_engine->draw_line_3d(0, 0, 0, 10, 10, 0, 1, 255);
      vec3_set(turn_rotation, 0, 0, turn_angle);
      vec3_set(turn_offset, tile.rotation.x - turn_rotation.x, tile.rotation.y - turn_rotation.y,
               tile.rotation.z - turn_rotation.z);
      turning = 1;
      selected_tile = grabbed_tile = nearest_index;
    }
  }
}

// Releasing button 1 ends the drag; otherwise the grabbed tile goes to drag_offset plus the ground
// point, so (0.2, -0.3, 0) plus (2, 1, 0) gives (2.2, 0.7, 0).
void drag_step() {
  if (!is_set(mouse_cursor.button1_latch)) {
    dragging = 0;
    return;
  }
  if (!is_set(dragging)) return;
  Tile& tile = tile_at(grabbed_tile);
  vec3_set(tile.position, drag_offset.x + mouse_cursor.ground.x, drag_offset.y + mouse_cursor.ground.y,
           drag_offset.z + mouse_cursor.ground.z);
  selected_tile = grabbed_tile;
}

void turn_step() {
  if (!is_set(mouse_cursor.button2_latch)) {
    turning = 0;
    return;
  }
  if (!is_set(turning)) return;
  Tile& tile = tile_at(grabbed_tile);
  // As the drag step does: the tile pass forgets the selection for every
  // tile the ray misses, and the turned tile stays the one Delete removes.
  selected_tile = grabbed_tile;
  turn_angle = direction_to(tile, mouse_cursor.ground);
  // Snaps to multiples of TURN_STEP: 37 gives 2.47 steps, cut to 2, so 30; -37 gives -30.
  if (ctrl_down()) turn_angle = truncate_to_int32(turn_angle / TURN_STEP) * TURN_STEP;
  vec3_set(turn_rotation, 0, 0, turn_angle);
  // With turn_offset (0, 0, -30) and a new angle of 90, the tile's rotation becomes (0, 0, 60).
  vec3_set(tile.rotation, turn_offset.x + turn_rotation.x, turn_offset.y + turn_rotation.y,
           turn_offset.z + turn_rotation.z);
}

void selection_marker() {
  if (selected_tile == -1) return;
  const int32_t colour = random_int(COLOUR_MAX);
  const Tile& tile = tile_at(selected_tile);
  game_engine->draw_point_3d(tile.position.x, tile.position.y,
                             tile.position.z + tile.scale.z * TILE_HEIGHT + MARKER_LIFT, MARKER_SIZE, colour);
}

// The plate follows the camera's look-at point in x and y, sits PLATE_DEPTH below the ground and
// is the square tile model scaled by PLATE_SIZE in x and y.
void ground_plate() {
  game_engine->translate_transform(camera.look_at.x, camera.look_at.y, PLATE_DEPTH);
  game_engine->scale_transform(PLATE_SIZE, PLATE_SIZE, 1);
  game_engine->set_light(1, 0, 0, 0, 0, 0, 0, 0, 0);
  game_engine->set_light(0, 255, 2, 3, 10, -2, -3, -10, 360);
  game_engine->draw_object(OBJECT_SQUARE_TILE, 0);
}

// prefix, then the number to the nearest hundredth with two decimals
// ("1.05", "-0.73"); a number too large for that reads by the engine's
// number-to-text rule.
EngineString coordinate_text(const char* prefix, double v) {
  const double hundredths = std::round(v * 100);
  // The bound keeps the rounded value within long long, and a NaN also fails the test. Example:
  // -0.726 rounds to -73 hundredths, giving 73 and "-0.73". -0.004 rounds to -0, which is not
  // below 0, so it prints "0.00".
  if (!(std::fabs(hundredths) < 1e15)) return cstr_plus_double(prefix, v);
  const long long whole = static_cast<long long>(std::fabs(hundredths));
  char text[64];
  std::snprintf(text, sizeof text, "%s%s%lld.%02lld", prefix, hundredths < 0 ? "-" : "", whole / 100, whole % 100);
  return EngineString(text);
}

void print_line(const EngineString& text, double x, double y) { game_engine->print_text(text, x, y, OVERLAY_KERNING); }
void print_line(const char* text, double x, double y) { print_line(EngineString(text), x, y); }

}  // namespace

void game_overlay() {
  print_line("Camera", 0, 0);
  print_line("location", 10, 10);
  print_line(coordinate_text("x: ", camera.position.x), 20, 20);
  print_line(coordinate_text("y: ", camera.position.y), 20, 30);
  print_line(coordinate_text("z: ", camera.position.z), 20, 40);
  print_line("look_at", 10, 50);
  print_line(coordinate_text("x: ", camera.look_at.x), 20, 60);
  print_line(coordinate_text("y: ", camera.look_at.y), 20, 70);
  print_line(coordinate_text("z: ", camera.look_at.z), 20, 80);
  // Unlike the coordinates above, these three numbers use the engine's number-to-text rule, not
  // the two-decimal form.
  EngineString angles = cstr_plus_double("(elevation, compass, distance): (", camera.elevation);
  angles = string_plus_cstr(angles, ",");
  angles = string_plus_double(angles, camera.compass);
  angles = string_plus_cstr(angles, ",");
  angles = string_plus_double(angles, camera.distance);
  angles = string_plus_cstr(angles, ")");
  print_line(angles, 10, 90);
  // The mouse block starts a line below the angles, not over them.
  print_line("Mouse", 10, 100);
  print_line(coordinate_text("x: ", mouse_cursor.ground.x), 20, 110);
  print_line(coordinate_text("y: ", mouse_cursor.ground.y), 20, 120);
  print_line(coordinate_text("z: ", mouse_cursor.ground.z), 20, 130);
  // The screen position is printed as whole numbers by truncate_to_int32.
  print_line(cstr_plus_int("x: ", truncate_to_int32(mouse_cursor.screen_x)), 100, 110);
  print_line(cstr_plus_int("y: ", truncate_to_int32(mouse_cursor.screen_y)), 100, 120);
  print_line("tpos", 10, 140);
  print_line(coordinate_text("x: ", drag_offset.x), 20, 150);
  print_line(coordinate_text("y: ", drag_offset.y), 20, 160);
  print_line(coordinate_text("z: ", drag_offset.z), 20, 170);
}

namespace {

// Moves the look-at point MOVE_STEP along the given angle in the ground plane: at 0, x grows by
// 0.1; at 90, y does.
void move_look_at(double angle) {
  camera.look_at.x += MOVE_STEP * cos_deg(angle);
  camera.look_at.y += MOVE_STEP * sin_deg(angle);
}

void insert_tile() {
  // Until Insert is seen up, without presenting a frame; a window that
  // loses the focus would never see the release.
  while (game_engine->key_state(KEY_INSERT) == 1) {
    if (game_engine->main_window_focused() == 0) break;
  }
  Tile tile{};
  // Only with no selection are the fields set: the tile then sits at the cursor's ground point,
  // unrotated, at scale 1, as a square tile.
  if (selected_tile <= -1) {
    tile.position = mouse_cursor.ground;
    vec3_set(tile.rotation, 0, 0, 0);
    vec3_set(tile.scale, 1, 1, 1);
    tile.colour.z = random_int(COLOUR_MAX);
    tile.colour.y = random_int(COLOUR_MAX);
    tile.colour.x = random_int(COLOUR_MAX);
    tile.object_offset = 0;
    tile.object_id = OBJECT_SQUARE_TILE;
  }
  array_push(tiles, tile);
}

// Elevation is held to 30..90 and distance to at least 2. Compass is wrapped by one turn per call,
// so 361 becomes 1 and -1 becomes 359, while exactly 360 stays.
void clamp_camera() {
  if (camera.elevation > 90) camera.elevation = 90;
  if (camera.elevation < 30) camera.elevation = 30;
  if (camera.compass > 360) camera.compass -= 360;
  if (camera.compass < 0) camera.compass += 360;
  if (camera.distance < 2) camera.distance = 2;
}

}  // namespace

void game_start_hook() {}

double game_stub_function() { return 0; }

// Must run before the first game_frame: it loads the model slots the frame draws and sets the
// flags and selection the frame reads.
void game_start() {
  game_start_hook();
  game_engine->load_object(EngineString(SQUARE_TILE_MODEL), OBJECT_SQUARE_TILE);
  game_engine->load_object(EngineString(TRIANGLE_TILE_MODEL), OBJECT_TRIANGLE_TILE);
  game_engine->load_object(EngineString(ARROW_HEAD_MODEL), OBJECT_ARROW_HEAD);
  game_engine->load_object(EngineString(ARROW_TAIL_MODEL), OBJECT_ARROW_TAIL);
  double width = 0;
  double height = 0;
  game_engine->get_desktop_size(width, height);
  game_engine->set_screen(truncate_to_int32(width), truncate_to_int32(height), 1);

  vec3_set(camera.position, 0, 0, 3);
  vec3_set(camera.look_at, 0, 0, 0);
  camera.elevation = 90;
  camera.compass = 0;
  camera.distance = 3;
  mouse_cursor.head_colour = ARROW_HEAD_COLOUR;
  mouse_cursor.tail_colour = ARROW_TAIL_COLOUR;

  array_dim<Tile>(tiles, 4, 0, 0, 0);
  for (int32_t k = 0; k < tiles.size0; ++k) {
    const double i = k;
    Tile& tile = *array_at<Tile>(tiles, k);
    // Two tiles to a row: index 0 at (0, 0), 1 at (1, 0), 2 at (0, 1), 3 at (1, 1), before the
    // last one is moved below.
    vec3_set(tile.position, int_mod(truncate_to_int32(i), 2), truncate_to_int32(i * 0.5), 0);
    tile.colour.z = random_int(16) * 17 + 17;
    tile.colour.y = random_int(16) * 17 + 17;
    tile.colour.x = random_int(16) * 17 + 17;
    tile.object_id = OBJECT_SQUARE_TILE;
    tile.object_offset = 0;
    vec3_set(tile.scale, 1, 1, 1);
  }
  Tile& first = tile_at(0);
  first.object_id = OBJECT_TRIANGLE_TILE;
  vec3_set(first.rotation, 0, 0, 15);
  Tile& last = tile_at(3);
  vec3_set(last.scale, 2, 2, 2);
  vec3_set(last.position, 1.5, 1.5, 0);

  dragging = 0;
  turning = 0;
  selected_tile = -1;
}

// The order matters: nearest is reset before tile_pass, the drag and turn steps follow it, the
// overlay comes after the 3D scene ends, and keys come after presenting.
void game_frame() {
  game_engine->start_3d_scene(NEAR_PLANE, FAR_PLANE, FIELD_OF_VIEW);
  update_camera(camera);
  update_mouse_cursor(mouse_cursor, camera.elevation, camera.compass);
  nearest_distance = NO_HIT_DISTANCE;
  nearest_index = -1;
  tile_pass();
  drag_step();
  turn_step();
  selection_marker();
  ground_plate();
  game_engine->end_3d_scene();
  game_overlay();
  game_engine->present_frame();
  game_apply_keys();
}

void game_apply_keys() {
  if (key_down(KEY_UP)) camera.elevation += 1;
  if (key_down(KEY_LEFT)) camera.compass += 1;
  if (key_down(KEY_RIGHT)) camera.compass -= 1;
  if (key_down(KEY_DOWN)) camera.elevation -= 1;
  if (key_down(KEY_MINUS)) camera.distance += 0.1;
  if (key_down(KEY_EQUALS)) camera.distance -= 0.1;
  // Comma moves to the next multiple of 15 above the truncated step: 20 gives 2.33, cut to 2, then
  // plus 1 makes 3, so 45; period from 20 gives 0.33, cut to 0, then minus 1 makes -1, so -15,
  // which clamp_camera wraps to 345.
  if (key_down(KEY_COMMA)) camera.compass = truncate_to_int32(camera.compass / TURN_STEP + 1) * TURN_STEP;
  if (key_down(KEY_PERIOD)) camera.compass = truncate_to_int32(camera.compass / TURN_STEP - 1) * TURN_STEP;
  // W moves against the compass direction, S along it, and A and D at right angles to it.
  if (key_down(KEY_W)) move_look_at(camera.compass - 180);
  if (key_down(KEY_A)) move_look_at(camera.compass - 90);
  if (key_down(KEY_S)) move_look_at(camera.compass);
  if (key_down(KEY_D)) move_look_at(camera.compass + 90);
  if (key_down(KEY_SPACE)) vec3_set(camera.look_at, 0, 0, 0);
  if (key_down(KEY_INSERT)) insert_tile();
  // Acts only with a selection and then clears it, so a held Delete removes no further tile until
  // another is selected.
  if (key_down(KEY_DELETE) && selected_tile > -1) {
    const int32_t deleted = truncate_to_int32(selected_tile);
    array_delete_at<Tile>(tiles, deleted);
    // A drag or turn of the deleted tile ends with it: its index would
    // address the next tile, or none.
    if ((is_set(dragging) || is_set(turning)) && deleted == truncate_to_int32(grabbed_tile)) {
      dragging = 0;
      turning = 0;
    }
    selected_tile = -1;
  }
  clamp_camera();
}

// Never returns: nothing here ends the repeat of game_frame.
void game_main() {
  game_start();
  for (;;) game_frame();
}

void game_globals_static_init(int32_t construct) {
  if (construct == 1) {
    camera = OrbitCamera{};
    mouse_cursor = MouseCursor3D{};
    tiles = EngineArray{};
    drag_offset = Vector3{};
    turn_rotation = Vector3{};
    turn_offset = Vector3{};
    dragging = 0;
    turning = 0;
    return;
  }
  array_release<Tile>(tiles);
}

void game_globals_construct() { game_globals_static_init(1); }

void game_globals_destruct() { game_globals_static_init(0); }
