// Checks of the GL state a command leaves, made both ways: what the draw
// layer will have at the next draw (its own record, which it asks the driver
// for only where it keeps none) and what the driver has. Either one wrong
// fails, so a record out of step with the driver is caught as surely as a
// wrong state: the layer would skip, or wrongly send, the next setting.
//
//   EXPECT_TRUE(gl_testing::capability_is(GL_DEPTH_TEST, true));
//   EXPECT_TRUE(gl_testing::integer_is(GL_FRONT_FACE, GL_CW)) << c.name;
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "draw/draw_layer.h"
#include "draw/known_state.h"
#include "platform/gl.h"

namespace gl_testing {

namespace state_check_detail {

inline const char* on_off(bool on) { return on ? "on" : "off"; }

// The driver's selected texture unit, asked without the layer.
inline GLint driver_active_unit() {
  GLint unit = GL_TEXTURE0_ARB;
  if (platform::gl_functions.glActiveTextureARB != nullptr) glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
  return unit;
}

// Runs query with the driver's unit selected, then selects the driver's own
// again, so the layer's record of the selection stays true.
template <typename F>
void on_driver_unit(int32_t unit, F&& query) {
  const auto select = platform::gl_functions.glActiveTextureARB;
  if (select == nullptr) {
    query();
    return;
  }
  const GLint was = driver_active_unit();
  select(static_cast<GLenum>(GL_TEXTURE0_ARB + unit));
  query();
  select(static_cast<GLenum>(was));
}

// The layer's record of a value it keeps; false where it keeps none.
inline bool layer_integer(GLenum name, GLint* out) {
  switch (name) {
    case GL_TEXTURE_BINDING_2D:
      *out = static_cast<GLint>(draw::bound_texture(draw::active_texture_unit()));
      return true;
    case GL_ACTIVE_TEXTURE_ARB:
      *out = GL_TEXTURE0_ARB + draw::active_texture_unit();
      return true;
    case GL_CLIENT_ACTIVE_TEXTURE_ARB:
      *out = GL_TEXTURE0_ARB + draw::client_texture_unit_selected();
      return true;
    case GL_ARRAY_BUFFER_BINDING_ARB:
      *out = static_cast<GLint>(draw::bound_buffer(GL_ARRAY_BUFFER_ARB));
      return true;
    case GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB:
      *out = static_cast<GLint>(draw::bound_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB));
      return true;
    case GL_FRAMEBUFFER_BINDING_EXT:
      *out = static_cast<GLint>(draw::bound_framebuffer());
      return true;
    case GL_CURRENT_PROGRAM:
      *out = static_cast<GLint>(draw::program_in_use());
      return true;
    default:
      return false;
  }
}

inline bool same_values(const GLfloat* a, const GLfloat* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (std::fabs(a[i] - b[i]) > 1e-6f * std::fmax(1.0f, std::fabs(b[i]))) return false;
  }
  return true;
}

inline void put_values(::testing::AssertionResult& r, const GLfloat* v, int32_t n) {
  for (int32_t i = 0; i < n; ++i) r << " " << v[i];
}

}  // namespace state_check_detail

// Whether a capability (or client array; GL_TEXTURE_2D on the selected unit)
// is on, as the layer has it and as the driver has it.
inline ::testing::AssertionResult capability_is(GLenum capability, bool on) {
  const bool layer = draw::is_enabled(capability);
  const bool driver = glIsEnabled(capability) != GL_FALSE;
  if (layer == on && driver == on) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "capability 0x" << std::hex << capability << " should be "
                                       << state_check_detail::on_off(on) << ": the draw layer has it "
                                       << state_check_detail::on_off(layer) << ", the driver "
                                       << state_check_detail::on_off(driver);
}

// One integer of glGetIntegerv. Where the layer keeps the value (bindings,
// selected units, the program in use) its record must match too.
inline ::testing::AssertionResult integer_is(GLenum name, GLint expected) {
  GLint layer = 0;
  const bool kept = state_check_detail::layer_integer(name, &layer);
  GLint driver = 0;
  glGetIntegerv(name, &driver);
  if (driver == expected && (!kept || layer == expected)) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "0x" << std::hex << name << std::dec << " should be " << expected
                                               << ": the driver has " << driver;
  if (kept) failure << ", the draw layer " << layer;
  return failure;
}

// Several integers of one glGetIntegerv (the viewport).
inline ::testing::AssertionResult integers_are(GLenum name, std::initializer_list<GLint> expected) {
  std::vector<GLint> driver(16, 0);
  glGetIntegerv(name, driver.data());
  driver.resize(expected.size());
  if (driver == std::vector<GLint>(expected)) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "0x" << std::hex << name << std::dec << ": the driver has";
  for (GLint v : driver) failure << " " << v;
  return failure;
}

