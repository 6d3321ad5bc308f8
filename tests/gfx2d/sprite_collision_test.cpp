// Pixel-exact collision over hand-made alpha caches (no window): one table
// of placements, and the probe order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_collision.h"
#include "gfx2d/texture_pixels.h"
#include "gfx2d/texture_upload.h"

namespace {

using Shape = std::function<bool(int32_t x, int32_t y)>;

// Puts a cache on a sprite as a texture read-back would give it: the picture
// bottom-up at the texture origin, the padding filled with `padding`.
void make_sprite(OpenGLOrlumex& screen, int32_t sprite, int32_t w, int32_t h, const Shape& opaque,
                 int32_t texture_width = 0, int32_t texture_height = 0, uint8_t padding = 0) {
  // The record's image and texture sizes and the cache pointer are all that the collision code
  // reads here; gl_texture is set to 0 so the sprite carries no GL texture.
  SpriteRecord& record = screen.sprites[sprite];
  if (texture_width == 0) texture_width = texture_side_for(w);
  if (texture_height == 0) texture_height = texture_side_for(h);
  record.image_width = static_cast<int16_t>(w);
  record.image_height = static_cast<int16_t>(h);
  record.texture_width = static_cast<int16_t>(texture_width);
  record.texture_height = static_cast<int16_t>(texture_height);
  record.gl_texture = 0;
  // Table cases call this again on the same sprite ids, so the earlier cache is freed before it is
  // replaced.
  delete[] screen.alpha_cache[sprite];
  uint8_t* cache = new_alpha_cache(texture_width, texture_height);
  uint8_t* alpha = alpha_cache_bytes(cache);
  for (int32_t row = 0; row < texture_height; ++row) {
    for (int32_t column = 0; column < texture_width; ++column) {
      // Memory row 0 holds the picture's last row: with h = 32, row 0 is y = 31 and row 31 is y =
      // 0.
      const int32_t y = h - 1 - row;
      // Rows at or past h give y < 0 and columns at or past w fall outside the picture, so both
      // get the padding byte; a texture smaller than the picture simply drops the rows and columns
      // that do not fit.
      const bool inside = column < w && y >= 0;
      alpha[row * texture_width + column] = inside ? (opaque(column, y) ? 255 : 0) : padding;
    }
  }
  screen.alpha_cache[sprite] = cache;
}

const Shape solid = [](int32_t, int32_t) { return true; };
const Shape clear = [](int32_t, int32_t) { return false; };
Shape pixel(int32_t px, int32_t py) {
  return [=](int32_t x, int32_t y) { return x == px && y == py; };
}
// With nonnegative coordinates, parity 0 and parity 1 are exact complements, so two such sprites
// at the same place share no opaque pixel.
Shape checkers(int32_t parity) {
  return [=](int32_t x, int32_t y) { return (x + y) % 2 == parity; };
}

class SpriteCollision : public ::testing::Test {
 protected:
  // Frees every cache the tests made and nulls the slot.
  void TearDown() override {
    for (uint8_t*& cache : screen_.alpha_cache) {
      delete[] cache;
      cache = nullptr;
    }
  }
  OpenGLOrlumex screen_;
};

TEST_F(SpriteCollision, PlacementsTable) {
  enum { A = 1, B = 2 };
  struct Case {
    const char* what;
    std::function<void(OpenGLOrlumex&)> setup;
    int32_t frame_a, xa, ya, frame_b, xb, yb;
    // Case positions are screen coordinates, and a sprite covers w by h pixels from its position,
    // so 32-wide sprites at x = 0 and x = 32 share no column.
    bool sprites_hit;  // sprite_collision (the frames ignored)
    bool frames_hit;   // anim_frame_collision
  };
  // In "the centre reads each sprite at its own column", the overlap spans x 4 to 16 with centre
  // 10; A's pixel is at screen x 10 but B's is at 14, so a probe that read both sprites at the
  // same local column would report a false hit.
  const Case cases[] = {
      {"edges that only touch",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 32, 32, solid), make_sprite(s, B, 32, 32, solid); }, 0, 0, 0, 0, 32,
       0, false, false},
      {"bottom edge touching",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 32, 32, solid), make_sprite(s, B, 32, 32, solid); }, 0, 0, 0, 0, 5,
       32, false, false},
      {"the single pixel (31, 31)",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 32, 32, solid), make_sprite(s, B, 32, 32, solid); }, 0, 0, 0, 0, 31,
       31, true, true},
      {"one pixel each, apart by one",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 8, 8, pixel(7, 7)), make_sprite(s, B, 8, 8, pixel(0, 1)); }, 0, 0, 0,
       0, 7, 7, false, false},
      {"one pixel each, on the same screen pixel",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 8, 8, pixel(7, 7)), make_sprite(s, B, 8, 8, pixel(0, 0)); }, 0, 0, 0,
       0, 7, 7, true, true},
      {"transparent where the other is opaque",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 40, 24, checkers(0)), make_sprite(s, B, 40, 24, checkers(1)); }, 0,
       3, 4, 0, 3, 4, false, false},
      {"the same checkerboards one pixel apart",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 40, 24, checkers(0)), make_sprite(s, B, 40, 24, checkers(1)); }, 0,
       3, 4, 0, 4, 4, true, true},
      {"the centre reads each sprite at its own column",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 16, 16, pixel(10, 8)), make_sprite(s, B, 16, 16, pixel(10, 8)); }, 0,
       0, 0, 0, 4, 0, false, false},
      {"the centre reads each sprite at its own row",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 16, 16, pixel(8, 10)), make_sprite(s, B, 16, 16, pixel(8, 10)); }, 0,
       0, 0, 0, 0, 4, false, false},
      {"a clear sprite never hits",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 30, 30, clear), make_sprite(s, B, 30, 30, solid); }, 0, -5, -5, 0, 0,
       0, false, false},
      {"opaque texture padding is never reached",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 20, 20, clear, 32, 32, 255), make_sprite(s, B, 40, 40, solid); }, 0,
       0, 0, 0, 10, 10, false, false},
      {"a 1 x 60 picture in a 2 x 64 texture, its bottom pixel",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 1, 60, pixel(0, 59), 2, 64), make_sprite(s, B, 1, 1, solid); }, 0,
       10, 10, 0, 10, 69, true, true},
      {"a 1 x 60 picture in a 2 x 64 texture, beside its pixel",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 1, 60, pixel(0, 59), 2, 64), make_sprite(s, B, 1, 1, solid); }, 0,
       10, 10, 0, 10, 68, false, false},
      {"a picture larger than its texture is cut",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 100, 20, solid, 64, 32), make_sprite(s, B, 10, 10, solid); }, 0, 0,
       0, 0, 70, 5, false, false},
      {"frame 5 of 16 x 16 cells in 64 x 32 starts at (16, 16)",
       [](OpenGLOrlumex& s) {
         // 64 by 32 in 16 by 16 cells gives four cells per row and eight in all; frame 5 is row 1,
         // column 1, which starts at (16, 16), and only that cell and the one to its right are
         // opaque.
         make_sprite(s, A, 64, 32, [](int32_t x, int32_t y) { return x >= 16 && x < 32 && y >= 16; });
         s.sprites[A].frame_width = s.sprites[A].frame_height = 16;
         make_sprite(s, B, 2, 2, solid);
       },
       5, 100, 100, 0, 114, 114, false, true},
      {"frame 4 of the same cells is clear",
       [](OpenGLOrlumex& s) {
         make_sprite(s, A, 64, 32, [](int32_t x, int32_t y) { return x >= 16 && x < 32 && y >= 16; });
         s.sprites[A].frame_width = s.sprites[A].frame_height = 16;
         make_sprite(s, B, 2, 2, solid);
       },
       4, 100, 100, 0, 114, 114, false, false},
      {"frame_width 0 tests the whole picture",
       [](OpenGLOrlumex& s) { make_sprite(s, A, 20, 20, pixel(19, 19)), make_sprite(s, B, 1, 1, solid); }, 7, 0, 0,
       3, 19, 19, true, true},
      {"frame -1 is outside the cells",
       [](OpenGLOrlumex& s) {
         make_sprite(s, A, 64, 32, solid);
         s.sprites[A].frame_width = s.sprites[A].frame_height = 16;
         make_sprite(s, B, 64, 64, solid);
       },
       -1, 0, 0, 0, 0, 0, true, false},
      {"frame 8 of eight cells is outside them",
       [](OpenGLOrlumex& s) {
         make_sprite(s, A, 64, 32, solid);
         s.sprites[A].frame_width = s.sprites[A].frame_height = 16;
         make_sprite(s, B, 64, 64, solid);
       },
       8, 0, 0, 0, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup(screen_);
    EXPECT_EQ(sprite_collision(screen_, A, B, c.xa, c.ya, c.xb, c.yb), c.sprites_hit);
    // Every case is also checked with the two sprites swapped, so the answer must not depend on
    // argument order.
    EXPECT_EQ(sprite_collision(screen_, B, A, c.xb, c.yb, c.xa, c.ya), c.sprites_hit);
    EXPECT_EQ(anim_frame_collision(screen_, A, c.frame_a, c.xa, c.ya, B, c.frame_b, c.xb, c.yb), c.frames_hit);
    EXPECT_EQ(anim_frame_collision(screen_, B, c.frame_b, c.xb, c.yb, A, c.frame_a, c.xa, c.ya), c.frames_hit);
    // make_sprite never touches frame_width or frame_height, so the cell sizes set by one case are
    // cleared here before the next case runs.
    screen_.sprites[A].frame_width = screen_.sprites[A].frame_height = 0;
  }
}

