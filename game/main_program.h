// Zandoria's main program: the start steps, the frame routine that
// game_main repeats for ever, and the unit's globals, which tests and the
// benchmark read and set between frames.
#pragma once
#include <cstdint>

#include "core/engine_array.h"
#include "game/board.h"
#include "shell/key_codes.h"

// Model files, by slot.
constexpr const char* SQUARE_TILE_MODEL = "Square-Tile.vxm";
constexpr const char* TRIANGLE_TILE_MODEL = "Triangle-Tile.vxm";
constexpr const char* ARROW_HEAD_MODEL = "ArrowHead.vxm";
constexpr const char* ARROW_TAIL_MODEL = "ArrowTail.vxm";

constexpr double ARROW_HEAD_COLOUR = 16744448;
constexpr double ARROW_TAIL_COLOUR = 8453888;

// The unit's globals: tiles holds Tile records, one dimension.
extern EngineArray tiles;
extern OrbitCamera camera;
extern MouseCursor3D mouse_cursor;
extern double selected_tile;
extern double grabbed_tile;
extern double dragging;
extern double turning;
extern Vector3 drag_offset;
extern double turn_angle;
extern Vector3 turn_rotation;
extern Vector3 turn_offset;
extern double nearest_index;
extern double nearest_distance;

// Start steps 1 to 8 of game_main: models, screen, camera, cursor, tiles.
void game_start();
// One pass of the frame loop.
void game_frame();
// The text overlay of the camera and mouse numbers.
void game_overlay();
// The keys after the frame is presented, then the clamps.
void game_apply_keys();

void game_start_hook();
double game_stub_function();

// Static construction and destruction of the globals: construct 1 zeroes
// them, construct 0 frees the tile array's storage.
void game_globals_static_init(int32_t construct);
void game_globals_construct();
void game_globals_destruct();
