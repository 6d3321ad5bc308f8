// Zandoria's records and the routines on them: the orbit camera, the 3D
// mouse cursor with its pick ray and ground point, and the tile. Every field
// is a number of the game language (a double); every routine returns a
// number, 0 unless it says otherwise.
#pragma once
#include <cstdint>

// Object slots of the game's models.
constexpr int32_t OBJECT_SQUARE_TILE = 0;
constexpr int32_t OBJECT_TRIANGLE_TILE = 1;
constexpr int32_t OBJECT_ARROW_HEAD = 98;
constexpr int32_t OBJECT_ARROW_TAIL = 99;

struct Vector3 {
  double x;
  double y;
  double z;
};

struct Tile {
  Vector3 position;
  Vector3 rotation;  // degrees about X, Y and Z, applied in that order
  Vector3 scale;
  Vector3 colour;  // red, green, blue; the low byte of each is drawn
  double object_offset;
  double object_id;
};
static_assert(sizeof(Tile) == 14 * sizeof(double), "a tile is fourteen numbers");

// The tile array's element copy: field by field.
void array_copy_element(Tile& target, const Tile& source);

struct OrbitCamera {
  Vector3 position;  // the eye, computed from the fields below
  Vector3 look_at;
  double elevation;  // degrees above the plane through look_at
  double compass;    // degrees from +X toward +Y
  double distance;
};
static_assert(sizeof(OrbitCamera) == 9 * sizeof(double), "a camera is nine numbers");

struct MouseCursor3D {
  double screen_x;
  double screen_y;
  double screen_z;  // never written
  Vector3 pick0;    // under the mouse on the near plane (depth 0)
  Vector3 pick1;    // on the same line of sight at depth -1
  Vector3 ground;   // where that line meets z = 0
  double button1;
  double button2;
  double spare;
  Vector3 press_screen;
  Vector3 press_ground;
  double button1_latch;
  double button2_latch;
  double head_colour;
  double tail_colour;
};
static_assert(sizeof(MouseCursor3D) == 25 * sizeof(double), "a cursor is twenty-five numbers");

double update_camera(OrbitCamera& camera);
double camera_orbit_position(OrbitCamera& camera);
double update_mouse_cursor(MouseCursor3D& cursor, double elevation, double compass);
double draw_tile(Tile& tile);
// The ray query's distance for the tile's model (0: no hit). A tile with a
// scale component of 0 cannot be undone by its reciprocal and is never hit.
double tile_ray_distance(Tile& tile, Vector3& pick, Vector3& ground);
// The engine colour of a tile: each channel truncated, its low byte kept.
int32_t tile_colour(const Tile& tile);

double vec3_set(Vector3& v, double x, double y, double z);
double vec3_add(Vector3& v, Vector3& w);
double vec3_add_vector(Vector3& v, Vector3& w);
double vec3_add_xyz(Vector3& v, double x, double y, double z);
double vec3_dot_xyz(Vector3& v, double x, double y, double z);
double vec3_length(Vector3& v);
