// The 3D scene with a GL context: the scene start's state, fog, culling,
// lights, debug markers and drawing objects, read back from GL and pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "core/engine_globals.h"
#include "gfx2d/flip.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx3d/draw_runs.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"
#include "platform/gl.h"
#include "scene_gl_fixture.h"
#include "scene_parts.h"
#include "support/gl_fixture.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::unit_env_mode_is;
using gl_testing::integers_are;
using gl_testing::capability_is;
using gl_testing::colour_is;
using gl_testing::integer_is;
using gl_testing::WINDOW_HEIGHT;
using gl_testing::WINDOW_WIDTH;
using scene_test::fill_slot;
using scene_test::square;

// Colours are packed as 0xBBGGRR with red in the low byte, which is why 0x0000FF reads back as fog
// red 1 and 16776960.5 draws a line with green and blue but no red.
constexpr int32_t RED = 0x0000FF;
constexpr int32_t GREEN = 0x00FF00;
// The object slot most tests fill; the buffer test also uses SLOT + 1 so that its second draw
// cannot meet a buffer the first draw made.
constexpr int32_t SLOT = 7;
// These two feed the argument-range tables, where NaN and the infinities must behave like
// -2147483648.
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();

using scene_test::Pixel;

// Adds read-back helpers on top of GlSceneSuite, whose SetUp has already started the scene with
// the camera at (0, 0, 5), so every helper and test here assumes that view.
class GlScene : public scene_test::GlSceneSuite {
 protected:
  static void expect_colour_material_cache_true() {
    // Passes when the driver's GL_COLOR_MATERIAL switch agrees with the cache entry, whichever way
    // the entry reads; tests call it after expecting the switch off, so it checks that the cache
    // and the driver have not drifted apart.
    EXPECT_TRUE(capability_is(GL_COLOR_MATERIAL, gl_state_cache.entries[GL_CACHE_COLOR_MATERIAL] == 1));
  }
  // Pixels whose colour is not the clear colour (black).
  static int drawn_pixels(const std::vector<uint8_t>& image) {
    int drawn = 0;
    // The image is RGBA, 4 bytes a pixel; alpha is ignored, so a pixel counts as drawn as soon as
    // any of R, G or B is nonzero.
    for (size_t at = 0; at < image.size(); at += 4) drawn += (image[at] | image[at + 1] | image[at + 2]) != 0;
    return drawn;
  }
  // Compares RGB only, like drawn_pixels.
  static bool same(const Pixel& p, const Pixel& q) { return p.r == q.r && p.g == q.g && p.b == q.b; }
  // An exact count of one colour; comparing it with drawn_pixels proves that every drawn pixel has
  // that colour and nothing else was drawn.
  static int pixels_of(const std::vector<uint8_t>& image, const Pixel& colour) {
    int n = 0;
    for (int y = 0; y < WINDOW_HEIGHT; ++y) {
      for (int x = 0; x < WINDOW_WIDTH; ++x) n += same(pixel(image, x, y), colour);
    }
    return n;
  }
  // The column and row (from the bottom) of a point in the plane z = 0 seen
  // from the fixture's camera: 2.76 by 2.07 world units per half window.
  static int column_of(float world_x) {
    // Half the 45 degree field of view is 22.5 degrees, so the visible half height at distance 5
    // is 5 * tan(22.5) = 2.071; multiplying by the window's aspect gives the half width. World x =
    // 0 maps to column WINDOW_WIDTH / 2, and floor puts a point on a pixel edge into the pixel to
    // its right.
    const float half = 5.0f * std::tan(22.5f * 3.1415927f / 180.0f) * WINDOW_WIDTH / WINDOW_HEIGHT;
    return static_cast<int>(std::floor(WINDOW_WIDTH / 2.0f + world_x / half * WINDOW_WIDTH / 2.0f));
  }
  static int row_of(float world_y) {
    // No aspect factor here: the field of view is vertical. The result counts up from the bottom,
    // matching the row order pixel() reads.
    const float half = 5.0f * std::tan(22.5f * 3.1415927f / 180.0f);
    return static_cast<int>(std::floor(WINDOW_HEIGHT / 2.0f + world_y / half * WINDOW_HEIGHT / 2.0f));
  }
  static std::vector<float> light_vector(GLenum light, GLenum name) {
    // Filled with -99 so that any component the query leaves unwritten shows up as a mismatch
    // instead of passing by chance.
    std::vector<float> v(4, -99.0f);
    glGetLightfv(light, name, v.data());
    return v;
  }
};

TEST_F(GlScene, SceneStartStateOnATurnedScreen) {
  // The fixture's screen size is saved so it can be put back once the turned screen has been
  // tried.
  const int32_t width = screen_->width;
  const int32_t height = screen_->height;
  screen_->width = 640;
  screen_->height = 480;
  screen_->orientation = 1;
  // The viewport is stored in turned order (480 wide, 640 high); the scene start must hand GL the
  // untouched 640 by 480.
  screen_->viewport[0] = screen_->viewport[1] = 0;
  screen_->viewport[2] = 480;
  screen_->viewport[3] = 640;
  start_3d_scene(1, 1000, 60);
  EXPECT_TRUE(integers_are(GL_VIEWPORT, {0, 0, 640, 480}));
  float expected[16];
  // Turning is done by putting the orientation matrix in front of the engine's own projection,
  // which keeps the untouched aspect.
  multiply_matrix(expected, orientation_matrix(1), engine_->projection);
  float projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(projection[i], expected[i], 1e-5f) << i;
  // aspect 0.75
  EXPECT_NEAR(engine_->projection[5] / engine_->projection[0], 0.75f, 1e-5f);
  // Restores the fixture's screen and viewport so that later tests see it unturned; the checks
  // below read matrix and switch state that the scene start left.
  screen_->width = width;
  screen_->height = height;
  screen_->orientation = 0;
  set_viewport(*screen_, 0, 0, 0, 0);

  float modelview[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  // i % 5 == 0 picks 0, 5, 10 and 15, the diagonal of a 4 by 4 matrix, so the modelview must be
  // the identity.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(modelview[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  EXPECT_TRUE(capability_is(GL_CULL_FACE, false));
  EXPECT_TRUE(capability_is(GL_LIGHTING, false));
  EXPECT_TRUE(capability_is(GL_FOG, false));
  EXPECT_TRUE(capability_is(GL_STENCIL_TEST, false));
  EXPECT_TRUE(capability_is(GL_NORMALIZE, false));
  EXPECT_TRUE(capability_is(GL_DEPTH_TEST, true));
  EXPECT_TRUE(capability_is(GL_DITHER, true));
  EXPECT_TRUE(capability_is(GL_TEXTURE_2D, false));
  EXPECT_TRUE(integer_is(GL_DEPTH_FUNC, GL_LESS));
  EXPECT_TRUE(integer_is(GL_SHADE_MODEL, GL_SMOOTH));
  EXPECT_TRUE(integer_is(GL_FRONT_FACE, GL_CCW));
}

TEST_F(GlScene, FogSettings) {
  ::set_fog(0x808080, 0, 0, 0);
  // Given an end of 0, fog spans the scene's near and far planes: start_3d_scene(1, 100, 45) gives
  // 1 and 100.
  EXPECT_TRUE(capability_is(GL_FOG, true));
  float value = 0;
  glGetFloatv(GL_FOG_START, &value);
  EXPECT_EQ(value, 1.0f);
  glGetFloatv(GL_FOG_END, &value);
  EXPECT_EQ(value, 100.0f);
  ::set_fog(0x808080, 0, 0, 50);
  // Given an end, fog starts at 0 and ends at that distance (50 here).
  glGetFloatv(GL_FOG_START, &value);
  EXPECT_EQ(value, 0.0f);
  glGetFloatv(GL_FOG_END, &value);
  EXPECT_EQ(value, 50.0f);
  ::set_fog(0x0000FF, 1, 0.02, 99);
  // A nonzero second argument switches to exponential fog with the third argument as its density.
  EXPECT_TRUE(integer_is(GL_FOG_MODE, GL_EXP));
  glGetFloatv(GL_FOG_DENSITY, &value);
  EXPECT_FLOAT_EQ(value, 0.02f);
  float colour[4];
  glGetFloatv(GL_FOG_COLOR, colour);
  EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{1, 0, 0, 0}));
  ::set_fog(-1, 1, 0.5, 0.5);
  // Colour -1 switches fog off.
  EXPECT_TRUE(capability_is(GL_FOG, false));
}

