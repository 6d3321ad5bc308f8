/*
 * Tests the engine's cache of GL enable switches and the 2D drawing state around it, first without
 * a GL context and then in a window supplied by GlWindowSuite. Each cache entry holds 0 for off, 1
 * for on or GL_STATE_UNDETERMINED when the driver's value is unknown, and gl_cache_enable and
 * gl_cache_disable reach the driver only when the entry differs from the request. reset_2d_state
 * is the anchor the other calls rely on: it fixes a known 2D state, so later tests call it first.
 * Sprite binding, the smoothing filter and quad and text submission are then checked against what
 * the driver actually reports.
 */
#include "gfx2d/gl_state_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "draw/draw_layer.h"
#include "gfx2d/screen_object.h"
#include "platform/gl.h"
#include "support/gl_fixture.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::capability_is;
using gl_testing::colour_is;
using gl_testing::integer_is;
using gl_testing::integers_are;
using gl_testing::unit_texture_is;
using gl_testing::unit_texturing_is;
using gl_testing::GlWindowSuite;

// The entries reset_2d_state must leave switched off, both in the driver and in the cache. The
// first test switches all of them on behind the cache to prove the reset sends each off.
constexpr GlCacheEntry SWITCHED_OFF_BY_RESET[] = {
    GL_CACHE_BLEND,     GL_CACHE_COLOR_MATERIAL, GL_CACHE_CULL_FACE,    GL_CACHE_LIGHTING,
    GL_CACHE_STENCIL_TEST, GL_CACHE_DEPTH_TEST,  GL_CACHE_FOG,          GL_CACHE_DITHER,
    GL_CACHE_LINE_SMOOTH, GL_CACHE_POINT_SMOOTH, GL_CACHE_NORMALIZE,    GL_CACHE_POLYGON_SMOOTH,
    GL_CACHE_POLYGON_OFFSET_POINT, GL_CACHE_AUTO_NORMAL,
};

// ---- Without a context ----

TEST(GlStateCacheLogic, EntriesAndTheirCapabilities) {
  EXPECT_EQ(gl_cache_capability(GL_CACHE_BLEND), static_cast<GLenum>(GL_BLEND));
  EXPECT_EQ(gl_cache_capability(GL_CACHE_ALPHA_TEST), static_cast<GLenum>(GL_ALPHA_TEST));
  EXPECT_EQ(gl_cache_capability(GL_CACHE_DEPTH_TEST), static_cast<GLenum>(GL_DEPTH_TEST));
  EXPECT_EQ(gl_cache_capability(GL_CACHE_POLYGON_OFFSET_POINT), static_cast<GLenum>(GL_POLYGON_OFFSET_POINT));
  EXPECT_EQ(gl_cache_capability(GL_CACHE_TEXTURE_GEN_T), static_cast<GLenum>(GL_TEXTURE_GEN_T));
  // Index values with no capability, including the out-of-range -1 and 22, map to 0 rather than to
  // a GL enum.
  for (int32_t unused : {2, 3, 4, 5, 16, -1, 22}) EXPECT_EQ(gl_cache_capability(unused), 0u) << unused;
  EXPECT_EQ(GL_STATE_UNDETERMINED, 0x7F7F7F7F);
}

