/*
 * Tests how logical coordinates map to the physical frame buffer for orientations 0 to 3,
 * including how points, unit vectors, rectangles and viewports are turned. The first group uses an
 * 800 x 600 screen record with no current context, so it checks only the arithmetic and what
 * `set_viewport` records. The second group runs on a GL window and checks three things: the
 * rectangle handed to GL, which pixel a drawn quad actually lights, and that an offscreen surface
 * target is left unturned. The `to_screen`, `to_logical` and `turn_vector` wrappers turn the
 * out-parameter calls into `Point` values, so each table row can be compared with a single
 * `EXPECT_EQ`.
 */
#include "gfx2d/orientation.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "platform/gl.h"
#include "support/gl_fixture.h"

namespace {

using gl_testing::GlWindowSuite;

// Plain value pair with equality, so a whole mapped point can be compared in one assertion, and
// lists of lit pixels can be compared as vectors.
struct Point {
  int32_t x;
  int32_t y;
  bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

// Lets gtest print a `Point` in a failure message instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << ", " << p.y << ")"; }

// Each wrapper zero-initialises `out` and lets the library fill it, so a mapping that writes
// nothing would show up as (0, 0).
Point to_screen(const OpenGLOrlumex& screen, Point p) {
  Point out{};
  logical_to_screen(screen, p.x, p.y, out.x, out.y);
  return out;
}
Point to_logical(const OpenGLOrlumex& screen, Point p) {
  Point out{};
  screen_to_logical(screen, p.x, p.y, out.x, out.y);
  return out;
}
// Unlike a point, a vector gets no width or height offset: orientation 1 turns (1, 0) into (0, 1),
// not (799, 1).
Point turn_vector(const OpenGLOrlumex& screen, Point p) {
  Point out{};
  logical_to_screen_vector(screen, p.x, p.y, out.x, out.y);
  return out;
}

// ---- Mappings, 800 x 600 frame buffer ----

class Orientation : public ::testing::Test {
 protected:
  // Releasing any current context keeps these tests on the pure arithmetic. Only width, height and
  // orientation are set; every other field of `screen_` stays default.
  void SetUp() override {
    platform::gl_release_current();
    screen_.width = 800;
    screen_.height = 600;
  }
  OpenGLOrlumex screen_;
};

// Worked rows on 800 x 600: orientation 1 gives physical x = 799 - logical y and physical y =
// logical x, so (599, 799) goes to (0, 599). Orientation 2 mirrors both axes, so (10, 20) goes to
// (799-10, 599-20) = (789, 579). Orientation 3 gives x = logical y and y = 599 - logical x, so
// (10, 20) goes to (20, 589).
TEST_F(Orientation, PointAndVectorMappings) {
  const struct {
    int32_t orientation;
    Point logical;
    Point physical;
    Point vector;  // logical (1, 0) turned
  } cases[] = {
      {0, {10, 20}, {10, 20}, {1, 0}},
      {1, {0, 0}, {799, 0}, {0, 1}},  // logical right is physical down
      {1, {599, 799}, {0, 599}, {0, 1}},
      {2, {10, 20}, {789, 579}, {-1, 0}},
      {3, {10, 20}, {20, 589}, {0, -1}},
      {7, {10, 20}, {10, 20}, {1, 0}},  // out of range: untouched
  };
  // Each row checks all three directions, so the orientation-7 row shows that an out-of-range
  // value passes points and vectors through unchanged both ways.
  for (const auto& c : cases) {
    screen_.orientation = c.orientation;
    EXPECT_EQ(to_screen(screen_, c.logical), c.physical) << "orientation " << c.orientation;
    EXPECT_EQ(to_logical(screen_, c.physical), c.logical) << "orientation " << c.orientation;
    EXPECT_EQ(turn_vector(screen_, Point{1, 0}), c.vector) << "orientation " << c.orientation;
  }
}

// Sampling every 37th column and 41st row keeps the grid small while still reaching both logical
// edges. Each sample must land inside the buffer and come back unchanged.
TEST_F(Orientation, TheMappingsAreInverse) {
  for (int32_t orientation = 0; orientation < 4; ++orientation) {
    screen_.orientation = orientation;
    int32_t lw = 0;
    int32_t lh = 0;
    // The logical size depends on the orientation; for 1 and 3 it is 600 x 800, so the loops stay
    // within the turned target.
    logical_screen_size(screen_, lw, lh);
    for (int32_t x = 0; x < lw; x += 37) {
      for (int32_t y = 0; y < lh; y += 41) {
        const Point physical = to_screen(screen_, Point{x, y});
        ASSERT_GE(physical.x, 0);
        ASSERT_LT(physical.x, 800);
        ASSERT_GE(physical.y, 0);
        ASSERT_LT(physical.y, 600);
        ASSERT_EQ(to_logical(screen_, physical), (Point{x, y})) << "orientation " << orientation;
      }
    }
  }
}

// The rectangle's origin is mapped like a point, and its width and height are turned like vectors,
// so they can come out negative. For orientation 1, (10, 20, 100, 50) becomes x = 799 - 20 = 779,
// y = 10, width = -50 and height = 100.
TEST_F(Orientation, RectangleMapping) {
  const struct {
    int32_t orientation;
    ViewportRect expected;
  } cases[] = {
      {0, {10, 20, 100, 50}},
      {1, {779, 10, -50, 100}},
      {2, {789, 579, -100, -50}},
      {3, {20, 589, 50, -100}},
  };
  for (const auto& c : cases) {
    screen_.orientation = c.orientation;
    const ViewportRect r = logical_to_screen_rect(screen_, 10, 20, 100, 50);
    EXPECT_EQ(std::vector<int32_t>({r.x, r.y, r.width, r.height}),
              std::vector<int32_t>({c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
        << "orientation " << c.orientation;
  }
}

// Without a context, `set_viewport` still keeps the logical rectangle. In orientation 1 the whole
// target is 600 x 800. `set_screen_size` resets the record to the whole turned target, so 300 x
// 200 gives {0, 0, 200, 300}.
TEST_F(Orientation, ViewportRecordWithoutAContext) {
  screen_.orientation = 1;
  set_viewport(screen_, 0, 0, 0, 0);
  EXPECT_EQ(std::vector<int32_t>(screen_.viewport, screen_.viewport + 4), (std::vector<int32_t>{0, 0, 600, 800}));
  set_viewport(screen_, 5, 6, -1, 9);  // a size of 0 or less is the whole target
  EXPECT_EQ(std::vector<int32_t>(screen_.viewport, screen_.viewport + 4), (std::vector<int32_t>{0, 0, 600, 800}));
  set_viewport(screen_, 10, 20, 100, 50);
  const int32_t* copy = get_viewport_rect(screen_);
  EXPECT_EQ(std::vector<int32_t>(copy, copy + 4), (std::vector<int32_t>{10, 20, 100, 50}));
  set_screen_size(screen_, 300, 200);
  EXPECT_EQ(screen_.width, 300);
  EXPECT_EQ(std::vector<int32_t>(screen_.viewport, screen_.viewport + 4), (std::vector<int32_t>{0, 0, 200, 300}));
}

// ---- With a context ----

class OrientationGl : public GlWindowSuite {
 protected:
  // Puts back every field the tests below change (orientation, current surface, surface 0, sprite
  // 5 and size), then resets the 2D state, so the next test starts from an unturned window-sized
  // target.
  void TearDown() override {
    screen_->orientation = 0;
    screen_->current_surface = -1;
    screen_->surfaces[0] = OFFSCREEN_SURFACE_IDLE;
    screen_->sprites[5] = SpriteRecord{};
    screen_->width = gl_testing::WINDOW_WIDTH;
    screen_->height = gl_testing::WINDOW_HEIGHT;
    reset_2d_state(*screen_);
  }
  static std::vector<GLint> gl_viewport() {
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    return std::vector<GLint>(v, v + 4);
  }
  // The pixels lit after drawing one logical pixel at (x, y) of the current
  // viewport, as frame-buffer points with y from the top.
  static std::vector<Point> pixels_lit_by(float x, float y) {
    // The clear to opaque black gives a dark background, so the only bright pixels afterwards are
    // those covered by the white unit quad.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x + 1, y);
    glVertex2f(x + 1, y + 1);
    glVertex2f(x, y + 1);
    glEnd();
    const int32_t w = gl_testing::WINDOW_WIDTH;
    const int32_t h = gl_testing::WINDOW_HEIGHT;
    // Four bytes per pixel; only the first byte of each is tested against 128, which separates the
    // white quad from black. The h - 1 - row flip turns a buffer row into a y counted from the
    // top, matching `to_screen`.
    const std::vector<uint8_t> pixels = gl_testing::read_back_buffer(w, h);
    std::vector<Point> lit;
    for (int32_t row = 0; row < h; ++row) {
      for (int32_t column = 0; column < w; ++column) {
        if (pixels[(static_cast<size_t>(row) * w + column) * 4] > 128) lit.push_back(Point{column, h - 1 - row});
      }
    }
    return lit;
  }
};

// The GL viewport is the turned rectangle with its negative sizes normalised and y counted from
// the bottom. For orientation 1, the physical (779, 10, -50, 100) gives x = 779 - 50 + 1 = 730 and
// y = 600 - 10 - 100 = 490. The logical record stays as given in every row.
TEST_F(OrientationGl, ViewportsOfThe800By600Cases) {
  screen_->width = 800;
  screen_->height = 600;
  const struct {
    int32_t orientation;
    int32_t x, y, w, h;
    std::vector<GLint> gl;
    std::vector<int32_t> logical;
  } cases[] = {
      {0, 0, 0, 0, 0, {0, 0, 800, 600}, {0, 0, 800, 600}},
      {1, 0, 0, 0, 0, {0, 0, 800, 600}, {0, 0, 600, 800}},
      {1, 10, 20, 100, 50, {730, 490, 50, 100}, {10, 20, 100, 50}},
      {0, 10, 20, 100, 50, {10, 530, 100, 50}, {10, 20, 100, 50}},
      {2, 10, 20, 100, 50, {690, 20, 100, 50}, {10, 20, 100, 50}},
      {3, 10, 20, 100, 50, {20, 10, 50, 100}, {10, 20, 100, 50}},
  };
  for (const auto& c : cases) {
    screen_->orientation = c.orientation;
    set_viewport(*screen_, c.x, c.y, c.w, c.h);
    EXPECT_EQ(gl_viewport(), c.gl) << "orientation " << c.orientation << " at " << c.x;
    EXPECT_EQ(std::vector<int32_t>(screen_->viewport, screen_->viewport + 4), c.logical);
  }
}

// Each logical pixel drawn with the viewport covering the whole target must light exactly one
// physical pixel: the one `to_screen` predicts.
TEST_F(OrientationGl, ALogicalPixelLandsWhereTheMappingSays) {
  for (int32_t orientation = 0; orientation < 4; ++orientation) {
    screen_->orientation = orientation;
    set_viewport(*screen_, 0, 0, 0, 0);
    for (const Point logical : {Point{0, 0}, Point{2, 5}, Point{17, 9}}) {
      const std::vector<Point> lit = pixels_lit_by(static_cast<float>(logical.x), static_cast<float>(logical.y));
      EXPECT_EQ(lit, std::vector<Point>{to_screen(*screen_, logical)})
          << "orientation " << orientation << " logical " << logical;
    }
    // Inside a smaller viewport its own origin is the rectangle's corner.
    set_viewport(*screen_, 3, 4, 10, 8);
    // With viewport (3, 4, 10, 8), local (0, 0) is logical (3, 4) and local (9, 7), its last
    // pixel, is logical (12, 11); both must land where those map.
    EXPECT_EQ(pixels_lit_by(0, 0), std::vector<Point>{to_screen(*screen_, Point{3, 4})}) << "orientation " << orientation;
    EXPECT_EQ(pixels_lit_by(9, 7), std::vector<Point>{to_screen(*screen_, Point{12, 11})}) << "orientation " << orientation;
  }
}

// Although orientation is 1, a current surface keeps the rectangle unturned, and GL's y is counted
// up from the bottom of sprite 5's 40-pixel image rather than from the 64-high surface. So (2, 3,
// 10, 8) gives y = 40 - 3 - 8 = 29, and the whole surface gives 40 - 0 - 64 = -24.
TEST_F(OrientationGl, ASurfaceIsNeverTurnedAndCountsFromItsSpritesBottom) {
  screen_->orientation = 1;
  screen_->sprites[5].image_height = 40;
  screen_->surfaces[0] = OffscreenSurface{0, 0, 0, 64, 64, 5};
  screen_->current_surface = 0;
  set_viewport(*screen_, 2, 3, 10, 8);
  EXPECT_EQ(gl_viewport(), (std::vector<GLint>{2, 29, 10, 8}));
  EXPECT_EQ(std::vector<int32_t>(screen_->viewport, screen_->viewport + 4), (std::vector<int32_t>{2, 3, 10, 8}));
  set_viewport(*screen_, 0, 0, 0, 0);  // the whole surface
  EXPECT_EQ(std::vector<int32_t>(screen_->viewport, screen_->viewport + 4), (std::vector<int32_t>{0, 0, 64, 64}));
  EXPECT_EQ(gl_viewport(), (std::vector<GLint>{0, -24, 64, 64}));
}

}  // namespace
