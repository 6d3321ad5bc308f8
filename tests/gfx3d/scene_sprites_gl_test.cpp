// Billboards and text inside a 3D scene, read back as pixels: the quad's
// size, place and facing, the culling the command leaves, text on the
// projected point and text laid out in world space.
#include "gfx3d/scene_sprites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx2d/draw_fixture.h"
#include "gfx2d/fonts.h"
#include "gfx2d/orientation.h"
#include "gfx2d/picture_fixtures.h"
#include "gfx2d/sprite_commands.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::capability_is;
using gl_testing::integer_is;

using namespace draw_testing;
using picture_testing::BmpPicture;
using picture_testing::encode_bmp;
using picture_testing::PictureFiles;

constexpr int32_t BILLBOARD_SPRITE = 7;
constexpr int32_t HIGH_SPRITE = 40000;  // above the 16-bit signed range
constexpr int32_t WHITE_FONT = 2;       // every cell filled
constexpr int32_t SPARSE_FONT = 3;      // only glyph 0 and 'A' filled
constexpr int32_t RED = 0x0000FF;
constexpr int32_t GREEN = 0x00FF00;
constexpr int32_t WHITE = 0xFFFFFF;

// Columns x0..x1 - 1 and rows y0..y1 - 1 (top-down); all -1 when empty.
struct Box {
  int32_t x0, y0, x1, y1;
  bool operator==(const Box& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "[" << b.x0 << ", " << b.x1 << ") x [" << b.y0 << ", " << b.y1 << ")";
}
constexpr Box EMPTY_BOX = {-1, -1, -1, -1};

Box lit_box(const Frame& frame) {
  Box box = EMPTY_BOX;
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
      if (frame.rgb_at(x, y) == 0) continue;
      if (box.x0 < 0) box = Box{x, y, x + 1, y + 1};
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      box.x1 = std::max(box.x1, x + 1);
      box.y1 = std::max(box.y1, y + 1);
    }
  }
  return box;
}

// The same over the logical screen: every lit frame-buffer pixel turned
// back by the screen's orientation.
Box lit_logical_box(const OpenGLOrlumex& screen, const Frame& frame) {
  Box box = EMPTY_BOX;
  for (int32_t y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int32_t x = 0; x < SCREEN_WIDTH; ++x) {
      if (frame.rgb_at(x, y) == 0) continue;
      int32_t lx = 0;
      int32_t ly = 0;
      screen_to_logical(screen, x, y, lx, ly);
      if (box.x0 < 0) box = Box{lx, ly, lx + 1, ly + 1};
      box.x0 = std::min(box.x0, lx);
      box.y0 = std::min(box.y0, ly);
      box.x1 = std::max(box.x1, lx + 1);
      box.y1 = std::max(box.y1, ly + 1);
    }
  }
  return box;
}

int32_t count_colour(const Frame& frame, const Box& box, int32_t colour) {
  int32_t n = 0;
  for (int32_t y = box.y0; y < box.y1; ++y) {
    for (int32_t x = box.x0; x < box.x1; ++x) n += frame.rgb_at(x, y) == colour ? 1 : 0;
  }
  return n;
}

// A 128 x 64 font picture (black is the font's transparent colour) with
// the given 8 x 8 cells (code % 16, code / 16) filled white.
std::string write_font(const PictureFiles& files, const std::string& name, bool all_cells) {
  BmpPicture bmp;
  bmp.width = 128;
  bmp.height = 64;
  bmp.values.assign(128 * 64, all_cells ? 0xFFFFFFu : 0u);
  for (int32_t code : {0, int32_t{'A'}}) {
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        bmp.values[static_cast<size_t>((code / 16 * 8 + y) * 128 + code % 16 * 8 + x)] = 0xFFFFFF;
      }
    }
  }
  return files.write(name, encode_bmp(bmp));
}

