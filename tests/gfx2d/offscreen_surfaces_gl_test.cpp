// Off-screen surfaces on a real GL context, through a framebuffer object and
// through the copy-back fallback (framebuffer objects switched off): drawing
// lands in the sprite, the screen stays as it was, the surface ends with
// flip, and the failures log their lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/engine_array.h"
#include "draw_fixture.h"
#include "gfx2d/image_save.h"
#include "gfx2d/image_slots.h"
#include "gfx2d/offscreen_surfaces.h"
#include "gfx2d/orientation.h"
#include "gfx2d/primitives.h"
#include "gfx2d/screen_grabs.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/sprite_draw.h"
#include "gfx2d/sprite_file_commands.h"
#include "gfx2d/surface_commands.h"
#include "gfx2d/surface_target.h"
#include "gfx2d/text_commands.h"
#include "gfx2d/texture_readback.h"
#include "gfx3d/viewport_commands.h"
#include "picture_fixtures.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::integer_is;

using namespace draw_testing;

// Surface and sprite numbers the tests use: SURFACE indexes screen.surfaces, the rest index
// screen.sprites; TearDown frees TARGET, GRABBED and SOLID, but BACKDROP is kept from test to
// test.
constexpr int32_t SURFACE = 3;
constexpr int32_t TARGET = 30;
constexpr int32_t BACKDROP = 31;
constexpr int32_t GRABBED = 32;
constexpr int32_t SOLID = 33;
// Colour ints hold red in the low byte, green in the middle and blue in the high byte, as the grab
// check and the saved PNG's Rgba{255, 0, 0, 255} for RED both show.
constexpr int32_t RED = 0x0000FF;
constexpr int32_t GREEN = 0x00FF00;
constexpr int32_t BLUE = 0xFF0000;
constexpr int32_t YELLOW = 0x00FFFF;

// Every pixel of the screen differs from its neighbours; none is black,
// the key or one of the colours drawn into surfaces.
Rgba backdrop_pixel(int32_t x, int32_t y) {
  // Each channel is offset from zero so nothing is black; e.g. (2, 1) gives Rgba{22, 31, 47, 255},
  // since (2 * 3 + 1) % 90 is 7.
  return Rgba{static_cast<uint8_t>(20 + x), static_cast<uint8_t>(30 + y), static_cast<uint8_t>(40 + (x * 3 + y) % 90),
              255};
}

// The pixel ints of a sprite, rows top-down.
std::vector<int32_t> sprite_ints(int32_t sprite) {
  EngineArray pixels{};
  std::vector<int32_t> out;
  // Only a return of 1 fills the vector; any other result leaves it empty, which the size
  // assertions then catch.
  if (sprite_to_pixels(pixels, sprite) == 1) {
    const int32_t* p = static_cast<const int32_t*>(pixels.data);
    out.assign(p, p + pixels.size0);
  }
  // The array is released on both paths, after its ints have been copied out.
  array_release<int32_t>(pixels);
  return out;
}

// Sets the alpha byte to 255, so opaque(RED) is 0xFF0000FF, the form sprite_ints reports for a
// drawn pixel.
constexpr int32_t opaque(int32_t colour) { return static_cast<int32_t>(static_cast<uint32_t>(colour) | 0xFF000000u); }

// G is the GL feature group handed to DrawSuite; the tests assert that GL_GROUP_NONE leaves
// framebuffer objects supported and that GL_GROUP_FRAMEBUFFER_OBJECTS does not, which makes it the
// copy-back fixture.
template <platform::GlFeatureGroup G>
class SurfaceSuite : public DrawSuite<G> {
 public:
  static void SetUpTestSuite() {
    DrawSuite<G>::SetUpTestSuite();
    // Read right after the base suite creates the window, so creation_log_ holds the lines written
    // while the context was set up, which the log tests search for "init fbo".
    gl_testing::GlWindowSuite::creation_log_ = gl_testing::read_log();
  }