TEST_F(GlScene, FogArgumentsBeyondTheIntegersBecomeTheLowestInteger) {
  // Such a colour is black, not "no colour"; such a mode is not 0.
  const struct {
    double colour, exponential;
    bool fog;
    GLint mode;
    float red;
  } cases[] = {
      {NOT_A_NUMBER, 0, true, GL_LINEAR, 0},
      {INFINITE, 0, true, GL_LINEAR, 0},
      {-INFINITE, 0, true, GL_LINEAR, 0},
      {1e20, 0, true, GL_LINEAR, 0},
      {4294967295.0, 0, true, GL_LINEAR, 0},
      {2147483647.0, 0, true, GL_LINEAR, 1},
      {-2147483648.0, 0, true, GL_LINEAR, 0},
      {255.9, NOT_A_NUMBER, true, GL_EXP, 1},
      {255.9, INFINITE, true, GL_EXP, 1},
      {255.9, -1e20, true, GL_EXP, 1},
      {255.9, 0.9, true, GL_LINEAR, 1},
      {-1.5, NOT_A_NUMBER, false, 0, 0},
  };
  // Each case first sets fog on, black and linear, so a case cannot pass on state the previous
  // case left.
  for (const auto& c : cases) {
    ::set_fog(0, 0, 0, 0);
    ::set_fog(c.colour, c.exponential, 0.5, 0.5);
    EXPECT_TRUE(capability_is(GL_FOG, c.fog)) << c.colour << " " << c.exponential;
    // With fog off, the mode and colour are not checked.
    if (!c.fog) continue;
    EXPECT_TRUE(integer_is(GL_FOG_MODE, c.mode)) << c.colour << " " << c.exponential;
    float colour[4];
    glGetFloatv(GL_FOG_COLOR, colour);
    EXPECT_EQ(colour[0], c.red) << c.colour << " " << c.exponential;
  }
}

TEST_F(GlScene, CullModes) {
  ::set_cull_mode(5);
  // The command clamps its argument to -1 to 1: 5 becomes 1, culling with clockwise fronts; -7
  // becomes -1, counter-clockwise fronts.
  EXPECT_EQ(engine_->cull_mode, 1);
  EXPECT_EQ(scene_command_state.cull_mode, 1);
  EXPECT_TRUE(capability_is(GL_CULL_FACE, true));
  EXPECT_TRUE(integer_is(GL_FRONT_FACE, GL_CW));
  ::set_cull_mode(-7);
  EXPECT_EQ(engine_->cull_mode, -1);
  EXPECT_TRUE(integer_is(GL_FRONT_FACE, GL_CCW));
  // The engine's own method keeps 2 as given, and culling stays on.
  engine_->set_cull_mode(2);
  EXPECT_EQ(engine_->cull_mode, 2);
  EXPECT_TRUE(capability_is(GL_CULL_FACE, true));
  ::set_cull_mode(0);
  EXPECT_TRUE(capability_is(GL_CULL_FACE, false));
  ::set_depth_test(0);
  EXPECT_TRUE(capability_is(GL_DEPTH_TEST, false));
  ::set_depth_test(1);
  EXPECT_TRUE(capability_is(GL_DEPTH_TEST, true));
}

