// Screen grabs into sprites and screen saves on a real GL context: every
// orientation, frame buffers with and without alpha bits, BGRA reads on and
// off; sprites drawn just before the grab are in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "core/last_error.h"
#include "draw_fixture.h"
#include "draw/draw_layer.h"
#include "gfx2d/fonts.h"
#include "gfx2d/image_save.h"
#include "gfx2d/image_slots.h"
#include "gfx2d/orientation.h"
#include "gfx2d/primitives.h"
#include "gfx2d/screen_grabs.h"
#include "gfx2d/sprite_draw.h"
#include "gfx2d/sprite_file_commands.h"
#include "picture_fixtures.h"
#include "support/allocation_budget.h"

namespace {

using draw_testing::Frame;
using draw_testing::Rgba;
using draw_testing::SCREEN_HEIGHT;
using draw_testing::SCREEN_WIDTH;

constexpr int32_t SOURCE = 20;
constexpr int32_t GRABBED = 21;
constexpr int32_t REGION_X = 10;
constexpr int32_t REGION_Y = 5;
constexpr int32_t REGION_W = 100;
constexpr int32_t REGION_H = 60;
// A square in the transparent colour inside the region.
constexpr int32_t KEYED_X = 30;
constexpr int32_t KEYED_Y = 20;
constexpr int32_t KEYED_SIDE = 8;

// Every pixel differs from its neighbours, none is black or the key.
Rgba source_pixel(int32_t x, int32_t y) {
  return Rgba{static_cast<uint8_t>(20 + x * 2), static_cast<uint8_t>(10 + y * 3),
              static_cast<uint8_t>(50 + (x * 7 + y * 5) % 200), 255};
}

bool in_keyed_square(int32_t x, int32_t y) {
  return x >= KEYED_X && x < KEYED_X + KEYED_SIDE && y >= KEYED_Y && y < KEYED_Y + KEYED_SIDE;
}

// Multisampled edges of the square mix its colour with its neighbours'.
bool on_square_edge(int32_t x, int32_t y) {
  const bool near = x >= KEYED_X - 1 && x <= KEYED_X + KEYED_SIDE && y >= KEYED_Y - 1 && y <= KEYED_Y + KEYED_SIDE;
  const bool inner = x > KEYED_X && x < KEYED_X + KEYED_SIDE - 1 && y > KEYED_Y && y < KEYED_Y + KEYED_SIDE - 1;
  return near && !inner;
}

// A window of SAMPLES samples (with samples the surface has alpha bits).
template <int32_t SAMPLES>
class GrabSuite : public gl_testing::GlWindowSuite {
 public:
  static void SetUpTestSuite() {
    forget_frame_buffer_alpha_bits();
    screen_ = gl_testing::make_suite_screen(SCREEN_WIDTH, SCREEN_HEIGHT, SAMPLES);
    engine_globals.screen = screen_;
  }
  static void TearDownTestSuite() {
    engine_globals.screen = nullptr;
    GlWindowSuite::TearDownTestSuite();
    forget_frame_buffer_alpha_bits();
  }

 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    bgra_ = screen_->bgra_supported;
    start_frame(0);
  }
  void TearDown() override {
    draw::foreign_gl_may_run();
    screen_->bgra_supported = bgra_;
    start_frame(0);
    for (int32_t sprite : {SOURCE, GRABBED}) free_sprite(*screen_, sprite);
  }

 public:
  void start_frame(int32_t orientation) {
    screen_->orientation = orientation;
    reset_2d_state(*screen_);
    set_clear_colour(*screen_, 0);
  }
  // The source at the region's corner and the keyed square over it, drawn
  // and left in the batch.
  void draw_scene() {
    if (screen_->sprites[SOURCE].image_width == 0) {
      draw_testing::make_sprite(*screen_, SOURCE, REGION_W, REGION_H, source_pixel);
    }
    render_sprite(*screen_, SOURCE, REGION_X, REGION_Y);
    render_filled_rect(*screen_, REGION_X + KEYED_X, REGION_Y + KEYED_Y, KEYED_SIDE, KEYED_SIDE,
                       static_cast<int32_t>(screen_->transparent_colour));
  }
  // A logical pixel of the frame.
  Rgba logical_at(const Frame& frame, int32_t x, int32_t y) const {
    int32_t px = 0;
    int32_t py = 0;
    logical_to_screen(*screen_, x, y, px, py);
    return frame.at(px, py);
  }

  uint8_t bgra_ = 0;
};

using GrabWithoutAlpha = GrabSuite<0>;
using GrabWithAlpha = GrabSuite<4>;

