// Drawing in the cel and bump light modes with a GL context: the cel texture
// as uploaded, cel bands and the outline on screen, the DOT3 combiner and
// the per-vertex light terms, and the plain path without multitexturing.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/engine_globals.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/lit_modes.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"
#include "platform/gl.h"
#include "scene_gl_fixture.h"
#include "scene_parts.h"
#include "support/gl_fixture.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::unit_env_mode_is;
using gl_testing::capability_is;
using gl_testing::integer_is;
using gl_testing::WINDOW_HEIGHT;
using gl_testing::WINDOW_WIDTH;
using scene_test::box;
using scene_test::fill_slot;
using scene_test::square;

// Colours are packed with red in the low byte, so 0x0000FF is full red with no green or blue.
constexpr int32_t RED = 0x0000FF;
constexpr int32_t SLOT = 9;
constexpr int32_t OTHER = 10;
// These two light ids are what the tests pass to set_light to select the cel mode and the bump
// mode in place of an ordinary light.
constexpr int32_t CEL_LIGHT = -2;
constexpr int32_t BUMP_LIGHT = -1;

using scene_test::Pixel;

// The box with every triangle clockwise seen from outside, so that its
// vertex normals point outwards and culling mode 1 shows its outer faces.
scene_test::Frame outward_box(scene_test::Corner lo, scene_test::Corner hi) {
  scene_test::Frame corners = box(lo, hi);
  // Swapping the second and third corner of each triangle reverses its winding; the bound stops
  // the loop before a trailing group of fewer than three corners.
  for (size_t i = 0; i + 2 < corners.size(); i += 3) std::swap(corners[i + 1], corners[i + 2]);
  return corners;
}

