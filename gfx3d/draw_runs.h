// Runs of plain object draws: consecutive draws of frame 0 in the same state
// go to the driver together. The first draw of a run sets the state up as a
// draw alone would; the later ones send nothing but their vertices. Under
// the fixed pipeline each draw's welded vertices are placed by its object
// matrix into one stream, drawn with one call when the run ends (in the
// game's order, so blending and depth give the same picture); while a
// shader is current (it may read the vertices as given) each draw is sent
// at once from the part's static buffers with its own matrix.
//
// A run ends, and leaves the state a draw alone leaves, before anything
// else touches GL: it holds the 2D batch open under a key no 2D draw has, so
// every flush of the batch (which all other GL work makes first) ends it.
#pragma once
#include <cstdint>

#include "platform/gl.h"

class MeshObjectX;
struct OpenGLOrlumex;

// What a run's draws share.
struct RunKey {
  GLuint texture0;  // unit 0's texture when textured
  GLuint texture1;  // unit 1's when second
  float alpha;
  int8_t textured;
  int8_t second;
  int8_t has_uv;
  int8_t has_colours;
  int8_t normals;
  int8_t streamed;  // placed into the stream (no shader current)
};

bool operator==(const RunKey& a, const RunKey& b);

// Ends an open run (drawing it, then the state a draw alone leaves) before
// GL work of any other kind; with it the 2D batch.
void end_draw_run();
// Whether a run is open: no GL has been called since its last draw.
bool draw_run_open();
// Draws the part's welded frame 0 with the object matrix m in the key's
// state, joining the open run when it has the same key.
void run_draw(OpenGLOrlumex& screen, MeshObjectX& part, const float* m, const RunKey& key);
// The textures of the open run's draws, as bind_sprite_texture left them
// (ids: the texture list it was given, null for the sprite table).
bool run_binding_is(int32_t sprite, int32_t second_sprite, int32_t mip, const int32_t* ids);
void note_run_binding(int32_t sprite, int32_t second_sprite, int32_t mip, const int32_t* ids);
// Calls and vertices: draws sent since the start (for tests and the bench).
int64_t draw_run_driver_draws();
// Test switch: every draw alone (each run ends after its first draw).
void set_draw_runs(bool on);
