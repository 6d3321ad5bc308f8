// Sprites, cells, primitives and text drawn on a real GL context, read back
// pixel by pixel; every case also runs without multitexture and without BGRA
// (switched off before the window is made).
#include <gtest/gtest.h>

#include "draw_fixture.h"
#include "gfx2d/fonts.h"
#include "gfx2d/orientation.h"
#include "gfx2d/primitives.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/sprite_draw.h"

namespace {

using namespace draw_testing;

// Colours are 0xBBGGRR: rgb() takes R from the low byte, so 0x0000FF is red and 0xFF0000 blue.
constexpr int32_t RED = 0x0000FF;
constexpr int32_t BLUE = 0xFF0000;
constexpr int32_t GREY = 0x646464;

// A picture whose every pixel tells where it came from.
Rgba coded(int32_t x, int32_t y) {
  // R = x * 2 and G = y * 4 stay below 256 and distinct for x < 128 and y < 64, so every pixel of
  // a 100 x 50 picture is unique; B 77 keeps (0, 0) off black, which the coverage scan treats as
  // unlit.
  return Rgba{static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y * 4), 77, 255};
}

// The base class depends on the template parameter, so its members need this-> or a qualified
// name.
template <typename Features>
class Drawing : public DrawSuite<Features::GROUP> {
 protected:
  void TearDown() override {
    for (int32_t sprite : {0, 1, 2, 3}) free_sprite(this->screen(), sprite);
    DrawSuite<Features::GROUP>::TearDown();
  }
  // The lit pixels' bounding box and count, against a black frame.
  struct Coverage {
    // left and top start beyond any screen coordinate and right and bottom at -1, so an empty
    // frame gives count 0 with right below left.
    int32_t left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
  };
  Coverage coverage() const {
    const Frame f = this->frame();
    Coverage c;
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
      for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
        // Black is the cleared background, so only non-black pixels count as lit.
        if (f.rgb_at(x, y) == 0) continue;
        ++c.count;
        c.left = std::min(c.left, x);
        c.right = std::max(c.right, x);
        c.top = std::min(c.top, y);
        c.bottom = std::max(c.bottom, y);
      }
    }
    return c;
  }
};

using FeatureSets = ::testing::Types<AllFeatures, NoMultitexture, NoBgra>;
TYPED_TEST_SUITE(Drawing, FeatureSets);

TYPED_TEST(Drawing, SpriteLandsExactlyTopRowAtY) {
  OpenGLOrlumex& screen = this->screen();
  make_sprite(screen, 1, 100, 50, coded);
  // 100 x 50 is held in a texture padded to powers of two, 128 x 64, and only 100/128 by 50/64 of
  // it is used.
  ASSERT_EQ(screen.sprites[1].texture_width, 128);
  ASSERT_EQ(screen.sprites[1].texture_height, 64);
  EXPECT_FLOAT_EQ(screen.sprites[1].u_extent, 100.0f / 128.0f);
  EXPECT_FLOAT_EQ(screen.sprites[1].v_extent, 50.0f / 64.0f);
  // Nearest sampling, so each screen pixel equals coded exactly.
  set_smoothing_flag(screen, 0);
  render_sprite(screen, 1, 7, 5);
  const Frame f = this->frame();
  for (int32_t y = 0; y < 50; ++y) {
    // Picture row y must land on screen row 5 + y: top row first, not flipped.
    for (int32_t x = 0; x < 100; ++x) ASSERT_EQ(f.at(7 + x, 5 + y), coded(x, y)) << x << "," << y;
  }
  // The one-pixel ring around the box, columns 6 and 107 and rows 4 and 55, must stay black.
  for (int32_t x = 6; x <= 107; ++x) {
    EXPECT_EQ(f.rgb_at(x, 4), 0);
    EXPECT_EQ(f.rgb_at(x, 55), 0);
  }
  for (int32_t y = 5; y < 55; ++y) {
    EXPECT_EQ(f.rgb_at(6, y), 0);
    EXPECT_EQ(f.rgb_at(107, y), 0);
  }
}