 protected:
  void SetUp() override {
    DrawSuite<G>::SetUp();
    // The backdrop is made only while its record is empty; TearDown never frees it, so later tests
    // reuse the same sprite.
    if (this->screen().sprites[BACKDROP].image_width == 0) {
      make_sprite(this->screen(), BACKDROP, SCREEN_WIDTH, SCREEN_HEIGHT, backdrop_pixel);
    }
  }
  void TearDown() override {
    // An open surface is ended first, so a test that fails partway through cannot leave the next
    // test drawing into it; orientation goes back to 0 because some tests turn the screen.
    end_offscreen_surface(this->screen());
    this->screen().orientation = 0;
    for (int32_t sprite : {TARGET, GRABBED, SOLID, SCRATCH_SPRITE}) free_sprite(this->screen(), sprite);
    DrawSuite<G>::TearDown();
  }

 public:
  // A Frame the size of the whole screen, taken as what the screen shows at that moment;
  // draw_backdrop and expect_frame compare these.
  Frame shown() const { return Frame(SCREEN_WIDTH, SCREEN_HEIGHT); }
  // The backdrop over the whole screen, drawn and shown.
  Frame draw_backdrop() {
    render_sprite(this->screen(), BACKDROP, 0, 0);
    return shown();
  }
  void expect_frame(const Frame& before) {
    const Frame after = shown();
    int32_t wrong = 0;
    for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
      for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
        // wrong++ runs only when a pixel differs, so just the first three differing pixels are
        // reported; ten changed pixels give three failures.
        if (after.at(x, y) != before.at(x, y) && wrong++ < 3) ADD_FAILURE() << "screen changed at " << x << "," << y;
      }
    }
  }
  bool framebuffer_path() const { return G == platform::GL_GROUP_NONE; }
};

using FramebufferSurfaces = SurfaceSuite<platform::GL_GROUP_NONE>;
using CopyBackSurfaces = SurfaceSuite<platform::GL_GROUP_FRAMEBUFFER_OBJECTS>;

// Draws into a 100 x 60 surface at each orientation and checks the sprite,
// the queries inside and the screen afterwards.
template <typename Suite>
void draw_into_surface(Suite& suite, OpenGLOrlumex& screen) {
  // Orientation 1 turns the screen but must not turn the surface: every coordinate below is
  // checked as drawn.
  for (int32_t orientation : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "orientation " << orientation);
    screen.orientation = orientation;
    // Reset after the orientation changes, so the 2D state follows the new orientation before the
    // surface is made.
    reset_2d_state(screen);
    create_surface(SURFACE, TARGET, 100, 60);
    const SpriteRecord& record = screen.sprites[TARGET];
    // 100 x 60 is rounded up to the next powers of two, 128 x 64, and the extents are the used
    // fractions: 100 / 128 = 0.78125 and 60 / 64 = 0.9375.
    EXPECT_EQ(record.texture_width, 128);
    EXPECT_EQ(record.texture_height, 64);
    EXPECT_EQ(record.image_width, 100);
    EXPECT_EQ(record.image_height, 60);
    EXPECT_FLOAT_EQ(record.u_extent, 100.0f / 128.0f);
    EXPECT_FLOAT_EQ(record.v_extent, 60.0f / 64.0f);
    EXPECT_EQ(screen.surfaces[SURFACE].sprite, TARGET);
    EXPECT_EQ(screen.surfaces[SURFACE].framebuffer != 0, suite.framebuffer_path());

    // Taken before the surface begins, so expect_frame later shows that no surface drawing reached
    // the screen.
    const Frame before = suite.draw_backdrop();
    use_surface(SURFACE);
    ASSERT_EQ(screen.current_surface, SURFACE);
    EXPECT_EQ(copy_back_surface_current(screen), !suite.framebuffer_path());
    int32_t w = 0;
    int32_t h = 0;
    // Inside a surface the screen size reported is the surface's own, 100 x 60.
    get_screen_size_int(w, h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 60);
    // Covers x 10 to 29 and y 5 to 14, so (29, 14) is the last red pixel and (30, 5) the first one
    // past it.
    fill_rect(10, 5, 20, 10, RED);
    set_pixel(0, 0, BLUE);
    set_pixel(99, 59, GREEN);
    set_pixel(99, 0, YELLOW);
    // Read back where it was drawn, unturned.
    EXPECT_EQ(get_pixel(10, 5), RED);
    EXPECT_EQ(get_pixel(29, 14), RED);
    EXPECT_EQ(get_pixel(0, 0), BLUE);
    EXPECT_EQ(get_pixel(99, 59), GREEN);
    EXPECT_EQ(get_pixel(99, 0), YELLOW);
    // A grab inside the surface takes the surface's pixels.
    ASSERT_TRUE(grab_region_to_sprite(screen, GRABBED, 8, 3, 4, 4));
    const std::vector<int32_t> grabbed = sprite_ints(GRABBED);
    ASSERT_EQ(grabbed.size(), 16u);
    // Undrawn: transparent black, or the key in the fallback's corner.
    EXPECT_EQ(grabbed[0] & 0xFFFFFF, suite.framebuffer_path() ? 0 : 0x8000FF);
    EXPECT_EQ(grabbed[2 * 4 + 2], opaque(RED));
    // Ending the surface must leave current_surface at -1 and the screen's orientation as it was
    // set for this pass.
    use_surface(-1);
    EXPECT_EQ(screen.current_surface, -1);
    EXPECT_EQ(screen.orientation, orientation);

    // The screen is as it was, the corner included.
    suite.expect_frame(before);
    const std::vector<int32_t> pixels = sprite_ints(TARGET);
    // 6000 is 100 * 60 ints, rows top-down, so pixel (x, y) sits at y * 100 + x; (29, 14) is index
    // 1429.
    ASSERT_EQ(pixels.size(), 6000u);
    EXPECT_EQ(pixels[5 * 100 + 10], opaque(RED));
    EXPECT_EQ(pixels[14 * 100 + 29], opaque(RED));
    EXPECT_EQ(pixels[0], opaque(BLUE));
    EXPECT_EQ(pixels[99], opaque(YELLOW));
    EXPECT_EQ(pixels[59 * 100 + 99], opaque(GREEN));
    // What was not drawn is transparent.
    EXPECT_EQ(static_cast<uint32_t>(pixels[40 * 100 + 50]) >> 24, 0u);
    EXPECT_EQ(static_cast<uint32_t>(pixels[5 * 100 + 30]) >> 24, 0u);

    // Drawn like any sprite: the drawing shows, the rest lets the screen through.
    render_sprite(screen, TARGET, 20, 30);
    const Frame drawn = suite.shown();
    int32_t px = 0;
    int32_t py = 0;
    logical_to_screen(screen, 20 + 15, 30 + 8, px, py);
    EXPECT_EQ(drawn.rgb_at(px, py), RED);
    logical_to_screen(screen, 20 + 50, 30 + 40, px, py);
    EXPECT_EQ(drawn.at(px, py), before.at(px, py));
  }
}