TEST_F(SpriteCollision, SpritesOutsideTheTableOrWithoutTextureNeverHit) {
  make_sprite(screen_, 1, 8, 8, solid);
  // Below zero, exactly the record count, and far past it are all out of the table, in either
  // argument position.
  for (int32_t other : {-1, SPRITE_RECORD_COUNT, 70000}) {
    EXPECT_FALSE(sprite_collision(screen_, 1, other, 0, 0, 0, 0)) << other;
    EXPECT_FALSE(sprite_collision(screen_, other, 1, 0, 0, 0, 0)) << other;
    EXPECT_FALSE(anim_frame_collision(screen_, other, 0, 0, 0, 1, 0, 0, 0)) << other;
  }
  // A sprite with a picture but no texture (and no window) has no cache.
  screen_.sprites[2].image_width = screen_.sprites[2].image_height = 8;
  EXPECT_FALSE(sprite_collision(screen_, 1, 2, 0, 0, 0, 0));
  // Besides answering false, the collision call must not have created a cache for the sprite.
  EXPECT_EQ(screen_.alpha_cache[2], nullptr);
}

// Every pixel of the rectangle that lies inside both pictures and both
// textures, one by one.
bool reference_overlap(const AlphaMaskView& a, int32_t xa, int32_t ya, const AlphaMaskView& b, int32_t xb,
                       int32_t yb, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // A pixel counts only inside the picture, inside the texture, and with a nonzero byte; this is
  // the bottom-up layout of make_sprite: with image_height 10 and sy 2, screen y 2 reads row 9 and
  // y 11 reads row 0.
  const auto opaque = [](const AlphaMaskView& m, int32_t sx, int32_t sy, int32_t x, int32_t y) {
    const int32_t column = x - sx;
    const int32_t row = m.image_height + sy - y - 1;
    if (column < 0 || column >= m.image_width || column >= m.texture_width) return false;
    // Given y from sy up to sy + image_height - 1, row stays within 0 to image_height - 1, so only
    // the texture height needs a separate bound.
    if (y < sy || y >= sy + m.image_height || row >= m.texture_height) return false;
    return m.alpha[row * m.texture_width + column] != 0;
  };
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      if (opaque(a, xa, ya, x, y) && opaque(b, xb, yb, x, y)) return true;
    }
  }
  return false;
}