class SceneSprites : public DrawSuite<platform::GL_GROUP_NONE> {
 protected:
  void SetUp() override {
    DrawSuite::SetUp();
    gl_cache_forget_all();
    set_viewport(screen(), 0, 0, 0, 0);
    engine_ = new Orlumex3D(&screen());
    engine_globals.engine3d = engine_;
    // A 64 x 32 sprite: its top half red, its bottom half green.
    const auto halves = [](int32_t, int32_t y) { return y < 16 ? rgb(RED) : rgb(GREEN); };
    make_sprite(screen(), BILLBOARD_SPRITE, 64, 32, halves);
    make_sprite(screen(), HIGH_SPRITE, 64, 32, halves);
    ASSERT_TRUE(load_font_image(screen(), WHITE_FONT, write_font(files_, "white.bmp", true).c_str()));
    ASSERT_TRUE(load_font_image(screen(), SPARSE_FONT, write_font(files_, "sparse.bmp", false).c_str()));
    engine_globals.current_font = WHITE_FONT;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    end_3d_scene();
    engine_globals.engine3d = nullptr;
    delete engine_;
    screen().scene = nullptr;
    for (int32_t sprite : {BILLBOARD_SPRITE, HIGH_SPRITE, FONT_SPRITE_BASE + WHITE_FONT, FONT_SPRITE_BASE + SPARSE_FONT})
      free_sprite(screen(), sprite);
    engine_globals.current_font = 0;
    set_viewport(screen(), 0, 0, 0, 0);
    DrawSuite::TearDown();
  }

  // A scene whose GL projection maps world x and y to pixels, y upward.
  void start_pixel_scene() {
    start_3d_scene(1, 100, 45);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, SCREEN_WIDTH, 0, SCREEN_HEIGHT, -100, 100);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }

  Orlumex3D* engine_ = nullptr;
  PictureFiles files_;
};

// --- Billboards ---------------------------------------------------------

struct BillboardCase {
  const char* what;
  float turn;  // degrees about y of the modelview
  double x, y, z, scale;
  Box box;
};

TEST_F(SceneSprites, BillboardIsHalfTheSpriteWideAndHighWithItsBottomCentreOnThePoint) {
  // The quad spans x +- iw / 4 * scale and ih / 2 * scale upward from P; with
  // the camera turned a quarter about y, world z is the screen's x.
  const BillboardCase cases[] = {
      {"scale 1", 0.0f, 80, 20, 0, 1.0, {64, 84, 96, 100}},
      {"scale 0.5, turned camera", 90.0f, 0, 20, 80, 0.5, {72, 92, 88, 100}},
      {"scale 2", 0.0f, 60, 10, 0, 2.0, {28, 78, 92, 110}},
  };
  for (const BillboardCase& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    start_pixel_scene();
    glRotatef(c.turn, 0, 1, 0);
    draw_billboard(BILLBOARD_SPRITE, c.x, c.y, c.z, c.scale);
    const Frame f = frame();
    const Box box = lit_box(f);
    EXPECT_EQ(box, c.box) << c.what;
    // Upright: the picture's top half at the top of the quad.
    const int32_t mid = (box.y0 + box.y1) / 2;
    const int32_t quarter = (box.y1 - box.y0) / 4;
    EXPECT_EQ(f.rgb_at((box.x0 + box.x1) / 2, mid - quarter), RED) << c.what;
    EXPECT_EQ(f.rgb_at((box.x0 + box.x1) / 2, mid + quarter), GREEN) << c.what;
  }
}

TEST_F(SceneSprites, BillboardTakesEverySpriteNumberOfTheTableAndNothingElse) {
  struct Case {
    int32_t sprite;
    bool drawn;
  };
  const Case cases[] = {{BILLBOARD_SPRITE, true}, {HIGH_SPRITE, true}, {-1, false}, {65537, false}, {-40000, false}};
  for (const Case& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    start_pixel_scene();
    set_cull_mode(1);
    // The engine's own mode apart from the scene's: only a drawn billboard
    // puts the scene's mode back.
    engine_->set_cull_mode(0);
    draw_billboard(c.sprite, 80, 20, 0, 1);
    const Box box = lit_box(frame());
    if (c.drawn) {
      EXPECT_EQ(box, (Box{64, 84, 96, 100})) << c.sprite;
      EXPECT_EQ(engine_->cull_mode, 1) << c.sprite;
    } else {
      EXPECT_EQ(box, EMPTY_BOX) << c.sprite;
      EXPECT_EQ(engine_->cull_mode, 0) << c.sprite;
      EXPECT_TRUE(capability_is(GL_CULL_FACE, false)) << c.sprite;
    }
  }
}