TEST_F(FramebufferSurfaces, DrawingLandsInTheSprite) {
  // The assertion makes sure the fixture really runs the framebuffer path this test is named for.
  ASSERT_TRUE(framebuffer_objects_supported());
  draw_into_surface(*this, screen());
}

TEST_F(CopyBackSurfaces, DrawingLandsInTheSprite) {
  ASSERT_FALSE(framebuffer_objects_supported());
  draw_into_surface(*this, screen());
}

template <typename Suite>
void reset_inside_surface(Suite& suite, OpenGLOrlumex& screen) {
  create_surface(SURFACE, TARGET, 100, 60);
  const Frame before = suite.draw_backdrop();
  use_surface(SURFACE);
  // Resetting the 2D state while the surface is open must keep drawing inside the surface.
  reset_2d_state(screen);
  fill_rect(0, 0, 100, 60, GREEN);
  // The viewport moves the origin to (50, 30), so the red fill from (0, 0) lands on x 50 to 99 and
  // y 30 to 59; (49, 29) stays green and (50, 30) is the first red pixel.
  set_2d_viewport(50, 30, 50, 30);
  fill_rect(0, 0, 50, 30, RED);
  use_surface(-1);
  suite.expect_frame(before);
  const std::vector<int32_t> pixels = sprite_ints(TARGET);
  ASSERT_EQ(pixels.size(), 6000u);
  const struct {
    int32_t x, y, colour;
  } expected[] = {{0, 0, GREEN}, {99, 0, GREEN}, {0, 59, GREEN}, {49, 29, GREEN},
                  {50, 30, RED},  {99, 59, RED},  {75, 45, RED}};
  for (const auto& e : expected) {
    EXPECT_EQ(pixels[static_cast<size_t>(e.y) * 100 + e.x], opaque(e.colour)) << e.x << "," << e.y;
  }
}