class LitModes : public scene_test::GlSceneSuite {
 protected:
  void SetUp() override {
    // The fixture's SetUp runs first, so screen_ exists before its BGRA flag is saved.
    GlSceneSuite::SetUp();
    // Saved because the BGRA test overwrites the screen's flag; TearDown puts it back for later
    // tests.
    bgra_ = screen_->bgra_supported;
    // The cel ramp is global state. Emptying it lets the next cel texture build fill in the
    // default ramp rather than one left by an earlier test.
    cel_shading_state.ramp.count = 0;
  }
  void TearDown() override {
    screen_->bgra_supported = bgra_;
    cel_shading_state.ramp.count = 0;
    GlSceneSuite::TearDown();
  }
  // Reads back the whole frame and returns the pixel in the middle of the window.
  static Pixel centre() { return pixel(frame(), WINDOW_WIDTH / 2, WINDOW_HEIGHT / 2); }
  static void clear_to(float grey) {
    glClearColor(grey, grey, grey, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Pixels darker than 10 in every channel.
  static int black_pixels() {
    // The frame holds four bytes per pixel. Only the first three are compared, so alpha never
    // decides whether a pixel counts as black.
    const std::vector<uint8_t> image = frame();
    int count = 0;
    for (size_t i = 0; i < image.size(); i += 4) {
      if (image[i] < 10 && image[i + 1] < 10 && image[i + 2] < 10) ++count;
    }
    return count;
  }
  // The first part of the object in the given slot. Most tests use one part per slot.
  MeshObjectX& part(int32_t slot = SLOT) { return engine_->object_slots.data[slot].parts.data[0]; }

  uint8_t bgra_ = 0;
};

std::vector<uint8_t> read_texture(GLuint name, GLenum format, int32_t width, int32_t rows) {
  // Filled with 0xEE so that any byte glGetTexImage leaves unwritten shows up as a mismatch rather
  // than passing by chance.
  std::vector<uint8_t> out(static_cast<size_t>(width * rows * 4), 0xEE);
  glBindTexture(GL_TEXTURE_2D, name);
  // A 64-texel row is 256 bytes, so alignment 4 adds no padding and the buffer size width × rows ×
  // 4 stays exact.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out.data());
  return out;
}

// This queries whichever texture is bound to GL_TEXTURE_2D, so it relies on read_texture having
// just bound the cel texture. It returns -1 if nothing is written.
GLint texture_level_value(GLenum name) {
  GLint value = -1;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, name, &value);
  return value;
}

TEST_F(LitModes, TheCelTextureHoldsTheCpuTexelsWithAndWithoutBgra) {
  // The same build runs with BGRA switched off and then on, and both must give identical texel
  // bytes when read back as RGBA.
  for (bool bgra : {false, true}) {
    // Switching off the BGRA group makes gl_group_available report it missing, which the next line
    // turns into the screen's flag.
    platform::set_gl_test_switch(bgra ? platform::GL_GROUP_NONE : platform::GL_GROUP_BGRA);
    screen_->bgra_supported = platform::gl_group_available(platform::GL_GROUP_BGRA) ? 1 : 0;
    ASSERT_EQ(screen_->bgra_supported != 0, bgra);
    fill_slot(*engine_, SLOT, {{outward_box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f})}}, {RED});
    append(part().palette, 0x00FF80);  // three entries: four rows
    // An empty ramp makes the build install the default 16-value ramp, which fill_cel_texels then
    // reads for the expected texels.
    cel_shading_state.ramp.count = 0;
    part().build_cel_texture(screen_->bgra_supported);
    ASSERT_NE(part().cel_texture, 0);
    const GLuint name = static_cast<GLuint>(part().cel_texture);
    // The texture is read as RGBA whatever format it was uploaded in, so one CPU RGBA image serves
    // both passes.
    const std::vector<uint8_t> rgba = read_texture(name, GL_RGBA, 64, 4);
    EXPECT_EQ(texture_level_value(GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(texture_level_value(GL_TEXTURE_HEIGHT), 4);
    std::vector<uint8_t> expected(64 * 4 * 4);
    fill_cel_texels(part().palette, cel_shading_state.ramp, 4, 64, false, expected.data());
    EXPECT_EQ(rgba, expected) << bgra;
    // Row 0, column 0 is the first default ramp value, 100, in grey.
    EXPECT_EQ(rgba[0], 100) << "row 0 is the marker's grey";
    // Row 1, column 63: the offset 64 × 4 × 1 + 63 × 4 points at the red byte of the last texel,
    // where the ramp's top value 255 gives full red.
    EXPECT_EQ(rgba[64 * 4 * 1 + 63 * 4], 255) << "row 1 is full red at the right";
    if (bgra) {
      // With BGRA the texels are also compared in their BGRA layout, which is the layout the
      // upload used in that pass.
      fill_cel_texels(part().palette, cel_shading_state.ramp, 4, 64, true, expected.data());
      EXPECT_EQ(read_texture(name, GL_BGRA, 64, 4), expected);
    }
    GLint value = 0;
    // S runs along the intensity axis and is clamped at the edge. T, across the palette rows,
    // repeats.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_CLAMP_TO_EDGE);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    // A second build keeps the texture.
    part().build_cel_texture(screen_->bgra_supported);
    EXPECT_EQ(part().cel_texture, static_cast<int32_t>(name));
  }
  // No GL call above may have left an error behind, in either pass.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The palette {-1, red} of fill_slot: red sits in row 1.
TEST_F(LitModes, CelBandsFollowTheLightAndANewRampShowsOnTheNextDraw) {
  // fill_slot's palette here is {-1, red}: two entries, so two rows with red in row 1.
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {RED});
  struct Case {
    float cosine;  // of the angle between the normal and the light
    int red;       // the default ramp's band
  };
  // Columns 0.95 x 64 (value 255), 0.3 x 64 (160) and 0.05 x 64 (100).
  const std::vector<Case> cases = {{1.0f, 255}, {0.3f, 160}, {0.0f, 100}};
  for (const Case& c : cases) {
    clear_to(0);
    // s is the sine, so the light at (1000 s, 0, 1000 cos) makes the wanted angle with the
    // square's +z normal.
    const float s = std::sqrt(1.0f - c.cosine * c.cosine);
    ::set_light(CEL_LIGHT, 0xFFFFFF, 1000 * s, 0, 1000 * c.cosine, 0, 0, 0, 1);
    ::draw_object(SLOT, 0);
    const Pixel p = centre();
    EXPECT_NEAR(p.r, c.red, 3) << c.cosine;
    EXPECT_EQ(p.g, 0) << c.cosine;
    EXPECT_EQ(p.b, 0) << c.cosine;
  }
  // The draws built the cel texture lazily; its name is kept to check that the new ramp deletes
  // it.
  const GLuint first = static_cast<GLuint>(part().cel_texture);
  EXPECT_NE(first, 0u);
  // The cel coordinates: intensity, then the centre of row 1 of 2.
  EXPECT_FLOAT_EQ(part().render.data[0].bitangent[0], 0.05f);
  EXPECT_FLOAT_EQ(part().render.data[0].bitangent[1], 0.75f);

  EngineArray values{};
  const double half[1] = {0.5};
  // A one-value ramp of 0.5 becomes byte 127, so every column of the rebuilt texture holds 127.
  array_fill_double(values, 1, half);
  ::set_cel_ramp(values);
  array_release<double>(values);
  // set_cel_ramp forgets the part's texture and, with the making context current, deletes the GL
  // name as well.
  EXPECT_EQ(part().cel_texture, 0);
  EXPECT_FALSE(glIsTexture(first));
  clear_to(0);
  ::draw_object(SLOT, 0);
  EXPECT_NEAR(centre().r, 127, 2);
  EXPECT_NE(part().cel_texture, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The cel texture is a name of the context that made it: a new ramp set
// while another context is current (the screen's replaced by a new one)
// deletes nothing of that context's.
TEST_F(LitModes, ANewRampUnderAnotherContextLeavesItsTextureOfTheName) {
  fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {RED});
  ::set_light(CEL_LIGHT, 0xFFFFFF, 0, 0, 1000, 0, 0, 0, 1);
  ::draw_object(SLOT, 0);
  const GLuint made = static_cast<GLuint>(part().cel_texture);
  ASSERT_NE(made, 0u);

  // A second context on the same window has its own texture namespace, so the number `made` can
  // name a different texture there.
  const platform::GlContextId other = platform::gl_create_context(screen_->window);
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(platform::gl_make_current(screen_->window, other));
  // The new context's textures, numbered from 1, up to the part's name.
  for (GLuint name = 0; name < made;) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  EngineArray values{};
  const double half[1] = {0.5};
  array_fill_double(values, 1, half);
  ::set_cel_ramp(values);
  array_release<double>(values);
  // This must be read while the other context is still current: it shows that set_cel_ramp deleted
  // nothing under that context.
  const bool kept = glIsTexture(made) == GL_TRUE;

  // The fixture's context is made current again before the other one is deleted, so teardown runs
  // against the context it created.
  ASSERT_TRUE(platform::gl_make_current(screen_->window, screen_->gl_context));
  platform::gl_delete_context(other);
  EXPECT_TRUE(kept);
  // Even without a delete, the part drops its name, so the next draw builds a fresh texture.
  EXPECT_EQ(part().cel_texture, 0);
}

// A unit cube at the origin seen from 5 units: radius 0.866, so the outline
// goes when view tangent x distance x 0.003 passes 0.433.
TEST_F(LitModes, TheOutlineNeedsCullingAndAnOffsetWithinHalfTheRadius) {
  fill_slot(*engine_, SLOT, {{outward_box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f})}}, {RED});
  struct Case {
    const char* name;
    int32_t cull;
    float scale;
    float view_tangent;
    bool outline;
  };
  // Worked numbers: 28 × 5 × 0.003 = 0.42 < 0.433 keeps the outline, while 29.5 × 5 × 0.003 =
  // 0.4425 drops it.
  const std::vector<Case> cases = {
      {"culling off", 0, 1, 20, false},
      {"clockwise fronts", 1, 1, 20, true},
      {"counter-clockwise fronts", -1, 1, 20, true},
      {"just inside half the radius", 1, 1, 28, true},
      {"past half the radius", 1, 1, 29.5f, false},
      // Scaled by 2 the eye is 2.5 object units away: 0.3, then 0.45.
      {"scaled, inside", 1, 2, 40, true},
      {"scaled, past", 1, 2, 60, false},
  };
  for (const Case& c : cases) {
    // Every case starts a fresh scene and camera, so the culling, scale and light set below belong
    // to that case alone.
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, 5, 0, 0, 0);
    // On a white background only outline pixels are black. The red cube has red well above 10, so
    // it never counts.
    clear_to(1);
    ::set_cull_mode(c.cull);
    ::scale_transform(c.scale, c.scale, c.scale);
    ::set_light(CEL_LIGHT, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 1);
    engine_->view_tangent = c.view_tangent;
    ::draw_object(SLOT, 0);
    EXPECT_EQ(black_pixels() > 0, c.outline) << c.name;
    // A rim around the outer faces, which stay in their band.
    if (c.cull > 0) {
      // With clockwise fronts the near outer face faces the light at +z, so it sits in the top
      // band of the default ramp.
      EXPECT_GT(centre().r, 200) << c.name;
    }
    // The culling asked for is back, and the depth test as before.
    EXPECT_TRUE(integer_is(GL_DEPTH_FUNC, GL_LESS)) << c.name;
    EXPECT_EQ(engine_->cull_mode, c.cull) << c.name;
    EXPECT_TRUE(capability_is(GL_CULL_FACE, c.cull != 0)) << c.name;
    if (c.cull != 0) {
      EXPECT_TRUE(integer_is(GL_FRONT_FACE, c.cull > 0 ? GL_CW : GL_CCW)) << c.name;
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LitModes, AnObjectAfterAnOutlineIsLitAsBefore) {
  // A cube left of the origin takes the cel light and its outline, while the square on the right
  // is lit only by ordinary light 0.
  fill_slot(*engine_, SLOT, {{outward_box({-1.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f})}}, {RED});
  fill_slot(*engine_, OTHER, {{square(0.5f, -0.5f, 1.5f, 0.5f, 0)}}, {RED});
  // The square gets normals so that light 0 lights it through fixed-function lighting.
  part(OTHER).build_normals(true, false, false);
  // Both frames are set up the same way, so any difference at the sampled pixel comes only from
  // the cel draw before it.
  const auto lit_scene = [&] {
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, 5, 0, 0, 0);
    clear_to(0.5f);
    ::set_cull_mode(1);
    ::set_light(0, 0x4080FF, 0, 0, 10, 0, 0, 0, 360);
  };
  lit_scene();
  ::draw_object(OTHER, 0);
  // The reference frame has only the square, lit by light 0 alone.
  const std::vector<uint8_t> reference = frame();
  const Pixel lit = pixel(reference, WINDOW_WIDTH / 2 + 11, WINDOW_HEIGHT / 2);
  // Light 0's colour 0x4080FF has full red, so a lit square gives a high red value.
  ASSERT_GT(lit.r, 150);

