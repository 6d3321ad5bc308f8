// The 3D scene with a GL context: the scene start's state, fog, culling,
// lights, debug markers and drawing objects, read back from GL and pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gfx2d/flip.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"
#include "platform/gl.h"
#include "scene_gl_fixture.h"
#include "scene_parts.h"
#include "shell/engine_globals.h"
#include "support/gl_fixture.h"

namespace {

using gl_testing::WINDOW_HEIGHT;
using gl_testing::WINDOW_WIDTH;
using scene_test::fill_slot;
using scene_test::square;

constexpr int32_t RED = 0x0000FF;
constexpr int32_t GREEN = 0x00FF00;
constexpr int32_t SLOT = 7;

using scene_test::Pixel;

class GlScene : public scene_test::GlSceneSuite {
 protected:
  static void expect_colour_material_cache_true() {
    EXPECT_EQ(gl_state_cache.entries[GL_CACHE_COLOR_MATERIAL] == 1, glIsEnabled(GL_COLOR_MATERIAL) == GL_TRUE);
  }
  static std::vector<float> light_vector(GLenum light, GLenum name) {
    std::vector<float> v(4, -99.0f);
    glGetLightfv(light, name, v.data());
    return v;
  }
};

TEST_F(GlScene, SceneStartStateOnATurnedScreen) {
  const int32_t width = screen_->width;
  const int32_t height = screen_->height;
  screen_->width = 640;
  screen_->height = 480;
  screen_->orientation = 1;
  screen_->viewport[0] = screen_->viewport[1] = 0;
  screen_->viewport[2] = 480;
  screen_->viewport[3] = 640;
  start_3d_scene(1, 1000, 60);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 640, 480}));
  float expected[16];
  multiply_matrix(expected, orientation_matrix(1), engine_->projection);
  float projection[16];
  glGetFloatv(GL_PROJECTION_MATRIX, projection);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(projection[i], expected[i], 1e-5f) << i;
  // aspect 0.75
  EXPECT_NEAR(engine_->projection[5] / engine_->projection[0], 0.75f, 1e-5f);
  screen_->width = width;
  screen_->height = height;
  screen_->orientation = 0;
  set_viewport(*screen_, 0, 0, 0, 0);

  float modelview[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(modelview[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
  EXPECT_FALSE(glIsEnabled(GL_FOG));
  EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
  EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_DITHER));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  GLint value = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &value);
  EXPECT_EQ(value, GL_LESS);
  glGetIntegerv(GL_SHADE_MODEL, &value);
  EXPECT_EQ(value, GL_SMOOTH);
  glGetIntegerv(GL_FRONT_FACE, &value);
  EXPECT_EQ(value, GL_CCW);
}

TEST_F(GlScene, FogSettings) {
  ::set_fog(0x808080, 0, 0, 0);
  EXPECT_TRUE(glIsEnabled(GL_FOG));
  float value = 0;
  glGetFloatv(GL_FOG_START, &value);
  EXPECT_EQ(value, 1.0f);
  glGetFloatv(GL_FOG_END, &value);
  EXPECT_EQ(value, 100.0f);
  ::set_fog(0x808080, 0, 0, 50);
  glGetFloatv(GL_FOG_START, &value);
  EXPECT_EQ(value, 0.0f);
  glGetFloatv(GL_FOG_END, &value);
  EXPECT_EQ(value, 50.0f);
  ::set_fog(0x0000FF, 1, 0.02, 99);
  GLint mode = 0;
  glGetIntegerv(GL_FOG_MODE, &mode);
  EXPECT_EQ(mode, GL_EXP);
  glGetFloatv(GL_FOG_DENSITY, &value);
  EXPECT_FLOAT_EQ(value, 0.02f);
  float colour[4];
  glGetFloatv(GL_FOG_COLOR, colour);
  EXPECT_EQ(std::vector<float>(colour, colour + 4), (std::vector<float>{1, 0, 0, 0}));
  ::set_fog(-1, 1, 0.5, 0.5);
  EXPECT_FALSE(glIsEnabled(GL_FOG));
}