TEST_F(FramebufferSurfaces, ResetStateAndViewportsStayInTheSurface) { reset_inside_surface(*this, screen()); }

TEST_F(CopyBackSurfaces, ResetStateAndViewportsStayInTheSurface) { reset_inside_surface(*this, screen()); }

template <typename Suite>
void numbers_outside(Suite& suite, OpenGLOrlumex& screen) {
  create_surface(SURFACE, TARGET, 100, 60);
  suite.draw_backdrop();
  // 40 and 32 both lie outside the surface table; create_surface(31, …) works in the teardown
  // test, so 32 is one past its end.
  for (int32_t n : {40, 32}) {
    use_surface(n);
    EXPECT_EQ(screen.current_surface, -1) << n;
    fill_rect(2, 2, 3, 3, RED);
    // The fill covers x and y 2 to 4, so (3, 3) being red shows the drawing went to the screen.
    EXPECT_EQ(suite.shown().rgb_at(3, 3), RED) << "drawn on the screen with surface " << n;
    // The backdrop is drawn again so the next number starts from a clean screen.
    suite.draw_backdrop();
  }
  // A surface open before an unknown number is ended by it.
  use_surface(SURFACE);
  use_surface(40);
  EXPECT_EQ(screen.current_surface, -1);
  int32_t w = 0;
  int32_t h = 0;
  // After the unknown number ends the open surface, the reported size is the full screen again.
  get_screen_size_int(w, h);
  EXPECT_EQ(w, SCREEN_WIDTH);
  EXPECT_EQ(h, SCREEN_HEIGHT);
  // A record whose sprite lies outside the table is not begun.
  for (int32_t sprite : {-1, SPRITE_RECORD_COUNT, 70000}) {
    // Sprite numbers below zero, one past the table and far past it are written straight into
    // record 9, so use_surface itself has to reject them.
    screen.surfaces[9].sprite = sprite;
    use_surface(9);
    EXPECT_EQ(screen.current_surface, -1) << sprite;
  }
  // Record 9 is put back to idle so no later code sees the bad sprite numbers.
  screen.surfaces[9] = OFFSCREEN_SURFACE_IDLE;
  // Surface and sprite numbers outside their tables create nothing.
  create_surface(32, GRABBED, 10, 10);
  create_surface(-1, GRABBED, 10, 10);
  EXPECT_EQ(screen.sprites[GRABBED].image_width, 0);
  // A sprite number one past the table leaves record 5 with its untouched sprite field of 0.
  create_surface(5, SPRITE_RECORD_COUNT, 10, 10);
  EXPECT_EQ(screen.surfaces[5].sprite, 0);
}

TEST_F(FramebufferSurfaces, NumbersOutsideTheTablesLeaveDrawingOnTheScreen) { numbers_outside(*this, screen()); }

TEST_F(CopyBackSurfaces, NumbersOutsideTheTablesLeaveDrawingOnTheScreen) { numbers_outside(*this, screen()); }

template <typename Suite>
void flip_ends_surface(Suite&, OpenGLOrlumex& screen) {
  create_surface(SURFACE, TARGET, 100, 60);
  use_surface(SURFACE);
  fill_rect(0, 0, 100, 60, BLUE);
  // The batch still holds the fill when flip comes.
  flip(screen, nullptr);
  EXPECT_EQ(screen.current_surface, -1);
  EXPECT_FALSE(copy_back_surface_current(screen));
  const int32_t* viewport = get_viewport_rect(screen);
  // After flip the viewport is the full screen again, not the 100 x 60 surface.
  EXPECT_EQ(viewport[2], SCREEN_WIDTH);
  EXPECT_EQ(viewport[3], SCREEN_HEIGHT);
  const std::vector<int32_t> pixels = sprite_ints(TARGET);
  ASSERT_EQ(pixels.size(), 6000u);
  EXPECT_EQ(pixels[0], opaque(BLUE));
  // Index 5999 is (99, 59), the last pixel, so the fill reached both corners.
  EXPECT_EQ(pixels[5999], opaque(BLUE));
}

TEST_F(FramebufferSurfaces, FlipEndsAnOpenSurface) { flip_ends_surface(*this, screen()); }

TEST_F(CopyBackSurfaces, FlipEndsAnOpenSurface) { flip_ends_surface(*this, screen()); }