// Grabs the region at each orientation with BGRA reads on and off and checks
// the sprite's pixels, then draws it back on a cleared screen.
template <typename Suite>
void grab_every_orientation(Suite& suite, OpenGLOrlumex& screen, uint8_t bgra_listed, bool multisampled) {
  for (int32_t orientation = 0; orientation < 4; ++orientation) {
    for (uint8_t bgra : {uint8_t{0}, bgra_listed}) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << " bgra " << int{bgra});
      screen.bgra_supported = bgra;
      suite.start_frame(orientation);
      suite.draw_scene();
      // What the frame buffer holds; the grab below flushes the batch itself.
      const Frame before(SCREEN_WIDTH, SCREEN_HEIGHT);
      ASSERT_TRUE(grab_region_to_sprite(screen, GRABBED, REGION_X, REGION_Y, REGION_W, REGION_H));
      const SpriteRecord& record = screen.sprites[GRABBED];
      EXPECT_EQ(record.image_width, REGION_W);
      EXPECT_EQ(record.image_height, REGION_H);
      EXPECT_EQ(record.texture_width, 128);
      EXPECT_EQ(record.texture_height, 64);
      ImageBuffer image;
      ASSERT_TRUE(read_sprite_pixels(screen, GRABBED, image));
      // With alpha bits the frame buffer's alpha is taken; without, the
      // pixels of the key's colour get alpha 0.
      const bool keyed = frame_buffer_alpha_bits() == 0;
      std::vector<Rgba> expected;
      int32_t wrong = 0;
      for (int32_t y = 0; y < REGION_H; ++y) {
        for (int32_t x = 0; x < REGION_W; ++x) {
          if (multisampled && on_square_edge(x, y)) {
            expected.push_back(Rgba{0, 0, 0, 0});
            continue;
          }
          Rgba want = suite.logical_at(before, REGION_X + x, REGION_Y + y);
          if (keyed) want[3] = want == Rgba{255, 0, 128, 255} ? 0 : 255;
          if (!in_keyed_square(x, y)) {
            EXPECT_EQ(want, source_pixel(x, y)) << "the scene itself at " << x << "," << y;
          }
          expected.push_back(want);
          const Rgba got = picture_testing::pixel_at(image, x, y);
          if (got != want && wrong++ < 3) {
            ADD_FAILURE() << "sprite pixel " << x << "," << y << " = " << int{got[0]} << " " << int{got[1]} << " "
                          << int{got[2]} << " " << int{got[3]};
          }
        }
      }
      // The middle of the square is the key, fully transparent.
      EXPECT_EQ(picture_testing::pixel_at(image, KEYED_X + 4, KEYED_Y + 4), (Rgba{255, 0, 128, 0}));
      release_image_buffer(image);

      // Drawn back on black: the picture where it was, what the alpha test
      // lets through opaque, the rest black.
      suite.start_frame(orientation);
      render_sprite(screen, GRABBED, REGION_X, REGION_Y);
      const Frame frame(SCREEN_WIDTH, SCREEN_HEIGHT);
      wrong = 0;
      for (int32_t y = 0; y < REGION_H; ++y) {
        for (int32_t x = 0; x < REGION_W; ++x) {
          if (multisampled && on_square_edge(x, y)) continue;
          Rgba want = expected[static_cast<size_t>(y) * REGION_W + x];
          if (want[3] <= 12) want = Rgba{0, 0, 0, 0};
          Rgba got = suite.logical_at(frame, REGION_X + x, REGION_Y + y);
          got[3] = want[3] = 255;
          if (got != want && wrong++ < 3) ADD_FAILURE() << "drawn back " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(GrabWithoutAlpha, RegionsDrawBackExactlyInEveryOrientation) {
  ASSERT_EQ(frame_buffer_alpha_bits(), 0);
  grab_every_orientation(*this, *screen_, bgra_, false);
}

TEST_F(GrabWithAlpha, RegionsDrawBackExactlyInEveryOrientation) {
  GLint bits = 0;
  glGetIntegerv(GL_ALPHA_BITS, &bits);
  if (bits == 0) GTEST_SKIP() << "no alpha bits with samples on this driver";
  ASSERT_EQ(frame_buffer_alpha_bits(), bits);
  grab_every_orientation(*this, *screen_, bgra_, true);
}

TEST_F(GrabWithoutAlpha, EmptyGrabsFreeAndSecondGrabsKeepTheTexture) {
  draw_scene();
  ASSERT_TRUE(grab_region_to_sprite(*screen_, GRABBED, 0, 0, 40, 30));
  const int32_t name = screen_->sprites[GRABBED].gl_texture;
  ASSERT_NE(name, 0);
  screen_->sprites[GRABBED].frame_width = 8;
  ASSERT_TRUE(grab_region_to_sprite(*screen_, GRABBED, 5, 5, 33, 20));
  EXPECT_EQ(screen_->sprites[GRABBED].gl_texture, name);
  EXPECT_EQ(screen_->sprites[GRABBED].image_width, 33);
  EXPECT_EQ(screen_->sprites[GRABBED].frame_width, 0);
  for (const auto& size : {std::pair<int32_t, int32_t>{0, 10}, {10, 0}, {-5, 10}, {10, -1}}) {
    ASSERT_TRUE(grab_region_to_sprite(*screen_, GRABBED, 0, 0, 40, 30));
    EXPECT_TRUE(grab_region_to_sprite(*screen_, GRABBED, 0, 0, size.first, size.second));
    EXPECT_EQ(screen_->sprites[GRABBED].image_width, 0);
    EXPECT_EQ(screen_->sprites[GRABBED].gl_texture, 0);
  }
  EXPECT_FALSE(grab_region_to_sprite(*screen_, SPRITE_RECORD_COUNT, 0, 0, 4, 4));
  // The command: the same grab, numbers outside the table do nothing.
  grab_sprite(GRABBED, 2, 3, 17, 9);
  EXPECT_EQ(screen_->sprites[GRABBED].image_width, 17);
  EXPECT_EQ(screen_->sprites[GRABBED].image_height, 9);
  grab_sprite(GRABBED, 0, 0, 0, 9);
  EXPECT_EQ(screen_->sprites[GRABBED].image_width, 0);
  for (int32_t sprite : {-1, 70000}) grab_sprite(sprite, 0, 0, 8, 8);
}

TEST_F(GrabWithoutAlpha, RegionsAboveTheTextureLimitAreCut) {
  set_max_texture_size_override(64);
  draw_scene();
  ASSERT_TRUE(grab_region_to_sprite(*screen_, GRABBED, REGION_X, REGION_Y, REGION_W, REGION_H));
  set_max_texture_size_override(0);
  EXPECT_EQ(screen_->sprites[GRABBED].image_width, 64);
  EXPECT_EQ(screen_->sprites[GRABBED].image_height, 60);
  EXPECT_EQ(screen_->sprites[GRABBED].texture_width, 64);
  ImageBuffer image;
  ASSERT_TRUE(read_sprite_pixels(*screen_, GRABBED, image));
  EXPECT_EQ(picture_testing::pixel_at(image, 63, 59), source_pixel(63, 59));
  release_image_buffer(image);
}

// A region past the screen reads only the screen's part of it, the rest of
// the sprite transparent: in every orientation, past either corner. So a
// region of 4096 x 4096 costs about what the screen holds, not the region.
TEST_F(GrabWithoutAlpha, RegionsPastTheScreenReadOnlyTheScreensPart) {
  for (int32_t orientation = 0; orientation < 4; ++orientation) {
    start_frame(orientation);
    int32_t lw = 0;
    int32_t lh = 0;
    logical_screen_size(*screen_, lw, lh);
    render_filled_rect(*screen_, 0, 0, lw, lh, 0x405060);
    draw_scene();
    const Frame before(SCREEN_WIDTH, SCREEN_HEIGHT);
    const struct {
      int32_t x, y;
    } corners[] = {{lw - 10, lh - 6}, {-7, -5}};
    for (const auto& corner : corners) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << " at " << corner.x << "," << corner.y);
      constexpr int32_t W = 30;
      constexpr int32_t H = 20;
      ASSERT_TRUE(grab_region_to_sprite(*screen_, GRABBED, corner.x, corner.y, W, H));
      EXPECT_EQ(screen_->sprites[GRABBED].image_width, W);
      ImageBuffer image;
      ASSERT_TRUE(read_sprite_pixels(*screen_, GRABBED, image));
      int32_t wrong = 0;
      for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
          const int32_t sx = corner.x + x;
          const int32_t sy = corner.y + y;
          Rgba want{0, 0, 0, 0};
          if (sx >= 0 && sx < lw && sy >= 0 && sy < lh) {
            want = logical_at(before, sx, sy);
            want[3] = want == Rgba{255, 0, 128, 255} ? 0 : 255;
          }
          const Rgba got = picture_testing::pixel_at(image, x, y);
          if (got != want && wrong++ < 3) {
            ADD_FAILURE() << "sprite pixel " << x << "," << y << " = " << int{got[0]} << " " << int{got[1]} << " "
                          << int{got[2]} << " " << int{got[3]};
          }
        }
      }
      release_image_buffer(image);
    }
  }
  start_frame(0);
  draw_scene();
  const int64_t screen_bytes = int64_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4;
  {
    test_support::AllocationBudget budget(4 * screen_bytes + (1 << 20));
    EXPECT_TRUE(grab_region_to_sprite(*screen_, GRABBED, 0, 0, 4096, 4096));
    EXPECT_FALSE(budget.refused());
  }
  EXPECT_EQ(screen_->sprites[GRABBED].image_width, 4096);
}