TEST_F(GlScene, LightsArePlacedInEyeSpace) {
  // The camera at z = 5: world points move 5 further away.
  ::set_light(0, 0xFFFFFF, 2, 3, 10, -2, -3, -10, 360);
  // The camera at (0, 0, 5) looking at the origin turns world (2, 3, 10) into eye (2, 3, 5); w = 1
  // marks a positional light.
  EXPECT_EQ(light_vector(GL_LIGHT0, GL_POSITION), (std::vector<float>{2, 3, 5, 1}));
  EXPECT_EQ(light_vector(GL_LIGHT0, GL_SPECULAR), (std::vector<float>{1, 1, 1, 1}));
  ::set_light(1, GREEN, 0, 0, 0, 0, -1, 0, 180);
  // A cutoff of 180 makes a directional light: the position is the reverse of the direction (0,
  // -1, 0), with w = 0.
  EXPECT_EQ(light_vector(GL_LIGHT1, GL_POSITION), (std::vector<float>{0, 1, 0, 0}));
  EXPECT_EQ(light_vector(GL_LIGHT1, GL_DIFFUSE), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(light_vector(GL_LIGHT1, GL_SPECULAR), (std::vector<float>{0, 0, 0, 1}));
  ::set_light(2, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 45);
  // An all-zero direction gives no spot: the light shines along +z and the 45 degree cutoff reads
  // back as 180.
  EXPECT_EQ(light_vector(GL_LIGHT2, GL_POSITION), (std::vector<float>{0, 0, 1, 0}));
  float cutoff = 0;
  glGetLightfv(GL_LIGHT2, GL_SPOT_CUTOFF, &cutoff);
  EXPECT_EQ(cutoff, 180.0f);
  ::set_light(9, RED, 1, 1, 1, 0, 0, 0, 100);  // light 1
  EXPECT_EQ(light_vector(GL_LIGHT1, GL_DIFFUSE), (std::vector<float>{1, 0, 0, 1}));
  ::set_light(3, 0xFFFFFF, 0, 10, 0, 0, -2, 0, 30);
  // The spot direction (0, -2, 0) arrives normalised.
  EXPECT_EQ(light_vector(GL_LIGHT3, GL_SPOT_DIRECTION)[1], -1.0f);
  // Lights 0 to 3 are on, so bits 0 to 3 are set.
  EXPECT_EQ(engine_->lights_mask, 0x0F);
  // Placing lights pushes and pops the modelview in matching pairs.
  EXPECT_TRUE(integer_is(GL_MODELVIEW_STACK_DEPTH, 1));

  ::set_light(0, 0, 0, 0, 0, 0, 0, 0, 0);
  ::set_light(2, 0, 0, 0, 0, 0, 0, 0, 0);
  ::set_light(3, 0, 0, 0, 0, 0, 0, 0, 0);
  // An all-zero call switches its light off; lighting itself stays on while any light is still
  // set.
  EXPECT_TRUE(capability_is(GL_LIGHT0, false));
  EXPECT_TRUE(capability_is(GL_LIGHTING, true));  // light 1 still on
  ::set_light(1, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(engine_->lights_mask, 0);
  EXPECT_TRUE(capability_is(GL_LIGHTING, false));
}

TEST_F(GlScene, SpecialLightsKeepTheirBookkeeping) {
  ::set_light(-2, GREEN, 1, 2, 3, 0, 0, 0, 1);
  // Light -2 sets the cel special light and switches it on.
  EXPECT_EQ(engine_->special_light_on, 1);
  EXPECT_EQ(engine_->special_light_mode, SPECIAL_LIGHT_CEL);
  ::set_light(-2, RED, 4, 5, 6, 0, 0, 0, 0.000001);
  // A near-zero last argument switches the special light off but keeps the colour and position
  // from the earlier call, not those of this one.
  EXPECT_EQ(engine_->special_light_on, 0);
  EXPECT_EQ(engine_->special_light_colour, GREEN);
  EXPECT_EQ(engine_->special_light_position[2], 3.0f);
  ::set_light(-7, RED, 0, 0, 0, 0, 0, 0, 1);
  // -7 leaves the mode reading cel.
  EXPECT_EQ(engine_->special_light_mode, SPECIAL_LIGHT_CEL);
  ::set_light(-1, RED, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(engine_->special_light_mode, SPECIAL_LIGHT_BUMP);
  ::set_light(-3, 0, 0, 10, 0, 0, 0, 0, 1);
  EXPECT_EQ(engine_->special_light_mode, SPECIAL_LIGHT_SHADOWS);
  // The shadow mode sets stencil pass 1.
  EXPECT_EQ(engine_->stencil_pass, 1);
  engine_->set_stencil_pass(256);  // only the low byte counts
  EXPECT_EQ(engine_->stencil_pass, 0);
  EXPECT_TRUE(capability_is(GL_LIGHTING, false));
}

TEST_F(GlScene, LightMarkersShowWhereALightIsAndWhereASpotShines) {
  constexpr Pixel LIGHT_POINT{255, 200, 128};
  constexpr Pixel BEAM{225, 170, 108};
  constexpr Pixel BLACK{0, 0, 0};
  // The light at (-1.5, 0, 0) pointing along +x; the marker point is 40
  // pixels wide.
  const int at = column_of(-1.5f);
  // Columns are measured from the light's column: the rim, 17 pixels out, is still inside the 40
  // pixel marker point (20 either side); 23 and 34 lie beyond it, where only a spot's beam
  // reaches.
  const struct {
    const char* name;
    float px, dx, cutoff;
    int32_t debug;
    Pixel centre, rim, beyond, far;  // at, at + 17, at + 23, at + 34
  } cases[] = {
      {"spot", -1.5f, 2, 30, 1, LIGHT_POINT, LIGHT_POINT, BEAM, BEAM},
      {"spot of 90 degrees", -1.5f, 2, 90, 1, LIGHT_POINT, LIGHT_POINT, BEAM, BEAM},
      {"point light", -1.5f, 2, 100, 1, LIGHT_POINT, LIGHT_POINT, BLACK, BLACK},
      {"directional light", -1.5f, 2, 180, 1, LIGHT_POINT, LIGHT_POINT, BLACK, BLACK},
      {"all six values 0", 0, 0, 30, 1, BLACK, BLACK, BLACK, BLACK},
      {"not in debug", -1.5f, 2, 30, 0, BLACK, BLACK, BLACK, BLACK},
  };
  for (const auto& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The engine method takes the debug flag directly; the command form below reads it from the
    // project options.
    engine_->set_light(1, 0x00FF00, c.px, 0, 0, c.dx, 0, 0, c.cutoff, c.debug);
    const std::vector<uint8_t> image = frame();
    const int row = WINDOW_HEIGHT / 2;
    EXPECT_TRUE(same(pixel(image, at, row), c.centre)) << c.name;
    EXPECT_TRUE(same(pixel(image, at + 17, row), c.rim)) << c.name;
    EXPECT_TRUE(same(pixel(image, at + 23, row), c.beyond)) << c.name;
    EXPECT_TRUE(same(pixel(image, at + 34, row), c.far)) << c.name;
    // When even the centre is black, no pixel at all may be drawn.
    if (c.centre.r == 0) {
      EXPECT_EQ(drawn_pixels(image), 0) << c.name;
    }
    // Marking a light leaves lighting on, as the light set it.
    EXPECT_TRUE(capability_is(GL_LIGHTING, true)) << c.name;
  }
  // The command marks a light only in debug mode.
  engine_globals.project_options.debug_mode = 1;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ::set_light(2, 0xFFFFFF, -1.5, 0, 0, 1, 0, 0, 30);
  engine_globals.project_options.debug_mode = 0;
  EXPECT_TRUE(same(pixel(frame(), at, WINDOW_HEIGHT / 2), LIGHT_POINT));
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ::set_light(2, 0xFFFFFF, -1.5, 0, 0, 1, 0, 0, 30);
  EXPECT_EQ(drawn_pixels(frame()), 0);
  // GL keeps its lights from scene to scene.
  for (int32_t n = 0; n < 3; ++n) ::set_light(n, 0, 0, 0, 0, 0, 0, 0, 0);
}

TEST_F(GlScene, TheEyeLightShinesFromTheCameraTowardsTheOrigin) {
  // A white square facing +z; its green minus its red is the diffuse term.
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}});
  // Gives the square normals, which the diffuse term depends on.
  engine_->object_slots.data[SLOT].parts.data[0].build_normals(true, false, false);
  const struct {
    float eye[3];
    float diffuse;
  } cases[] = {
      {{0, 0, 5}, 1.0f},
      {{3, 0, 4}, 0.8f},  // the light meets the square at cos = 0.8
      {{0, -4, 3}, 0.6f},
  };
  for (const auto& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ::set_camera(c.eye[0], c.eye[1], c.eye[2], 0, 0, 0);
    engine_->set_eye_light(0, 0x008000);
    EXPECT_EQ(engine_->lights_mask, 1);
    // Directional, from the camera: +z in eye space.
    EXPECT_EQ(light_vector(GL_LIGHT0, GL_POSITION)[3], 0.0f);
    EXPECT_NEAR(light_vector(GL_LIGHT0, GL_POSITION)[2], 1.0f, 1e-5f);
    ::draw_object(SLOT, 0);
    const Pixel centre = pixel(frame(), WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2);
    // The light's green is 0x80 = 128, so the diffuse part of green is the cosine times 128;
    // subtracting red removes the ambient part, which is the same in every channel, hence r == b.
    EXPECT_NEAR(centre.g - centre.r, c.diffuse * 128, 3) << c.eye[0] << " " << c.eye[1];
    EXPECT_EQ(centre.r, centre.b);
  }
  ::set_light(0, 0, 0, 0, 0, 0, 0, 0, 0);
}