TYPED_TEST(Drawing, StretchedDrawsCoverExactlyTheirRectangle) {
  OpenGLOrlumex& screen = this->screen();
  make_sprite(screen, 1, 10, 10, [](int32_t, int32_t) { return Rgba{255, 255, 255, 255}; });
  // 37 x 21 from (10, 12): right 10 + 37 - 1 = 46, bottom 12 + 21 - 1 = 32.
  render_sprite_stretched(screen, 1, 10, 12, 37, 21);
  auto c = this->coverage();
  EXPECT_EQ(c.count, 37 * 21);
  EXPECT_EQ(c.left, 10);
  EXPECT_EQ(c.top, 12);
  EXPECT_EQ(c.right, 46);
  EXPECT_EQ(c.bottom, 32);

  // The zoomed command grows about the centre: 10 x 10 at (100, 60), zoom 2.
  reset_2d_state(screen);
  // Back to black, so the coverage sees only the zoomed draw.
  set_clear_colour(screen, 0);
  // The engine command draws on engine_globals.screen, which the suite set to this screen.
  draw_sprite_zoomed(1, 100, 60, 2.0, 2.0);
  c = this->coverage();
  // The 10 x 10 picture's centre is (105, 65); doubled about it to 20 x 20, it covers 95..114 by
  // 55..74, 400 pixels.
  EXPECT_EQ(c.count, 400);
  EXPECT_EQ(c.left, 95);
  EXPECT_EQ(c.top, 55);
}

TYPED_TEST(Drawing, CellOfAnAnimationStrip) {
  OpenGLOrlumex& screen = this->screen();
  // 3 cells of 8 x 8 per row in a 24 x 16 picture; cell 4 is row 1, column 1.
  make_sprite(screen, 2, 24, 16, coded);
  set_sprite_frame_size(screen, 2, 8, 8);
  set_smoothing_flag(screen, 0);
  // With 3 cells per row, cell 4 is row 4 / 3 = 1, column 4 % 3 = 1, starting at picture (8, 8).
  render_anim_frame(screen, 2, 4, 30, 20);
  render_anim_frame_stretched(screen, 2, 4, 60, 20, 8, 8);
  const Frame f = this->frame();
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      ASSERT_EQ(f.at(30 + x, 20 + y), coded(8 + x, 8 + y)) << x << "," << y;
      ASSERT_EQ(f.at(60 + x, 20 + y), coded(8 + x, 8 + y)) << x << "," << y;
    }
  }
  // Column 38 and row 28 are one past the cell, so its neighbours were not drawn.
  EXPECT_EQ(f.rgb_at(38, 20), 0);
  EXPECT_EQ(f.rgb_at(30, 28), 0);
}

TYPED_TEST(Drawing, CellDrawsLeaveStateAloneWithoutCells) {
  OpenGLOrlumex& screen = this->screen();
  make_sprite(screen, 2, 24, 16, coded);
  // A cell width of 0 leaves the sprite without cells.
  set_sprite_frame_size(screen, 2, 0, 8);
  // Binding -1 first means any bind by the cell draws would show in bound_sprite.
  bind_sprite_texture(screen, -1, -1, 0, nullptr);
  render_anim_frame(screen, 2, 0, 0, 0);
  render_anim_frame_rotozoom(screen, 2, 0, 0, 0, 10.0f, 1.0f);
  render_anim_frame_stretched(screen, 2, 0, 0, 0, 5, 5);
  EXPECT_EQ(screen.bound_sprite, -1);
  EXPECT_EQ(this->coverage().count, 0);
}

// A 16 x 8 sprite, left half red, right half blue, turned a quarter: both
// turning draws move its right half up.
TYPED_TEST(Drawing, QuarterTurnMovesTheRightHalfUp) {
  OpenGLOrlumex& screen = this->screen();
  make_sprite(screen, 1, 16, 8, [](int32_t x, int32_t) { return rgb(x < 8 ? RED : BLUE); });
  set_sprite_frame_size(screen, 1, 16, 8);
  set_smoothing_flag(screen, 0);
  // The pivot is the centre of 16 x 8 at (20, 40): 20 + 8, 40 + 4.
  render_sprite_rotozoom(screen, 1, 20, 40, 90.0f, 1.0f);       // pivot (28, 44)
  render_anim_frame_rotozoom(screen, 1, 0, 80, 40, 90.0f, 2.0f);  // pivot (88, 44), zoom 2
  const Frame f = this->frame();
  // Turned a quarter, the blue right half sits above the pivot and the red left half below it.
  EXPECT_EQ(f.rgb_at(28, 44 - 5), BLUE);
  EXPECT_EQ(f.rgb_at(28, 44 + 5), RED);
  EXPECT_EQ(f.rgb_at(28 + 6, 44), 0);  // now 8 wide, 16 high
  // At zoom 2 the turned picture is 16 wide and 32 high: 12 above and below stay inside it, while
  // 10 right is past its half-width of 8.
  EXPECT_EQ(f.rgb_at(88, 44 - 12), BLUE);
  EXPECT_EQ(f.rgb_at(88, 44 + 12), RED);
  EXPECT_EQ(f.rgb_at(88 + 10, 44), 0);
}

