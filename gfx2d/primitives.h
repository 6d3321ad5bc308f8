// The untextured and free-form 2D primitives: the polygon builder (fan,
// triangle list, strips with restarts; optionally textured and coloured per
// vertex), pixels, lines and filled rectangles in a colour, and reading a
// pixel back. Colours are R | G << 8 | B << 16; the transparent colour
// (colour_key) draws with alpha 0.
#pragma once
#include <cstdint>

#include "core/grow_list.h"

struct OpenGLOrlumex;

// One vertex of the polygon arrays.
struct PolygonVertex {
  float x;
  float y;
  float u;
  float v;
  uint8_t r, g, b, a;
};
static_assert(sizeof(PolygonVertex) == 20, "PolygonVertex is submitted with stride 20");

enum PolygonMode : int32_t {
  POLYGON_FAN = 0,
  POLYGON_TRIANGLES = 1,
  POLYGON_STRIP = 2,
};

constexpr int32_t POLYGON_GROW_STEP = 128;
constexpr int32_t POLYGON_FIRST_CAPACITY = 512;
constexpr uint32_t PLAIN_WHITE = 0xFFFFFF;

// The vertices collected since the last poly_begin.
const GrowList<PolygonVertex>& polygon_vertex_list();
// Whether the polygon needs its colour array.
bool polygon_uses_colours();

// The alpha byte of a coloured primitive: 0 for the colour key, else
// trunc(alpha * 255) (low 8 bits).
uint8_t primitive_alpha(const OpenGLOrlumex& screen, int32_t colour);

void poly_begin(OpenGLOrlumex& screen, int32_t sprite, int32_t mode);
// tx, ty: texel position in the sprite's picture from its top-left corner.
void poly_vertex(OpenGLOrlumex& screen, float x, float y, float tx, float ty, int32_t colour);
void poly_new_strip(OpenGLOrlumex& screen);
// Draws the collected vertices; the list stays for another draw.
void poly_draw(OpenGLOrlumex& screen);

void plot_pixel(OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t colour);
// Both end points are drawn.
void render_line(OpenGLOrlumex& screen, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour);
// A negative width or height extends from x (y) toward smaller values.
void render_filled_rect(OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour);
// The colour at a logical position, R | G << 8 | B << 16.
int32_t read_pixel(OpenGLOrlumex& screen, int32_t x, int32_t y);
// What the frame buffer stores for the transparent colour, learnt at pixel
// (4, 4) (which is put back): the read colour with its four bytes reversed;
// 0 when the colour key is 0.
int32_t probe_transparent_readback(OpenGLOrlumex& screen);
