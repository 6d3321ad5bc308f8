// Pixel-exact collision of sprites and animation cells: each sprite's
// texture alpha is read back once into a cache, and every later test reads
// the caches only, probing the centre of the overlap first and then four
// interleaved half-resolution grids.
#pragma once
#include <cstdint>

struct OpenGLOrlumex;

// A built cache as the probes see it: one alpha byte per texel of the
// texture's level 0, row 0 the texture's bottom row, at GL's own size.
struct AlphaMaskView {
  const uint8_t* alpha;  // null: no cache
  int32_t texture_width;
  int32_t texture_height;
  int32_t image_width;   // the picture placed on the screen
  int32_t image_height;
};

// The cache of a sprite (built when missing); alpha null when the sprite
// has no texture or lies outside the table.
AlphaMaskView sprite_alpha_mask(OpenGLOrlumex& screen, int32_t sprite);
// Builds the sprite's cache when it has none.
void cache_sprite_alpha(OpenGLOrlumex& screen, int32_t sprite);
// The cache block of w x h alpha bytes, GL's size kept in front of them;
// freed with delete[] like every cache.
uint8_t* new_alpha_cache(int32_t texture_width, int32_t texture_height);
AlphaMaskView alpha_cache_view(const uint8_t* cache, int32_t image_width, int32_t image_height);
uint8_t* alpha_cache_bytes(uint8_t* cache);

bool sprite_collision(OpenGLOrlumex& screen, int32_t sprite_a, int32_t sprite_b, int32_t xa, int32_t ya, int32_t xb,
                      int32_t yb);
// A sprite without a cell size is tested as its whole picture; a frame whose
// cell lies outside the picture, or a sprite outside the table, is no hit.
bool anim_frame_collision(OpenGLOrlumex& screen, int32_t sprite_a, int32_t frame_a, int32_t xa, int32_t ya,
                          int32_t sprite_b, int32_t frame_b, int32_t xb, int32_t yb);
// The pixel test over the screen rectangle x0 <= x < x1, y0 <= y < y1, each
// sprite's whole picture placed with its top-left corner at the position.
bool pixels_overlap(OpenGLOrlumex& screen, int32_t sprite_a, int32_t xa, int32_t ya, int32_t sprite_b, int32_t xb,
                    int32_t yb, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The same over two masks; the rectangle is cut to both pictures and
// textures first, so no probe reads outside a cache.
bool masks_overlap(const AlphaMaskView& a, int32_t xa, int32_t ya, const AlphaMaskView& b, int32_t xb, int32_t yb,
                   int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// The probe order over a rectangle: the centre, then rows y0, y0 + 2, ...
// at columns x0, x0 + 2, ..., then the same rows at the odd columns, then
// the odd rows at the even and at the odd columns. row(y) makes what a row's
// probes share; visit(that, x) returns true to stop; the result is whether
// it stopped.
template <typename Row, typename Visit>
bool probe_grids(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Row&& row, Visit&& visit) {
  for (int32_t row_offset = 0; row_offset < 2; ++row_offset) {
    for (int32_t column_offset = 0; column_offset < 2; ++column_offset) {
      for (int32_t y = y0 + row_offset; y < y1; y += 2) {
        const auto shared = row(y);
        for (int32_t x = x0 + column_offset; x < x1; x += 2) {
          if (visit(shared, x)) return true;
        }
      }
    }
  }
  return false;
}

template <typename Row, typename Visit>
bool probe_rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Row&& row, Visit&& visit) {
  if (x0 >= x1 || y0 >= y1) return false;
  if (visit(row(y0 + (y1 - y0) / 2), x0 + (x1 - x0) / 2)) return true;
  return probe_grids(x0, y0, x1, y1, row, visit);
}
