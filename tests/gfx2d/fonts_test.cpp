// Font metrics, the built-in glyphs, the text-vertex layout and measuring,
// without a GL context.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx2d/fonts.h"
#include "gfx2d/screen_object.h"

namespace {

// A font picture with the given glyph cells lit (columns first..last of the
// cell, every row).
struct LitGlyph {
  int32_t code;
  int32_t first;
  int32_t last;
};

ImageBuffer font_picture(int32_t w, int32_t h, std::initializer_list<LitGlyph> lit) {
  ImageBuffer picture;
  size_image_buffer(picture, w, h);
  const FontLayout layout = font_layout(w, h);
  for (const LitGlyph& g : lit) {
    const int32_t cx = (g.code % 16) * layout.cell_width;
    const int32_t cy = (g.code / 16) * layout.cell_height;
    for (int32_t y = 0; y < layout.cell_height; ++y) {
      for (int32_t x = g.first; x <= g.last; ++x) picture.pixels[((cy + y) * w + cx + x) * 4 + 3] = 200;
    }
  }
  return picture;
}

TEST(FontLayout, GlyphGridFromThePictureShape) {
  struct Case {
    int32_t w, h, glyphs, cw, ch;
  };
  const Case cases[] = {{256, 128, 128, 16, 16}, {256, 256, 128, 16, 32}, {128, 256, 256, 8, 16}, {128, 64, 128, 8, 8}};
  for (const Case& c : cases) {
    const FontLayout layout = font_layout(c.w, c.h);
    EXPECT_EQ(layout.glyphs, c.glyphs) << c.w << "x" << c.h;
    EXPECT_EQ(layout.cell_width, c.cw) << c.w << "x" << c.h;
    EXPECT_EQ(layout.cell_height, c.ch) << c.w << "x" << c.h;
  }
}

TEST(FontMetrics, ScanOfTheCells) {
  // 256 x 128: cells 16 x 16 in a 256-wide texture.
  ImageBuffer picture = font_picture(256, 128, {{'A', 3, 9}, {'B', 0, 15}, {'j', 2, 6}, {' ', 4, 4}});
  GlyphMetrics glyphs[GLYPHS_PER_FONT] = {};
  scan_font_metrics(picture, glyphs);
  const float tw = 256.0f;
  // Empty cell: the cell width, no texture span.
  const GlyphMetrics& empty = glyphs[int{'C'}];
  EXPECT_EQ(empty.left, 0);
  EXPECT_EQ(empty.width, 16);
  EXPECT_FLOAT_EQ(empty.u0, ('C' % 16) * 16 / tw);
  EXPECT_FLOAT_EQ(empty.u1, empty.u0);
  // Stops short of the right edge: one spacing column.
  EXPECT_EQ(glyphs[int{'A'}].left, 3);
  EXPECT_EQ(glyphs[int{'A'}].width, 8);
  EXPECT_FLOAT_EQ(glyphs[int{'A'}].u0, (('A' % 16) * 16 + 3) / tw);
  EXPECT_FLOAT_EQ(glyphs[int{'A'}].u1, (('A' % 16) * 16 + 11) / tw);
  // Reaches the right edge: no spacing.
  EXPECT_EQ(glyphs[int{'B'}].width, 16);
  // The space is as wide as j, from u 0; its left stays as scanned.
  EXPECT_EQ(glyphs[int{'j'}].width, 6);
  EXPECT_EQ(glyphs[int{' '}].width, 6);
  EXPECT_EQ(glyphs[int{' '}].left, 4);
  EXPECT_FLOAT_EQ(glyphs[int{' '}].u0, 0.0f);
  EXPECT_FLOAT_EQ(glyphs[int{' '}].u1, 6 / tw);
  // 128-glyph fonts copy each glyph 128 up; 160 keeps the space as scanned.
  EXPECT_EQ(glyphs['A' + 128].width, 8);
  EXPECT_EQ(glyphs[160].width, 2);
  EXPECT_FLOAT_EQ(glyphs[160].u0, ((' ' % 16) * 16 + 4) / tw);
  release_image_buffer(picture);
}

TEST(BuiltinFont, GlyphPixels) {
  ImageBuffer picture;
  render_builtin_glyphs(picture);
  ASSERT_EQ(picture.width, 128);
  ASSERT_EQ(picture.height, 64);
  EXPECT_EQ(picture.has_alpha, 1);
  const auto pixel = [&](int32_t x, int32_t y) {
    const uint8_t* p = picture.pixels + (y * 128 + x) * 4;
    return std::array<int32_t, 4>{p[0], p[1], p[2], p[3]};
  };
  // '!' (code 33, entry 0x08021080): bit 7 is row 1, column 2 → cell pixel (3, 2).
  const int32_t cx = (33 % 16) * 8;
  const int32_t cy = (33 / 16) * 8;
  EXPECT_EQ(pixel(cx + 3, cy + 2), (std::array<int32_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(cx + 2, cy + 2), (std::array<int32_t, 4>{8, 8, 8, 255}));  // outline
  EXPECT_EQ(pixel(cx + 0, cy + 0), (std::array<int32_t, 4>{0, 0, 0, 0}));
  // Column 7 of every cell and codes below 32 stay empty.
  for (int32_t y = 0; y < 64; ++y) {
    for (int32_t c = 0; c < 16; ++c) EXPECT_EQ(pixel(c * 8 + 7, y)[3], 0);
  }
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 128; ++x) ASSERT_EQ(pixel(x, y)[3], 0);
  }
  // Code 127, the full block, reaches px 5 and lights its outline at px 6.
  const int32_t bx = (127 % 16) * 8;
  const int32_t by = (127 / 16) * 8;
  EXPECT_EQ(pixel(bx + 5, by + 1)[0], 255);
  EXPECT_EQ(pixel(bx + 6, by + 1)[0], 8);
  release_image_buffer(picture);
}

