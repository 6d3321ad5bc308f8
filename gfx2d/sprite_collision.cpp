#include "gfx2d/sprite_collision.h"

#include <algorithm>
#include <cstring>

#include "gfx2d/screen_object.h"
#include "gfx2d/texture_readback.h"

namespace {

// GL's width and height of the texture, in front of the alpha bytes.
constexpr size_t ALPHA_CACHE_HEADER = 8;
constexpr int32_t ALPHA_CACHE_MIN_BYTES = 64;

bool in_sprite_table(int32_t sprite) { return sprite >= 0 && sprite < SPRITE_RECORD_COUNT; }

void build_alpha_cache(OpenGLOrlumex& screen, int32_t sprite) {
  const SpriteRecord& record = screen.sprites[sprite];
  // Pending 2D draws reach the texture before it is read (the layer sees
  // to it).
  if (record.gl_texture == 0 || !draw::ready()) return;
  // Indexed with GL's own size of the texture, kept in the cache.
  read_texture_level0(static_cast<GLuint>(record.gl_texture), GL_ALPHA, [&](int32_t width, int32_t height) {
    screen.alpha_cache[sprite] = new_alpha_cache(width, height);
    return alpha_cache_bytes(screen.alpha_cache[sprite]);
  });
}

// The cell of a frame: its origin in the picture and its size. False for a
// frame whose cell does not start inside the picture.
bool frame_cell(const SpriteRecord& record, int32_t frame, int32_t& ox, int32_t& oy, int32_t& w, int32_t& h) {
  if (record.frame_width == 0) {
    ox = oy = 0;
    w = record.image_width;
    h = record.image_height;
    return true;
  }
  if (frame < 0 || record.frame_width < 0 || record.frame_height < 0) return false;
  const int32_t per_row = std::max(record.image_width / record.frame_width, 1);
  ox = record.frame_width * (frame % per_row);
  const int64_t top = int64_t{record.frame_height} * (frame / per_row);
  if (top >= record.image_height || ox >= record.image_width) return false;
  oy = static_cast<int32_t>(top);
  w = record.frame_width;
  h = record.frame_height;
  return true;
}

}  // namespace

uint8_t* new_alpha_cache(int32_t texture_width, int32_t texture_height) {
  const int64_t bytes = std::max<int64_t>(int64_t{texture_width} * texture_height, ALPHA_CACHE_MIN_BYTES);
  uint8_t* cache = new uint8_t[ALPHA_CACHE_HEADER + static_cast<size_t>(bytes)]();
  std::memcpy(cache, &texture_width, 4);
  std::memcpy(cache + 4, &texture_height, 4);
  return cache;
}

uint8_t* alpha_cache_bytes(uint8_t* cache) { return cache + ALPHA_CACHE_HEADER; }

AlphaMaskView alpha_cache_view(const uint8_t* cache, int32_t image_width, int32_t image_height) {
  AlphaMaskView view = {nullptr, 0, 0, image_width, image_height};
  if (cache == nullptr) return view;
  std::memcpy(&view.texture_width, cache, 4);
  std::memcpy(&view.texture_height, cache + 4, 4);
  view.alpha = cache + ALPHA_CACHE_HEADER;
  return view;
}

void cache_sprite_alpha(OpenGLOrlumex& screen, int32_t sprite) {
  if (!in_sprite_table(sprite) || screen.alpha_cache[sprite] != nullptr) return;
  build_alpha_cache(screen, sprite);
}

AlphaMaskView sprite_alpha_mask(OpenGLOrlumex& screen, int32_t sprite) {
  if (!in_sprite_table(sprite)) return AlphaMaskView{nullptr, 0, 0, 0, 0};
  if (screen.alpha_cache[sprite] == nullptr) build_alpha_cache(screen, sprite);
  const SpriteRecord& record = screen.sprites[sprite];
  return alpha_cache_view(screen.alpha_cache[sprite], record.image_width, record.image_height);
}