TEST_F(GlScene, DebugMarkersLeaveTheMatrixStackAndLightingAsFound) {
  ::set_light(0, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 360);
  const float p[3] = {0, 0, 0};
  const float q[3] = {1, 1, 0};
  const float a[3] = {1, 0, 0};
  const float b[3] = {0, 2, 0};
  const float c[3] = {0, 0, 3};
  // The first round draws the markers with a light on and the second with lighting off; either way
  // the markers must give back the lighting switch, the matrix depth, colour material off and a
  // white current colour.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) ::set_light(0, 0, 0, 0, 0, 0, 0, 0, 0);
    const bool lit = round == 0;
    draw_axes(0, 0, 0);
    draw_point_3d(0, 0, 0, 0.2, RED);
    draw_line_3d(0, 0, 0, 1, 1, 0, 0, 255.9);
    engine_->draw_wire_sphere(p, 1, GREEN, 2);
    engine_->draw_wire_box(p, a, b, c, GREEN, 2);
    engine_->draw_line(p, q, RED, 3);
    EXPECT_TRUE(integer_is(GL_MODELVIEW_STACK_DEPTH, 1));
    EXPECT_TRUE(capability_is(GL_LIGHTING, lit)) << round;
    EXPECT_TRUE(capability_is(GL_COLOR_MATERIAL, false));
    expect_colour_material_cache_true();
    EXPECT_TRUE(colour_is(1, 1, 1, 1));
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlScene, DebugMarkersDrawInTheirColours) {
  const float p[3] = {-1, 0, 0};
  const float q[3] = {1, 0, 0};
  // A width 3 red line through the window's centre.
  engine_->draw_line(p, q, RED, 3);
  const std::vector<uint8_t> image = frame();
  const Pixel centre = pixel(image, WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2);
  EXPECT_GT(centre.r, 100);
  EXPECT_EQ(centre.g, 0);
  EXPECT_EQ(centre.b, 0);
}

TEST_F(GlScene, LineColoursBeyondTheIntegersDrawBlack) {
  const struct {
    double colour;
    Pixel expected;
  } cases[] = {
      {255.9, {255, 0, 0}},           {NOT_A_NUMBER, {0, 0, 0}},      {INFINITE, {0, 0, 0}},
      {-INFINITE, {0, 0, 0}},         {1e20, {0, 0, 0}},              {-1e20, {0, 0, 0}},
      {4294967295.0, {0, 0, 0}},      {2147483647.0, {255, 255, 255}}, {-2147483648.0, {0, 0, 0}},
      {-2147483648.9, {0, 0, 0}},     {16776960.5, {0, 255, 255}},
  };
  for (const auto& c : cases) {
    // A grey background, so that a black line differs from the clear colour.
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_line_3d(-1, 0, 0, 1, 0, 0, 3, c.colour);
    const Pixel centre = pixel(frame(), WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2);
    EXPECT_EQ(centre.r, c.expected.r) << c.colour;
    EXPECT_EQ(centre.g, c.expected.g) << c.colour;
    EXPECT_EQ(centre.b, c.expected.b) << c.colour;
  }
}

// A texture of one texel, left bound.
GLuint one_texel_texture(const uint8_t (&rgba)[4]) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Only the min filter is set: its default uses mipmaps, and a texture with one level and a
  // mipmapped filter would be incomplete and sample as nothing.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return texture;
}

TEST_F(GlScene, AxesAreDrawnUntexturedWithASecondSprite) {
  const GLuint texture = one_texel_texture({0, 255, 0, 255});
  const int32_t ids[2] = {static_cast<int32_t>(texture), static_cast<int32_t>(texture)};
  // The green texel goes on both units as the current sprite, so a textured arrow would lose its
  // red.
  bind_sprite_texture(*screen_, 0, 1, 0, ids);
  ::draw_axes(0, 0, 0);
  const std::vector<uint8_t> image = frame();
  int red = 0;
  int green_seen = 0;
  // Four rows around the middle cover the x arrow's thickness at column 48.
  for (int y = WINDOW_HEIGHT / 2 - 2; y <= WINDOW_HEIGHT / 2 + 1; ++y) {
    const Pixel p = pixel(image, 48, y);
    red = std::max(red, p.r);
    green_seen = std::max(green_seen, p.g);
  }
  EXPECT_GT(red, 60);  // the x arrow, not modulated by the green texture
  EXPECT_EQ(green_seen, 0);
  // The axes hand the sprite's texturing back on unit 0 and unit 1.
  EXPECT_TRUE(capability_is(GL_TEXTURE_2D, true));
  // capability_is reads the active unit, so unit 1 is selected for the check and unit 0 put back.
  platform::gl_functions.glActiveTextureARB(GL_TEXTURE1_ARB);
  EXPECT_TRUE(capability_is(GL_TEXTURE_2D, true));
  platform::gl_functions.glActiveTextureARB(GL_TEXTURE0_ARB);
  bind_sprite_texture(*screen_, -1, -1, 0, nullptr);
  glDeleteTextures(1, &texture);
}

// The same fixture, grouped for the object-drawing tests.
class GlDrawing : public GlScene {};

TEST_F(GlDrawing, FramesOfAnotherTriangleCountThanTheRenderListAreNotDrawn) {
  // Frame 0 is a square (two triangles) and frame 1 a single triangle over the lower right half,
  // so the two frames have different triangle counts.
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0), {{-1, -1, 0}, {1, 1, 0}, {1, -1, 0}}}}, {RED});
  draw_object_blended(SLOT, 0, 1, 0.5, 0);
  // With a == b only frame 1 is involved, so the counts agree.
  draw_object_blended(SLOT, 1, 1, 0.0, 0);  // frame 1 alone, drawn directly
  ::set_texture_offset(0.5, 0);
  ::draw_object(SLOT, 1);
  const std::vector<uint8_t> image = frame();
  // Only the direct draw of frame 1's own triangle shows.
  EXPECT_GT(pixel(image, WINDOW_WIDTH / 2 + 6, WINDOW_HEIGHT / 2 - 6).r, 200);
  EXPECT_EQ(pixel(image, WINDOW_WIDTH / 2 - 6, WINDOW_HEIGHT / 2 + 6).r, 0);
  expect_colour_material_cache_true();
}