// A negative size counts back from the given corner, which stays inside.
TYPED_TEST(Drawing, FilledRectanglesOfEverySign) {
  OpenGLOrlumex& screen = this->screen();
  const struct {
    int32_t x, y, w, h, left, top, right, bottom;
  } cases[] = {
      {40, 10, 10, 3, 40, 10, 49, 12},
      {50, 10, -10, 3, 41, 10, 50, 12},
      {10, 20, 3, -5, 10, 16, 12, 20},
      {50, 60, -4, -6, 47, 55, 50, 60},
  };
  // {50, 10, -10, 3} covers columns 41..50, so corner column 50 is included.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    set_clear_colour(screen, 0);
    render_filled_rect(screen, c.x, c.y, c.w, c.h, RED);
    const auto covered = this->coverage();
    EXPECT_EQ(covered.left, c.left);
    EXPECT_EQ(covered.top, c.top);
    EXPECT_EQ(covered.right, c.right);
    EXPECT_EQ(covered.bottom, c.bottom);
    // The count equal to the box's area shows the box is filled solid.
    EXPECT_EQ(covered.count, (c.right - c.left + 1) * (c.bottom - c.top + 1));
    EXPECT_EQ(this->frame().rgb_at(c.left, c.top), RED);
  }
}

TYPED_TEST(Drawing, LinesDrawBothEndPoints) {
  OpenGLOrlumex& screen = this->screen();
  render_line(screen, 5, 5, 20, 12, RED);
  // A zero-length line still lights its one point and nothing beside it.
  render_line(screen, 30, 30, 30, 30, BLUE);
  const Frame f = this->frame();
  EXPECT_EQ(f.rgb_at(5, 5), RED);
  EXPECT_EQ(f.rgb_at(20, 12), RED);
  EXPECT_EQ(f.rgb_at(30, 30), BLUE);
  EXPECT_EQ(f.rgb_at(31, 30), 0);
}

TYPED_TEST(Drawing, TranslucentAndAdditiveRectangles) {
  OpenGLOrlumex& screen = this->screen();
  render_filled_rect(screen, 0, 0, 40, 20, GREY);
  // A negative value draws translucent at 0.5, a positive one additive.
  set_alpha_mode(-0.5);
  render_filled_rect(screen, 0, 0, 20, 20, 0x0000C8);
  set_alpha_mode(0.5);
  render_filled_rect(screen, 20, 0, 20, 20, 0x0000C8);
  set_alpha_mode(0.0);
  const Frame f = this->frame();
  const Rgba translucent = f.at(5, 5);
  const Rgba additive = f.at(25, 5);
  // Over grey 100, red 200 at half gives 100/2 + 200/2 = 150 in R and 50 in G; added at half, 100
  // + 100 = 200 in R and G stays 100.
  EXPECT_NEAR(translucent[0], 150, 1);
  EXPECT_NEAR(translucent[1], 50, 1);
  EXPECT_NEAR(additive[0], 200, 1);
  EXPECT_NEAR(additive[1], 100, 1);
  // Mode 0.0 leaves blending off and the screen's alpha at 1.
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_BLEND], 0);
  EXPECT_EQ(screen.alpha, 1.0f);
}

TYPED_TEST(Drawing, TransparentColourPunchesAlphaZero) {
  OpenGLOrlumex& screen = this->screen();
  render_filled_rect(screen, 0, 0, 10, 10, static_cast<int32_t>(screen.transparent_colour));
  const Frame f = this->frame();
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_ALPHA_TEST], 1);  // put back from alpha_ref
  // The fill reaches the frame in the key colour itself.
  EXPECT_EQ(f.rgb_at(3, 3), static_cast<int32_t>(screen.transparent_colour));
}