// A screen object with a 128 x 64 font 0 whose glyphs are 5 wide.
struct TextScreen : ::testing::Test {
  OpenGLOrlumex screen;
  void SetUp() override {
    SpriteRecord& s = screen.sprites[FONT_SPRITE_BASE];
    s.image_width = 128;
    s.image_height = 64;
    s.u_extent = 1.0f;
    s.v_extent = 1.0f;
    for (int32_t g = 0; g < GLYPHS_PER_FONT; ++g) {
      screen.glyphs[0][g] = GlyphMetrics{0, 5, (g % 16) / 16.0f, (g % 16) / 16.0f + 5 / 128.0f};
    }
    screen.glyphs[0][200].width = 9;
  }
};

TEST_F(TextScreen, VertexLayoutKernedAndFixed) {
  ASSERT_EQ(build_text_vertices(screen, 0, "AB", 10.2f, 4.0f, 0.5f, 1), 2);
  const GrowList<TextVertex>& v = screen.text_vertices;
  ASSERT_EQ(v.count, 8);
  // ceil(10.2) = 11; 8-pixel rows; 'A' is row 4 of 8: vb = 0.125 * 3.
  EXPECT_EQ(v.data[0].x, 11.0f);
  EXPECT_EQ(v.data[0].y, 12.0f);
  EXPECT_EQ(v.data[1].y, 4.0f);
  EXPECT_EQ(v.data[0].z, 0.5f);
  EXPECT_FLOAT_EQ(v.data[0].v, 0.375f);
  EXPECT_FLOAT_EQ(v.data[1].v, 0.5f);
  EXPECT_EQ(v.data[2].x, 16.0f);
  EXPECT_EQ(v.data[4].x, 16.0f);  // the next glyph starts where this one ended
  EXPECT_FLOAT_EQ(v.data[4].u, screen.glyphs[0][int{'B'}].u0);

  build_text_vertices(screen, 0, "AB", 10.0f, 4.0f, 0.0f, 0);
  EXPECT_EQ(v.data[0].x, 10.0f);
  EXPECT_EQ(v.data[2].x, 18.0f);  // fixed cells of W / 16
  EXPECT_FLOAT_EQ(v.data[0].u, ('A' % 16) * 0.0625f);
  EXPECT_FLOAT_EQ(v.data[2].u, ('A' % 16) * 0.0625f + 0.0625f);
}

TEST_F(TextScreen, Byte128EndsAndByte200DrawsGlyph72) {
  EXPECT_EQ(build_text_vertices(screen, 0, "ab\x80zz", 0.0f, 0.0f, 0.0f, 1), 2);
  EXPECT_EQ(build_text_vertices(screen, 0, "\xC8", 0.0f, 0.0f, 0.0f, 0), 1);
  EXPECT_FLOAT_EQ(screen.text_vertices.data[0].u, (72 % 16) * 0.0625f);
  EXPECT_FLOAT_EQ(screen.text_vertices.data[0].v, 0.125f * (7 - 72 / 16));
  EXPECT_EQ(build_text_vertices(screen, 0, "", 0.0f, 0.0f, 0.0f, 1), 0);
  EXPECT_EQ(screen.text_vertices.count, 0);
}

TEST_F(TextScreen, MeasuringSumsWidthsOrCountsCells) {
  EXPECT_EQ(measure_text(screen, 0, "abc", 1), 15);
  EXPECT_EQ(measure_text(screen, 0, "abc", 0), 24);
  // Kerned measuring goes past the byte 128 and takes 200 as it is.
  EXPECT_EQ(measure_text(screen, 0, "a\x80\xC8", 1), 5 + 5 + 9);
  EXPECT_EQ(measure_text(screen, 0, "", 1), 0);
}

TEST_F(TextScreen, CellSizeAndFreeFonts) {
  int32_t w = 0;
  int32_t h = 0;
  font_cell_size(screen, 0, w, h);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 8);
  screen.sprites[FONT_SPRITE_BASE + 2].image_width = 128;
  screen.sprites[FONT_SPRITE_BASE + 2].image_height = 256;
  font_cell_size(screen, 2, w, h);
  EXPECT_EQ(h, 16);
  // A square picture holds 128 glyphs in 8 rows.
  screen.sprites[FONT_SPRITE_BASE + 2].image_width = 256;
  screen.sprites[FONT_SPRITE_BASE + 2].image_height = 256;
  font_cell_size(screen, 2, w, h);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(find_free_font(screen), 31);
  screen.sprites[FONT_SPRITE_BASE + 31].image_width = 15;  // narrower than 16: still free
  EXPECT_EQ(find_free_font(screen), 31);
  for (int32_t n = 3; n < 32; ++n) screen.sprites[FONT_SPRITE_BASE + n].image_width = 16;
  EXPECT_EQ(find_free_font(screen), 1);
}

}  // namespace
