// A 3D scene drawn into an off-screen surface through the copy-back
// fallback: the scene's viewport is the back buffer's top-left corner, so
// what is drawn ends up in the surface's sprite.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/engine_array.h"
#include "core/engine_globals.h"
#include "files/engine_log.h"
#include "gfx2d/flip.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/offscreen_surfaces.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/sprite_file_commands.h"
#include "gfx2d/surface_commands.h"
#include "gfx2d/surface_target.h"
#include "gfx2d/texture_upload.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "scene_parts.h"
#include "shell/window.h"
#include "support/gl_fixture.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::integers_are;
using scene_test::fill_slot;
using scene_test::square;

// The window is square, so the back buffer's rows flip with SIDE - 1 - y.
constexpr int32_t SIDE = 128;
// The low byte is red here; the pixel checks below test byte 0 for red.
constexpr int32_t RED = 0x0000FF;
constexpr int32_t BACKDROP = 0x604020;
constexpr int32_t SLOT = 3;
// This is the sprite number that holds the surface's picture; TearDown frees it.
constexpr int32_t TARGET = 40;

class SceneInCopyBackSurface : public gl_testing::GlWindowSuite {
 public:
  static void SetUpTestSuite() {
    // With this switch the test below expects framebuffer_objects_supported() to be false, which
    // leaves only the copy-back path.
    platform::set_gl_test_switch(platform::GL_GROUP_FRAMEBUFFER_OBJECTS);
    screen_ = gl_testing::make_suite_screen(SIDE, SIDE, 0);
    engine_globals.screen = screen_;
  }
  static void TearDownTestSuite() {
    engine_globals.screen = nullptr;
    GlWindowSuite::TearDownTestSuite();
  }

 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    gl_cache_forget_all();
    reset_2d_state(*screen_);
    set_clear_colour(*screen_, 0);
    // A fresh engine per test is registered globally so that the scene commands find it.
    engine_ = new Orlumex3D(screen_);
    engine_globals.engine3d = engine_;
  }
  void TearDown() override {
    // The surface is ended before the engine goes, and the screen's scene pointer is cleared so it
    // does not outlive the engine.
    end_offscreen_surface(*screen_);
    engine_globals.engine3d = nullptr;
    delete engine_;
    screen_->scene = nullptr;
    free_sprite(*screen_, TARGET);
  }
  Orlumex3D* engine_ = nullptr;
};

TEST_F(SceneInCopyBackSurface, AQuadDrawnInASurfaceIsInItsSprite) {
  ASSERT_FALSE(framebuffer_objects_supported());
  fill_rect(0, 0, SIDE, SIDE, BACKDROP);
  // Surface 2 is backed by sprite TARGET at 100 x 60.
  create_surface(2, TARGET, 100, 60);
  use_surface(2);
  ASSERT_TRUE(copy_back_surface_current(*screen_));
  start_3d_scene(1, 100, 45);
  // GL's viewport origin is bottom-left, so the top-left 100 x 60 corner starts at row 128 - 60 =
  // 68.
  EXPECT_TRUE(integers_are(GL_VIEWPORT, {0, SIDE - 60, 100, 60}));
  set_camera(0, 0, 5, 0, 0, 0);
  // A red square of side 2 at z = 0 sits in front of a camera at z = 5.
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {RED});
  ::draw_object(SLOT, 0);
  end_3d_scene();
  use_surface(-1);

  EngineArray pixels{};
  ASSERT_EQ(sprite_to_pixels(pixels, TARGET), 1);
  // 100 * 60 = 6000 pixels, stored row by row at y * 100 + x.
  ASSERT_EQ(pixels.size0, 6000);
  const int32_t* p = static_cast<const int32_t*>(pixels.data);
  const auto at = [&](int32_t x, int32_t y) { return static_cast<uint32_t>(p[y * 100 + x]); };
  // The quad covers the middle of the picture, symmetrically.
  const std::pair<int32_t, int32_t> inside[] = {{50, 30}, {50, 20}, {50, 39}, {40, 30}, {59, 30}};
  for (const auto& [x, y] : inside) {
    // Byte 0 must be strongly red, byte 1 (green) near zero, and the top byte (alpha) opaque.
    EXPECT_GT(at(x, y) & 0xFF, 200u) << x << "," << y;
    EXPECT_LT((at(x, y) >> 8) & 0xFF, 30u) << x << "," << y;
    EXPECT_EQ(at(x, y) >> 24, 255u) << x << "," << y;
  }
  // The rest is transparent.
  const std::pair<int32_t, int32_t> outside[] = {{2, 2}, {50, 2}, {50, 57}, {10, 30}, {90, 30}};
  for (const auto& [x, y] : outside) {
    // Alpha 0 outside the quad shows the surface started out transparent.
    EXPECT_EQ(at(x, y) >> 24, 0u) << x << "," << y;
  }
  array_release<int32_t>(pixels);
  // The corner shows the backdrop again.
  const std::vector<uint8_t> frame = gl_testing::read_back_buffer(SIDE, SIDE);
  const std::pair<int32_t, int32_t> screen_points[] = {{50, 30}, {0, 0}, {99, 59}, {120, 100}};
  for (const auto& [x, y] : screen_points) {
    const size_t i = (static_cast<size_t>(SIDE - 1 - y) * SIDE + x) * 4;
    // Every point, (50, 30) inside the former surface corner included, must show the backdrop
    // again after the surface is done.
    EXPECT_EQ(frame[i] | frame[i + 1] << 8 | frame[i + 2] << 16, BACKDROP) << x << "," << y;
  }
}

}  // namespace