// Bytes the process holds in memory now, as the system counts them.
int64_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string word;
  int64_t kilobytes = 0;
  while (status >> word) {
    if (word == "VmRSS:" && status >> kilobytes) break;
  }
  return kilobytes * 1024;
}

// Multisampled edges, which the copy and the read of the screen resolve each
// their own way: the screen's border and the edges of the drawn sprite and
// square, in logical pixels.
bool mixed_by_samples(int32_t x, int32_t y, int32_t lw, int32_t lh) {
  const auto near_edge = [](int32_t at, int32_t start, int32_t side) {
    return std::abs(at - start) <= 1 || std::abs(at - (start + side - 1)) <= 1;
  };
  const bool in_source = x >= REGION_X - 1 && x <= REGION_X + REGION_W && y >= REGION_Y - 1 && y <= REGION_Y + REGION_H;
  return near_edge(x, 0, lw) || near_edge(y, 0, lh) ||
         (in_source && (near_edge(x, REGION_X, REGION_W) || near_edge(y, REGION_Y, REGION_H))) ||
         on_square_edge(x - REGION_X, y - REGION_Y);
}

// A side of a game's region whose texture would be larger than the
// screen's (both rounded up to powers of two) is cut to its part on the
// screen, so the sprite's texture (which the driver keeps in memory) is no
// larger than the screen's sides rounded up to powers of two, 4 x the
// screen's bytes at most; any other side keeps its size and place, its part
// off the screen transparent, also where it is larger than the screen's. A
// region with no part on the screen frees the sprite. With the frame
// buffer's alpha and without, at a quarter turn too.
template <typename Suite>
void grab_regions_larger_than_the_screen(Suite& suite, OpenGLOrlumex& screen, bool multisampled) {
  constexpr int32_t MAX = INT32_MAX;
  constexpr int32_t MIN = INT32_MIN;
  const struct {
    int32_t x, y, w, h;
  } regions[] = {
      {0, 0, 16384, 16384},           {-20000, -20000, 16384, 16384}, {MIN, MIN, MAX, MAX},
      {MAX, MAX, MAX, MAX},           {0, 0, MAX, MAX},               {-16000, 10, 16384, 20},
      {100, -5, 30, 16384},           {10, 5, 30, 20},                {-7, -5, 30, 20},
      {MIN, 3, MAX, 9},
      {5, 200, 40, 16384},
      // Wider than the screen, within its texture's width: kept whole.
      {-20, 3, SCREEN_WIDTH + 40, 20}, {-60, -8, SCREEN_WIDTH + 96, SCREEN_HEIGHT + 8},
      // One past it: cut.
      {-20, 3, 257, 20},
  };
  for (int32_t orientation : {0, 1}) {
    suite.start_frame(orientation);
    int32_t lw = 0;
    int32_t lh = 0;
    logical_screen_size(screen, lw, lh);
    render_filled_rect(screen, 0, 0, lw, lh, 0x405060);
    suite.draw_scene();
    const Frame before(SCREEN_WIDTH, SCREEN_HEIGHT);
    const bool keyed = frame_buffer_alpha_bits() == 0;
    const int64_t screen_bytes = int64_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 4;
    // What the driver and the sanitizers set up on a grab's first use, in a
    // process that has made none, is no part of what a grab holds: a grab
    // wholly on the screen and one partly off it come first.
    grab_sprite(GRABBED, 0, 0, lw, lh);
    grab_sprite(GRABBED, -7, -5, 30, 20);
    glFinish();
    for (const auto& r : regions) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", " << r.x << "," << r.y << " " << r.w
                                      << " x " << r.h);
      // Where the sprite starts on the screen, and its size.
      const auto texture_side = [](int64_t side) {
        int64_t texture = 16;
        while (texture < side) texture *= 2;
        return texture;
      };
      const auto cut = [&](int32_t at, int32_t side, int32_t screen_side, int32_t& start) {
        if (texture_side(side) <= texture_side(screen_side)) {
          start = at;
          return side;
        }
        start = std::max(at, 0);
        return static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(int64_t{at} + side, screen_side) - start));
      };
      int32_t sx = 0;
      int32_t sy = 0;
      const int32_t w = cut(r.x, r.w, lw, sx);
      const int32_t h = cut(r.y, r.h, lh, sy);
      // Not freed first: a grab of the same texture size reuses the last
      // one's texture, and keeps none of its pixels.
      glFinish();
      const int64_t resident_before = resident_bytes();
      grab_sprite(GRABBED, r.x, r.y, r.w, r.h);
      glFinish();
      const int64_t held = resident_bytes() - resident_before;
      EXPECT_LE(held, 4 * screen_bytes + (1 << 20));
      const SpriteRecord& record = screen.sprites[GRABBED];
      if (w == 0 || h == 0) {
        EXPECT_EQ(record.image_width, 0);
        EXPECT_EQ(record.gl_texture, 0);
        continue;
      }
      ASSERT_EQ(record.image_width, w);
      ASSERT_EQ(record.image_height, h);
      EXPECT_LE(int64_t{record.texture_width} * record.texture_height * 4, 4 * screen_bytes);
      ImageBuffer image;
      ASSERT_TRUE(read_sprite_pixels(screen, GRABBED, image));
      int32_t wrong = 0;
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          const int64_t px = int64_t{sx} + x;
          const int64_t py = int64_t{sy} + y;
          Rgba want{0, 0, 0, 0};
          if (px >= 0 && px < lw && py >= 0 && py < lh) {
            if (multisampled && mixed_by_samples(static_cast<int32_t>(px), static_cast<int32_t>(py), lw, lh)) continue;
            want = suite.logical_at(before, static_cast<int32_t>(px), static_cast<int32_t>(py));
            if (keyed) want[3] = want == Rgba{255, 0, 128, 255} ? 0 : 255;
          }
          const Rgba got = picture_testing::pixel_at(image, x, y);
          if (got != want && wrong++ < 3) {
            ADD_FAILURE() << "sprite pixel " << x << "," << y << " = " << int{got[0]} << " " << int{got[1]} << " "
                          << int{got[2]} << " " << int{got[3]} << ", the screen's " << int{want[0]} << " "
                          << int{want[1]} << " " << int{want[2]} << " " << int{want[3]};
          }
        }
      }
      release_image_buffer(image);
    }
  }
}