TEST_F(GlDrawing, ALitModelAtTheCentreAndTheSameWithoutBuffers) {
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {RED});
  engine_->object_slots.data[SLOT].parts.data[0].build_normals(true, false, false);
  ::set_light(0, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 360);
  // Read first so the checks count only this test's draws.
  const int64_t driver_draws = draw_run_driver_draws();
  ::draw_object(SLOT, 0);
  const std::vector<uint8_t> with_buffers = frame();
  // Drawn from the run's stream buffer.
  EXPECT_EQ(draw_run_driver_draws(), driver_draws + 1);
  const Pixel centre = pixel(with_buffers, WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2);
  EXPECT_GT(centre.r, 200);
  EXPECT_LT(centre.g, 30);  // the ambient term only
  EXPECT_EQ(pixel(with_buffers, 1, 1).r, 0);
  expect_colour_material_cache_true();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // Takes the buffer function group away and fetches the group again under the switch; the
  // fixture's TearDown sets the switch back and fetches again.
  platform::set_gl_test_switch(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  platform::gl_fetch_group(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // A fresh slot, so nothing the first draw built can be reused.
  fill_slot(*engine_, SLOT + 1, {{square(-1, -1, 1, 1, 0)}}, {RED});
  engine_->object_slots.data[SLOT + 1].parts.data[0].build_normals(true, false, false);
  ::draw_object(SLOT + 1, 0);
  EXPECT_EQ(frame(), with_buffers);
  // Without buffers the part is drawn alone, from client arrays.
  EXPECT_EQ(draw_run_driver_draws(), driver_draws + 1);
  EXPECT_EQ(engine_->object_slots.data[SLOT + 1].parts.data[0].static_vbo, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The scene start leaves out its depth clear only right after the flip's,
// with nothing able to write the depth since: a near quad drawn with the
// depth test on between the flip and the scene must not hide the scene.
TEST_F(GlDrawing, TheSceneStartsOnAClearDepthAfterTheFlip) {
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {GREEN});
  // Every flip's frame is handed over at once; the test measures depth, not time.
  screen_->frame_interval = 0.0;
  const struct {
    const char* name;
    bool depth_written;
    bool known_clear_before_scene;
  } cases[] = {
      {"nothing between", false, true},
      {"a depth write between", true, false},
  };
  for (const auto& c : cases) {
    // A near square's depth from the last scene, then the frame's end.
    translate_transform(0, 0, 3);
    ::draw_object(SLOT, 0);
    // The near square was drawn at z = 3, nearer the camera than z = 0, so its depth would hide
    // the next scene's square unless something clears it.
    end_3d_scene();
    flip(*screen_, nullptr);
    // After a flip nothing has written depth yet.
    EXPECT_TRUE(back_depth_known_clear()) << c.name;
    if (c.depth_written) {
      // Enabled through the cache so that it knows depth writes are possible.
      gl_cache_enable(GL_CACHE_DEPTH_TEST);
      glDepthFunc(GL_ALWAYS);
      // Identity matrices put z = -1 on the near plane, depth 0, which hides anything drawn later
      // with GL_LESS.
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glMatrixMode(GL_MODELVIEW);
      glLoadIdentity();
      glBegin(GL_QUADS);
      glVertex3f(-1, -1, -1);
      glVertex3f(1, -1, -1);
      glVertex3f(1, 1, -1);
      glVertex3f(-1, 1, -1);
      glEnd();
      // GL_LESS is put back and only colour is cleared, so the quad's depth stays in the buffer.
      glDepthFunc(GL_LESS);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    EXPECT_EQ(back_depth_known_clear(), c.known_clear_before_scene) << c.name;
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, 5, 0, 0, 0);
    // Once the scene has started, the promise is used up, whether it cleared depth or not.
    EXPECT_FALSE(back_depth_known_clear()) << c.name;
    ::draw_object(SLOT, 0);
    // The green square at z = 0 shows in both cases, so in the second case the scene start cleared
    // the depth the quad wrote.
    EXPECT_GT(pixel(frame(), WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2).g, 200) << c.name;
  }
  // A flip with the depth test still on promises nothing.
  flip(*screen_, nullptr);
  EXPECT_FALSE(back_depth_known_clear());
}

TEST_F(GlDrawing, ACulledObjectTouchesNothing) {
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {RED});
  // 50 units to the right is far outside the view, so the object is culled before anything is
  // built for it.
  translate_transform(50, 0, 0);
  ::draw_object(SLOT, 0);
  const MeshObjectX& part = engine_->object_slots.data[SLOT].parts.data[0];
  EXPECT_EQ(part.static_vbo, 0);
  EXPECT_EQ(part.dynamic_vbo, 0);
  EXPECT_TRUE(capability_is(GL_COLOR_MATERIAL, false));
  expect_colour_material_cache_true();
  EXPECT_EQ(drawn_pixels(frame()), 0);
}

TEST_F(GlDrawing, TheColourShowsSAndThePositionTheWeight) {
  // Frame 0 red on the left, frame 1 green on the right.
  fill_slot(*engine_, SLOT, {{square(-2, -0.5f, -1, 0.5f, 0), square(1, -0.5f, 2, 0.5f, 0)}}, {RED, GREEN});
  struct Case {
    int32_t a, b;
    double x;
    int32_t wrap;
    int column;  // where the square's centre lands
    bool red;
  };
  // 2.76 world units per half window width at distance 5.
  const auto column_of = [](float world_x) {
    // Rounds to the nearest column where the member column_of floors.
    const float half = 5.0f * std::tan(22.5f * 3.1415927f / 180.0f) * WINDOW_WIDTH / WINDOW_HEIGHT;
    return static_cast<int>(std::lround(WINDOW_WIDTH / 2.0f + world_x / half * WINDOW_WIDTH / 2.0f));
  };
  const std::vector<Case> cases = {
      {0, 1, 0.0, 0, column_of(-1.5f), true},   // frame a exactly
      {0, 1, 1.0, 0, column_of(1.5f), true},    // frame b's place, a's colour
      {0, 1, 0.5, 0, column_of(0.0f), true},    // halfway
      {0, 1, 0.25, 1, column_of(-0.75f), false},  // wrap: P 0 at 0.75, S 1
      {0, 1, 1.25, 1, column_of(-0.75f), false},  // 1.25 acts as 0.25
      {1, 1, 0.7, 1, column_of(1.5f), false},   // a = b draws frame a
      {5, 5, 0.0, 0, column_of(1.5f), false},   // past the last frame: the last
      {-3, -3, 0.0, 0, column_of(-1.5f), true},  // negative: frame 0
  };
  for (const Case& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // a and b are frames, x is the weight between them and the last argument switches wrapping.
    draw_object_blended(SLOT, c.a, c.b, c.x, c.wrap);
    const std::vector<uint8_t> image = frame();
    const Pixel at = pixel(image, c.column, WINDOW_HEIGHT / 2);
    EXPECT_EQ(at.r > 100, c.red) << c.a << " " << c.b << " " << c.x << " " << c.wrap;
    EXPECT_EQ(at.g > 100, !c.red) << c.a << " " << c.b << " " << c.x << " " << c.wrap;
    expect_colour_material_cache_true();
  }
}

TEST_F(GlDrawing, FramesAndAmountsAtTheEndsOfTheirRangesDrawAnEndFrame) {
  // Frame 0 red on the left, frame 1 green on the right; the colour shows S.
  fill_slot(*engine_, SLOT, {{square(-2, -0.5f, -1, 0.5f, 0), square(1, -0.5f, 2, 0.5f, 0)}}, {RED, GREEN});
  // 17 columns either side of the centre fall inside the squares centred at x = -1.5 and x = 1.5.
  const int left = WINDOW_WIDTH / 2 - 17;
  const int middle = WINDOW_WIDTH / 2;
  const int right = WINDOW_WIDTH / 2 + 17;
  const struct {
    int32_t a, b;
    double x;
    int32_t wrap;
    int column;
    bool red;
  } cases[] = {
      {INT32_MAX, INT32_MAX, 0, 0, right, false},
      {INT32_MIN, INT32_MIN, 0, 0, left, true},
      {INT32_MIN, INT32_MAX, 0, 0, left, true},
      {INT32_MIN, INT32_MAX, 0, 1, left, true},
      {INT32_MAX, INT32_MIN, 0, 1, right, false},
      {0, INT32_MAX, 1, 1, right, false},
      {INT32_MAX, INT32_MAX, 0.5, 1, right, false},
      {INT32_MIN, INT32_MIN, 0.5, 1, left, true},
      // The middle of the whole range, either way: frame -0.5, before frame
      // 0, is frame 0, not one beyond it. Without wrap: the two end frames
      // halfway.
      {INT32_MIN, INT32_MAX, 0.5, 1, left, true},
      {INT32_MAX, INT32_MIN, 0.5, 1, left, true},
      {INT32_MIN, INT32_MAX, 0.5, 0, middle, true},
      // Whole numbers wrap to 0: P = a at weight 1, S = a + 1.
      {0, 1, 1e20, 1, left, false},
      {0, 1, -1e20, 1, left, false},
      // Not a number, with wrap: frame 0.
      {0, 1, NOT_A_NUMBER, 1, left, true},
      {0, 1, INFINITE, 1, left, true},
      {1, 0, -INFINITE, 1, left, true},
  };
  for (const auto& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_object_blended(SLOT, c.a, c.b, c.x, c.wrap);
    const std::vector<uint8_t> image = frame();
    const Pixel at = pixel(image, c.column, WINDOW_HEIGHT / 2);
    EXPECT_EQ(at.r > 100, c.red) << c.a << " " << c.b << " " << c.x << " " << c.wrap;
    EXPECT_EQ(at.g > 100, !c.red) << c.a << " " << c.b << " " << c.x << " " << c.wrap;
    // Only one of the three places may be lit, so an end case draws exactly one frame position.
    for (int column : {left, middle, right}) {
      if (column == c.column) continue;
      const Pixel other = pixel(image, column, WINDOW_HEIGHT / 2);
      EXPECT_EQ(other.r + other.g, 0) << c.a << " " << c.b << " " << c.x << " " << c.wrap << " at "
                                      << column;
    }
  }
}

TEST_F(GlDrawing, SphereMappingTakesTheTextureFromTheNormals) {
  // A 2 x 1 texture, red | green; every texture coordinate of the square
  // is (0, 0), so without sphere mapping it is red all over.
  GLuint texture = 0;
  glGenTextures(1, &texture);
  const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}});
  ObjectSlot& slot = engine_->object_slots.data[SLOT];
  // With several parts, texture_a indexes slot.textures; texture_b = -1 asks for no second sprite.
  slot.multi_part = 1;
  append(slot.textures, texture);
  MeshObjectX& part = slot.parts.data[0];
  part.texture_a = 0;
  part.texture_b = -1;
  // Normals turned towards +x reflect the view to the texture's right half;
  // GL's own normal (0, 0, 1) would give its left half at the left.
  for (VertexList* list : {&part.frames.data[0].triangles, &part.render}) {
    // The tilt goes into both the frame's vertices and the render list, so whichever the draw
    // reads carries it.
    for (int32_t i = 0; i < list->count; ++i) {
      list->data[i].normal[0] = 0.6f;
      list->data[i].normal[1] = 0.0f;
      list->data[i].normal[2] = 0.8f;
    }
  }
  // Left of centre: untilted sphere mapping would sample the texture's left half, the red texel,
  // here.
  const int left = column_of(-0.5f);
  const int row = WINDOW_HEIGHT / 2;
  const Pixel red{255, 0, 0};
  const Pixel green{0, 255, 0};
  ::set_sphere_mapping(1);
  ::draw_object(SLOT, 0);
  EXPECT_TRUE(same(pixel(frame(), left, row), green));
  // Sphere mapping gives back texture generation and the normal array when the draw ends.
  EXPECT_TRUE(capability_is(GL_TEXTURE_GEN_S, false));
  EXPECT_TRUE(capability_is(GL_TEXTURE_GEN_T, false));
  EXPECT_TRUE(capability_is(GL_NORMAL_ARRAY, false));
  ::set_sphere_mapping(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ::draw_object(SLOT, 0);
  // Without sphere mapping the coordinates (0, 0) pick the red texel.
  EXPECT_TRUE(same(pixel(frame(), left, row), red));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  bind_sprite_texture(*screen_, -1, -1, 0, nullptr);
  glDeleteTextures(1, &texture);
}