TEST_F(SceneSprites, BillboardLeavesTheScenesCullModeInEffect) {
  struct Case {
    int32_t mode;
    bool culling;
    GLint front;
  };
  // The billboard itself draws with counter-clockwise fronts.
  const Case cases[] = {{1, true, GL_CW}, {0, false, GL_CCW}, {-1, true, GL_CCW}};
  for (const Case& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    start_pixel_scene();
    set_cull_mode(c.mode);
    draw_billboard(BILLBOARD_SPRITE, 80, 20, 0, 1);
    EXPECT_EQ(lit_box(frame()), (Box{64, 84, 96, 100})) << c.mode;
    EXPECT_EQ(engine_->cull_mode, c.mode);
    EXPECT_EQ(scene_command_state.cull_mode, c.mode);
    EXPECT_TRUE(capability_is(GL_CULL_FACE, c.culling)) << c.mode;
    EXPECT_TRUE(integer_is(GL_FRONT_FACE, c.front)) << c.mode;
  }
}

// --- Text on the projected point ------------------------------------------

struct ProjectedCase {
  const char* what;
  int32_t orientation;
  int32_t viewport[4];  // 0 0 0 0: the whole screen
  double x, y, z;
};

TEST_F(SceneSprites, ScaleZeroTextIsCentredOnWhereWorldToScreenPoints) {
  const ProjectedCase cases[] = {
      {"whole screen", 0, {0, 0, 0, 0}, 1.3, 0.7, 0.0},
      {"offset viewport", 0, {20, 10, 100, 80}, -0.5, -1.2, 2.0},
      {"far off centre", 0, {0, 0, 0, 0}, -3.1, 2.2, -1.0},
      // The logical screen turned: the text is upright in it, as 2D text is.
      {"quarter turn", 1, {0, 0, 0, 0}, 1.3, 0.7, 0.0},
      {"three quarters, offset viewport", 3, {10, 20, 80, 100}, -0.5, -1.2, 2.0},
  };
  for (const ProjectedCase& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    screen().orientation = c.orientation;
    set_viewport(screen(), c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, 10, 0, 0, 0);
    // Lighting and culling on at entry: the text is drawn without either.
    gl_cache_enable(GL_CACHE_LIGHTING);
    gl_cache_enable(GL_CACHE_CULL_FACE);
    double sx = 0;
    double sy = 0;
    double depth = 0;
    ASSERT_EQ(world_to_screen(c.x, c.y, c.z, sx, sy, depth), 1) << c.what;
    print_text_3d(EngineString("AB"), c.x, c.y, c.z, 0);
    // Two 8-pixel cells centred on the point, their top 8 pixels above it.
    const int32_t left = static_cast<int32_t>(std::ceil(static_cast<float>(sx) - 8.0f));
    const int32_t top = static_cast<int32_t>(std::ceil(static_cast<float>(sy) - 8.0f));
    const Frame f = frame();
    const Box expected{left, top, left + 16, top + 8};
    EXPECT_EQ(lit_logical_box(screen(), f), expected) << c.what;
    if (c.orientation == 0) {
      EXPECT_EQ(count_colour(f, expected, WHITE), 16 * 8) << c.what;
    }
    EXPECT_TRUE(capability_is(GL_LIGHTING, true)) << c.what;
    EXPECT_TRUE(capability_is(GL_CULL_FACE, true)) << c.what;
    end_3d_scene();
    screen().orientation = 0;
  }
}