TYPED_TEST(Drawing, OneRedVertexColoursThePolygonPerVertex) {
  OpenGLOrlumex& screen = this->screen();
  poly_begin(screen, -1, POLYGON_TRIANGLES);
  poly_vertex(screen, 0, 0, 0, 0, 0xFFFFFF);
  poly_vertex(screen, 60, 0, 0, 0, 0xFFFFFF);
  poly_vertex(screen, 0, 60, 0, 0, RED);
  // One vertex differs from white, so the polygon carries a colour per vertex.
  EXPECT_TRUE(polygon_uses_colours());
  poly_draw(screen);
  poly_begin(screen, -1, POLYGON_FAN);
  for (const auto& p : {std::array<float, 2>{100, 0}, {150, 0}, {150, 50}, {100, 50}}) {
    poly_vertex(screen, p[0], p[1], 0, 0, 0xFFFFFF);
  }
  // With every vertex white the answer is false, so the fan is drawn in one colour.
  EXPECT_FALSE(polygon_uses_colours());
  poly_draw(screen);
  const Frame f = this->frame();
  // (3, 2) lies near the white corners and (2, 52) near the red one, with colours blended between.
  const Rgba near_white = f.at(3, 2);
  const Rgba near_red = f.at(2, 52);
  EXPECT_GT(near_white[1], 200);
  EXPECT_GT(near_red[0], 200);
  EXPECT_LT(near_red[1], 80);
  // The fan covers 100..149 by 0..49, so (151, 10) lies outside it.
  EXPECT_EQ(f.rgb_at(110, 10), 0xFFFFFF);
  EXPECT_EQ(f.rgb_at(149, 49), 0xFFFFFF);
  EXPECT_EQ(f.rgb_at(151, 10), 0);
}

TYPED_TEST(Drawing, ReadPixelAfterPlotPixelInEveryOrientation) {
  OpenGLOrlumex& screen = this->screen();
  for (int32_t orientation = 0; orientation < 4; ++orientation) {
    screen.orientation = orientation;
    // All zeros is how these tests return the viewport to the whole screen, here after the
    // orientation changes.
    set_viewport(screen, 0, 0, 0, 0);
    plot_pixel(screen, 3, 7, 0x123456);
    EXPECT_EQ(read_pixel(screen, 3, 7), 0x123456) << orientation;
    int32_t px = 0;
    int32_t py = 0;
    // The frame is read in physical pixels, so the logical (3, 7) must be found where the
    // orientation put it.
    logical_to_screen(screen, 3, 7, px, py);
    EXPECT_EQ(this->frame().rgb_at(px, py), 0x123456) << orientation;
    set_clear_colour(screen, 0);
  }
}

TYPED_TEST(Drawing, ProbeLearnsTheStoredKeyAndPutsThePixelBack) {
  OpenGLOrlumex& screen = this->screen();
  plot_pixel(screen, 4, 4, 0x345678);
  set_alpha_mode(-0.5);  // neither blending nor the alpha test may hide the key
  // 0x8000FF is stored as R 255, G 0, B 128; the answer has its bytes reversed.
  EXPECT_EQ(static_cast<uint32_t>(probe_transparent_readback(screen)), 0xFF008000u);
  // The probe puts the pixel at (4, 4) back as it was.
  EXPECT_EQ(read_pixel(screen, 4, 4), 0x345678);
  // Blending and the alpha test are back on after the probe.
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_BLEND], 1);
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_ALPHA_TEST], 1);
  set_alpha_mode(0.0);
  screen.transparent_colour = 0;
  // With a key of 0 the probe answers 0.
  EXPECT_EQ(probe_transparent_readback(screen), 0);
  screen.transparent_colour = DEFAULT_TRANSPARENT_COLOUR;
}

// Under a viewport the probe's pixel (4, 4) is the viewport's: it is read
// and put back there, and nothing else on the screen changes.
TYPED_TEST(Drawing, ProbeUnderASubViewportPutsItsOwnPixelBack) {
  OpenGLOrlumex& screen = this->screen();
  for (int32_t orientation = 0; orientation < 4; ++orientation) {
    SCOPED_TRACE(orientation);
    screen.orientation = orientation;
    set_viewport(screen, 0, 0, 0, 0);
    set_clear_colour(screen, 0);
    // (4, 4) lies outside the viewport; (54, 44) is the viewport's own (4, 4), since the viewport
    // starts at (50, 40).
    plot_pixel(screen, 4, 4, 0x345678);
    plot_pixel(screen, 54, 44, 0x10C020);
    const std::vector<uint8_t> before = this->frame().bytes();
    set_viewport(screen, 50, 40, 60, 50);
    EXPECT_EQ(static_cast<uint32_t>(probe_transparent_readback(screen)), 0xFF008000u);
    // The frame matches byte for byte, so the viewport's pixel came back as 0x10C020 and (4, 4) on
    // the screen was untouched.
    EXPECT_TRUE(this->frame().bytes() == before);
    set_viewport(screen, 0, 0, 0, 0);
  }
}

