/*
 * Turns a sprite or animation cell into four screen corners with texture coordinates and sends
 * them to the driver, either at once or into the open 2D batch. Whole sprites and plain cells go
 * through quads_draw (GL_QUADS, texture left on REPEAT). Stretched sprites and stretched or zoomed
 * cells go through clamped_draw (clamped to the edge, batched as a triangle-fan quad).
 * render_sprite_rotozoom alone always draws at once under a pushed matrix. anim_cell is where a
 * frame number becomes a row, column and texture rectangle, and both cell quads build on it; no
 * function here checks the sprite number, which must index screen.sprites.
 */
#include "gfx2d/sprite_draw.h"

#include <cmath>

#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"

namespace {

// Integer corner sums as the driver would get them, without int overflow.
float sum(int32_t a, int32_t b) { return static_cast<float>(static_cast<int64_t>(a) + b); }

// A divisor for texture-space sizes; a freed record's -1 (or a never-used
// 0) would only make NaN corners of a draw that shows nothing anyway.
float side(int16_t texture_side) { return texture_side > 0 ? static_cast<float>(texture_side) : 1.0f; }

// Cells exist only when both frame sides are non-zero. Each cell draw returns on this before
// binding or batching anything, so set_sprite_frame_size with a 0 turns them off.
bool has_cells(const SpriteRecord& sprite) { return sprite.frame_width != 0 && sprite.frame_height != 0; }

// A quad drawn alone as GL_QUADS, as given.
void draw_immediate_quad(OpenGLOrlumex& screen, int32_t sprite, const QuadVertex quad[4]) {
  draw::begin_2d_draw();
  bind_sprite_texture(screen, sprite, -1, 0, nullptr);
  apply_smoothing_filter(screen);
  submit_quad_as_quads(quad);
}

// Immediate-mode quads keep the texture's REPEAT wrap.
void quads_draw(OpenGLOrlumex& screen, int32_t sprite, const QuadVertex quad[4]) {
  // Unbatched, the quad is bound and submitted on its own. Batched, its four vertices go into the
  // draw that batch_textured_draw returns for this sprite with GL_QUADS and REPEAT wrap.
  if (!batching_2d()) {
    draw_immediate_quad(screen, sprite, quad);
    return;
  }
  put_quad(batch_textured_draw(screen, sprite, GL_QUADS, GL_REPEAT, true, 4), quad);
  end_2d_draw();
}

// Quads of submit_quad: the texture clamped to its edges.
void clamped_draw(OpenGLOrlumex& screen, int32_t sprite, const QuadVertex quad[4]) {
  // Same split as quads_draw, but the batched form takes FAN_QUAD_VERTICES in a GL_TRIANGLES draw.
  // Both forms clamp the texture, so a stretched or turned edge does not pick up texels from the
  // opposite side.
  if (!batching_2d()) {
    draw::begin_2d_draw();
    bind_sprite_texture_clamped(screen, sprite);
    apply_smoothing_filter(screen);
    submit_quad(quad);
    return;
  }
  put_fan_quad(batch_textured_draw(screen, sprite, GL_TRIANGLES, GL_CLAMP_TO_EDGE, true, FAN_QUAD_VERTICES), quad);
  end_2d_draw();
}

}  // namespace

// Frames run left to right, then down the sheet. Example: image 128x64, frame 32x32, texture
// 128x64, frame 6 gives per_row 4, row 1, column 2 and u 0.5..0.75; bottom = 64 - 32*2 = 0, so vb
// is 0 and vt is 0.5. Rows count from the image top while v counts from its bottom, hence bottom
// is taken from image_height.
AnimCell anim_cell(const SpriteRecord& sprite, int32_t frame) {
  AnimCell cell{};
  // A frame width of 0, or one wider than the image, leaves per_row at 0; every frame then sits in
  // row 0 at column frame.
  const int32_t per_row = sprite.frame_width != 0 ? sprite.image_width / sprite.frame_width : 0;
  if (per_row != 0) {
    cell.row = frame / per_row;
    cell.column = frame % per_row;
  } else {
    cell.row = 0;
    cell.column = frame;
  }
  const float tw = side(sprite.texture_width);
  const float th = side(sprite.texture_height);
  const float du = static_cast<float>(sprite.frame_width) / tw;
  cell.u0 = static_cast<float>(cell.column) * du;
  cell.u1 = static_cast<float>(cell.column + 1) * du;
  // Taken in 64 bits, because a large frame number makes frame_height * (row + 1) too big for int.
  const int64_t bottom = sprite.image_height - static_cast<int64_t>(sprite.frame_height) * (cell.row + int64_t{1});
  cell.vb = static_cast<float>(bottom) / th;
  cell.vt = cell.vb + static_cast<float>(sprite.frame_height) / th;
  return cell;
}

