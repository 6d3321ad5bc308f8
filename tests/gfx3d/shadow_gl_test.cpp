// The stencil-shadow pass with a GL context: opening and closing it, the
// shadow overlay, and shadow volumes of a cube falling on a wall behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/engine_globals.h"
#include "draw/batch.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "platform/gl.h"
#include "scene_parts.h"
#include "support/gl_fixture.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::capability_is;
using gl_testing::integer_is;
using gl_testing::WINDOW_HEIGHT;
using gl_testing::WINDOW_WIDTH;
using scene_test::Corner;
using scene_test::Frame;
using scene_test::clockwise_box;

constexpr int32_t WALL = 3;
constexpr int32_t CUBE = 4;
constexpr int32_t WALL_COLOUR = 0x20C040;  // R 0x40, G 0xC0, B 0x20
constexpr int32_t SHADOW_COLOUR = 0xA00010;
// The overlay's alpha: half of 255, truncated.
constexpr int SHADOW_ALPHA = 127;

struct Pixel {
  int r, g, b;
  bool operator==(const Pixel& o) const { return r == o.r && g == o.g && b == o.b; }
};

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
  return out << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

int blend(int under, int over) { return (under * (255 - SHADOW_ALPHA) + over * SHADOW_ALPHA + 127) / 255; }

Pixel shadowed(const Pixel& under) {
  return Pixel{blend(under.r, SHADOW_COLOUR & 0xFF), blend(under.g, (SHADOW_COLOUR >> 8) & 0xFF),
               blend(under.b, (SHADOW_COLOUR >> 16) & 0xFF)};
}

void expect_near(const Pixel& seen, const Pixel& expected, const char* what) {
  EXPECT_LE(std::abs(seen.r - expected.r), 2) << what << " " << seen << " against " << expected;
  EXPECT_LE(std::abs(seen.g - expected.g), 2) << what << " " << seen << " against " << expected;
  EXPECT_LE(std::abs(seen.b - expected.b), 2) << what << " " << seen << " against " << expected;
}

class GlShadows : public gl_testing::GlWindowSuite {
 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    engine_globals.screen = screen_;
    gl_cache_forget_all();
    set_viewport(*screen_, 0, 0, 0, 0);
    engine_ = new Orlumex3D(screen_);
    engine_globals.engine3d = engine_;
    // The window is the suite's: a pass an earlier test left open keeps
    // colour and depth writes off, and the clear below would clear nothing.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glDisable(GL_STENCIL_TEST);
    glClearColor(0, 0, 0, 1);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, 5, 0, 0, 0);
  }
  void TearDown() override {
    set_2d_batching(true);
    engine_globals.engine3d = nullptr;
    engine_globals.screen = nullptr;
    delete engine_;
    screen_->scene = nullptr;
  }

  static std::vector<uint8_t> frame() { return gl_testing::read_back_buffer(WINDOW_WIDTH, WINDOW_HEIGHT); }
  static Pixel pixel(const std::vector<uint8_t>& image, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * WINDOW_WIDTH + static_cast<size_t>(x)) * 4u;
    return Pixel{image[at], image[at + 1], image[at + 2]};
  }
  static std::vector<uint8_t> stencil() {
    std::vector<uint8_t> values(static_cast<size_t>(WINDOW_WIDTH) * WINDOW_HEIGHT);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values.data());
    return values;
  }
  static int marked(const std::vector<uint8_t>& values) {
    int count = 0;
    for (uint8_t v : values) count += v != 0 ? 1 : 0;
    return count;
  }
  // Stencil value 1 in the rectangle (GL window coordinates, y up).
  static void mark_stencil(int x, int y, int w, int h) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearStencil(1);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);
    glDisable(GL_SCISSOR_TEST);
  }
  // The window pixel (bottom row first) a world point lands on.
  static std::pair<int, int> window_pixel(double x, double y, double z) {
    double sx = 0;
    double sy = 0;
    double depth = 0;
    EXPECT_EQ(world_to_screen(x, y, z, sx, sy, depth), 1);
    return {static_cast<int>(sx), WINDOW_HEIGHT - 1 - static_cast<int>(sy)};
  }
  Pixel at_world(const std::vector<uint8_t>& image, double x, double y, double z) {
    const auto p = window_pixel(x, y, z);
    return pixel(image, p.first, p.second);
  }

  // An unlit wall at z = -1 facing the camera and a cube of side 0.5 at c.
  void build_scene(Corner c) {
    scene_test::fill_slot(*engine_, WALL, {{scene_test::square(-4, -4, 4, 4, -1)}}, {WALL_COLOUR});
    scene_test::fill_slot(
        *engine_, CUBE,
        {{clockwise_box({c[0] - 0.25f, c[1] - 0.25f, c[2] - 0.25f}, {c[0] + 0.25f, c[1] + 0.25f, c[2] + 0.25f})}},
        {0xFFFFFF});
  }
  void draw_lit_scene() {
    ::set_cull_mode(1);
    ::draw_object(WALL, 0);
    ::draw_object(CUBE, 0);
  }
  void cast(const float* light) {
    ::set_light(-3, SHADOW_COLOUR, light[0], light[1], light[2], 0, 0, 0, 1);
    ::draw_object(CUBE, 0);
    ::set_light(-3, SHADOW_COLOUR, 0, 0, 0, 0, 0, 0, 0);
  }

  Orlumex3D* engine_ = nullptr;
};

