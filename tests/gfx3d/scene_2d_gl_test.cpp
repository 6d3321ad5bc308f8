// 2D drawing beside the 3D scene: what is drawn in 2D before a scene keeps
// its place, and leaving 3D for the 2D viewport closes a shadow pass.
#include <gtest/gtest.h>

#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx2d/sprite_commands.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "platform/gl.h"
#include "shell/engine_globals.h"
#include "support/gl_fixture.h"

namespace {

constexpr int32_t RED = 0x0000FF;

class Scene2d : public gl_testing::GlWindowSuite {
 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    engine_globals.screen = screen_;
    gl_cache_forget_all();
    set_orientation(0);
    set_viewport(*screen_, 0, 0, 0, 0);
    engine_ = new Orlumex3D(screen_);
    engine_globals.engine3d = engine_;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    engine_globals.engine3d = nullptr;
    engine_globals.screen = nullptr;
    delete engine_;
    screen_->scene = nullptr;
  }
  Orlumex3D* engine_ = nullptr;
};

TEST_F(Scene2d, ARectangleDrawnBeforeTheSceneStaysWhereTheTwoDimensionalViewPutIt) {
  fill_rect(4, 4, 8, 8, RED);
  start_3d_scene(1, 100, 45);
  end_3d_scene();
  set_viewport(*screen_, 0, 0, 0, 0);
  EXPECT_EQ(get_pixel(7, 7) & 0xFFFFFF, RED);
  EXPECT_EQ(get_pixel(20, 20) & 0xFFFFFF, 0);
}

TEST_F(Scene2d, OrientationAndViewportCommandsCloseAnOpenShadowPass) {
  engine_->set_stencil_pass(1);
  set_orientation(0);
  EXPECT_EQ(engine_->stencil_pass, 0);
  engine_->set_stencil_pass(1);
  set_2d_viewport(0, 0, 32, 24);
  EXPECT_EQ(engine_->stencil_pass, 0);
}

}  // namespace