TEST(GlStateCacheLogic, WithoutAContextNothingIsIssuedOrRecorded) {
  // With no current context, the cache calls below must neither reach GL nor record anything.
  platform::gl_release_current();
  // Every entry starts undetermined, so the loop below detects any write the calls make.
  gl_cache_forget_all();
  gl_cache_enable(GL_CACHE_DEPTH_TEST);
  gl_cache_disable(GL_CACHE_BLEND);
  // Both of these entries lie outside the table, -3 below it and GL_STATE_CACHE_ENTRIES one past
  // its end, and must be ignored rather than written.
  gl_cache_enable(-3);
  gl_cache_enable(GL_STATE_CACHE_ENTRIES);
  for (int32_t entry : gl_state_cache.entries) EXPECT_EQ(entry, GL_STATE_UNDETERMINED);

  // The engine's own fields still follow.
  OpenGLOrlumex screen;
  screen.width = 320;
  screen.height = 200;
  screen.smoothing = 0;
  screen.alpha = 0.25f;
  // The screen fields are reset even without a context. The viewport comes from width and height,
  // giving {0, 0, 320, 200} here.
  reset_2d_state(screen);
  EXPECT_FLOAT_EQ(screen.alpha, 1.0f);
  EXPECT_FLOAT_EQ(screen.alpha_ref, 0.05f);
  EXPECT_EQ(screen.smoothing, 1);
  EXPECT_EQ(screen.bound_sprite, -1);
  EXPECT_EQ(screen.bound_second_sprite, -1);
  EXPECT_EQ(screen.bound_mipmapped, 0);
  EXPECT_EQ(gl_state_tracking.active_sprite, -1);
  EXPECT_EQ(std::vector<int32_t>(screen.viewport, screen.viewport + 4), (std::vector<int32_t>{0, 0, 320, 200}));

  set_alpha_test_threshold(screen, 0.5f);
  EXPECT_FLOAT_EQ(screen.alpha_ref, 0.5f);
  // A threshold of 1.0 leaves alpha_ref at the 0.5 set just before. In a context it switches the
  // alpha test off instead; see AlphaTestThreshold.
  set_alpha_test_threshold(screen, 1.0f);
  EXPECT_FLOAT_EQ(screen.alpha_ref, 0.5f);
  // The flag is not a plain nonzero test: 256 reads as off and 257 as on.
  set_smoothing_flag(screen, 256);
  EXPECT_EQ(screen.smoothing, 0);
  set_smoothing_flag(screen, 257);
  EXPECT_EQ(screen.smoothing, 1);
}

// ---- With a context ----

class GlState : public GlWindowSuite {
 protected:
  // Hands multitexture back, since the switch hides it and the refetch reloads the pointers. It
  // then empties sprite slots 3 and 7, which the binding tests fill, and resets the state so the
  // next test starts from the fixed 2D state.
  void TearDown() override {
    platform::set_gl_test_switch(platform::GL_GROUP_NONE);
    platform::gl_fetch_group(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
    for (int32_t k : {3, 7}) screen_->sprites[k] = SpriteRecord{};
    reset_2d_state(*screen_);
  }
};

TEST_F(GlState, ResetLeavesExactlyTheFixed2DState) {
  // Everything the reset puts right, set wrong behind the cache's back
  // (the layer told, as any GL outside it must).
  draw::foreign_gl_may_run();
  // Raw glEnable bypasses the cache, so the cache still believes its old values while the driver
  // holds the opposite.
  for (GlCacheEntry entry : SWITCHED_OFF_BY_RESET) glEnable(gl_cache_capability(entry));
  glDisable(GL_ALPHA_TEST);
  glAlphaFunc(GL_LESS, 0.7f);
  glFrontFace(GL_CW);
  glShadeModel(GL_SMOOTH);
  glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);
  glEnable(GL_TEXTURE_2D);
  glViewport(3, 3, 5, 5);
  screen_->smoothing = 0;
  screen_->alpha = 0.3f;
  screen_->alpha_ref = 0.9f;

  // The cache would skip anything it thinks is already set, so only a reset that sends every
  // switch can pass the driver checks below.
  reset_2d_state(*screen_);