TEST_F(GlShadows, OpeningSwitchesColourAndDepthWritesOffAndASecondOpeningChangesNothing) {
  engine_->set_stencil_pass(1);
  GLboolean colour_mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, colour_mask);
  for (GLboolean b : colour_mask) EXPECT_FALSE(b);
  GLboolean depth_mask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
  EXPECT_FALSE(depth_mask);
  EXPECT_TRUE(capability_is(GL_STENCIL_TEST, true));
  EXPECT_TRUE(capability_is(GL_DEPTH_TEST, true));
  EXPECT_TRUE(integer_is(GL_STENCIL_FUNC, GL_ALWAYS));
  EXPECT_TRUE(integer_is(GL_STENCIL_PASS_DEPTH_PASS, GL_INVERT));
  EXPECT_TRUE(integer_is(GL_SHADE_MODEL, GL_FLAT));

  // A second opening (any value of the same low byte) issues nothing.
  glColorMask(1, 1, 1, 1);
  glShadeModel(GL_SMOOTH);
  engine_->set_stencil_pass(1);
  engine_->set_stencil_pass(0x101);
  glGetBooleanv(GL_COLOR_WRITEMASK, colour_mask);
  for (GLboolean b : colour_mask) EXPECT_TRUE(b);
  EXPECT_TRUE(integer_is(GL_SHADE_MODEL, GL_SMOOTH));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlShadows, ClosingAClosedPassDrawsNoOverlayAndKeepsTheStencil) {
  glClearColor(0.25f, 0.5f, 0.75f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  mark_stencil(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
  const std::vector<uint8_t> before = frame();
  engine_->set_stencil_pass(0);
  engine_->set_stencil_pass(256);  // the low byte is 0: still closed
  ::clear_depth();
  EXPECT_EQ(engine_->stencil_pass, 0);
  EXPECT_EQ(frame(), before);
  EXPECT_EQ(marked(stencil()), WINDOW_WIDTH * WINDOW_HEIGHT);
  EXPECT_TRUE(capability_is(GL_STENCIL_TEST, false));
}

TEST_F(GlShadows, ClosingAnEmptyPassClearsTheStencilAndChangesNoPixel) {
  glClearColor(0.25f, 0.5f, 0.75f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const std::vector<uint8_t> before = frame();
  ::set_light(-3, SHADOW_COLOUR, 0, 10, 0, 0, 0, 0, 1);
  EXPECT_EQ(engine_->stencil_pass, 1);
  ::set_light(-3, SHADOW_COLOUR, 0, 10, 0, 0, 0, 0, 0);
  EXPECT_EQ(engine_->stencil_pass, 0);
  EXPECT_EQ(frame(), before);
  EXPECT_EQ(marked(stencil()), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlShadows, ClearingTheDepthWithAnOpenPassBlendsTheShadowColourOverMarkedPixelsFirst) {
  for (bool batching : {true, false}) {
    set_2d_batching(batching);
    start_3d_scene(1, 100, 45);
    ::set_cull_mode(1);
    glClearColor(0.25f, 0.5f, 0.75f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    const std::vector<uint8_t> before = frame();
    ::set_light(-3, SHADOW_COLOUR, 0, 10, 0, 0, 0, 0, 1);
    // Stands for volumes drawn in the pass: the left half is in shadow.
    mark_stencil(0, 0, WINDOW_WIDTH / 2, WINDOW_HEIGHT);
    ::clear_depth();
    EXPECT_EQ(engine_->stencil_pass, 0);
    const std::vector<uint8_t> after = frame();
    for (int y = 0; y < WINDOW_HEIGHT; y += 7) {
      for (int x = 0; x < WINDOW_WIDTH; x += 5) {
        const Pixel was = pixel(before, x, y);
        if (x < WINDOW_WIDTH / 2) {
          expect_near(pixel(after, x, y), shadowed(was), "in shadow");
        } else {
          EXPECT_EQ(pixel(after, x, y), was) << x << ", " << y;
        }
      }
    }
    EXPECT_EQ(marked(stencil()), 0);
    // The 3D state after the overlay: writes back on, blending off, the
    // scene's matrices and culling mode again.
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    glGetBooleanv(GL_DEPTH_WRITEMASK, mask);
    EXPECT_TRUE(mask[0]);
    EXPECT_TRUE(capability_is(GL_BLEND, false));
    EXPECT_TRUE(capability_is(GL_STENCIL_TEST, false));
    EXPECT_TRUE(capability_is(GL_DEPTH_TEST, true));
    EXPECT_TRUE(capability_is(GL_CULL_FACE, true));
    EXPECT_TRUE(integer_is(GL_FRONT_FACE, GL_CW));
    EXPECT_TRUE(integer_is(GL_DEPTH_FUNC, GL_LESS));
    EXPECT_EQ(screen_->alpha, 1.0f);
    float now[16];
    glGetFloatv(GL_PROJECTION_MATRIX, now);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(now[i], projection[i]) << i;
    float depth = 0;
    glReadPixels(WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

TEST_F(GlShadows, ACubeShadowsTheWallBehindItAtHalfTheShadowColour) {
  build_scene({0, 0, 0});
  draw_lit_scene();
  const std::vector<uint8_t> lit = frame();
  const Pixel wall = at_world(lit, 1.5, 0, -1);
  EXPECT_EQ(wall, (Pixel{0x40, 0xC0, 0x20}));
  // The light to the right and in front: the shadow falls to the left,
  // between x = -1.27 and x = -0.15 on the wall.
  const float light[3] = {2, 0, 3};
  cast(light);
  const std::vector<uint8_t> after = frame();
  expect_near(at_world(after, -0.8, 0, -1), shadowed(wall), "the shadow's middle");
  expect_near(at_world(after, -0.5, 0.1, -1), shadowed(wall), "near the cube");
  // Outside the shadow nothing changed, the cube itself included.
  int changed = 0;
  int shadow = 0;
  for (size_t i = 0; i < lit.size(); i += 4) {
    const Pixel was{lit[i], lit[i + 1], lit[i + 2]};
    const Pixel now{after[i], after[i + 1], after[i + 2]};
    if (was == now) continue;
    ++changed;
    if (was == wall && std::abs(now.r - shadowed(wall).r) <= 2 && std::abs(now.g - shadowed(wall).g) <= 2) ++shadow;
  }
  EXPECT_GT(shadow, 20);
  EXPECT_EQ(changed, shadow);
  for (double x : {1.5, -2.0, -1.6}) EXPECT_EQ(at_world(after, x, 0, -1), wall) << x;
  EXPECT_EQ(at_world(after, -0.8, 1.0, -1), wall);
  EXPECT_EQ(marked(stencil()), 0);
  // Built once for the part: the adjacency of its 36 edges.
  EXPECT_EQ(engine_->object_slots.data[CUBE].parts.data[0].edges.count, 36);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlShadows, ACubeOutsideTheViewStillCastsItsShadowIntoIt) {
  // Above the view; the light just above it throws a long shadow down the
  // wall, from above the view to below it, narrow near the top.
  build_scene({0, 3.5f, 0});
  engine_->update_object_matrix();
  ASSERT_FALSE(engine_->sphere_in_frustum(0, 3.5f, 0, 0.44f));
  draw_lit_scene();
  const std::vector<uint8_t> lit = frame();
  const Pixel wall = at_world(lit, 0, 0.5, -1);
  EXPECT_EQ(wall, (Pixel{0x40, 0xC0, 0x20}));
  const float light[3] = {0, 5, 0.5f};
  cast(light);
  const std::vector<uint8_t> after = frame();
  expect_near(at_world(after, 0, 0.5, -1), shadowed(wall), "under the cube");
  expect_near(at_world(after, 0, -1.5, -1), shadowed(wall), "further down");
  EXPECT_EQ(at_world(after, 1.5, 0.5, -1), wall);
  EXPECT_EQ(at_world(after, -1.8, -1.5, -1), wall);
  EXPECT_EQ(marked(stencil()), 0);
}

TEST_F(GlShadows, WithThePassClosedTheShadowLightDrawsTheObjectItself) {
  build_scene({0, 0, 0});
  ::set_cull_mode(1);
  ::draw_object(WALL, 0);
  ::set_light(-3, SHADOW_COLOUR, 2, 0, 3, 0, 0, 0, 1);
  ::clear_depth();  // closes the pass, the light stays on
  ASSERT_EQ(engine_->special_light_on, 1);
  ASSERT_EQ(engine_->special_light_mode, SPECIAL_LIGHT_SHADOWS);
  ::draw_object(CUBE, 0);
  const std::vector<uint8_t> image = frame();
  EXPECT_EQ(at_world(image, 0, 0, 0.25), (Pixel{255, 255, 255}));
  EXPECT_EQ(at_world(image, -0.8, 0, -1), (Pixel{0x40, 0xC0, 0x20}));
  EXPECT_EQ(marked(stencil()), 0);
  EXPECT_EQ(engine_->object_slots.data[CUBE].parts.data[0].edges.count, 0);
}

}  // namespace

namespace {

// The next test starts as this one did even when this one ends with the
// pass open: its clear reaches the depth buffer and its draws the colours.
TEST_F(GlShadows, ATestEndingWithThePassOpenLeavesTheNextOneAClearFrame) {
  build_scene({0, 0, 0});
  draw_lit_scene();
  engine_->set_stencil_pass(1);
  TearDown();
  SetUp();
  float depth = 0;
  glReadPixels(WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_EQ(depth, 1.0f);
  EXPECT_EQ(pixel(frame(), WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2), (Pixel{0, 0, 0}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