TEST_F(SceneSprites, TwoDimensionalDrawingWaitingInTheBatchKeepsTheMatricesItWasMadeUnder) {
  start_pixel_scene();
  // Under the scene's y-upward projection: rows 90..109 from the top.
  fill_rect(10, 10, 20, 20, RED);
  ASSERT_GT(batch_pending_vertices(), 0);
  print_text_3d(EngineString("AB"), 0, 0, -5, 0);
  const Frame f = frame();
  EXPECT_EQ(f.rgb_at(15, 100), RED);
  EXPECT_NE(f.rgb_at(15, 15), RED);
}

TEST_F(SceneSprites, AProjectedPointWithZeroClipWDrawsNothingAndRestoresCullingAndLighting) {
  start_3d_scene(1, 100, 45);
  set_camera(0, 0, 10, 0, 0, 0);
  gl_cache_enable(GL_CACHE_LIGHTING);
  gl_cache_enable(GL_CACHE_CULL_FACE);
  GLint depth_before = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_before);
  // In the camera's own plane: the perspective w is 0.
  print_text_3d(EngineString("AB"), 3, 0, 10, 0);
  EXPECT_EQ(lit_box(frame()), EMPTY_BOX);
  EXPECT_TRUE(capability_is(GL_LIGHTING, true));
  EXPECT_TRUE(capability_is(GL_CULL_FACE, true));
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_LIGHTING], 1);
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_CULL_FACE], 1);
  EXPECT_TRUE(integer_is(GL_MODELVIEW_STACK_DEPTH, depth_before));
}

TEST_F(SceneSprites, CullingAndLightingOffAtEntryStayOff) {
  start_3d_scene(1, 100, 45);
  set_camera(0, 0, 10, 0, 0, 0);
  print_text_3d(EngineString("AB"), 0, 0, 0, 0);
  print_text_3d(EngineString("AB"), 0, 0, 0, 0.1);
  EXPECT_TRUE(capability_is(GL_LIGHTING, false));
  EXPECT_TRUE(capability_is(GL_CULL_FACE, false));
}

// --- Text in world space --------------------------------------------------

struct WorldTextCase {
  const char* what;
  int32_t font;
  const char* text;
  double x, y, scale;
  Box box;
};

TEST_F(SceneSprites, WorldTextIsCellSquaresCentredOnThePointAlongTheCameraRight) {
  const WorldTextCase cases[] = {
      // Five 8-pixel cells at scale 2: 16 units each, 80 in all.
      {"five at scale 2", WHITE_FONT, "ABCDE", 80, 40, 2.0, {40, 64, 120, 80}},
      {"five at scale 0.5", WHITE_FONT, "ABCDE", 80, 40, 0.5, {70, 76, 90, 80}},
      // Byte 128 is glyph 0 of a 128-glyph font, drawn; the string goes on.
      {"code 128", SPARSE_FONT, "\x80" "A", 80, 40, 1.0, {72, 72, 88, 80}},
  };
  for (const WorldTextCase& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    start_pixel_scene();
    gl_cache_enable(GL_CACHE_LIGHTING);
    engine_globals.current_font = c.font;
    print_text_3d(EngineString(c.text), c.x, c.y, 0, c.scale);
    const Frame f = frame();
    EXPECT_EQ(lit_box(f), c.box) << c.what;
    EXPECT_EQ(count_colour(f, c.box, WHITE), (c.box.x1 - c.box.x0) * (c.box.y1 - c.box.y0)) << c.what;
    EXPECT_TRUE(capability_is(GL_LIGHTING, true)) << c.what;
  }
}

TEST_F(SceneSprites, WorldTextFollowsTheEnginesViewAxes) {
  start_pixel_scene();
  // A view turned a quarter about z: the camera's right is world y.
  set_camera_up(-1, 0, 0);
  set_camera(0, 0, 0, 0, 0, -1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  engine_globals.current_font = WHITE_FONT;
  print_text_3d(EngineString("ABCDE"), 80, 60, 0, 1.0);
  // 40 units along world y from 40 to 80, 8 units along world -x.
  EXPECT_EQ(lit_box(frame()), (Box{72, 40, 80, 80}));
}

}  // namespace
