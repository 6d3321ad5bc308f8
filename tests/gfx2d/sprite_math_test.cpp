// The arithmetic of the sprite draws and commands, without a GL context:
// animation cells, turned cell corners, the zoomed rectangle, alpha modes,
// the sprite queries and the primitive alpha.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx2d/primitives.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/sprite_draw.h"

namespace {

SpriteRecord record(int16_t iw, int16_t ih, int16_t tw, int16_t th, int16_t fw, int16_t fh) {
  SpriteRecord s{};
  s.image_width = iw;
  s.image_height = ih;
  s.texture_width = tw;
  s.texture_height = th;
  s.frame_width = fw;
  s.frame_height = fh;
  return s;
}

TEST(AnimCell, RowsColumnsAndTextureRectangle) {
  struct Case {
    int16_t image_width, frame_width;
    int32_t frame, row, column;
  };
  const Case cases[] = {
      {100, 32, 4, 1, 1},   // 3 per row
      {100, 32, 2, 0, 2},
      {100, 32, 3, 1, 0},
      {100, 200, 5, 0, 5},  // cell wider than the picture: per_row 0
      {64, 16, 7, 1, 3},
  };
  for (const Case& c : cases) {
    const AnimCell cell = anim_cell(record(c.image_width, 96, 128, 128, c.frame_width, 32), c.frame);
    EXPECT_EQ(cell.row, c.row) << c.image_width << "/" << c.frame_width << " frame " << c.frame;
    EXPECT_EQ(cell.column, c.column) << c.image_width << "/" << c.frame_width << " frame " << c.frame;
  }
  // Cell 4 of 32 x 32 cells in a 100 x 96 picture, texture 128 x 128: row 1
  // of the picture's top-down rows is texture rows 32..64 from the bottom.
  const AnimCell cell = anim_cell(record(100, 96, 128, 128, 32, 32), 4);
  EXPECT_FLOAT_EQ(cell.u0, 32.0f / 128.0f);
  EXPECT_FLOAT_EQ(cell.u1, 64.0f / 128.0f);
  EXPECT_FLOAT_EQ(cell.vb, 32.0f / 128.0f);
  EXPECT_FLOAT_EQ(cell.vt, 64.0f / 128.0f);
}

TEST(AnimCell, TurnedCornersAroundTheCellCentre) {
  const SpriteRecord s = record(32, 16, 32, 16, 16, 16);
  QuadVertex q[4];
  anim_frame_rotozoom_quad(s, 1, 10, 20, 0.0f, 2.0f, q);
  // Pivot (18, 28); half sizes 16; corners (-hw,-hh), (-hw,hh), (hw,hh), (hw,-hh).
  const float expected[4][2] = {{2, 12}, {2, 44}, {34, 44}, {34, 12}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(q[i].x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(q[i].y, expected[i][1]) << i;
  }
  // Inset half a texel: cell 1 spans u 0.5 .. 1.0 of a 32-wide texture.
  EXPECT_FLOAT_EQ(q[0].u, 16.5f / 32.0f);
  EXPECT_FLOAT_EQ(q[2].u, 31.5f / 32.0f);
  EXPECT_FLOAT_EQ(q[1].v, 0.5f / 16.0f);
  EXPECT_FLOAT_EQ(q[0].v, 15.5f / 16.0f);

  // A quarter turn: the offset (hw, -hh) goes to (cx - hh, cy - hw).
  anim_frame_rotozoom_quad(s, 0, 0, 0, 90.0f, 1.0f, q);
  EXPECT_NEAR(q[3].x, 8.0f - 8.0f, 1e-4);
  EXPECT_NEAR(q[3].y, 8.0f - 8.0f, 1e-4);
  EXPECT_NEAR(q[2].x, 8.0f + 8.0f, 1e-4);
  EXPECT_NEAR(q[2].y, 8.0f - 8.0f, 1e-4);
}

TEST(ZoomedRect, GrowsAndShrinksAboutTheCentre) {
  struct Case {
    int32_t w, h;
    double zx, zy;
    ZoomedRect expected;
  };
  const Case cases[] = {
      {10, 10, 2.0, 2.0, {95, 95, 20, 20}},
      {10, 10, 0.5, 0.5, {102, 102, 5, 5}},     // halves of -5: -2 toward zero
      {10, 20, 1.0, -1.0, {100, 120, 10, -20}},  // a negative zoom turns the rectangle over
      {7, 3, 1.5, 3.0, {99, 97, 10, 9}},
  };
  for (const Case& c : cases) {
    const ZoomedRect r = zoomed_rect(100, 100, c.w, c.h, c.zx, c.zy);
    EXPECT_EQ(r.x, c.expected.x) << c.w << "x" << c.h << " zoom " << c.zx;
    EXPECT_EQ(r.y, c.expected.y) << c.w << "x" << c.h << " zoom " << c.zy;
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST(AlphaMode, TheNumberChoosesBlendingAndAlpha) {
  struct Case {
    double number;
    bool blend, additive;
    float alpha;
  };
  const Case cases[] = {
      {0.0, false, false, 1.0f}, {-0.5, true, false, 0.5f}, {0.25, true, true, 0.25f},
      {2.0, true, true, 1.0f},   {-3.0, true, false, 1.0f}, {1e-50, false, false, 1.0f},  // 0 as a 32-bit float
      {std::nan(""), true, false, 1.0f},
  };
  for (const Case& c : cases) {
    const AlphaMode mode = alpha_mode_for(c.number);
    EXPECT_EQ(mode.blend, c.blend) << c.number;
    EXPECT_EQ(mode.additive, c.additive) << c.number;
    EXPECT_FLOAT_EQ(mode.alpha, c.alpha) << c.number;
  }
}

TEST(SpriteQueries, FreeSpritesSizesAndKeys) {
  OpenGLOrlumex screen;
  EXPECT_EQ(find_free_sprite(screen), SCRATCH_SPRITE);
  screen.sprites[SCRATCH_SPRITE].image_width = 4;
  screen.sprites[SCRATCH_SPRITE - 1].image_width = 4;
  EXPECT_EQ(find_free_sprite(screen), SCRATCH_SPRITE - 2);
  for (int32_t k = 0; k <= SCRATCH_SPRITE; ++k) screen.sprites[k].image_width = 1;
  EXPECT_EQ(find_free_sprite(screen), -1);  // the fonts are never handed out

  screen.sprites[9].image_width = 100;
  screen.sprites[9].image_height = 50;
  set_sprite_frame_size(screen, 9, 70000, -3);
  int32_t w = 0;
  int32_t h = 0;
  sprite_size(screen, 9, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  EXPECT_EQ(screen.sprites[9].frame_width, static_cast<int16_t>(70000));
  EXPECT_EQ(screen.sprites[9].frame_height, -3);

  set_transparent_colour(screen, 0x00FF00);
  EXPECT_EQ(screen.transparent_colour, 0x00FF00u);
  EXPECT_EQ(screen.font_colour_key, 0x00FF00u);
}

TEST(PrimitiveAlpha, KeyColourIsClearOthersFollowTheDrawingAlpha) {
  OpenGLOrlumex screen;
  screen.alpha = 1.0f;
  EXPECT_EQ(primitive_alpha(screen, 0x123456), 255);
  EXPECT_EQ(primitive_alpha(screen, static_cast<int32_t>(DEFAULT_TRANSPARENT_COLOUR)), 0);
  screen.alpha = 0.5f;
  EXPECT_EQ(primitive_alpha(screen, 0x123456), 127);
  screen.alpha = 0.999f;
  EXPECT_EQ(primitive_alpha(screen, 0), 254);
}

TEST(PolygonBuilder, StripsRestartWithDegenerateJoins) {
  OpenGLOrlumex screen;
  poly_begin(screen, -1, POLYGON_STRIP);
  poly_new_strip(screen);  // empty: nothing
  EXPECT_EQ(polygon_vertex_list().count, 0);
  poly_vertex(screen, 1, 1, 0, 0, 0xFFFFFF);
  poly_vertex(screen, 2, 2, 0, 0, 0xFFFFFF);
  poly_new_strip(screen);
  poly_new_strip(screen);  // already pending: nothing
  poly_vertex(screen, 3, 3, 0, 0, 0xFFFFFF);
  poly_vertex(screen, 4, 4, 0, 0, 0xFFFFFF);
  const GrowList<PolygonVertex>& list = polygon_vertex_list();
  ASSERT_EQ(list.count, 6);  // A, B, B, C, C, D
  const float xs[] = {1, 2, 2, 3, 3, 4};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(list.data[i].x, xs[i]) << i;
  EXPECT_FALSE(polygon_uses_colours());
  poly_vertex(screen, 5, 5, 0, 0, 0x0000FF);
  EXPECT_TRUE(polygon_uses_colours());
  EXPECT_EQ(list.data[6].r, 255);
  EXPECT_EQ(list.data[6].g, 0);
}

TEST(PolygonBuilder, TexelsBecomeBottomUpTextureCoordinates) {
  OpenGLOrlumex screen;
  SpriteRecord& s = screen.sprites[4];
  s.image_width = 20;
  s.image_height = 10;
  s.texture_width = 32;
  s.texture_height = 16;
  poly_begin(screen, 4, POLYGON_FAN);
  poly_vertex(screen, 0, 0, 8, 2, 0xFFFFFF);
  const PolygonVertex& v = polygon_vertex_list().data[0];
  EXPECT_FLOAT_EQ(v.u, 8.0f / 32.0f);
  EXPECT_FLOAT_EQ(v.v, 8.0f / 16.0f);
}

}  // namespace
