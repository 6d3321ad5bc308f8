// The open run ends before a setting its owner puts back, even one the
// driver has already: after a plain object draw (its state held) each such
// setting ends the hold, and the setting is the driver's afterwards, not
// the put-back's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "draw/draw_layer.h"
#include "draw/run.h"
#include "draw/state_cache.h"
#include "gfx3d/draw_runs.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "scene_gl_fixture.h"
#include "scene_parts.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::capability_is;
using gl_testing::colour_is;
using gl_testing::integer_is;

constexpr int32_t TILE_SLOT = 3;

class GlRunTouches : public scene_test::GlSceneSuite {
 protected:
  void SetUp() override {
    GlSceneSuite::SetUp();
    scene_test::fill_slot(*engine_, TILE_SLOT, {{scene_test::square(-0.3f, -0.3f, 0.3f, 0.3f, 0)}});
  }
};

struct TouchCase {
  const char* name;
  std::function<void()> setting;  // as the held draw left it
  std::function<::testing::AssertionResult()> after;
};

TEST_F(GlRunTouches, ASettingThePutBackSetsEndsTheHoldAndStays) {
  set_light(0, 0xFFFFFF, 0, 0, 5, 0, 0, 0, 360);  // normals: the normal array is held too
  const TouchCase cases[] = {
      {"the colour", [] { draw::colour(1, 1, 1, 1); }, [] { return colour_is(1, 1, 1, 1); }},
      {"colour material", [] { gl_cache_enable(GL_CACHE_COLOR_MATERIAL); },
       [] { return capability_is(GL_COLOR_MATERIAL, true); }},
      {"the vertex array", [] { draw::client_array(GL_VERTEX_ARRAY, true); },
       [] { return capability_is(GL_VERTEX_ARRAY, true); }},
      {"the normal array", [] { draw::client_array(GL_NORMAL_ARRAY, true); },
       [] { return capability_is(GL_NORMAL_ARRAY, true); }},
      {"the array buffer", [] { draw::bind_buffer(GL_ARRAY_BUFFER_ARB, draw::bound_buffer(GL_ARRAY_BUFFER_ARB)); },
       [] { return integer_is(GL_ARRAY_BUFFER_BINDING_ARB, 0); }},
      {"unit 0's environment", [] { draw::texture_env_i(0, GL_TEXTURE_ENV_MODE, GL_MODULATE); },
       [] { return gl_testing::unit_env_mode_is(0, GL_MODULATE); }},
  };
  for (const TouchCase& c : cases) {
    translate_transform(0, 0, 0);
    draw_object(TILE_SLOT, 0);
    ASSERT_TRUE(draw_run_open()) << c.name;
    c.setting();
    EXPECT_FALSE(draw_run_open()) << c.name;
    EXPECT_TRUE(c.after()) << c.name;
  }
  // A setting the put-back does not make, at the driver's value, keeps it.
  draw_object(TILE_SLOT, 0);
  draw::depth_func(GL_LEQUAL);
  draw::depth_func(GL_LEQUAL);
  gl_cache_enable(GL_CACHE_ALPHA_TEST);
  draw_object(TILE_SLOT, 0);
  draw::depth_func(GL_LEQUAL);
  gl_cache_enable(GL_CACHE_ALPHA_TEST);
  EXPECT_TRUE(draw_run_open());
  end_draw_run();
}

}  // namespace