TEST_F(GrabWithoutAlpha, RegionsPastTheScreensTextureAreCutToTheScreen) {
  grab_regions_larger_than_the_screen(*this, *screen_, false);
}

TEST_F(GrabWithAlpha, RegionsPastTheScreensTextureAreCutToTheScreen) {
  GLint bits = 0;
  glGetIntegerv(GL_ALPHA_BITS, &bits);
  if (bits == 0) GTEST_SKIP() << "no alpha bits with samples on this driver";
  grab_regions_larger_than_the_screen(*this, *screen_, true);
}

// The saved screen is the logical one: 120 x 160 at a quarter turn.
TEST_F(GrabWithoutAlpha, SavedScreensAreTheLogicalScreen) {
  picture_testing::PictureFiles files;
  for (int32_t orientation : {0, 1}) {
    SCOPED_TRACE(orientation);
    start_frame(orientation);
    draw_scene();
    const std::string png = (files.root() / ("screen" + std::to_string(orientation) + ".png")).string();
    last_error.error_code = 99;
    save_screen(EngineString(png.c_str()));
    ASSERT_EQ(last_error.error_code, ERROR_SUCCESS_CODE);
    int32_t width = 0;
    int32_t height = 0;
    logical_screen_size(*screen_, width, height);
    ImageBuffer image;
    ASSERT_TRUE(read_png(image, png.c_str(), -1));
    ASSERT_EQ(image.width, width);
    ASSERT_EQ(image.height, height);
    const Frame frame(SCREEN_WIDTH, SCREEN_HEIGHT);
    int32_t wrong = 0;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        Rgba got = picture_testing::pixel_at(image, x, y);
        Rgba want = logical_at(frame, x, y);
        got[3] = want[3] = 255;
        if (got != want && wrong++ < 3) ADD_FAILURE() << x << "," << y;
      }
    }
    release_image_buffer(image);
  }
  // The sprite borrowed for the grab is free again.
  EXPECT_EQ(screen_->sprites[find_free_sprite(*screen_)].gl_texture, 0);
  EXPECT_EQ(find_free_sprite(*screen_), SCRATCH_SPRITE);
}

