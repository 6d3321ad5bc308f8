/*
 * Carries out the board routines through the global game_engine: the orbit camera gets its eye
 * from elevation, compass and distance around look_at, the 3D cursor reads the mouse, unprojects
 * it to a pick ray, latches button presses, meets the ray with the ground plane and draws an
 * arrow, and tiles are drawn or ray-tested from their own fields. Tiles are placed by the same
 * translate and rotate calls in both paths; drawing applies the tile's scale first, the ray test
 * its reciprocal. Routines return 0, except tile_ray_distance, tile_colour, vec3_dot_xyz and
 * vec3_length.
 */
#include "game/board.h"

#include "core/math_random.h"
#include "core/numeric.h"
#include "game/engine_calls.h"

namespace {

constexpr double LIGHT_POSITION[3] = {2.0, 3.0, 10.0};
constexpr double LIGHT_DIRECTION[3] = {-2.0, -3.0, -10.0};
constexpr double LIGHT_POINT_CUTOFF = 360.0;
constexpr double UP_VECTOR_REACH = 100.0;

// Translate first, then turns about X, Y and Z in that order, as the Tile header gives the
// rotation; callers issue their scale call before this one.
void place(const Tile& tile) {
  game_engine->translate_transform(tile.position.x, tile.position.y, tile.position.z);
  game_engine->rotate_transform(tile.rotation.x, 1, 0, 0);
  game_engine->rotate_transform(tile.rotation.y, 0, 1, 0);
  game_engine->rotate_transform(tile.rotation.z, 0, 0, 1);
}

// The slot is object_id plus object_offset, truncated: id 0 with offset 1.9 gives slot 1.
int32_t tile_slot(const Tile& tile) { return truncate_to_int32(tile.object_id + tile.object_offset); }

// A press is recorded only on the change from released to pressed (button exactly 1 while the
// latch is 0); any other button value clears the latch, so the next press records again.
void latch_button(MouseCursor3D& cursor, double button, double& latch) {
  if (button == 1) {
    if (latch == 0) {
      vec3_set(cursor.press_screen, cursor.screen_x, cursor.screen_y, cursor.screen_z);
      cursor.press_ground = cursor.ground;  // still the previous frame's
      latch = 1;
    }
  } else {
    latch = 0;
  }
}

// The part is drawn at the near-plane pick point, tilted by 90 minus elevation about X and turned
// by compass plus 90 about Z, so it follows the camera's angles.
void draw_arrow_part(const MouseCursor3D& cursor, double colour, int32_t slot, double elevation, double compass) {
  game_engine->set_eye_light(0, truncate_to_int32(colour));
  game_engine->translate_transform(cursor.pick0.x, cursor.pick0.y, cursor.pick0.z);
  game_engine->rotate_transform(90 - elevation, 1, 0, 0);
  game_engine->rotate_transform(compass + 90, 0, 0, 1);
  game_engine->draw_object(slot, 0);
}

}  // namespace

void array_copy_element(Tile& target, const Tile& source) {
  target.position = source.position;
  target.rotation = source.rotation;
  target.scale = source.scale;
  target.colour = source.colour;
  target.object_offset = source.object_offset;
  target.object_id = source.object_id;
}

double camera_orbit_position(OrbitCamera& camera) {
  const double e = camera.elevation;
  const double c = camera.compass;
  const double d = camera.distance;
  // With elevation 0, compass 90, distance 10 and look_at at the origin, the eye lands near (0,
  // 10, 0).
  camera.position.x = cos_deg(e) * cos_deg(c) * d + camera.look_at.x;
  camera.position.y = cos_deg(e) * sin_deg(c) * d + camera.look_at.y;
  camera.position.z = sin_deg(e) * d + camera.look_at.z;
  return 0;
}

double update_camera(OrbitCamera& camera) {
  // The eye must be recomputed first, because both the up vector and set_camera read it; for
  // compass 0 and an eye at (10, 0, 0) the up call gets (-90, 0, 100).
  camera_orbit_position(camera);
  const double c = camera.compass;
  // Built from the absolute eye position, not from the offset to look_at.
  game_engine->set_camera_up(camera.position.x - UP_VECTOR_REACH * cos_deg(c),
                             camera.position.y - UP_VECTOR_REACH * sin_deg(c), UP_VECTOR_REACH);
  game_engine->set_camera(camera.position.x, camera.position.y, camera.position.z, camera.look_at.x,
                          camera.look_at.y, camera.look_at.z);
  return 0;
}

