// The draw layer's record against the driver after each kind of frame work:
// every setting the layer keeps and knows (viewport, depth, faces, stencil,
// masks, hints, blending, the alpha test, texture parameters, matrices,
// lights) must be what the driver has, or the layer would skip, or wrongly
// send, the next setting of its kind.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/primitives.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "scene_gl_fixture.h"
#include "scene_parts.h"
#include "support/gl_state_check.h"

namespace {

constexpr int32_t TILE_SLOT = 3;

class GlRecordCheck : public scene_test::GlSceneSuite {
 protected:
  void SetUp() override {
    GlSceneSuite::SetUp();
    scene_test::fill_slot(*engine_, TILE_SLOT, {{scene_test::box({-0.3f, -0.3f, -0.3f}, {0.3f, 0.3f, 0.3f})}});
  }
};

void tiles() {
  for (int i = 0; i < 4; ++i) {
    translate_transform(-0.9 + 0.6 * i, 0, 0);
    rotate_transform(20.0 * i, 0, 1, 0);
    draw_object(TILE_SLOT, 0);
  }
}

struct WorkCase {
  const char* name;
  std::function<void(OpenGLOrlumex& screen)> work;
};

TEST_F(GlRecordCheck, AfterEachKindOfWorkTheRecordIsTheDrivers) {
  const WorkCase cases[] = {
      {"plain tiles under a point light, back faces culled",
       [](OpenGLOrlumex&) {
         set_light(0, 0xFFFFFF, 0, 0, 5, 0, 0, 0, 360);
         set_cull_mode(1);
         tiles();
       }},
      {"fog and the other cull mode",
       [](OpenGLOrlumex&) {
         set_fog(0x808080, 0, 1, 20);
         set_cull_mode(2);
         tiles();
         set_fog(0, 0, 0, 0);
       }},
      {"a spot light's cut-off and exponent",
       [](OpenGLOrlumex&) {
         set_light(1, 0x00FF00, 0, 2, 4, 0, -0.5, -1, 30);
         tiles();
       }},
      {"a stencil shadow pass, open",
       [](OpenGLOrlumex&) {
         set_light(-3, 0x202020, 2, 0, 3, 0, 0, 0, 1);
         engine_globals.engine3d->set_stencil_pass(1);
         tiles();
       }},
      {"the shadow pass closed", [](OpenGLOrlumex&) { engine_globals.engine3d->set_stencil_pass(0); }},
      {"debug lines, points and axes",
       [](OpenGLOrlumex&) {
         draw_axes(0, 0, 0);
         draw_point_3d(0.5, 0.5, 0, 4, 0x0000FF);
         draw_line_3d(-1, -1, 0, 1, 1, 0, 3, 0x00FF00);
       }},
      {"the scene's end and the 2D reset, then 2D fills",
       [](OpenGLOrlumex& screen) {
         tiles();
         end_3d_scene();
         reset_2d_state(screen);
         render_filled_rect(screen, 4, 4, 20, 10, 0x00FFFF);
         render_line(screen, 0, 0, 30, 20, 0xFF00FF);
       }},
      {"a texture matrix moved",
       [](OpenGLOrlumex&) {
         draw::matrix_mode(GL_TEXTURE);
         EXPECT_TRUE(draw::texture_matrix_is_identity());
         draw::push_matrix();
         draw::translate(0.5f, 0.0f, 0.0f);
       }},
      {"the texture matrix put back",
       [](OpenGLOrlumex&) {
         draw::pop_matrix();
         draw::texture_matrix_is_identity();
         draw::matrix_mode(GL_MODELVIEW);
       }},
      {"a texture's wrap and filters",
       [](OpenGLOrlumex&) {
         const GLuint texture = draw::create_texture();
         const uint32_t texel = 0xFFFFFFFF;
         draw::bind_texture(0, texture);
         draw::texture_image(texture, 0, GL_RGBA, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
         draw::texture_wrap(texture, GL_CLAMP_TO_EDGE);
         draw::texture_filter(texture, GL_NEAREST, GL_LINEAR);
         draw::bind_texture(0, 0);
       }},
  };
  for (const WorkCase& c : cases) {
    c.work(*screen_);
    EXPECT_TRUE(gl_testing::record_matches_driver()) << c.name;
  }
}

// The 2D projection is sent once: a second reset finds the stack holding
// it, a turned screen's projection differs and is sent.
TEST_F(GlRecordCheck, ASecond2DResetSendsNoProjectionAndATurnSendsItAgain) {
  end_3d_scene();
  reset_2d_state(*screen_);
  const auto matrix_calls = [] {
    std::vector<std::string> calls;
    draw::record_calls(&calls);
    reset_2d_state(*screen_);
    draw::record_calls(nullptr);
    int32_t n = 0;
    for (const std::string& c : calls) n += c.rfind("glLoad", 0) == 0 || c.rfind("glOrtho", 0) == 0;
    return n;
  };
  EXPECT_EQ(matrix_calls(), 0);
  screen_->orientation = 2;  // upside down: the same projection, turned
  EXPECT_EQ(matrix_calls(), 2);  // the turn and the projection; the modelview is the identity still
  EXPECT_TRUE(gl_testing::record_matches_driver());
  screen_->orientation = 0;
  EXPECT_EQ(matrix_calls(), 2);
  EXPECT_TRUE(gl_testing::record_matches_driver());
}

}  // namespace