// The cell's texture edges move half a texel inwards so samples stay inside its own texels. With
// tw 128, frame width 32 and column 1, u0 is 32.5/128 and u1 is 63.5/128, the centres of its first
// and last texel columns.
void anim_frame_rotozoom_quad(const SpriteRecord& sprite, int32_t frame, int32_t x, int32_t y, float angle, float zoom,
                              QuadVertex quad[4]) {
  const AnimCell cell = anim_cell(sprite, frame);
  const float tw = side(sprite.texture_width);
  const float th = side(sprite.texture_height);
  const float fw = sprite.frame_width;
  const float fh = sprite.frame_height;
  const float du = fw / tw;
  const float u0 = static_cast<float>(cell.column) * du + 0.5f / tw;
  const float u1 = u0 + du - 1.0f / tw;
  const float vb = cell.vb + 0.5f / th;
  const float vt = vb + fh / th - 1.0f / th;
  const float hw = fw * zoom * 0.5f;
  const float hh = zoom * 0.5f * fh;
  // Degrees to radians. Each corner offset then turns as x' = dx c + dy s, y' = -dx s + dy c, the
  // same rotation about -z that render_sprite_rotozoom asks the driver for.
  const float radians = angle * 0.017453292f;
  const float s = static_cast<float>(std::sin(static_cast<double>(radians)));
  const float c = static_cast<float>(std::cos(static_cast<double>(radians)));
  // The turn and the zoom are about the unzoomed cell's centre at x, y, with the frame sides
  // halved in integers: a 33-wide cell centres at x + 16.
  const float cx = sum(sprite.frame_width / 2, x);
  const float cy = sum(sprite.frame_height / 2, y);
  const float offsets[4][2] = {{-hw, -hh}, {-hw, hh}, {hw, hh}, {hw, -hh}};
  const float us[4] = {u0, u0, u1, u1};
  const float vs[4] = {vt, vb, vb, vt};
  for (int32_t i = 0; i < 4; ++i) {
    const float dx = offsets[i][0];
    const float dy = offsets[i][1];
    quad[i] = QuadVertex{cx + dx * c + dy * s, cy - dx * s + dy * c, us[i], vs[i]};
  }
}

// The picture fills u 0..u_extent and v 0..v_extent of its texture; the top edge y takes v_extent
// and the bottom edge y + height takes 0.
void render_sprite(OpenGLOrlumex& screen, int32_t k, int32_t x, int32_t y) {
  const SpriteRecord& s = screen.sprites[k];
  const float x0 = static_cast<float>(x);
  const float y0 = static_cast<float>(y);
  const float x1 = sum(x, s.image_width);
  const float y1 = sum(y, s.image_height);
  const QuadVertex quad[4] = {
      {x1, y0, s.u_extent, s.v_extent},
      {x0, y0, 0.0f, s.v_extent},
      {x0, y1, 0.0f, 0.0f},
      {x1, y1, s.u_extent, 0.0f},
  };
  quads_draw(screen, k, quad);
}

// The same texture rectangle as render_sprite, spread over w x h and sent through clamped_draw so
// the stretched edges do not wrap.
void render_sprite_stretched(OpenGLOrlumex& screen, int32_t k, int32_t x, int32_t y, int32_t w, int32_t h) {
  const SpriteRecord& s = screen.sprites[k];
  const float x0 = static_cast<float>(x);
  const float y0 = static_cast<float>(y);
  const float x1 = sum(x, w);
  const float y1 = sum(y, h);
  const QuadVertex quad[4] = {
      {x0, y1, 0.0f, 0.0f},
      {x1, y1, s.u_extent, 0.0f},
      {x1, y0, s.u_extent, s.v_extent},
      {x0, y0, 0.0f, s.v_extent},
  };
  clamped_draw(screen, k, quad);
}

