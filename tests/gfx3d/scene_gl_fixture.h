// A 3D scene on the suite's GL window: a fresh engine object, a cleared
// black frame with GL's default material, and the scene started with the
// camera at (0, 0, 5) looking at the origin. The feature switches are put
// back afterwards.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/engine_globals.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "platform/gl.h"
#include "support/gl_fixture.h"

namespace scene_test {

struct Pixel {
  int r, g, b;
};

class GlSceneSuite : public gl_testing::GlWindowSuite {
 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    gl_cache_forget_all();
    set_viewport(*screen_, 0, 0, 0, 0);
    engine_ = new Orlumex3D(screen_);
    engine_globals.engine3d = engine_;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Colour material tracks the ambient term too until a light narrows it
    // to the diffuse one: each test starts from GL's default material.
    const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, 5, 0, 0, 0);
  }
  void TearDown() override {
    engine_globals.engine3d = nullptr;
    delete engine_;
    screen_->scene = nullptr;
    platform::set_gl_test_switch(platform::GL_GROUP_NONE);
    platform::gl_fetch_group(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  }
  static Pixel pixel(const std::vector<uint8_t>& image, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * gl_testing::WINDOW_WIDTH + static_cast<size_t>(x)) * 4u;
    return Pixel{image[at], image[at + 1], image[at + 2]};
  }
  static std::vector<uint8_t> frame() {
    return gl_testing::read_back_buffer(gl_testing::WINDOW_WIDTH, gl_testing::WINDOW_HEIGHT);
  }

  Orlumex3D* engine_ = nullptr;
};

}  // namespace scene_test