TEST_F(GrabWithoutAlpha, SavedScreensInBmpAndJpeg) {
  picture_testing::PictureFiles files;
  render_filled_rect(*screen_, 0, 0, SCREEN_WIDTH / 2, SCREEN_HEIGHT, 0x3020E0);
  render_filled_rect(*screen_, SCREEN_WIDTH / 2, 0, SCREEN_WIDTH / 2, SCREEN_HEIGHT, 0x10C040);
  const std::string bmp = (files.root() / "screen.bmp").string();
  const std::string jpg = (files.root() / "screen.jpg").string();
  ASSERT_TRUE(save_screen_file(*screen_, bmp.c_str()));
  ASSERT_TRUE(save_screen_file(*screen_, jpg.c_str()));
  ImageBuffer image;
  ASSERT_TRUE(read_bmp(image, bmp.c_str(), -1));
  ASSERT_EQ(image.width, SCREEN_WIDTH);
  EXPECT_EQ(picture_testing::pixel_at(image, 3, 100), (Rgba{0xE0, 0x20, 0x30, 255}));
  EXPECT_EQ(picture_testing::pixel_at(image, 150, 7), (Rgba{0x40, 0xC0, 0x10, 255}));
  ASSERT_TRUE(read_jpeg(image, jpg.c_str()));
  ASSERT_EQ(image.height, SCREEN_HEIGHT);
  const Rgba got = picture_testing::pixel_at(image, 20, 60);
  EXPECT_NEAR(got[0], 0xE0, 10);
  EXPECT_NEAR(got[1], 0x20, 10);
  EXPECT_NEAR(got[2], 0x30, 10);
  release_image_buffer(image);
}