template <typename Suite>
void save_surface_sized_screen(Suite& suite, OpenGLOrlumex& screen) {
  picture_testing::PictureFiles files;
  create_surface(SURFACE, TARGET, 100, 60);
  suite.draw_backdrop();
  use_surface(SURFACE);
  fill_rect(0, 0, 100, 60, GREEN);
  // The red square covers x 90 to 99 and y 50 to 59, so (99, 59) is red and (89, 59), one pixel to
  // its left, stays green.
  fill_rect(90, 50, 10, 10, RED);
  const std::string path = (files.root() / "surface.png").string();
  // Saved while the surface is open, so the file must be 100 x 60 and hold the surface, not the
  // window.
  ASSERT_TRUE(save_screen_file(screen, path.c_str()));
  use_surface(-1);
  ImageBuffer image;
  ASSERT_TRUE(read_png(image, path.c_str(), -1));
  EXPECT_EQ(image.width, 100);
  EXPECT_EQ(image.height, 60);
  EXPECT_EQ(picture_testing::pixel_at(image, 0, 0), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(picture_testing::pixel_at(image, 99, 59), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(picture_testing::pixel_at(image, 89, 59), (Rgba{0, 255, 0, 255}));
  release_image_buffer(image);
}

TEST_F(FramebufferSurfaces, ScreenSavesInsideASurfaceAreTheSurface) { save_surface_sized_screen(*this, screen()); }

TEST_F(CopyBackSurfaces, ScreenSavesInsideASurfaceAreTheSurface) { save_surface_sized_screen(*this, screen()); }

// A surface is never turned: a screen grab inside one holds the surface's
// picture upright whatever the screen's orientation.
template <typename Suite>
void grab_screen_inside_surface(Suite& suite, OpenGLOrlumex& screen) {
  constexpr int32_t SLOT = 6;
  // All four orientations run, since the grab must be upright whatever the turn.
  for (int32_t orientation : {0, 1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << "orientation " << orientation);
    screen.orientation = orientation;
    reset_2d_state(screen);
    create_surface(SURFACE, TARGET, 100, 60);
    suite.draw_backdrop();
    use_surface(SURFACE);
    fill_rect(0, 0, 100, 60, GREEN);
    fill_rect(10, 5, 20, 10, RED);
    set_pixel(99, 59, BLUE);
    set_pixel(0, 59, YELLOW);
    grab_screen_to_slot(screen, SLOT);
    use_surface(-1);
    const std::vector<int32_t> picture = sprite_ints(TARGET);
    ASSERT_EQ(picture.size(), 6000u);
    const ImageSlot& image = screen.image_slots[SLOT];
    // At least one texture tile must exist; only texture[0] is read, as 100 x 60 is expected to
    // fit in it.
    ASSERT_GE(image.columns, 1);
    std::vector<uint8_t> tile;
    int32_t tile_width = 0;
    // The callback receives the level's size, makes room for w * h RGBA bytes and keeps w as the
    // row stride used below.
    ASSERT_TRUE(read_texture_level0(image.texture[0], GL_RGBA, [&](int32_t w, int32_t h) {
      tile_width = w;
      tile.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u);
      return tile.data();
    }));
    // The grab holds the target bottom-up: a framebuffer as high as the
    // surface, or the back buffer with the surface at its top.
    const int32_t bottom = suite.framebuffer_path() ? 0 : SCREEN_HEIGHT - 60;
    int32_t wrong = 0;
    for (int32_t y = 0; y < 60; ++y) {
      for (int32_t x = 0; x < 100; ++x) {
        // Rows come bottom-up, so picture row y is tile row bottom + 59 - y; on the framebuffer
        // path y = 0 is tile row 59, and in the fallback it is row SCREEN_HEIGHT - 1.
        const size_t i = (static_cast<size_t>(bottom + 59 - y) * static_cast<size_t>(tile_width) + x) * 4u;
        // Only red, green and blue are compared; alpha is masked out of the picture side as well.
        const int32_t grabbed = tile[i] | tile[i + 1] << 8 | tile[i + 2] << 16;
        if (grabbed != (picture[y * 100 + x] & 0xFFFFFF) && wrong++ < 3) {
          ADD_FAILURE() << "grab differs at " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(picture[5 * 100 + 10] & 0xFFFFFF, RED);
    EXPECT_EQ(picture[59 * 100 + 99] & 0xFFFFFF, BLUE);
    // The slot is freed each pass so the next orientation grabs into an empty slot.
    free_image_slot(screen, SLOT);
  }
}

TEST_F(FramebufferSurfaces, ScreenGrabsInsideASurfaceAreUpright) { grab_screen_inside_surface(*this, screen()); }

TEST_F(CopyBackSurfaces, ScreenGrabsInsideASurfaceAreUpright) { grab_screen_inside_surface(*this, screen()); }

// 1 x 60 makes a 2 x 64 texture; its alpha cache is read right.
template <typename Suite>
void narrow_surface_collides(Suite&, OpenGLOrlumex& screen) {
  create_surface(SURFACE, TARGET, 1, 60);
  // A width of 1 gives a texture 2 wide, the case the alpha cache must still read right.
  EXPECT_EQ(screen.sprites[TARGET].texture_width, 2);
  EXPECT_EQ(screen.sprites[TARGET].texture_height, 64);
  use_surface(SURFACE);
  // Red fills rows 40 to 59; with TARGET drawn at (10, 10) that is screen rows 50 to 69 at x 10,
  // which SOLID at x 8 (covering 8 to 11) overlaps.
  fill_rect(0, 40, 1, 20, RED);
  use_surface(-1);
  make_sprite(screen, SOLID, 4, 4, [](int32_t, int32_t) { return Rgba{9, 9, 9, 255}; });
  // SOLID at y 48 covers 48 to 51 and meets row 50; at y 20 it meets only undrawn rows; at y 66 it
  // reaches row 69; at y 70 it starts just past the last red row.
  EXPECT_EQ(sprites_collide(TARGET, 10, 10, SOLID, 8, 48), 1);
  EXPECT_EQ(sprites_collide(TARGET, 10, 10, SOLID, 8, 20), 0);
  EXPECT_EQ(sprites_collide(TARGET, 10, 10, SOLID, 8, 66), 1);
  EXPECT_EQ(sprites_collide(TARGET, 10, 10, SOLID, 8, 70), 0);
  // Drawing again drops the cache: the new pixels count.
  use_surface(SURFACE);
  fill_rect(0, 0, 1, 30, RED);
  use_surface(-1);
  // The new red rows 0 to 29 lie at screen rows 10 to 39, so y 20 now collides, which holds only
  // if the old cache was dropped.
  EXPECT_EQ(sprites_collide(TARGET, 10, 10, SOLID, 8, 20), 1);
}

TEST_F(FramebufferSurfaces, NarrowSurfacesCollide) { narrow_surface_collides(*this, screen()); }

TEST_F(CopyBackSurfaces, NarrowSurfacesCollide) { narrow_surface_collides(*this, screen()); }

TEST_F(CopyBackSurfaces, EndKeepsCellsAndRestoresUnderBlending) {
  create_surface(SURFACE, TARGET, 100, 60);
  // The frame size is set before the surface begins, so ending it must keep the frame cells
  // instead of resetting them.
  set_anim_frame_size(TARGET, 10, 20);
  const Frame before = draw_backdrop();
  // Additive drawing on at the start and at the end must not mix into the
  // corner's transparent start or its restored picture.
  set_alpha_mode(0.5);
  use_surface(SURFACE);
  set_alpha_mode(0);
  fill_rect(0, 0, 40, 40, RED);
  set_alpha_mode(0.5);
  use_surface(-1);
  // Additive blending left on at the end must not change the screen picture put back under the
  // surface.
  expect_frame(before);
  const std::vector<int32_t> pixels = sprite_ints(TARGET);
  ASSERT_EQ(pixels.size(), 6000u);
  EXPECT_EQ(pixels[39 * 100 + 39], opaque(RED));
  EXPECT_EQ(static_cast<uint32_t>(pixels[50 * 100 + 50]) >> 24, 0u);
  EXPECT_EQ(screen().sprites[TARGET].frame_width, 10);
  EXPECT_EQ(screen().sprites[TARGET].frame_height, 20);
  EXPECT_EQ(screen().alpha, 0.5f);
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_BLEND], 1);
  // Alpha goes back to 0 by hand, since TearDown does not reset it.
  set_alpha_mode(0);
}

TEST_F(FramebufferSurfaces, FramebufferRecordsAndTheirLogLines) {
  EXPECT_NE(creation_log_.find("init fbo\n"), std::string::npos);
  EXPECT_EQ(creation_log_.find(LOG_NO_FRAMEBUFFER_OBJECTS), std::string::npos);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // A 16 x 16 RGBA8 texture with no pixel data serves only as the colour attachment.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

  const struct {
    int32_t w, h;
    const char* line;
  } bad_sizes[] = {{0, 60, "can't create FBO for neg dims 0x60"}, {-3, 5, "can't create FBO for neg dims -3x5"},
                   {16, -1, "can't create FBO for neg dims 16x-1"}};
  for (const auto& c : bad_sizes) {
    OffscreenSurface record = OFFSCREEN_SURFACE_IDLE;
    // Each case starts from a working 16 x 16 record with a depth buffer, so the failed call must
    // clear an existing record, not an empty one.
    ASSERT_TRUE(create_framebuffer(record, 16, 16, texture, 1));
    EXPECT_NE(record.framebuffer, 0u);
    EXPECT_NE(record.depth_renderbuffer, 0u);
    EXPECT_EQ(record.width, 16);
    start_new_error_log();
    EXPECT_FALSE(create_framebuffer(record, c.w, c.h, texture, 1));
    const std::vector<std::string> lines = gl_testing::log_lines(gl_testing::read_log());
    // The first line is the one start_new_error_log writes; the second is the failure message.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], c.line);
    EXPECT_EQ(record.framebuffer, 0u);
    EXPECT_EQ(record.saved_binding, -1);
    EXPECT_EQ(record.width, 0);
    EXPECT_EQ(record.sprite, -1);
  }

  // No colour attachment: incomplete, the status in hexadecimal.
  OffscreenSurface record = OFFSCREEN_SURFACE_IDLE;
  start_new_error_log();
  EXPECT_FALSE(create_framebuffer(record, 16, 16, 0, 0));
  const std::string log = gl_testing::read_log();
  const size_t at = log.find("glBindRenderbufferExt failed 8cd");
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(record.framebuffer, 0u);
  // After the failed attempt the framebuffer binding is back to the default, 0.
  EXPECT_EQ(current_framebuffer_binding(), 0);

  // Binding a bound record again logs and fails; unbinding puts the old
  // binding back.
  ASSERT_TRUE(create_framebuffer(record, 16, 16, texture, 0));
  EXPECT_EQ(record.depth_renderbuffer, 0u);
  start_new_error_log();
  ASSERT_TRUE(bind_framebuffer(record));
  EXPECT_EQ(current_framebuffer_binding(), static_cast<int32_t>(record.framebuffer));
  EXPECT_EQ(attached_colour_texture(), static_cast<int32_t>(texture));
  EXPECT_FALSE(bind_framebuffer(record));
  EXPECT_TRUE(unbind_framebuffer(record));
  // The second unbind fails without logging: the log holds only the rebind line.
  EXPECT_FALSE(unbind_framebuffer(record));
  EXPECT_EQ(current_framebuffer_binding(), 0);
  EXPECT_EQ(gl_testing::log_lines(gl_testing::read_log()),
            (std::vector<std::string>{"Start new log...", "Trying to rebind the same FBO again. Need to end first"}));
  release_framebuffer(record);
  // Releasing twice is allowed; the record stays at framebuffer 0.
  release_framebuffer(record);
  EXPECT_EQ(record.framebuffer, 0u);
  glDeleteTextures(1, &texture);

  // Beginning a surface twice ends it first: nothing is logged.
  create_surface(SURFACE, TARGET, 100, 60);
  start_new_error_log();
  use_surface(SURFACE);
  // The second begin ends the first and opens the surface again, leaving nothing in the log.
  use_surface(SURFACE);
  EXPECT_EQ(screen().current_surface, SURFACE);
  use_surface(-1);
  EXPECT_EQ(gl_testing::log_lines(gl_testing::read_log()), (std::vector<std::string>{"Start new log..."}));
}

TEST_F(CopyBackSurfaces, WithoutFramebufferObjectsTheLogSaysSo) {
  const std::vector<std::string> lines = gl_testing::log_lines(creation_log_);
  const auto init = std::find(lines.begin(), lines.end(), "init fbo");
  ASSERT_NE(init, lines.end());
  ASSERT_NE(init + 1, lines.end());
  // The line right after "init fbo" must be the message saying framebuffer objects cannot be used.
  EXPECT_EQ(*(init + 1), "can't use framebuffer object");
  // Records cannot be made, silently.
  start_new_error_log();
  OffscreenSurface record = OFFSCREEN_SURFACE_IDLE;
  // Without framebuffer objects these calls fail, nothing is bound and nothing beyond the log's
  // first line is written.
  EXPECT_FALSE(create_framebuffer(record, 16, 16, 1, 1));
  EXPECT_FALSE(bind_framebuffer(record));
  EXPECT_EQ(current_framebuffer_binding(), 0);
  EXPECT_EQ(attached_colour_texture(), 0);
  EXPECT_EQ(gl_testing::log_lines(gl_testing::read_log()), (std::vector<std::string>{"Start new log..."}));
}

// A surface whose framebuffer could not be made while framebuffer objects
// exist is drawn through the fallback, not into the window.
TEST_F(FramebufferSurfaces, AFailedFramebufferTakesTheFallback) {
  create_surface(SURFACE, TARGET, 100, 60);
  release_framebuffer(screen().surfaces[SURFACE]);
  // The sprite number is set again, so the record names TARGET but has no framebuffer.
  screen().surfaces[SURFACE].sprite = TARGET;
  const Frame before = draw_backdrop();
  use_surface(SURFACE);
  // A surface without a framebuffer goes through the copy-back path even though framebuffer
  // objects exist.
  EXPECT_TRUE(copy_back_surface_current(screen()));
  fill_rect(0, 0, 100, 60, RED);
  use_surface(-1);
  expect_frame(before);
  const std::vector<int32_t> pixels = sprite_ints(TARGET);
  ASSERT_EQ(pixels.size(), 6000u);
  EXPECT_EQ(pixels[0], opaque(RED));
  EXPECT_EQ(pixels[5999], opaque(RED));
}

// The screen object's end releases its surfaces while its context is
// current: an open surface is ended and every framebuffer deleted.
TEST(SurfaceTeardown, FramebuffersAreDeletedWithTheScreen) {
  gl_testing::start_video_tests();
  OpenGLOrlumex* screen = gl_testing::make_screen(32, 32, 0);
  ASSERT_NE(screen, nullptr) << platform::video_error();
  ASSERT_TRUE(framebuffer_objects_supported());
  // create_surface and use_surface take no screen, so they act on engine_globals.screen; it points
  // at this screen for them and is cleared before the release.
  engine_globals.screen = screen;
  create_surface(0, 7, 10, 10);
  create_surface(31, 8, 20, 20);
  // Surface 31 is left open so the release also has to end it.
  use_surface(31);
  const GLuint first = screen->surfaces[0].framebuffer;
  const GLuint last = screen->surfaces[31].framebuffer;
  const GLuint depth = screen->surfaces[31].depth_renderbuffer;
  ASSERT_NE(first, 0u);
  ASSERT_NE(last, 0u);
  engine_globals.screen = nullptr;
  release_offscreen_surfaces(*screen);
  EXPECT_EQ(screen->current_surface, -1);
  using IsName = GLboolean(APIENTRY*)(GLuint);
  // The EXT query functions are looked up by name; each returns false for a name that has been
  // deleted.
  const auto is_framebuffer = reinterpret_cast<IsName>(platform::gl_get_proc_address("glIsFramebufferEXT"));
  const auto is_renderbuffer = reinterpret_cast<IsName>(platform::gl_get_proc_address("glIsRenderbufferEXT"));
  ASSERT_NE(is_framebuffer, nullptr);
  EXPECT_FALSE(is_framebuffer(first));
  EXPECT_FALSE(is_framebuffer(last));
  EXPECT_FALSE(is_renderbuffer(depth));
  EXPECT_TRUE(integer_is(GL_FRAMEBUFFER_BINDING_EXT, 0));
  // Every record in the table, not only 0 and 31, must end with framebuffer 0.
  for (const OffscreenSurface& surface : screen->surfaces) EXPECT_EQ(surface.framebuffer, 0u);
  gl_testing::free_screen(screen);
}

}  // namespace