// Every setting the draw layer keeps and knows, against the driver's own
// answer: the fixed settings, each texture's wrap and filters, the lights'
// kept settings. A record out of step would skip, or wrongly send, the
// next setting of its kind. (The checks above compare the layer only where
// it answers for bindings and units: tests that set GL behind the layer on
// purpose use them.)
inline ::testing::AssertionResult record_matches_driver() {
  auto failure = ::testing::AssertionFailure() << "the draw layer's record differs from the driver:";
  bool all = true;
  for (GLenum name : draw::kept_names()) {
    GLfloat layer[16];
    int32_t count = 0;
    if (!draw::known_values(name, layer, &count)) continue;
    GLfloat driver[16] = {};
    glGetFloatv(name, driver);
    if (state_check_detail::same_values(layer, driver, count)) continue;
    all = false;
    failure << "\n  0x" << std::hex << name << std::dec << ": the layer has";
    state_check_detail::put_values(failure, layer, count);
    failure << ", the driver";
    state_check_detail::put_values(failure, driver, count);
  }
  GLint was = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &was);
  for (GLuint texture : draw::kept_textures()) {
    if (glIsTexture(texture) == GL_FALSE) continue;
    for (GLenum name : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_MIN_FILTER}) {
      GLint layer = 0;
      if (!draw::known_texture_parameter(texture, name, &layer)) continue;
      GLint driver = 0;
      glBindTexture(GL_TEXTURE_2D, texture);
      glGetTexParameteriv(GL_TEXTURE_2D, name, &driver);
      if (layer == driver) continue;
      all = false;
      failure << "\n  texture " << texture << " 0x" << std::hex << name << ": the layer has 0x" << layer
              << ", the driver 0x" << driver << std::dec;
    }
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(was));
  GLint lights = 8;
  glGetIntegerv(GL_MAX_LIGHTS, &lights);
  const GLenum light_names[] = {GL_AMBIENT,           GL_DIFFUSE,           GL_SPECULAR,
                                GL_SPOT_CUTOFF,       GL_SPOT_EXPONENT,     GL_CONSTANT_ATTENUATION,
                                GL_LINEAR_ATTENUATION, GL_QUADRATIC_ATTENUATION};
  const GLenum model_names[] = {GL_LIGHT_MODEL_AMBIENT, GL_LIGHT_MODEL_TWO_SIDE, GL_LIGHT_MODEL_LOCAL_VIEWER};
  const auto compare_light = [&](GLenum light, GLenum name) {
    GLfloat layer[4];
    int32_t count = 0;
    if (!draw::known_light_setting(light, name, layer, &count)) return;
    GLfloat driver[4] = {};
    if (light == 0) {
      glGetFloatv(name, driver);
    } else {
      glGetLightfv(light, name, driver);
    }
    if (state_check_detail::same_values(layer, driver, count)) return;
    all = false;
    failure << "\n  light 0x" << std::hex << light << " 0x" << name << std::dec << ": the layer has";
    state_check_detail::put_values(failure, layer, count);
    failure << ", the driver";
    state_check_detail::put_values(failure, driver, count);
  };
  for (GLint l = 0; l < lights; ++l) {
    for (GLenum name : light_names) compare_light(static_cast<GLenum>(GL_LIGHT0 + l), name);
  }
  for (GLenum name : model_names) compare_light(0, name);
  if (all) return ::testing::AssertionSuccess();
  return failure;
}

// The current colour, as the layer will have it and as the driver has it.
inline ::testing::AssertionResult colour_is(float r, float g, float b, float a, float tolerance = 0.0f) {
  const float expected[4] = {r, g, b, a};
  GLfloat layer[4] = {};
  draw::current_colour(layer);
  GLfloat driver[4] = {};
  glGetFloatv(GL_CURRENT_COLOR, driver);
  bool right = true;
  for (int32_t i = 0; i < 4; ++i) {
    right = right && std::fabs(layer[i] - expected[i]) <= tolerance && std::fabs(driver[i] - expected[i]) <= tolerance;
  }
  if (right) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "colour should be " << r << " " << g << " " << b << " " << a
                                               << ": the draw layer has";
  for (GLfloat v : layer) failure << " " << v;
  failure << ", the driver";
  for (GLfloat v : driver) failure << " " << v;
  return failure;
}

// The texture bound on a unit and whether the unit textures.
inline ::testing::AssertionResult unit_texture_is(int32_t unit, GLuint texture) {
  const GLuint layer = draw::bound_texture(unit);
  GLint driver = 0;
  state_check_detail::on_driver_unit(unit, [&] { glGetIntegerv(GL_TEXTURE_BINDING_2D, &driver); });
  if (layer == texture && static_cast<GLuint>(driver) == texture) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "unit " << unit << " should have texture " << texture
                                       << " bound: the draw layer has " << layer << ", the driver " << driver;
}

inline ::testing::AssertionResult unit_texturing_is(int32_t unit, bool on) {
  const bool layer = draw::unit_target_enabled(unit, GL_TEXTURE_2D);
  bool driver = false;
  state_check_detail::on_driver_unit(unit, [&] { driver = glIsEnabled(GL_TEXTURE_2D) != GL_FALSE; });
  if (layer == on && driver == on) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "texturing on unit " << unit << " should be "
                                       << state_check_detail::on_off(on) << ": the draw layer has it "
                                       << state_check_detail::on_off(layer) << ", the driver "
                                       << state_check_detail::on_off(driver);
}

// The texture environment mode of a unit.
inline ::testing::AssertionResult unit_env_mode_is(int32_t unit, GLint mode) {
  const GLint layer = draw::texture_env_mode(unit);
  GLint driver = 0;
  state_check_detail::on_driver_unit(unit, [&] { glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &driver); });
  if (layer == mode && driver == mode) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "unit " << unit << " should have environment mode 0x" << std::hex << mode
                                       << ": the draw layer has 0x" << layer << ", the driver 0x" << driver;
}

}  // namespace gl_testing