  lit_scene();
  ::set_light(CEL_LIGHT, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 1);
  engine_->view_tangent = 20;
  ::draw_object(SLOT, 0);
  // Outline pixels confirm that the outline pass really ran before the square was drawn.
  ASSERT_GT(black_pixels(), 0);
  EXPECT_TRUE(capability_is(GL_LIGHTING, true));
  ::set_light(CEL_LIGHT, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 0);
  ::draw_object(OTHER, 0);
  const Pixel after = pixel(frame(), WINDOW_WIDTH / 2 + 11, WINDOW_HEIGHT / 2);
  // Exact equality means the cel pass and the outline pass left no lighting, texture or material
  // state that changes how the square is shaded.
  EXPECT_EQ(after.r, lit.r);
  EXPECT_EQ(after.g, lit.g);
  EXPECT_EQ(after.b, lit.b);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A square facing +z whose texture coordinates run with x and y: tangent +x,
// bitangent +y, normal +z.
void fill_textured_square(Orlumex3D& engine, int32_t slot) {
  fill_slot(engine, slot, {{square(-1, -1, 1, 1, 0)}}, {RED});
  MeshObjectX& part = engine.object_slots.data[slot].parts.data[0];
  VertexList& nodes = part.frames.data[0].nodes;
  for (int32_t j = 0; j < nodes.count; ++j) {
    // Positions from -1 to 1 map to texture coordinates from 0 to 1, so u grows with x and v grows
    // with y.
    nodes.data[j].u = (nodes.data[j].position[0] + 1) / 2;
    nodes.data[j].v = (nodes.data[j].position[1] + 1) / 2;
  }
  // The triangles are rebuilt after the coordinates are edited, so they carry the new u and v.
  part.build_triangles();
}

GLuint solid_texture(uint8_t r, uint8_t g, uint8_t b) {
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  const uint8_t texels[16] = {r, g, b, 255, r, g, b, 255, r, g, b, 255, r, g, b, 255};
  // A minification filter without mipmaps is set so that this one-level texture is complete and
  // samples as its colour.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  return name;
}

GLint env_value(GLenum unit, GLenum name) {
  // The unit is switched only for the query and put back to unit 0, so later state queries and
  // draws see the same active unit.
  platform::gl_functions.glActiveTextureARB(unit);
  GLint value = -1;
  glGetTexEnviv(GL_TEXTURE_ENV, name, &value);
  platform::gl_functions.glActiveTextureARB(GL_TEXTURE0_ARB);
  return value;
}

TEST_F(LitModes, BumpDrawsTheDot3OfTheLightTermsAndTheNormalMap) {
  fill_textured_square(*engine_, SLOT);
  const GLuint colour = solid_texture(255, 0, 0);
  // (128, 128, 255) stores a normal of about (0, 0, 1), the flat normal map.
  const GLuint normal_map = solid_texture(128, 128, 255);
  const int32_t ids[2] = {static_cast<int32_t>(colour), static_cast<int32_t>(normal_map)};
  struct Case {
    float light[3];
    int red;  // DOT3 of (0.5, 0.5, 0.5 + N.L / 2) with the flat normal map, on red
  };
  // Light at +z: the vertex colour is (0.5, 0.5, 1), and DOT3 gives 4 × (0 + 0 + 0.5 × 0.5) = 1,
  // so red comes out full. Light at +x: the colour is (1, 0.5, 0.5), and the dot is about 0, so
  // the pixel is black.
  const std::vector<Case> cases = {{{0, 0, 1000}, 255}, {{1000, 0, 0}, 0}};
  for (const Case& c : cases) {
    clear_to(0);
    ::set_light(BUMP_LIGHT, 0xFFFFFF, c.light[0], c.light[1], c.light[2], 0, 0, 0, 1);
    // The second sprite (the normal map) goes to unit 0, the first to unit 1.
    bind_sprite_texture(*screen_, 0, 1, 0, ids);
    engine_->draw_object(SLOT, 0, 0, 0, false);
    const Pixel p = centre();
    EXPECT_NEAR(p.r, c.red, 4) << c.light[0];
    EXPECT_EQ(p.g, 0) << c.light[0];
  }
  // These unit-0 combiner values persist after the draw. They have no effect once the env mode is
  // back to modulate, as checked next.
  EXPECT_EQ(env_value(GL_TEXTURE0_ARB, GL_COMBINE_RGB_ARB), GL_DOT3_RGB_EXT);
  EXPECT_EQ(env_value(GL_TEXTURE0_ARB, GL_SOURCE0_RGB_ARB), GL_PRIMARY_COLOR_ARB);
  EXPECT_EQ(env_value(GL_TEXTURE0_ARB, GL_OPERAND0_RGB_ARB), GL_SRC_COLOR);
  EXPECT_EQ(env_value(GL_TEXTURE0_ARB, GL_SOURCE1_RGB_ARB), GL_TEXTURE);
  EXPECT_EQ(env_value(GL_TEXTURE0_ARB, GL_OPERAND1_RGB_ARB), GL_SRC_COLOR);
  // Both units modulate again once the part is drawn.
  EXPECT_TRUE(unit_env_mode_is(0, GL_MODULATE));
  EXPECT_TRUE(unit_env_mode_is(1, GL_MODULATE));
  // The draw feeds the light terms as a colour array and must turn it off again.
  EXPECT_TRUE(capability_is(GL_COLOR_ARRAY, false));
  // The sprite textures are unbound before they are deleted.
  bind_sprite_texture(*screen_, -1, -1, 0, nullptr);
  glDeleteTextures(1, &colour);
  glDeleteTextures(1, &normal_map);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LitModes, BumpLightTermsTakeTheLightIntoObjectSpace) {
  fill_textured_square(*engine_, SLOT);
  ::translate_transform(0, 0.5, -2);
  ::rotate_transform(60, 0, 1, 0);
  ::scale_transform(2, 1, 1);
  ::set_light(BUMP_LIGHT, 0xFFFFFF, 3, 1, 4, 0, 0, 0, 1);
  ::draw_object(SLOT, 0);
  // The object matrix is brought up to date from the translate, rotate and scale above. Its
  // inverse takes the world light at (3, 1, 4) into object space, where the light terms are
  // computed.
  engine_->update_object_matrix();
  float inverse[16];
  ASSERT_TRUE(invert_matrix(engine_->levels[engine_->level].matrix, inverse));
  const float world[3] = {3, 1, 4};
  float light[3];
  transform_point(inverse, world, light);
  const VertexList& render = part().render;
  // One square is two triangles, so six render vertices.
  ASSERT_EQ(render.count, 6);
  for (int32_t k = 0; k < render.count; ++k) {
    const MeshVertex& v = render.data[k];
    EXPECT_NEAR(v.tangent[0], 1.0f, 1e-5f);
    EXPECT_NEAR(v.bitangent[1], 1.0f, 1e-5f);
    EXPECT_NEAR(v.normal[2], 1.0f, 1e-5f);
    float l[3] = {light[0] - v.position[0], light[1] - v.position[1], light[2] - v.position[2]};
    const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    // The tangent frame here is the object axes, so each channel is 0.5 + 0.5 × the matching
    // component of the unit vector from the vertex to the object-space light.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v.light_rgb[i], 0.5f + 0.5f * l[i] / length, 1e-5f) << k << " " << i;
  }
}

TEST_F(LitModes, WithoutMultitexturingTheModesDrawThePlainWay) {
  // Switching off the multitexture/buffers group and fetching it again leaves glActiveTextureARB
  // null, as the assert checks.
  platform::set_gl_test_switch(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  platform::gl_fetch_group(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  ASSERT_EQ(platform::gl_functions.glActiveTextureARB, nullptr);
  EngineArray values{};
  const double half[1] = {0.5};
  array_fill_double(values, 1, half);
  ::set_cel_ramp(values);  // banded, the square would be half red
  array_release<double>(values);
  for (int32_t light : {CEL_LIGHT, BUMP_LIGHT}) {
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, 5, 0, 0, 0);
    clear_to(0);
    // The slot is refilled on each pass, so normals, light terms and the cel texture start from
    // nothing for each mode.
    fill_slot(*engine_, SLOT, {{square(-1, -1, 1, 1, 0)}}, {RED});
    ::set_light(light, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 1);
    ::draw_object(SLOT, 0);
    const Pixel p = centre();
    // Full red shows that neither the ramp's 127 band nor the DOT3 combiner was applied.
    EXPECT_GT(p.r, 250) << light;
    EXPECT_EQ(p.g, 0) << light;
    // Normals were made; no light term was.
    EXPECT_EQ(part().normals_done, 1) << light;
    // With the light at +z, a cel intensity would be 0.95 and a bump z term would be 1, so zeros
    // show neither was computed.
    EXPECT_EQ(part().render.data[0].bitangent[0], 0.0f) << light;
    EXPECT_EQ(part().render.data[0].light_rgb[2], 0.0f) << light;
    // The cel texture is still built in cel mode, though it is not drawn with.
    EXPECT_EQ(part().cel_texture != 0, light == CEL_LIGHT) << light;
  }
  // The outline still comes, from client memory.
  start_3d_scene(1, 100, 45);
  set_camera(0, 0, 5, 0, 0, 0);
  clear_to(1);
  fill_slot(*engine_, SLOT, {{outward_box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f})}}, {RED});
  ::set_cull_mode(1);
  ::set_light(CEL_LIGHT, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 1);
  engine_->view_tangent = 20;
  ::draw_object(SLOT, 0);
  EXPECT_GT(black_pixels(), 0);
  // With buffer objects unavailable, no dynamic buffer is made and the outline draws from client
  // arrays.
  EXPECT_EQ(part().dynamic_vbo, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