double update_mouse_cursor(MouseCursor3D& cursor, double elevation, double compass) {
  game_engine->mouse_state(cursor.screen_x, cursor.screen_y, cursor.button1, cursor.button2);
  game_engine->screen_to_world(cursor.screen_x, cursor.screen_y, 0, cursor.pick0.x, cursor.pick0.y, cursor.pick0.z);
  game_engine->screen_to_world(cursor.screen_x, cursor.screen_y, -1, cursor.pick1.x, cursor.pick1.y,
                               cursor.pick1.z);
  latch_button(cursor, cursor.button1, cursor.button1_latch);
  latch_button(cursor, cursor.button2, cursor.button2_latch);
  // A line of sight parallel to the ground meets it nowhere: the ground
  // point keeps its previous value.
  const double divisor = cursor.pick0.z - cursor.pick1.z;
  if (divisor != 0) {
    // t is where the line through pick0 and pick1 reaches z = 0: with pick0.z = 2 and pick1.z = 1,
    // t = 2 and ground.z = 2 - (2 - 1) * 2 = 0.
    const double t = cursor.pick0.z / divisor;
    cursor.ground.x = cursor.pick0.x - (cursor.pick0.x - cursor.pick1.x) * t;
    cursor.ground.y = cursor.pick0.y - (cursor.pick0.y - cursor.pick1.y) * t;
    cursor.ground.z = 0;
  }
  draw_arrow_part(cursor, cursor.head_colour, OBJECT_ARROW_HEAD, elevation, compass);
  draw_arrow_part(cursor, cursor.tail_colour, OBJECT_ARROW_TAIL, elevation, compass);
  return 0;
}

int32_t tile_colour(const Tile& tile) {
  const int32_t red = truncate_to_int32(tile.colour.x) & 255;
  const int32_t green = truncate_to_int32(tile.colour.y) & 255;
  const int32_t blue = truncate_to_int32(tile.colour.z) & 255;
  // Each channel is truncated before its low byte is kept, so -1 gives 255; colour (255, 128, 1)
  // packs to 0x0180FF.
  return red | green << 8 | blue << 16;
}

double draw_tile(Tile& tile) {
  game_engine->scale_transform(tile.scale.x, tile.scale.y, tile.scale.z);
  place(tile);
  // Light 0 takes the tile's colour, sits at a fixed point and points along the negated position,
  // with a cutoff of 360.
  game_engine->set_light(0, tile_colour(tile), LIGHT_POSITION[0], LIGHT_POSITION[1], LIGHT_POSITION[2],
                         LIGHT_DIRECTION[0], LIGHT_DIRECTION[1], LIGHT_DIRECTION[2], LIGHT_POINT_CUTOFF);
  game_engine->draw_object(tile_slot(tile), 0);
  return 0;
}

double tile_ray_distance(Tile& tile, Vector3& pick, Vector3& ground) {
  // Checked before any transform call, so a tile the query cannot undo issues no engine calls at
  // all.
  if (tile.scale.x == 0 || tile.scale.y == 0 || tile.scale.z == 0) return 0;
  // The query undoes the object matrix with its transpose, so the scale is
  // handed over as its reciprocal.
  game_engine->scale_transform(1 / tile.scale.x, 1 / tile.scale.y, 1 / tile.scale.z);
  place(tile);
  return game_engine->ray_object_distance(tile_slot(tile), 0, ground.x, ground.y, ground.z, pick.x, pick.y, pick.z);
}

double vec3_set(Vector3& v, double x, double y, double z) {
  v.x = x;
  v.y = y;
  v.z = z;
  return 0;
}

double vec3_add(Vector3& v, Vector3& w) { return vec3_add_xyz(v, w.x, w.y, w.z); }

// Same effect as vec3_add: w is added into v in place and w is left unchanged.
double vec3_add_vector(Vector3& v, Vector3& w) { return vec3_add_xyz(v, w.x, w.y, w.z); }

double vec3_add_xyz(Vector3& v, double x, double y, double z) {
  v.x += x;
  v.y += y;
  v.z += z;
  return 0;
}

// Returns the dot product itself rather than 0.
double vec3_dot_xyz(Vector3& v, double x, double y, double z) { return v.x * x + v.y * y + v.z * z; }

// Euclidean length: (3, 4, 0) gives 5.
double vec3_length(Vector3& v) { return square_root(power(v.x, 2) + power(v.y, 2) + power(v.z, 2)); }