TEST_F(GlDrawing, ApplyingTheObjectMatrixPlacesWhatFollows) {
  // A change that nothing has turned into the matrix yet.
  translate_transform(1.5, 0, 0);
  // A 90 degree turn about z makes the bar along x stand upright, centred at x = 1.5.
  rotate_transform(90, 0, 0, 1);
  glMatrixMode(GL_MODELVIEW);
  // Pushed so the matrix the engine applies can be popped again after the bar is drawn.
  glPushMatrix();
  float view[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, view);
  engine_->apply_object_matrix();
  float applied[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, applied);
  // A thin red bar along x at the origin, turned upright and moved right.
  glDisable(GL_TEXTURE_2D);
  glColor3f(1, 0, 0);
  glBegin(GL_QUADS);
  glVertex3f(-1, -0.1f, 0);
  glVertex3f(1, -0.1f, 0);
  glVertex3f(1, 0.1f, 0);
  glVertex3f(-1, 0.1f, 0);
  glEnd();
  glPopMatrix();
  glColor4f(1, 1, 1, 1);
  float expected[16];
  // The engine multiplies the view in force by the current level's matrix.
  multiply_matrix(expected, view, engine_->levels[engine_->level].matrix);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(applied[i], expected[i], 1e-5f) << i;
  const std::vector<uint8_t> image = frame();
  const Pixel red{255, 0, 0};
  // The upright bar reaches y = 0.7 at x = 1.5; nothing lies at (0.5, 0), where the unturned bar
  // would have been.
  EXPECT_TRUE(same(pixel(image, column_of(1.5f), row_of(0.7f)), red));
  EXPECT_FALSE(same(pixel(image, column_of(0.5f), WINDOW_HEIGHT / 2), red));
  EXPECT_EQ(drawn_pixels(image), pixels_of(image, red));
}