namespace {

// Where a mask lies in screen pixels: the cache index of screen pixel (x, y)
// is (row_base - y) * texture_width + x - sx.
struct PlacedMask {
  const uint8_t* alpha;
  int64_t row_base;  // image_height + sy - 1
  int64_t texture_width;
  int64_t sx;
};

// Bit 7 of each byte of v set where that byte is not 0 (no carry crosses a
// byte: each sum is at most 0xFE).
inline uint64_t nonzero_bytes(uint64_t v) {
  constexpr uint64_t LOW_SEVEN = 0x7F7F7F7F7F7F7F7Full;
  return ((v & LOW_SEVEN) + LOW_SEVEN) | v;
}

inline uint64_t load_eight(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Bit 7 of the bytes at offsets 0, 2, 4 and 6 of an eight-byte load.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr uint64_t EVEN_OFFSETS = 0x8000800080008000ull;
#else
constexpr uint64_t EVEN_OFFSETS = 0x0080008000800080ull;
#endif

// The four grids after a missed centre, in probe_grids' order; out of line,
// so that a test that the centre decides stays a short path. A row's probes
// x, x + 2, x + 4, x + 6 are read as one eight-byte word of each cache (all
// eight bytes inside the rectangle), the rest of the row one by one.
__attribute__((noinline)) bool probe_grids_of(const PlacedMask a, const PlacedMask b, int32_t x0, int32_t y0,
                                              int32_t x1, int32_t y1) {
  for (int32_t row_offset = 0; row_offset < 2; ++row_offset) {
    for (int32_t column_offset = 0; column_offset < 2; ++column_offset) {
      for (int32_t y = y0 + row_offset; y < y1; y += 2) {
        const uint8_t* row_a = a.alpha + ((a.row_base - y) * a.texture_width - a.sx);
        const uint8_t* row_b = b.alpha + ((b.row_base - y) * b.texture_width - b.sx);
        int32_t x = x0 + column_offset;
        for (; x <= x1 - 8; x += 8) {
          if ((nonzero_bytes(load_eight(row_a + x)) & nonzero_bytes(load_eight(row_b + x)) & EVEN_OFFSETS) != 0) {
            return true;
          }
        }
        for (; x < x1; x += 2) {
          if ((row_a[x] != 0) & (row_b[x] != 0)) return true;
        }
      }
    }
  }
  return false;
}

// The probes themselves, inlined into every test.
inline bool overlap_of_masks(const AlphaMaskView& a, int32_t xa, int32_t ya, const AlphaMaskView& b, int32_t xb,
                             int32_t yb, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (a.alpha == nullptr || b.alpha == nullptr) return false;
  // Texel of screen pixel (x, y) for a mask placed at (sx, sy): row
  // image_height + sy - y - 1, column x - sx. Cut the rectangle once so that
  // every row and column lies inside both pictures and both textures.
  const auto cut = [&](const AlphaMaskView& m, int32_t sx, int32_t sy) {
    const int64_t columns = std::min(m.image_width, m.texture_width);
    x0 = static_cast<int32_t>(std::max<int64_t>(x0, sx));
    x1 = static_cast<int32_t>(std::min<int64_t>(x1, sx + columns));
    const int64_t top = std::max<int64_t>(int64_t{sy}, int64_t{sy} + m.image_height - m.texture_height);
    y0 = static_cast<int32_t>(std::max<int64_t>(y0, top));
    y1 = static_cast<int32_t>(std::min<int64_t>(y1, int64_t{sy} + m.image_height));
  };
  cut(a, xa, ya);
  cut(b, xb, yb);
  if (x0 >= x1 || y0 >= y1) return false;
  const PlacedMask placed_a = {a.alpha, int64_t{a.image_height} + ya - 1, a.texture_width, xa};
  const PlacedMask placed_b = {b.alpha, int64_t{b.image_height} + yb - 1, b.texture_width, xb};
  // The centre first, here, where solid shapes mostly meet.
  const int32_t cx = x0 + (x1 - x0) / 2;
  const int32_t cy = y0 + (y1 - y0) / 2;
  if ((placed_a.alpha[(placed_a.row_base - cy) * placed_a.texture_width + (cx - placed_a.sx)] != 0) &&
      (placed_b.alpha[(placed_b.row_base - cy) * placed_b.texture_width + (cx - placed_b.sx)] != 0)) {
    return true;
  }
  return probe_grids_of(placed_a, placed_b, x0, y0, x1, y1);
}

}  // namespace

bool masks_overlap(const AlphaMaskView& a, int32_t xa, int32_t ya, const AlphaMaskView& b, int32_t xb, int32_t yb,
                   int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return overlap_of_masks(a, xa, ya, b, xb, yb, x0, y0, x1, y1);
}

namespace {

// pixels_overlap, inlined into the two tests.
inline bool overlap_of_sprites(OpenGLOrlumex& screen, int32_t sprite_a, int32_t xa, int32_t ya, int32_t sprite_b,
                               int32_t xb, int32_t yb, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x0 == x1 || y0 == y1) return false;
  const AlphaMaskView a = sprite_alpha_mask(screen, sprite_a);
  const AlphaMaskView b = sprite_alpha_mask(screen, sprite_b);
  return overlap_of_masks(a, xa, ya, b, xb, yb, x0, y0, x1, y1);
}

}  // namespace