  for (GlCacheEntry entry : SWITCHED_OFF_BY_RESET) {
    EXPECT_TRUE(capability_is(gl_cache_capability(entry), false)) << "entry " << entry;
    // The cache must agree with the driver, recording 0 for each switch the reset turned off.
    EXPECT_EQ(gl_state_cache.entries[entry], 0) << "entry " << entry;
  }
  EXPECT_TRUE(capability_is(GL_ALPHA_TEST, true));
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_ALPHA_TEST], 1);
  EXPECT_TRUE(integer_is(GL_ALPHA_TEST_FUNC, GL_GREATER));
  GLfloat alpha_ref = 0;
  glGetFloatv(GL_ALPHA_TEST_REF, &alpha_ref);
  EXPECT_FLOAT_EQ(alpha_ref, 0.05f);
  EXPECT_TRUE(integer_is(GL_FRONT_FACE, GL_CCW));
  EXPECT_TRUE(integer_is(GL_SHADE_MODEL, GL_FLAT));
  EXPECT_TRUE(colour_is(1, 1, 1, 1));
  EXPECT_TRUE(integer_is(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST));
  EXPECT_TRUE(integer_is(GL_POLYGON_SMOOTH_HINT, GL_NICEST));
  EXPECT_TRUE(unit_texturing_is(0, false));
  EXPECT_TRUE(unit_texturing_is(1, false));
  EXPECT_TRUE(integers_are(GL_VIEWPORT, {0, 0, gl_testing::WINDOW_WIDTH, gl_testing::WINDOW_HEIGHT}));
  EXPECT_TRUE(integer_is(GL_MATRIX_MODE, GL_MODELVIEW));
  // Texture generation and the unused entries stay unknown.
  for (int32_t entry : {2, 3, 4, 5, 16, 20, 21}) EXPECT_EQ(gl_state_cache.entries[entry], GL_STATE_UNDETERMINED);
  EXPECT_EQ(screen_->smoothing, 1);
  EXPECT_FLOAT_EQ(screen_->alpha, 1.0f);
  EXPECT_FLOAT_EQ(screen_->alpha_ref, 0.05f);
  EXPECT_EQ(gl_state_tracking.active_sprite, -1);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Checks that each switch reaches the driver once and only when needed.
TEST_F(GlState, ASwitchIsSentOnceAndOnlyWhereTheDriverMayNotHaveIt) {
  reset_2d_state(*screen_);
  // Texture generation is not known after the reset: switching it off must
  // reach the driver even though something else turned it on.
  glEnable(GL_TEXTURE_GEN_S);
  std::vector<std::string> calls;
  // Every GL call from here until record_calls(nullptr) is appended to calls as text.
  draw::record_calls(&calls);
  // The cache already holds 0 for depth test, so no call may be sent.
  gl_cache_disable(GL_CACHE_DEPTH_TEST);  // off since the reset
  // The first disable is sent because the entry is undetermined; the second is skipped because the
  // entry now holds 0. The record shows this capability by its numeric value.
  gl_cache_disable(GL_CACHE_TEXTURE_GEN_S);
  gl_cache_disable(GL_CACHE_TEXTURE_GEN_S);
  // Blend is 0 after the reset, so only the first enable reaches the driver.
  gl_cache_enable(GL_CACHE_BLEND);
  gl_cache_enable(GL_CACHE_BLEND);
  draw::record_calls(nullptr);
  const auto sent = [&calls](const std::string& call) {
    return std::count(calls.begin(), calls.end(), call);
  };
  EXPECT_EQ(sent("glDisable(GL_DEPTH_TEST)"), 0);
  EXPECT_EQ(sent("glDisable(0xC60)"), 1);
  EXPECT_EQ(sent("glEnable(GL_BLEND)"), 1);
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_TRUE(capability_is(GL_DEPTH_TEST, false));
  EXPECT_TRUE(capability_is(GL_TEXTURE_GEN_S, false));
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_TEXTURE_GEN_S], 0);
  EXPECT_TRUE(capability_is(GL_BLEND, true));
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_BLEND], 1);
}

TEST_F(GlState, AlphaTestThreshold) {
  reset_2d_state(*screen_);
  // 1.0 switches the alpha test off and leaves alpha_ref at the reset's 0.05.
  set_alpha_test_threshold(*screen_, 1.0f);
  EXPECT_TRUE(capability_is(GL_ALPHA_TEST, false));
  EXPECT_FLOAT_EQ(screen_->alpha_ref, 0.05f);
  set_alpha_test_threshold(*screen_, 0.999f);
  EXPECT_TRUE(capability_is(GL_ALPHA_TEST, true));
  GLfloat reference = 0;
  glGetFloatv(GL_ALPHA_TEST_REF, &reference);
  // The reference is read back from the driver, so it is compared within 1e-3 rather than exactly.
  EXPECT_NEAR(reference, 0.999f, 1e-3);
  EXPECT_FLOAT_EQ(screen_->alpha_ref, 0.999f);
  // A negative threshold is stored as given and still enables the test.
  set_alpha_test_threshold(*screen_, -0.5f);
  EXPECT_TRUE(capability_is(GL_ALPHA_TEST, true));
  EXPECT_FLOAT_EQ(screen_->alpha_ref, -0.5f);
}