TEST_F(GlDrawing, ATextureOffsetIsAddedOnceEachDraw) {
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {RED});
  ::set_texture_offset(0.25, 0.5);
  MeshObjectX& part = engine_->object_slots.data[SLOT].parts.data[0];
  // Drawn three times: the offset is added to the frame's own coordinates each draw and does not
  // pile up in the render list.
  for (int i = 0; i < 3; ++i) ::draw_object(SLOT, 0);
  EXPECT_EQ(part.render.data[0].u, part.frames.data[0].triangles.data[0].u + 0.25f);
  EXPECT_EQ(part.render.data[0].v, part.frames.data[0].triangles.data[0].v + 0.5f);
  // A draw with a texture offset uses the dynamic buffer.
  EXPECT_NE(part.dynamic_vbo, 0);
}

TEST_F(GlDrawing, ASceneSlotBindsEachPartsTexture) {
  GLuint textures[2];
  glGenTextures(2, textures);
  const uint8_t red[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
  const uint8_t green[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  for (int i = 0; i < 2; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, i == 0 ? red : green);
  }
  // Part 0 spans x -2 to -0.5 and part 1 spans 0.5 to 2; columns 14 and 50 fall on them.
  fill_slot(*engine_, SLOT, {{square(-2, -1, -0.5f, 1, 0)}, {square(0.5f, -1, 2, 1, 0)}});
  ObjectSlot& slot = engine_->object_slots.data[SLOT];
  slot.multi_part = 1;
  append(slot.textures, textures[0]);
  append(slot.textures, textures[1]);
  slot.parts.data[0].texture_a = 0;
  slot.parts.data[0].texture_b = -1;
  slot.parts.data[1].texture_a = 1;
  slot.parts.data[1].texture_b = 0;  // two sprites: the first on unit 0
  ::draw_object(SLOT, 0);
  const std::vector<uint8_t> image = frame();
  const Pixel left = pixel(image, 14, WINDOW_HEIGHT / 2);
  const Pixel right = pixel(image, 50, WINDOW_HEIGHT / 2);
  EXPECT_GT(left.r, 200);
  EXPECT_EQ(left.g, 0);
  // Green modulated by red on unit 1: black; unit 0 holds the first sprite.
  EXPECT_EQ(right.r, 0);
  EXPECT_LT(right.g, 50);
  // No coordinate array stays on either client unit.
  platform::gl_functions.glClientActiveTextureARB(GL_TEXTURE1_ARB);
  EXPECT_TRUE(capability_is(GL_TEXTURE_COORD_ARRAY, false));
  platform::gl_functions.glClientActiveTextureARB(GL_TEXTURE0_ARB);
  EXPECT_TRUE(capability_is(GL_TEXTURE_COORD_ARRAY, false));
  expect_colour_material_cache_true();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// How often a draw selects the second client texture unit, counted through
// the entry point the engine calls.
int second_unit_selects = 0;
// Holds the driver's entry point so the counting wrapper can forward every call to it.
PFNGLCLIENTACTIVETEXTUREARBPROC real_client_active_texture = nullptr;
void APIENTRY counting_client_active_texture(GLenum unit) {
  // Counts only selections of unit 1, then always forwards, so drawing works as usual.
  if (unit == GL_TEXTURE1_ARB) ++second_unit_selects;
  real_client_active_texture(unit);
}

// A draw that puts nothing on unit 1 leaves it as it found it without
// selecting it: only a second sprite makes the draw clean up there.
TEST_F(GlDrawing, OnlyADrawWithASecondSpriteSelectsTheSecondClientUnit) {
  const GLuint texture = one_texel_texture({255, 255, 255, 255});
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {RED});
  ObjectSlot& slot = engine_->object_slots.data[SLOT];
  slot.multi_part = 1;
  append(slot.textures, texture);
  const struct {
    const char* name;
    int32_t texture_a;
    int32_t texture_b;
    bool selects;
  } cases[] = {
      {"no texture", -1, -1, false},
      {"one sprite", 0, -1, false},
      {"two sprites", 0, 0, true},
  };
  // Installed after the assert, so a missing entry point leaves the table untouched; it is
  // restored once the cases have run.
  real_client_active_texture = platform::gl_functions.glClientActiveTextureARB;
  ASSERT_NE(real_client_active_texture, nullptr);
  platform::gl_functions.glClientActiveTextureARB = counting_client_active_texture;
  for (const auto& c : cases) {
    slot.parts.data[0].texture_a = c.texture_a;
    slot.parts.data[0].texture_b = c.texture_b;
    second_unit_selects = 0;
    ::draw_object(SLOT, 0);
    EXPECT_EQ(second_unit_selects > 0, c.selects) << c.name;
    EXPECT_GT(pixel(frame(), WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2).r, 200) << c.name;
    // Unit 1 is checked first so that client unit 0 is selected at the end; both must be left
    // without a coordinate array and modulating.
    for (int32_t unit : {1, 0}) {
      draw::client_texture_unit(unit);
      EXPECT_TRUE(capability_is(GL_TEXTURE_COORD_ARRAY, false)) << c.name;
      EXPECT_TRUE(unit_env_mode_is(unit, GL_MODULATE)) << c.name;
    }
  }
  platform::gl_functions.glClientActiveTextureARB = real_client_active_texture;
  bind_sprite_texture(*screen_, -1, -1, 0, nullptr);
  glDeleteTextures(1, &texture);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlDrawing, AScaledObjectIsDrawnAtTheSizeItIsTestedAt) {
  // A 1 by 1 square: 16 columns right of the centre, at about world x 1.4, lies beyond it.
  fill_slot(*engine_, SLOT, {{square(-0.5f, -0.5f, 0.5f, 0.5f, 0)}}, {RED});
  ::draw_object(SLOT, 0);
  const int column = WINDOW_WIDTH / 2 + 16;  // world x about 1.4
  EXPECT_EQ(pixel(frame(), column, WINDOW_HEIGHT / 2).r, 0);
  // Scaled by 4 the square spans -2 to 2, covering x = 1.4.
  engine_->object_slots.data[SLOT].parts.data[0].scale(4, 4, 4);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ::draw_object(SLOT, 0);
  EXPECT_GT(pixel(frame(), column, WINDOW_HEIGHT / 2).r, 200);
  // A ray from (1.4, 0, 5) along -z meets the scaled square at z = 0, 5 away, so tests use the
  // scaled size too.
  EXPECT_EQ(ray_object_distance(SLOT, 0, 1.4, 0, 5, 0, 0, -1), 5.0);
}

TEST_F(GlDrawing, SlotsOutsideTheTableAndEmptySlotsDrawNothing) {
  ::draw_object(-1, 0);
  ::draw_object(4096, 0);
  ::draw_object(SLOT, 0);
  EXPECT_EQ(drawn_pixels(frame()), 0);
}

// Shape and ray queries draw their markers only in debug mode, which this fixture switches on and
// puts back before the base TearDown.
class GlQueryMarkers : public GlScene {
 protected:
  void SetUp() override {
    GlScene::SetUp();
    engine_globals.project_options.debug_mode = 1;
  }
  void TearDown() override {
    engine_globals.project_options.debug_mode = 0;
    GlScene::TearDown();
  }
};

TEST_F(GlQueryMarkers, ShapeTestsDrawTheirShapeThinGreenForAMissAndThickRedForAHit) {
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}});
  const Pixel green{0, 255, 0};
  const Pixel red{255, 0, 0};
  const struct {
    const char* name;
    std::function<int32_t(double x)> query;
    // Draws the same shape through the engine directly, to compare with what the query drew.
    std::function<void(Orlumex3D&, float x, int32_t colour, int16_t width)> outline;
  } shapes[] = {
      {"sphere", [](double x) { return sphere_hits_object(SLOT, 0, 0.5, x, 0, 0); },
       [](Orlumex3D& e, float x, int32_t colour, int16_t width) {
         // A sphere of radius 0.5 at x = -1.8 reaches -1.3, 0.3 short of the square's edge at -1.
         const float c[3] = {x, 0, 0};
         e.draw_wire_sphere(c, 0.5f, colour, width);
       }},
      {"box", [](double x) { return box_hits_object(SLOT, 0, x, 0, 0, 1, 2, 0.5); },
       [](Orlumex3D& e, float x, int32_t colour, int16_t width) {
         const float c[3] = {x, 0, 0};
         // Half-axes of 0.5, 0.25 and 1 make the box 1 by 0.5 by 2, so it reaches x - 0.5, again
         // 0.3 short at x = -1.8.
         const float a1[3] = {0.5f, 0, 0};
         const float a2[3] = {0, 0, 0.25f};
         const float a3[3] = {0, 1, 0};
         e.draw_wire_box(c, a1, a2, a3, colour, width);
       }},
  };
  for (const auto& shape : shapes) {
    for (int32_t hit = 0; hit < 2; ++hit) {
      // The miss lies left of the square, 0.3 from its edge.
      const float x = hit != 0 ? 0.0f : -1.8f;
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      EXPECT_EQ(shape.query(x), hit) << shape.name;
      const std::vector<uint8_t> image = frame();
      const Pixel colour = hit != 0 ? red : green;
      EXPECT_GT(pixels_of(image, colour), 0) << shape.name;
      // Every drawn pixel has the marker's colour.
      EXPECT_EQ(drawn_pixels(image), pixels_of(image, colour)) << shape.name;
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      shape.outline(*engine_, x, hit != 0 ? RED : GREEN, hit != 0 ? 5 : 1);
      // The query's marker equals the engine's outline in that colour and width: 1 for a miss, 5
      // for a hit.
      EXPECT_TRUE(frame() == image) << shape.name << " " << hit;
    }
    engine_globals.project_options.debug_mode = 0;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Out of debug mode the query still answers but draws nothing.
    EXPECT_EQ(shape.query(0.0), 1) << shape.name;
    EXPECT_EQ(drawn_pixels(frame()), 0) << shape.name;
    engine_globals.project_options.debug_mode = 1;
  }
}