void render_sprite_rotozoom(OpenGLOrlumex& screen, int32_t k, int32_t x, int32_t y, float angle, float zoom) {
  // Turned by the driver's own matrix: vertices computed here could land a
  // hair apart, so this draw never joins a batch.
  draw::begin_2d_draw();
  const SpriteRecord& s = screen.sprites[k];
  const float tw = side(s.texture_width);
  const float th = side(s.texture_height);
  const float u0 = 0.5f / tw;
  // Half a texel in from each edge of the picture: a 100-wide picture in a 128-wide texture runs
  // from 0.5/128 to 99.5/128.
  const float u1 = (static_cast<float>(s.image_width) - 0.5f) / tw;
  const float v0 = 0.5f / th;
  const float v1 = (static_cast<float>(s.image_height) - 0.5f) / th;
  const float hw = static_cast<float>(s.image_width) * zoom * 0.5f;
  const float hh = static_cast<float>(s.image_height) * zoom * 0.5f;
  bind_sprite_texture_clamped(screen, k);
  draw::push_matrix();
  // The driver turns the quad about the origin, so the quad is built around 0, 0 and moved to the
  // unzoomed sprite's centre. Here width >> 1 rounds down, so a 5-wide sprite centres at x + 2.
  draw::translate(sum(x, s.image_width >> 1), sum(y, s.image_height >> 1), 0.0f);
  draw::rotate(angle, 0.0f, 0.0f, -1.0f);
  const QuadVertex quad[4] = {
      {-hw, hh, u0, v0},
      {hw, hh, u1, v0},
      {hw, -hh, u1, v1},
      {-hw, -hh, u0, v1},
  };
  apply_smoothing_filter(screen);
  submit_quad(quad);
  // Restores the matrix that the translate and rotate changed, so later draws are not turned.
  draw::pop_matrix();
}

// One cell at its own size, unscaled, through the REPEAT path like render_sprite.
void render_anim_frame(OpenGLOrlumex& screen, int32_t k, int32_t f, int32_t x, int32_t y) {
  const SpriteRecord& s = screen.sprites[k];
  if (!has_cells(s)) return;
  const AnimCell cell = anim_cell(s, f);
  const float x0 = static_cast<float>(x);
  const float y0 = static_cast<float>(y);
  const float x1 = sum(x, s.frame_width);
  const float y1 = sum(y, s.frame_height);
  const QuadVertex quad[4] = {
      {x1, y0, cell.u1, cell.vt},
      {x0, y0, cell.u0, cell.vt},
      {x0, y1, cell.u0, cell.vb},
      {x1, y1, cell.u1, cell.vb},
  };
  quads_draw(screen, k, quad);
}

// The corners come from anim_frame_rotozoom_quad and go through clamped_draw, so this turned draw,
// unlike render_sprite_rotozoom, can join a batch.
void render_anim_frame_rotozoom(OpenGLOrlumex& screen, int32_t k, int32_t f, int32_t x, int32_t y, float angle,
                                float zoom) {
  const SpriteRecord& s = screen.sprites[k];
  if (!has_cells(s)) return;
  QuadVertex quad[4];
  anim_frame_rotozoom_quad(s, f, x, y, angle, zoom, quad);
  clamped_draw(screen, k, quad);
}

void render_anim_frame_stretched(OpenGLOrlumex& screen, int32_t k, int32_t f, int32_t x, int32_t y, int32_t w,
                                 int32_t h) {
  const SpriteRecord& s = screen.sprites[k];
  if (!has_cells(s)) return;
  const AnimCell cell = anim_cell(s, f);
  const float x0 = static_cast<float>(x);
  const float y0 = static_cast<float>(y);
  const float x1 = sum(w, x) + 0.1f;
  const float y1 = sum(h, y) + 0.1f;
  const QuadVertex quad[4] = {
      {x0, y0, cell.u0, cell.vt},
      {x0, y1, cell.u0, cell.vb},
      {x1, y1, cell.u1, cell.vb},
      {x1, y0, cell.u1, cell.vt},
  };
  clamped_draw(screen, k, quad);
}

// Narrowed to the record's 16-bit fields. anim_cell and the cell draws read them from there, and a
// 0 in either side turns the cell draws off.
void set_sprite_frame_size(OpenGLOrlumex& screen, int32_t k, int32_t frame_width, int32_t frame_height) {
  screen.sprites[k].frame_width = static_cast<int16_t>(frame_width);
  screen.sprites[k].frame_height = static_cast<int16_t>(frame_height);
}

void sprite_size(const OpenGLOrlumex& screen, int32_t k, int32_t& width, int32_t& height) {
  width = screen.sprites[k].image_width;
  height = screen.sprites[k].image_height;
}

// A record counts as free only while its image_width is 0. The search starts at SCRATCH_SPRITE
// itself, so that sprite is the first one handed out.
int32_t find_free_sprite(const OpenGLOrlumex& screen) {
  for (int32_t k = SCRATCH_SPRITE; k >= 0; --k) {
    if (screen.sprites[k].image_width == 0) return k;
  }
  return -1;
}

// The int is kept as its bit pattern, so -1 is stored as 0xFFFFFFFF; sprite and font loads share
// this one key.
void set_transparent_colour(OpenGLOrlumex& screen, int32_t colour) {
  screen.transparent_colour = static_cast<uint32_t>(colour);
  screen.font_colour_key = static_cast<uint32_t>(colour);
}