TEST_F(GlScene, CullModes) {
  ::set_cull_mode(5);
  EXPECT_EQ(engine_->cull_mode, 1);
  EXPECT_EQ(scene_cull_mode, 1);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  GLint face = 0;
  glGetIntegerv(GL_FRONT_FACE, &face);
  EXPECT_EQ(face, GL_CW);
  ::set_cull_mode(-7);
  EXPECT_EQ(engine_->cull_mode, -1);
  glGetIntegerv(GL_FRONT_FACE, &face);
  EXPECT_EQ(face, GL_CCW);
  engine_->set_cull_mode(2);
  EXPECT_EQ(engine_->cull_mode, 2);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  ::set_cull_mode(0);
  EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
  ::set_depth_test(0);
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  ::set_depth_test(1);
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

TEST_F(GlScene, LightsArePlacedInEyeSpace) {
  // The camera at z = 5: world points move 5 further away.
  ::set_light(0, 0xFFFFFF, 2, 3, 10, -2, -3, -10, 360);
  EXPECT_EQ(light_vector(GL_LIGHT0, GL_POSITION), (std::vector<float>{2, 3, 5, 1}));
  EXPECT_EQ(light_vector(GL_LIGHT0, GL_SPECULAR), (std::vector<float>{1, 1, 1, 1}));
  ::set_light(1, GREEN, 0, 0, 0, 0, -1, 0, 180);
  EXPECT_EQ(light_vector(GL_LIGHT1, GL_POSITION), (std::vector<float>{0, 1, 0, 0}));
  EXPECT_EQ(light_vector(GL_LIGHT1, GL_DIFFUSE), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_EQ(light_vector(GL_LIGHT1, GL_SPECULAR), (std::vector<float>{0, 0, 0, 1}));
  ::set_light(2, 0xFFFFFF, 0, 0, 0, 0, 0, 0, 45);
  EXPECT_EQ(light_vector(GL_LIGHT2, GL_POSITION), (std::vector<float>{0, 0, 1, 0}));
  float cutoff = 0;
  glGetLightfv(GL_LIGHT2, GL_SPOT_CUTOFF, &cutoff);
  EXPECT_EQ(cutoff, 180.0f);
  ::set_light(9, RED, 1, 1, 1, 0, 0, 0, 100);  // light 1
  EXPECT_EQ(light_vector(GL_LIGHT1, GL_DIFFUSE), (std::vector<float>{1, 0, 0, 1}));
  ::set_light(3, 0xFFFFFF, 0, 10, 0, 0, -2, 0, 30);
  EXPECT_EQ(light_vector(GL_LIGHT3, GL_SPOT_DIRECTION)[1], -1.0f);
  EXPECT_EQ(engine_->lights_mask, 0x0F);
  GLint depth = 0;
  glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
  EXPECT_EQ(depth, 1);

  ::set_light(0, 0, 0, 0, 0, 0, 0, 0, 0);
  ::set_light(2, 0, 0, 0, 0, 0, 0, 0, 0);
  ::set_light(3, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
  EXPECT_TRUE(glIsEnabled(GL_LIGHTING));  // light 1 still on
  ::set_light(1, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(engine_->lights_mask, 0);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(GlScene, SpecialLightsKeepTheirBookkeeping) {
  ::set_light(-2, GREEN, 1, 2, 3, 0, 0, 0, 1);
  EXPECT_EQ(engine_->special_light_on, 1);
  EXPECT_EQ(engine_->special_light_mode, SPECIAL_LIGHT_CEL);
  ::set_light(-2, RED, 4, 5, 6, 0, 0, 0, 0.000001);
  EXPECT_EQ(engine_->special_light_on, 0);
  EXPECT_EQ(engine_->special_light_colour, GREEN);
  EXPECT_EQ(engine_->special_light_position[2], 3.0f);
  ::set_light(-7, RED, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(engine_->special_light_mode, SPECIAL_LIGHT_CEL);
  ::set_light(-1, RED, 0, 0, 0, 0, 0, 0, 1);
  EXPECT_EQ(engine_->special_light_mode, SPECIAL_LIGHT_BUMP);
  ::set_light(-3, 0, 0, 10, 0, 0, 0, 0, 1);
  EXPECT_EQ(engine_->special_light_mode, SPECIAL_LIGHT_SHADOWS);
  EXPECT_EQ(engine_->stencil_pass, 1);
  engine_->set_stencil_pass(256);  // only the low byte counts
  EXPECT_EQ(engine_->stencil_pass, 0);
  EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
}

TEST_F(GlScene, DebugMarkersLeaveTheMatrixStackAndLightingAsFound) {
  ::set_light(0, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 360);
  const float p[3] = {0, 0, 0};
  const float q[3] = {1, 1, 0};
  const float a[3] = {1, 0, 0};
  const float b[3] = {0, 2, 0};
  const float c[3] = {0, 0, 3};
  for (int round = 0; round < 2; ++round) {
    if (round == 1) ::set_light(0, 0, 0, 0, 0, 0, 0, 0, 0);
    const bool lit = round == 0;
    draw_axes(0, 0, 0);
    draw_point_3d(0, 0, 0, 0.2, RED);
    draw_line_3d(0, 0, 0, 1, 1, 0, 0, 255.9);
    engine_->draw_wire_sphere(p, 1, GREEN, 2);
    engine_->draw_wire_box(p, a, b, c, GREEN, 2);
    engine_->draw_line(p, q, RED, 3);
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(glIsEnabled(GL_LIGHTING) == GL_TRUE, lit) << round;
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    expect_colour_material_cache_true();
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_EQ(colour[0], 1.0f);
    EXPECT_EQ(colour[1], 1.0f);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlScene, DebugMarkersDrawInTheirColours) {
  const float p[3] = {-1, 0, 0};
  const float q[3] = {1, 0, 0};
  engine_->draw_line(p, q, RED, 3);
  const std::vector<uint8_t> image = frame();
  const Pixel centre = pixel(image, WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2);
  EXPECT_GT(centre.r, 100);
  EXPECT_EQ(centre.g, 0);
  EXPECT_EQ(centre.b, 0);
}

TEST_F(GlScene, AxesAreDrawnUntexturedWithASecondSprite) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  const uint8_t green[4] = {0, 255, 0, 255};
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, green);
  const int32_t ids[2] = {static_cast<int32_t>(texture), static_cast<int32_t>(texture)};
  bind_sprite_texture(*screen_, 0, 1, 0, ids);
  ::draw_axes(0, 0, 0);
  const std::vector<uint8_t> image = frame();
  int red = 0;
  int green_seen = 0;
  for (int y = WINDOW_HEIGHT / 2 - 2; y <= WINDOW_HEIGHT / 2 + 1; ++y) {
    const Pixel p = pixel(image, 48, y);
    red = std::max(red, p.r);
    green_seen = std::max(green_seen, p.g);
  }
  EXPECT_GT(red, 60);  // the x arrow, not modulated by the green texture
  EXPECT_EQ(green_seen, 0);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  platform::gl_functions.glActiveTextureARB(GL_TEXTURE1_ARB);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  platform::gl_functions.glActiveTextureARB(GL_TEXTURE0_ARB);
  bind_sprite_texture(*screen_, -1, -1, 0, nullptr);
  glDeleteTextures(1, &texture);
}

class GlDrawing : public GlScene {};

TEST_F(GlDrawing, FramesOfAnotherTriangleCountThanTheRenderListAreNotDrawn) {
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0), {{-1, -1, 0}, {1, 1, 0}, {1, -1, 0}}}}, {RED});
  draw_object_blended(SLOT, 0, 1, 0.5, 0);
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
  ::draw_object(SLOT, 0);
  const std::vector<uint8_t> with_buffers = frame();
  const Pixel centre = pixel(with_buffers, WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2);
  EXPECT_GT(centre.r, 200);
  EXPECT_LT(centre.g, 30);  // the ambient term only
  EXPECT_EQ(pixel(with_buffers, 1, 1).r, 0);
  const MeshObjectX& part = engine_->object_slots.data[SLOT].parts.data[0];
  EXPECT_NE(part.static_vbo, 0);
  expect_colour_material_cache_true();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  platform::set_gl_test_switch(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  platform::gl_fetch_group(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  fill_slot(*engine_, SLOT + 1, {{square(-1, -1, 1, 1, 0)}}, {RED});
  engine_->object_slots.data[SLOT + 1].parts.data[0].build_normals(true, false, false);
  ::draw_object(SLOT + 1, 0);
  EXPECT_EQ(frame(), with_buffers);
  EXPECT_EQ(engine_->object_slots.data[SLOT + 1].parts.data[0].static_vbo, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The scene start leaves out its depth clear only right after the flip's,
// with nothing able to write the depth since: a near quad drawn with the
// depth test on between the flip and the scene must not hide the scene.
TEST_F(GlDrawing, TheSceneStartsOnAClearDepthAfterTheFlip) {
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {GREEN});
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
    end_3d_scene();
    flip(*screen_, nullptr);
    EXPECT_TRUE(back_depth_known_clear()) << c.name;
    if (c.depth_written) {
      gl_cache_enable(GL_CACHE_DEPTH_TEST);
      glDepthFunc(GL_ALWAYS);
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
      glDepthFunc(GL_LESS);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    EXPECT_EQ(back_depth_known_clear(), c.known_clear_before_scene) << c.name;
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, 5, 0, 0, 0);
    EXPECT_FALSE(back_depth_known_clear()) << c.name;
    ::draw_object(SLOT, 0);
    EXPECT_GT(pixel(frame(), WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2).g, 200) << c.name;
  }
  // A flip with the depth test still on promises nothing.
  flip(*screen_, nullptr);
  EXPECT_FALSE(back_depth_known_clear());
}

TEST_F(GlDrawing, ACulledObjectTouchesNothing) {
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {RED});
  translate_transform(50, 0, 0);
  ::draw_object(SLOT, 0);
  const MeshObjectX& part = engine_->object_slots.data[SLOT].parts.data[0];
  EXPECT_EQ(part.static_vbo, 0);
  EXPECT_EQ(part.dynamic_vbo, 0);
  EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
  expect_colour_material_cache_true();
  for (uint8_t byte : frame()) ASSERT_TRUE(byte == 0 || byte == 255);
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
    draw_object_blended(SLOT, c.a, c.b, c.x, c.wrap);
    const std::vector<uint8_t> image = frame();
    const Pixel at = pixel(image, c.column, WINDOW_HEIGHT / 2);
    EXPECT_EQ(at.r > 100, c.red) << c.a << " " << c.b << " " << c.x << " " << c.wrap;
    EXPECT_EQ(at.g > 100, !c.red) << c.a << " " << c.b << " " << c.x << " " << c.wrap;
    expect_colour_material_cache_true();
  }
}

TEST_F(GlDrawing, ATextureOffsetIsAddedOnceEachDraw) {
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {RED});
  ::set_texture_offset(0.25, 0.5);
  MeshObjectX& part = engine_->object_slots.data[SLOT].parts.data[0];
  for (int i = 0; i < 3; ++i) ::draw_object(SLOT, 0);
  EXPECT_EQ(part.render.data[0].u, part.frames.data[0].triangles.data[0].u + 0.25f);
  EXPECT_EQ(part.render.data[0].v, part.frames.data[0].triangles.data[0].v + 0.5f);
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
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  platform::gl_functions.glClientActiveTextureARB(GL_TEXTURE0_ARB);
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  expect_colour_material_cache_true();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlDrawing, AScaledObjectIsDrawnAtTheSizeItIsTestedAt) {
  fill_slot(*engine_, SLOT, {{square(-0.5f, -0.5f, 0.5f, 0.5f, 0)}}, {RED});
  ::draw_object(SLOT, 0);
  const int column = WINDOW_WIDTH / 2 + 16;  // world x about 1.4
  EXPECT_EQ(pixel(frame(), column, WINDOW_HEIGHT / 2).r, 0);
  engine_->object_slots.data[SLOT].parts.data[0].scale(4, 4, 4);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  ::draw_object(SLOT, 0);
  EXPECT_GT(pixel(frame(), column, WINDOW_HEIGHT / 2).r, 200);
  EXPECT_EQ(ray_object_distance(SLOT, 0, 1.4, 0, 5, 0, 0, -1), 5.0);
}

TEST_F(GlDrawing, SlotsOutsideTheTableAndEmptySlotsDrawNothing) {
  ::draw_object(-1, 0);
  ::draw_object(4096, 0);
  ::draw_object(SLOT, 0);
  for (uint8_t byte : frame()) ASSERT_TRUE(byte == 0 || byte == 255);
}

}  // namespace