bool pixels_overlap(OpenGLOrlumex& screen, int32_t sprite_a, int32_t xa, int32_t ya, int32_t sprite_b, int32_t xb,
                    int32_t yb, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return overlap_of_sprites(screen, sprite_a, xa, ya, sprite_b, xb, yb, x0, y0, x1, y1);
}

namespace {

// The overlap of two boxes; false when it is empty or negative.
bool overlap_box(int32_t xa, int32_t ya, int32_t wa, int32_t ha, int32_t xb, int32_t yb, int32_t wb, int32_t hb,
                 int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) {
  const int64_t right = std::min(int64_t{xa} + wa, int64_t{xb} + wb);
  const int64_t bottom = std::min(int64_t{ya} + ha, int64_t{yb} + hb);
  x0 = std::max(xa, xb);
  y0 = std::max(ya, yb);
  if (right <= x0 || bottom <= y0) return false;
  x1 = static_cast<int32_t>(right);
  y1 = static_cast<int32_t>(bottom);
  return true;
}

}  // namespace

bool sprite_collision(OpenGLOrlumex& screen, int32_t sprite_a, int32_t sprite_b, int32_t xa, int32_t ya, int32_t xb,
                      int32_t yb) {
  if (!in_sprite_table(sprite_a) || !in_sprite_table(sprite_b)) return false;
  const SpriteRecord& a = screen.sprites[sprite_a];
  const SpriteRecord& b = screen.sprites[sprite_b];
  int32_t x0, y0, x1, y1;
  if (!overlap_box(xa, ya, a.image_width, a.image_height, xb, yb, b.image_width, b.image_height, x0, y0, x1, y1))
    return false;
  return overlap_of_sprites(screen, sprite_a, xa, ya, sprite_b, xb, yb, x0, y0, x1, y1);
}

bool anim_frame_collision(OpenGLOrlumex& screen, int32_t sprite_a, int32_t frame_a, int32_t xa, int32_t ya,
                          int32_t sprite_b, int32_t frame_b, int32_t xb, int32_t yb) {
  if (!in_sprite_table(sprite_a) || !in_sprite_table(sprite_b)) return false;
  int32_t oxa, oya, wa, ha, oxb, oyb, wb, hb;
  if (!frame_cell(screen.sprites[sprite_a], frame_a, oxa, oya, wa, ha)) return false;
  if (!frame_cell(screen.sprites[sprite_b], frame_b, oxb, oyb, wb, hb)) return false;
  int32_t x0, y0, x1, y1;
  if (!overlap_box(xa, ya, wa, ha, xb, yb, wb, hb, x0, y0, x1, y1)) return false;
  return overlap_of_sprites(screen, sprite_a, xa - oxa, ya - oya, sprite_b, xb - oxb, yb - oyb, x0, y0, x1, y1);
}