TYPED_TEST(Drawing, BuiltInFontText) {
  OpenGLOrlumex& screen = this->screen();
  install_builtin_font(screen, 0);
  const GLuint texture = static_cast<GLuint>(screen.sprites[FONT_SPRITE_BASE].gl_texture);
  ASSERT_NE(texture, 0u);
  // No mipmap texture is made for a font.
  EXPECT_EQ(screen.sprites[FONT_SPRITE_BASE].gl_mip_texture, 0);
  ImageBuffer glyphs;
  // The glyph picture the built-in font comes from, kept for comparing.
  render_builtin_glyphs(glyphs);
  // Drawn at x 10.2, the glyphs are expected from column 11.
  render_text(screen, 0, "AB", 10.2f, 20.0f, 0.0f, 1);
  // Fonts are sampled nearest: the glyphs land pixel for pixel.
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint mag = 0;
  GLint min = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  EXPECT_EQ(mag, GL_NEAREST);
  EXPECT_EQ(min, GL_NEAREST);
  const Frame f = this->frame();
  for (int32_t c = 0; c < 2; ++c) {
    const int32_t code = 'A' + c;
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        // A code's glyph is cell (code % 16, code / 16) in a picture 128 wide with 4 bytes a
        // pixel; 'A' = 65 is cell (1, 4).
        const uint8_t* p = glyphs.pixels + (((code / 16) * 8 + y) * 128 + (code % 16) * 8 + x) * 4;
        // Transparent texels leave the black frame showing.
        const int32_t expected = p[3] != 0 ? (p[0] | p[1] << 8 | p[2] << 16) : 0;
        ASSERT_EQ(f.rgb_at(11 + c * 8 + x, 20 + y), expected) << code << " " << x << "," << y;
      }
    }
  }
  release_image_buffer(glyphs);
}

TYPED_TEST(Drawing, GeneratedFontTextKernedAndFixed) {
  OpenGLOrlumex& screen = this->screen();
  // 128 glyphs of 8 x 8: 'B' is a bar in columns 2..4.
  ImageBuffer picture;
  size_image_buffer(picture, 128, 64);
  // 'B' = 66 is cell (2, 4), so cx = 16 and cy = 32.
  const int32_t cx = ('B' % 16) * 8;
  const int32_t cy = ('B' / 16) * 8;
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 2; x <= 4; ++x) {
      uint8_t* p = picture.pixels + ((cy + y) * 128 + cx + x) * 4;
      p[0] = p[1] = p[2] = p[3] = 255;
    }
  }
  // Widths are scanned from the picture before it is uploaded as font 1's sprite.
  scan_font_metrics(picture, screen.glyphs[1]);
  ASSERT_TRUE(upload_sprite(screen, FONT_SPRITE_BASE + 1, picture, -1, false));
  release_image_buffer(picture);
  EXPECT_EQ(screen.glyphs[1][int{'B'}].width, 4);
  render_text(screen, 1, "BB", 10.0f, 10.0f, 0.0f, 1);
  // The last argument picks kerned (1) or fixed (0) placement, on rows 12 and 32, two rows into
  // each glyph.
  render_text(screen, 1, "BB", 10.0f, 30.0f, 0.0f, 0);
  const Frame f = this->frame();
  // Kerned: each glyph from its first lit column, 4 wide (one spacing).
  const int32_t kerned[] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0};
  // Each kerned 'B' starts at its first lit column: x 10..12 lit, 13 the gap, 14..16 the second
  // 'B'.
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(f.rgb_at(10 + x, 12), kerned[x]) << x;
  // Fixed cells: the whole 8-pixel cell.
  const int32_t fixed[] = {0, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0, 0, 0, 0xFFFFFF};
  // Fixed cells keep the blank columns: lit at 12..14 and again at 20, the second cell's column 2.
  for (int32_t x = 0; x < 11; ++x) EXPECT_EQ(f.rgb_at(10 + x, 32), fixed[x]) << x;
  free_sprite(screen, FONT_SPRITE_BASE + 1);
}

TYPED_TEST(Drawing, EmptyTextNeitherDrawsNorBinds) {
  OpenGLOrlumex& screen = this->screen();
  install_builtin_font(screen, 0);
  // Sprite 3 is bound beforehand; empty text must leave it bound rather than binding the font.
  bind_sprite_texture(screen, 3, -1, 0, nullptr);
  EXPECT_EQ(render_text(screen, 0, "", 0.0f, 0.0f, 0.0f, 1), 0);
  EXPECT_EQ(screen.bound_sprite, 3);
  EXPECT_EQ(this->coverage().count, 0);
}

}  // namespace