// Random sparse masks, sizes, paddings and placements: the probes answer as
// a pixel-by-pixel walk does, wherever the hits fall against the reads of
// several bytes at once and the ends of the rows.
TEST(MasksOverlap, AnswersAsEveryPixelTestedOneByOne) {
  // The fixed seed makes each failing round reproducible from its printed number.
  std::mt19937 random(113);
  const auto pick = [&](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  int32_t hits = 0;
  constexpr int32_t ROUNDS = 4000;
  for (int32_t round = 0; round < ROUNDS; ++round) {
    std::vector<uint8_t> alpha[2];
    AlphaMaskView views[2];
    int32_t sx[2], sy[2];
    for (int32_t k = 0; k < 2; ++k) {
      const int32_t w = pick(1, 70);
      const int32_t h = pick(1, 40);
      // In one draw of four the texture is narrower, or lower, than the picture, so the clipping
      // to texture size is exercised as often as padding.
      const int32_t tw = pick(0, 3) == 0 ? pick(1, w) : w + pick(0, 9);  // sometimes narrower than the picture
      const int32_t th = pick(0, 3) == 0 ? pick(1, h) : h + pick(0, 5);
      // Padding is all 255 or all 0; opaque padding must never produce a hit.
      const uint8_t padding = pick(0, 1) ? 255 : 0;
      // One mask in three is very sparse, three in a thousand, so single hits land at arbitrary
      // offsets within a row.
      const int32_t per_thousand = pick(0, 2) == 0 ? 3 : pick(5, 150);
      alpha[k].assign(static_cast<size_t>(tw) * th, padding);  // no slack: a read past it is a fault
      for (int32_t row = 0; row < th; ++row) {
        for (int32_t column = 0; column < tw; ++column) {
          const bool inside = column < w && row < h;
          // Opaque bytes take any value from 1 to 255, since any nonzero byte counts.
          if (inside) alpha[k][row * tw + column] = pick(0, 999) < per_thousand ? static_cast<uint8_t>(pick(1, 255)) : 0;
        }
      }
      views[k] = AlphaMaskView{alpha[k].data(), tw, th, w, h};
      sx[k] = pick(-8, 8);
      sy[k] = pick(-8, 8);
    }
    // The probe rectangle is the overlap of the two pictures grown by up to three pixels on each
    // side, so it may reach past either picture and the code must clip it.
    const int32_t x0 = std::max(sx[0], sx[1]) - pick(0, 3);
    const int32_t y0 = std::max(sy[0], sy[1]) - pick(0, 3);
    const int32_t x1 = std::min(sx[0] + views[0].image_width, sx[1] + views[1].image_width) + pick(0, 3);
    const int32_t y1 = std::min(sy[0] + views[0].image_height, sy[1] + views[1].image_height) + pick(0, 3);
    const bool expected = reference_overlap(views[0], sx[0], sy[0], views[1], sx[1], sy[1], x0, y0, x1, y1);
    hits += expected ? 1 : 0;
    // ASSERT ends the test at the first disagreement rather than reporting thousands.
    ASSERT_EQ(masks_overlap(views[0], sx[0], sy[0], views[1], sx[1], sy[1], x0, y0, x1, y1), expected)
        << "round " << round;
  }
  // Both answers came up often enough to mean something.
  EXPECT_GT(hits, ROUNDS / 10);
  // Bounds on the hit count guard against random masks that make one answer nearly constant.
  EXPECT_LT(hits, ROUNDS * 9 / 10);
}

TEST(ProbeOrder, CentreFirstThenEveryPixelOnceInFourGrids) {
  // The sizes cover odd and even sides, a single pixel, and one-pixel-wide and one-pixel-tall
  // strips.
  for (const auto& size : {std::pair<int32_t, int32_t>{7, 5}, {8, 8}, {1, 1}, {1, 6}, {5, 2}}) {
    const int32_t x0 = -3;
    const int32_t y0 = 10;
    const int32_t x1 = x0 + size.first;
    const int32_t y1 = y0 + size.second;
    std::vector<std::pair<int32_t, int32_t>> visits;
    // The visitor always answers false, so the whole rectangle is walked and probe_rectangle must
    // return false.
    EXPECT_FALSE(probe_rectangle(
        x0, y0, x1, y1, [](int32_t y) { return y; },
        [&](int32_t y, int32_t x) {
          visits.emplace_back(x, y);
          return false;
        }));
    const int32_t count = size.first * size.second;
    // One more visit than pixels: the centre is probed first and again when its own grid is
    // walked.
    ASSERT_EQ(visits.size(), static_cast<size_t>(count) + 1);
    // For 7 by 5 the centre is (-3 + 3, 10 + 2) = (0, 12).
    EXPECT_EQ(visits[0], std::make_pair(x0 + size.first / 2, y0 + size.second / 2));
    // Dropping the first visit leaves exactly count distinct pixels, so every pixel is visited
    // once.
    std::set<std::pair<int32_t, int32_t>> seen(visits.begin() + 1, visits.end());
    EXPECT_EQ(seen.size(), static_cast<size_t>(count));
    // The grids come in the order (even row, even column), (even, odd),
    // (odd, even), (odd, odd), each row by row.
    int32_t last_grid = 0;
    for (size_t k = 1; k < visits.size(); ++k) {
      const int32_t x = visits[k].first - x0;
      const int32_t y = visits[k].second - y0;
      ASSERT_TRUE(x >= 0 && x < size.first && y >= 0 && y < size.second);
      // Offsets are taken from x0 and y0, so they are nonnegative; offset (0, 1) gives grid 2, the
      // odd-row, even-column grid.
      const int32_t grid = (y % 2) * 2 + x % 2;
      EXPECT_GE(grid, last_grid);
      const auto row_major = [](std::pair<int32_t, int32_t> p) { return std::make_pair(p.second, p.first); };
      // visits[0] is the centre and belongs to no grid, so the row-major check starts from the
      // second grid visit.
      if (grid == last_grid && k > 1) {
        EXPECT_LT(row_major(visits[k - 1]), row_major(visits[k]));
      }
      last_grid = grid;
    }
  }
}

TEST(ProbeOrder, StopsAtTheFirstHit) {
  int32_t visited = 0;
  EXPECT_TRUE(probe_rectangle(
      0, 0, 10, 10, [](int32_t y) { return y; },
      [&](int32_t y, int32_t x) {
        ++visited;
        // (1, 0) is the first pixel of the even-row, odd-column grid.
        return x == 1 && y == 0;
      }));
  // The centre, then the even-even grid (25 pixels), then (1, 0).
  EXPECT_EQ(visited, 1 + 25 + 1);
  // An empty rectangle, with x0 equal to x1, answers false even though the visitor would accept
  // any pixel.
  EXPECT_FALSE(probe_rectangle(
      4, 4, 4, 9, [](int32_t y) { return y; }, [](int32_t, int32_t) { return true; }));
}

}  // namespace