TEST_F(GlState, BindingWithMultitexture) {
  ASSERT_NE(platform::gl_functions.glActiveTextureARB, nullptr);
  GLuint textures[3] = {};
  glGenTextures(3, textures);
  // Sprite 3 holds a plain texture and a mipmapped one; sprite 7 has only a plain one.
  screen_->sprites[3].gl_texture = static_cast<int32_t>(textures[0]);
  screen_->sprites[3].gl_mip_texture = static_cast<int32_t>(textures[2]);
  screen_->sprites[7].gl_texture = static_cast<int32_t>(textures[1]);
  reset_2d_state(*screen_);
  // When multitexture is present, the reset leaves colour material off.
  EXPECT_TRUE(capability_is(GL_COLOR_MATERIAL, false));

  // Two sprites: the second is the base texture on unit 0, the first on unit 1.
  bind_sprite_texture(*screen_, 3, 7, 0, nullptr);
  EXPECT_TRUE(unit_texture_is(0, textures[1]));
  EXPECT_TRUE(unit_texture_is(1, textures[0]));
  EXPECT_TRUE(unit_texturing_is(0, true));
  EXPECT_TRUE(unit_texturing_is(1, true));
  GLint wrap = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(wrap, GL_REPEAT);
  EXPECT_EQ(screen_->bound_sprite, 3);
  EXPECT_EQ(screen_->bound_second_sprite, 7);
  // The first sprite argument is the one tracked as active, even though it sits on unit 1.
  EXPECT_EQ(gl_state_tracking.active_sprite, 3);

  // One sprite: unit 0, unit 1 off; mip selects the mipmapped copy.
  bind_sprite_texture(*screen_, 3, -1, 5, nullptr);
  EXPECT_TRUE(unit_texture_is(0, textures[2]));
  EXPECT_TRUE(unit_texturing_is(0, true));
  EXPECT_TRUE(unit_texturing_is(1, false));
  EXPECT_EQ(screen_->bound_mipmapped, 1);

  // A table of ids takes the place of the sprite table.
  int32_t ids[8] = {};
  ids[3] = static_cast<int32_t>(textures[1]);
  // ids is indexed by sprite number, so ids[3] supplies the texture for sprite 3.
  bind_sprite_texture(*screen_, 3, -1, 0, ids);
  EXPECT_TRUE(unit_texture_is(0, textures[1]));

  // No sprite: texturing off, colour material untouched.
  bind_sprite_texture(*screen_, -1, -1, 0, nullptr);
  EXPECT_TRUE(unit_texturing_is(0, false));
  EXPECT_TRUE(capability_is(GL_COLOR_MATERIAL, false));
  EXPECT_EQ(gl_state_tracking.active_sprite, -1);
  glDeleteTextures(3, textures);
}

