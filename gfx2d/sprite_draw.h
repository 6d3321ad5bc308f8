// Sprites and animation cells drawn in the 2D projection: whole, stretched,
// rotated and zoomed; and the small sprite queries and setters the loaders
// and commands use. Sprite numbers must lie in the table (the commands check).
#pragma once
#include <cstdint>

#include "gfx2d/screen_records.h"

struct OpenGLOrlumex;

// The last sprite the game may use; also borrowed by the surface fallback.
constexpr int32_t SCRATCH_SPRITE = 65503;

// Where cell f of a sprite lies: row and column, and its texture rectangle
// (u0..u1 left to right, vb bottom edge, vt top edge).
struct AnimCell {
  int32_t row;
  int32_t column;
  float u0;
  float u1;
  float vb;
  float vt;
};
AnimCell anim_cell(const SpriteRecord& sprite, int32_t frame);

// The corners of a turned and zoomed cell, in the order they are drawn.
void anim_frame_rotozoom_quad(const SpriteRecord& sprite, int32_t frame, int32_t x, int32_t y, float angle, float zoom,
                              QuadVertex quad[4]);

void render_sprite(OpenGLOrlumex& screen, int32_t sprite, int32_t x, int32_t y);
void render_sprite_stretched(OpenGLOrlumex& screen, int32_t sprite, int32_t x, int32_t y, int32_t w, int32_t h);
// Turned by angle degrees about the centre of the unzoomed sprite at x, y.
void render_sprite_rotozoom(OpenGLOrlumex& screen, int32_t sprite, int32_t x, int32_t y, float angle, float zoom);
// The three cell draws do nothing at all for a sprite without cells.
void render_anim_frame(OpenGLOrlumex& screen, int32_t sprite, int32_t frame, int32_t x, int32_t y);
void render_anim_frame_rotozoom(OpenGLOrlumex& screen, int32_t sprite, int32_t frame, int32_t x, int32_t y,
                                float angle, float zoom);
void render_anim_frame_stretched(OpenGLOrlumex& screen, int32_t sprite, int32_t frame, int32_t x, int32_t y,
                                 int32_t w, int32_t h);

void set_sprite_frame_size(OpenGLOrlumex& screen, int32_t sprite, int32_t frame_width, int32_t frame_height);
void sprite_size(const OpenGLOrlumex& screen, int32_t sprite, int32_t& width, int32_t& height);
// The highest free sprite from SCRATCH_SPRITE down; -1 when all are used.
int32_t find_free_sprite(const OpenGLOrlumex& screen);
// The colour key of later sprite and font loads, R | G << 8 | B << 16.
void set_transparent_colour(OpenGLOrlumex& screen, int32_t colour);
