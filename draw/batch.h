// The 2D batch: consecutive 2D draws that need the same texture and GL state
// are gathered in one client-side vertex array and drawn with one call.
//
// A draw that can join appends its vertices and issues no GL call. A draw
// that cannot first ends the open run, sets its GL state up exactly as it
// would when drawn alone, and opens a new batch: a run of the draw layer
// (draw/run.h), which sends it before anything else touches GL, so every
// pixel is the one the single draws give.
#pragma once
#include <cstdint>

#include "draw/run.h"
#include "draw/vertices.h"
#include "platform/gl.h"

// What a batch needs to stay the same from its first draw to its last.
struct BatchKey {
  GLenum mode;       // GL_QUADS or GL_TRIANGLES
  GLuint texture;    // bound on unit 0; 0 and textured 0 when untextured
  int32_t textured;  // texture coordinates are passed
  GLint wrap;        // GL_REPEAT or GL_CLAMP_TO_EDGE
  GLint filter;      // GL_LINEAR, GL_NEAREST, or 0: the texture's own
  uint32_t colour;   // R | G << 8 | B << 16 | A << 24 of a coloured fill; 0 for the current colour
  int32_t coloured;  // the fill sets its own colour (and its opener puts white back after)
};

bool operator==(const BatchKey& a, const BatchKey& b);

// What the draws of a batch leave changed, put back by the opener's own
// function right after the batch is drawn (the batch knows no state of the
// draws above it). A null run puts nothing back.
struct BatchPutBack {
  void (*run)(const BatchPutBack& values);
  float alpha;      // the drawing alpha
  bool alpha_test;  // whether the alpha test is to be put back from alpha_ref
  float alpha_ref;
};

// Whether the open batch was set up with this key (so a draw may join).
// When not, the open batch is drawn first: the state the caller then sets
// up is its own draw's alone.
bool batch_accepts(const BatchKey& key);
// Starts a batch with the key (drawing the open one first); the caller has
// set the GL state up, and hands what is to be put back after the batch is
// drawn.
void batch_open(const BatchKey& key, const BatchPutBack& put_back);
// Room for n more vertices of the open batch; the caller writes all n.
TextVertex* batch_append(int32_t n);

// A four-corner fan as the two triangles the driver makes of it.
constexpr int32_t FAN_QUAD_VERTICES = 6;
// The triangle of a fan or strip the driver draws as triangle i (0 based):
// its three vertex indices, in the driver's order.
void fan_triangle(int32_t i, int32_t out[3]);
void strip_triangle(int32_t i, int32_t out[3]);

// The batch vertex of a 2D quad corner (z = 0).
inline TextVertex batch_vertex(const QuadVertex& q) { return TextVertex{q.x, q.y, 0.0f, q.u, q.v}; }
// Four corners for GL_QUADS, or the six of the fan's triangles.
void put_quad(TextVertex* out, const QuadVertex quad[4]);
void put_fan_quad(TextVertex* out, const QuadVertex quad[4]);

// Ends the open run, the 2D batch's or another owner's: its draws are sent
// and what they left changed put back. Where the context has buffer and
// shader objects the batch's vertices are streamed into a buffer and drawn
// through a small program (its program and buffer bindings undone after);
// elsewhere, and wherever the fixed state is one the program does not
// reproduce, from the client array.
inline void draw_2d_batch() { draw::end_run(); }
// Called at the end of every 2D draw: flushes when every draw is to be shown
// at once (the switch below, or while a declared library function is bound,
// as the game may call into GL through it unseen).
void end_2d_draw();

// Test and diagnosis switches. Flush after each draw keeps the batch path;
// batching off draws every primitive alone, by the plain GL calls.
void set_2d_flush_each_draw(bool on);
void set_2d_batching(bool on);
bool batching_2d();

// Vertices currently waiting, and draw calls issued by flushes since start.
int32_t batch_pending_vertices();
int64_t batch_draw_calls();
// Of those, the ones drawn through the streamed buffer and program.
int64_t batch_streamed_draw_calls();