TEST_F(GlState, BindingWithoutMultitexture) {
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  screen_->sprites[3].gl_texture = static_cast<int32_t>(textures[0]);
  screen_->sprites[7].gl_texture = static_cast<int32_t>(textures[1]);
  // The switch hides the multitexture group, and refetching it leaves glActiveTextureARB null,
  // which the ASSERT confirms.
  platform::set_gl_test_switch(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  platform::gl_fetch_group(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  ASSERT_EQ(platform::gl_functions.glActiveTextureARB, nullptr);
  reset_2d_state(*screen_);
  // Without multitexture, no sprite switches colour material on.
  EXPECT_TRUE(capability_is(GL_COLOR_MATERIAL, true));
  EXPECT_EQ(gl_state_cache.entries[GL_CACHE_COLOR_MATERIAL], 1);
  // The second sprite plays no part.
  bind_sprite_texture(*screen_, 3, 7, 0, nullptr);
  // Only sprite 3's texture is bound; sprite 7's texture is bound nowhere.
  EXPECT_TRUE(integer_is(GL_TEXTURE_BINDING_2D, static_cast<GLint>(textures[0])));
  EXPECT_TRUE(capability_is(GL_TEXTURE_2D, true));
  bind_sprite_texture(*screen_, -1, -1, 0, nullptr);
  EXPECT_TRUE(capability_is(GL_TEXTURE_2D, false));
  glDeleteTextures(2, textures);
}

TEST_F(GlState, SmoothingFilterOfTheBoundTexture) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  for (uint8_t smoothing : {0, 1}) {
    screen_->smoothing = smoothing;
    // The filter goes to the texture currently bound, so this test binds its texture first. Both
    // the mag and min filters follow smoothing.
    apply_smoothing_filter(*screen_);
    GLint mag = 0;
    GLint min = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
    const GLint expected = smoothing ? GL_LINEAR : GL_NEAREST;
    EXPECT_EQ(mag, expected);
    EXPECT_EQ(min, expected);
  }
  glDeleteTextures(1, &texture);
}

TEST_F(GlState, QuadsAndTextStripsDrawAndLeaveNoArraysOn) {
  reset_2d_state(*screen_);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  const uint8_t white[4] = {255, 255, 255, 255};
  glBindTexture(GL_TEXTURE_2D, texture);
  // A single white pixel, so every covered pixel reads red 255 under the reset's white colour.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  screen_->sprites[3].gl_texture = static_cast<int32_t>(texture);
  bind_sprite_texture(*screen_, 3, -1, 0, nullptr);
  apply_smoothing_filter(*screen_);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The quad covers logical pixels 0..3 x 0..1 (top rows of the window).
  const QuadVertex quad[4] = {{0, 2, 0, 0}, {4, 2, 1, 0}, {4, 0, 1, 1}, {0, 0, 0, 1}};
  submit_quad(quad);
  GLint wrap = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap);
  // Submitting a quad sets clamp-to-edge on the bound texture, replacing the GL_REPEAT that
  // binding set.
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
  // The vertex and texture-coordinate arrays must be switched off after drawing, so later
  // fixed-function calls are not affected.
  EXPECT_TRUE(capability_is(GL_VERTEX_ARRAY, false));
  EXPECT_TRUE(capability_is(GL_TEXTURE_COORD_ARRAY, false));

  // An empty strip list draws nothing; a filled one draws.
  clear(screen_->text_vertices, false);
  // An empty list still returns 0, the same result as a list that draws.
  EXPECT_EQ(submit_text_vertices(*screen_, GL_TRIANGLE_FAN), 0);
  // The fan covers logical pixels 0..1 in x and 8..9 in y, which lit(1, 9), lit(2, 9) and lit(1,
  // 7) check below.
  const TextVertex fan[4] = {{0, 10, 0, 0, 0}, {2, 10, 0, 1, 0}, {2, 8, 0, 1, 1}, {0, 8, 0, 0, 1}};
  for (const TextVertex& v : fan) append(screen_->text_vertices, v);
  EXPECT_EQ(submit_text_vertices(*screen_, GL_TRIANGLE_FAN), 0);
  clear(screen_->text_vertices, false);
  EXPECT_TRUE(capability_is(GL_VERTEX_ARRAY, false));
  EXPECT_TRUE(capability_is(GL_TEXTURE_COORD_ARRAY, false));

  const int32_t w = gl_testing::WINDOW_WIDTH;
  const int32_t h = gl_testing::WINDOW_HEIGHT;
  const std::vector<uint8_t> pixels = gl_testing::read_back_buffer(w, h);
  const auto lit = [&](int32_t x, int32_t y) {  // y from the top
    // Rows come back bottom-up with 4 bytes per pixel, so y is flipped and the red byte is tested.
    // For example, lit(3, 1) reads row h - 2.
    return pixels[(static_cast<size_t>(h - 1 - y) * w + x) * 4] == 255;
  };
  EXPECT_TRUE(lit(0, 0));
  EXPECT_TRUE(lit(3, 1));
  // The quad's right edge at x = 4 and its top edge at y = 2 are not filled.
  EXPECT_FALSE(lit(4, 0));
  EXPECT_FALSE(lit(0, 2));
  EXPECT_TRUE(lit(1, 9));
  EXPECT_FALSE(lit(2, 9));
  EXPECT_FALSE(lit(1, 7));
  // The sprite is unbound before its texture is deleted.
  bind_sprite_texture(*screen_, -1, -1, 0, nullptr);
  glDeleteTextures(1, &texture);
}

}  // namespace
