// Runs of plain object draws: consecutive draws of frame 0 in the same state
// go to the driver together. The first draw of a run sets the state up as a
// draw alone would; the later ones send nothing but their vertices. Under
// the fixed pipeline each draw's welded vertices are placed by its object
// matrix into one stream, drawn with one call when the run ends (in the
// game's order, so blending and depth give the same picture). A stream byte
// for byte one a kept stream buffer holds (the same welded contents under
// bit-identical matrices, in the same order and key) is drawn from that
// buffer again, nothing placed or uploaded. While a shader is current (it
// may read the vertices as given) each draw is sent at once from the part's
// static buffers with its own matrix.
//
// Every object draw, in a run or not, holds its state: what it sets up
// beyond what a draw alone leaves (colour material on, white at the drawing
// alpha, client arrays, the units' environments, sphere mapping) stays in
// the driver for the next object draw, which sends only what differs. The
// hold is the draw layer's open run (draw/run.h) with the 3D parts as its
// owner: the layer ends it, leaving the state a draw alone leaves, before
// any other GL work and before a setting of what it puts back. The hold's
// own calls are made in a draw::OwnerCalls scope.
#pragma once
#include <cstdint>

#include "draw/draw_layer.h"
#include "draw/run.h"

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

// What an object draw sets up beyond what a draw alone leaves.
struct DrawState {
  float alpha;         // white at this alpha
  int8_t coords0;      // unit 0's coordinate array
  int8_t coords1;      // unit 1's (multitexture)
  int8_t unit1;        // the draw uses unit 1: its array and environment are put back
  int8_t colours;      // the colour array
  int8_t normals;      // the normal array
  int8_t bump;         // unit 0 combines the light terms by DOT3, unit 1 modulates
  int8_t sphere_map;   // sphere-map texture generation
};

// Ends the open run, whoever owns it (drawing it, then the state a draw
// alone leaves). The layer does so before any other work; for tests.
void end_draw_run();
// Whether a hold is open: no GL has been called since its last draw.
bool draw_run_open();
// Draws the part's welded frame 0 with the object matrix m in the key's
// state, joining the open run when it has the same key.
void run_draw(OpenGLOrlumex& screen, MeshObjectX& part, const float* m, const RunKey& key);
// Holds the state for a draw the caller then sends itself, in a
// draw::OwnerCalls scope: an open run of the parts is drawn first and the
// hold goes on, setting only what differs; else the open run is ended and
// a hold opens.
void hold_draw_state(const DrawState& state);
// After each object draw: ends the hold when every draw is to be shown at
// once (runs off, 2D batching off, a declared library function bound).
void end_held_draw();
// How the units were left by the open hold's last draw: as
// bind_sprite_texture left them (ids: the texture list it was given, null
// for the sprite table), and then by a draw of this kind (0: plain, else
// the light mode, whose draws bind units of their own).
bool run_binding_is(int32_t sprite, int32_t second_sprite, int32_t mip, const int32_t* ids, int32_t kind);
void note_run_binding(int32_t sprite, int32_t second_sprite, int32_t mip, const int32_t* ids, int32_t kind);
// While a hold is open: sends the draws gathered so far and forgets how
// the units were left (the hold goes on); false without one.
bool send_held_draws();
// Runs the object drawing's own calls that touch none of the held state
// (texture bindings and their filters) without ending an open hold: the
// draws gathered before them are sent first.
template <typename F>
void keeping_held_state(F&& calls) {
  if (!send_held_draws()) {
    calls();
    return;
  }
  draw::OwnerCalls own;
  calls();
}
// Calls and vertices: draws sent since the start (for tests and the bench).
int64_t draw_run_driver_draws();
// The bytes the runs hold on the engine's side: the stream being gathered
// and the kept streams (for tests and the bench).
int64_t draw_run_held_bytes();
// Test switch: every draw alone (each run ends after its first draw).
void set_draw_runs(bool on);