TEST_F(GlQueryMarkers, ARayIsDrawnToWhereItHitOrFarWhenItMissed) {
  // A wall across the x axis at x = 1.
  fill_slot(*engine_, SLOT, {{{{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, -1}, {1, 1, 1}, {1, -1, 1}}}});
  const Pixel green{0, 255, 0};
  const Pixel yellow{255, 255, 0};
  const Pixel red{255, 0, 0};
  const Pixel black{0, 0, 0};
  const int row = WINDOW_HEIGHT / 2;
  const struct {
    const char* name;
    float x, dx, dy;
    double distance;
    Pixel colour;
    int column, other_column;  // on the line; past its end
    int width;                 // rows covered at the column
  } cases[] = {
      {"ahead", -2, 1, 0, 3, green, column_of(-0.5f), column_of(1.5f), 5},
      {"behind", 2, 4, 0, -1, yellow, column_of(1.5f), column_of(0.5f), 5},
  };
  for (const auto& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_FLOAT_EQ(ray_object_distance(SLOT, 0, c.x, 0, 0, c.dx, c.dy, 0), c.distance) << c.name;
    const std::vector<uint8_t> image = frame();
    EXPECT_TRUE(same(pixel(image, c.column, row), c.colour)) << c.name;
    EXPECT_TRUE(same(pixel(image, c.column, row - 2), c.colour)) << c.name;
    EXPECT_TRUE(same(pixel(image, c.column, row + 1), c.colour)) << c.name;
    // The line covers the rows checked above but not four rows above the middle.
    EXPECT_TRUE(same(pixel(image, c.column, row + 4), black)) << c.name;
    EXPECT_TRUE(same(pixel(image, c.other_column, row), black)) << c.name;
    EXPECT_EQ(drawn_pixels(image), pixels_of(image, c.colour)) << c.name;
  }
  // A miss: one pixel wide, straight up out of the window.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // A ray that misses returns 0 and draws red from (-2, 0) straight up to the top row.
  EXPECT_EQ(ray_object_distance(SLOT, 0, -2, 0, 0, 0, 1, 0), 0.0);
  const std::vector<uint8_t> image = frame();
  const int column = column_of(-2);
  EXPECT_TRUE(same(pixel(image, column, WINDOW_HEIGHT - 1), red));
  EXPECT_TRUE(same(pixel(image, column, row + 4), red));
  // One pixel wide: two columns over and below the start stay black.
  EXPECT_TRUE(same(pixel(image, column + 2, row + 4), black));
  EXPECT_TRUE(same(pixel(image, column, row - 4), black));
  EXPECT_EQ(drawn_pixels(image), pixels_of(image, red));
}

}  // namespace