TEST_F(GrabWithoutAlpha, ScreenSavesNeedAFreeSprite) {
  std::vector<int16_t> widths;
  for (int32_t k = 0; k <= SCRATCH_SPRITE; ++k) {
    widths.push_back(screen_->sprites[k].image_width);
    if (widths.back() == 0) screen_->sprites[k].image_width = 1;
  }
  picture_testing::PictureFiles files;
  const std::string png = (files.root() / "full.png").string();
  EXPECT_FALSE(save_screen_file(*screen_, png.c_str()));
  EXPECT_FALSE(picture_testing::fs::exists(png));
  for (int32_t k = 0; k <= SCRATCH_SPRITE; ++k) screen_->sprites[k].image_width = widths[static_cast<size_t>(k)];
}

}  // namespace

namespace {

std::vector<uint8_t> tile_texels(GLuint texture, int32_t side) {
  std::vector<uint8_t> out(static_cast<size_t>(side) * side * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

Rgba texel(const std::vector<uint8_t>& texels, int32_t side, int32_t u, int32_t v) {
  const size_t i = (static_cast<size_t>(v) * side + u) * 4;
  return Rgba{texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
}

// A BMP picture whose pixel (x, y) is (x, y, x + y) in the low bytes.
std::string write_picture(const picture_testing::PictureFiles& files, int32_t w, int32_t h) {
  picture_testing::BmpPicture bmp;
  bmp.width = w;
  bmp.height = h;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      bmp.values.push_back(static_cast<uint32_t>((x & 255) << 16 | (y & 255) << 8 | ((x + y) & 255)));
    }
  }
  const std::string name = "picture" + std::to_string(w) + "x" + std::to_string(h) + ".bmp";
  return files.write(name, picture_testing::encode_bmp(bmp));
}

Rgba picture_pixel(int32_t x, int32_t y) {
  return Rgba{static_cast<uint8_t>(x & 255), static_cast<uint8_t>(y & 255), static_cast<uint8_t>((x + y) & 255), 255};
}

class ImageSlots : public GrabWithoutAlpha {
 protected:
  void TearDown() override {
    set_max_texture_size_override(0);
    for (int32_t slot = 0; slot < IMAGE_SLOTS; ++slot) free_image_slot(*screen_, slot);
    GrabWithoutAlpha::TearDown();
  }
  picture_testing::PictureFiles files_;
};

TEST_F(ImageSlots, PicturesAreCutIntoTiles) {
  const struct {
    int32_t w, h, limit, tile, columns, rows;
  } cases[] = {{640, 480, 2048, 512, 2, 1}, {300, 200, 128, 128, 3, 2}, {1100, 40, 128, 128, 8, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " limit " << c.limit);
    set_max_texture_size_override(c.limit);
    const std::string name = write_picture(files_, c.w, c.h);
    ASSERT_TRUE(load_image_slot(*screen_, 2, name.c_str()));
    const ImageSlot& slot = screen_->image_slots[2];
    ASSERT_EQ(slot.columns, c.columns);
    ASSERT_EQ(slot.rows, c.rows);
    for (int32_t col = 0; col < c.columns; ++col) {
      for (int32_t row = 0; row < c.rows; ++row) {
        const int32_t t = col * IMAGE_SLOT_SIDE + row;
        ASSERT_NE(slot.texture[t], 0u);
        EXPECT_EQ(slot.texture_width[t], c.tile);
        EXPECT_EQ(slot.texture_height[t], c.tile);
        EXPECT_EQ(slot.used_width[t], c.tile);
        EXPECT_EQ(slot.used_height[t], c.tile);
      }
    }
    // The last tile: its picture part at the texture's top left, the rest
    // transparent.
    const int32_t last = (c.columns - 1) * IMAGE_SLOT_SIDE + c.rows - 1;
    const int32_t x0 = (c.columns - 1) * c.tile;
    const int32_t y0 = (c.rows - 1) * c.tile;
    const int32_t part_w = std::min(c.w - x0, c.tile);
    const int32_t part_h = std::min(c.h - y0, c.tile);
    const std::vector<uint8_t> t = tile_texels(slot.texture[last], c.tile);
    EXPECT_EQ(texel(t, c.tile, part_w - 1, c.tile - part_h), picture_pixel(x0 + part_w - 1, y0 + part_h - 1));
    EXPECT_EQ(texel(t, c.tile, 0, c.tile - 1), picture_pixel(x0, y0));
    if (part_w < c.tile) {
      EXPECT_EQ(texel(t, c.tile, part_w, c.tile - 1), (Rgba{0, 0, 0, 0}));
    }
    if (part_h < c.tile) {
      EXPECT_EQ(texel(t, c.tile, 0, c.tile - part_h - 1), (Rgba{0, 0, 0, 0}));
    }
  }
  // A file no reader takes leaves the slot as it was.
  const std::string junk = files_.write("junk.png", picture_testing::Bytes(40, 7));
  EXPECT_FALSE(load_image_slot(*screen_, 2, junk.c_str()));
  EXPECT_EQ(screen_->image_slots[2].columns, 8);
}

// The textures alive among the names the driver has handed out so far.
int32_t live_textures() {
  GLuint next = 0;
  glGenTextures(1, &next);
  glDeleteTextures(1, &next);
  int32_t live = 0;
  for (GLuint name = 1; name < next + 64; ++name) live += glIsTexture(name) ? 1 : 0;
  return live;
}

// A picture whose tiles memory cannot hold all of fails to load, whichever
// tile's copy is refused: the slot empty, and the tiles already made
// deleted, not kept in it or forgotten.
TEST_F(ImageSlots, TilesMemoryCannotHoldLeaveNoneBehind) {
  set_max_texture_size_override(128);
  const std::string name = write_picture(files_, 300, 200);  // 3 x 2 tiles
  int64_t needs = 0;
  {
    test_support::AllocationBudget budget(int64_t{1} << 40);
    ASSERT_TRUE(load_image_slot(*screen_, 2, name.c_str()));
    needs = budget.asked();
  }
  ASSERT_EQ(screen_->image_slots[2].columns, 3);
  free_image_slot(*screen_, 2);
  const int32_t live_before = live_textures();
  int32_t part_way = 0;
  for (int32_t k = 0; k < 40; ++k) {
    const int64_t budget_bytes = needs * k / 40;
    SCOPED_TRACE(budget_bytes);
    bool loaded = true;
    bool refused = false;
    bool escaped = false;
    {
      test_support::AllocationBudget budget(budget_bytes);
      try {
        loaded = load_image_slot(*screen_, 2, name.c_str());
      } catch (const std::bad_alloc&) {
        escaped = true;  // the picture's own read, before any tile
      }
      refused = budget.refused();
    }
    ASSERT_TRUE(refused);
    if (!escaped) {
      EXPECT_FALSE(loaded);
    }
    const ImageSlot& slot = screen_->image_slots[2];
    EXPECT_EQ(slot.columns, 0);
    EXPECT_EQ(slot.rows, 0);
    for (int32_t t = 0; t < IMAGE_SLOT_TILES; ++t) ASSERT_EQ(slot.texture[t], 0u) << t;
    EXPECT_EQ(live_textures(), live_before);
    if (!escaped) ++part_way;
  }
  EXPECT_GT(part_way, 0) << "no budget fell among the tiles";
  set_max_texture_size_override(0);
  EXPECT_TRUE(load_image_slot(*screen_, 2, name.c_str()));
}

TEST_F(ImageSlots, FreeingAllImagesEmptiesEverySpriteFontAndSlot) {
  draw_testing::make_sprite(*screen_, 7, 4, 4, [](int32_t, int32_t) { return Rgba{1, 2, 3, 255}; });
  screen_->alpha_cache[7] = new uint8_t[4]{};
  install_builtin_font(*screen_, FONT_SLOTS - 1);
  const int32_t font = FONT_SPRITE_BASE + FONT_SLOTS - 1;
  const std::string name = write_picture(files_, 40, 30);
  ASSERT_TRUE(load_image_slot(*screen_, 2, name.c_str()));
  grab_screen_to_slot(*screen_, 5);
  const GLuint textures[] = {static_cast<GLuint>(screen_->sprites[7].gl_texture),
                             static_cast<GLuint>(screen_->sprites[7].gl_mip_texture),
                             static_cast<GLuint>(screen_->sprites[font].gl_texture), screen_->image_slots[2].texture[0],
                             screen_->image_slots[5].texture[0]};
  for (GLuint texture : textures) ASSERT_TRUE(glIsTexture(texture)) << texture;
  free_all_images(*screen_);
  for (GLuint texture : textures) EXPECT_FALSE(glIsTexture(texture)) << texture;
  for (int32_t k : {7, font}) {
    EXPECT_EQ(screen_->sprites[k].gl_texture, 0) << k;
    EXPECT_EQ(screen_->sprites[k].image_width, 0) << k;
    EXPECT_EQ(screen_->alpha_cache[k], nullptr) << k;
  }
  for (int32_t slot : {2, 5}) EXPECT_EQ(screen_->image_slots[slot].columns, 0) << slot;
}

// Like every 2D entry point: without a current context nothing is done, and
// the slot keeps what it held.
TEST_F(ImageSlots, PicturesLoadOnlyWithAContext) {
  const std::string name = write_picture(files_, 40, 30);
  ASSERT_TRUE(load_image_slot(*screen_, 2, name.c_str()));
  const GLuint tile = screen_->image_slots[2].texture[0];
  platform::gl_release_current();
  const bool loaded = load_image_slot(*screen_, 2, name.c_str());
  ASSERT_TRUE(platform::gl_make_current(screen_->window, screen_->gl_context));
  EXPECT_FALSE(loaded);
  EXPECT_EQ(screen_->image_slots[2].columns, 1);
  EXPECT_EQ(screen_->image_slots[2].texture[0], tile);
  EXPECT_TRUE(glIsTexture(tile));
}

// The slot holds the logical screen upright, in tiles over the logical
// size, so every orientation redraws exactly where it was.
TEST_F(ImageSlots, ScreenGrabsRedrawTheScreenExactly) {
  const struct {
    int32_t orientation, limit, tile, columns, rows, last_width, last_height;
  } cases[] = {
      {0, 0, 256, 1, 1, 160, 120}, {0, 128, 128, 2, 1, 32, 120}, {1, 0, 256, 1, 1, 120, 160},
      {1, 128, 128, 1, 2, 120, 32}, {2, 0, 256, 1, 1, 160, 120}, {2, 128, 128, 2, 1, 32, 120},
      {3, 0, 256, 1, 1, 120, 160}, {3, 128, 128, 1, 2, 120, 32},
  };
  for (const auto& c : cases) {
    for (uint8_t bgra : {uint8_t{0}, bgra_}) {
      SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " limit " << c.limit << " bgra "
                                      << int{bgra});
      set_max_texture_size_override(c.limit);
      screen_->bgra_supported = bgra;
      start_frame(c.orientation);
      int32_t width = 0;
      int32_t height = 0;
      logical_screen_size(*screen_, width, height);
      // Asymmetric: the source near the top-left corner, a square in the
      // bottom-right one.
      draw_scene();
      render_filled_rect(*screen_, width - 20, height - 20, 20, 20, 0xFF40C0);
      const Frame before(SCREEN_WIDTH, SCREEN_HEIGHT);
      grab_screen_to_slot(*screen_, 3);
      const ImageSlot& slot = screen_->image_slots[3];
      ASSERT_EQ(slot.columns, c.columns);
      ASSERT_EQ(slot.rows, c.rows);
      const int32_t last = (c.columns - 1) * IMAGE_SLOT_SIDE + c.rows - 1;
      EXPECT_EQ(slot.texture_width[last], c.tile);
      EXPECT_EQ(slot.used_width[last], c.last_width);
      EXPECT_EQ(slot.used_height[last], c.last_height);
      start_frame(c.orientation);
      render_image_slot(*screen_, 3);
      const Frame after(SCREEN_WIDTH, SCREEN_HEIGHT);
      int32_t wrong = 0;
      for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
        for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
          Rgba want = before.at(x, y);
          Rgba got = after.at(x, y);
          want[3] = got[3] = 255;
          if (want != got) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0);
      free_image_slot(*screen_, 3);
    }
  }
}

}  // namespace
