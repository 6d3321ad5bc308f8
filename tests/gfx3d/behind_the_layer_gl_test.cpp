// The draw layer's record against GL the game calls itself: while one of
// its library functions is bound, a command sets its state again whatever
// the layer last sent; and a shader slot loaded again while in use keeps
// drawing with its program, as the driver does, known to the layer or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "files/declared_functions.h"
#include "draw/draw_layer.h"
#include "gfx3d/draw_runs.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "scene_gl_fixture.h"
#include "scene_parts.h"

namespace {

using scene_test::fill_slot;
using scene_test::square;

constexpr int32_t TILE = 3;

// The centre pixel as the game reads it (through the layer, which draws
// what waits first).
uint32_t centre_pixel() {
  uint8_t p[4] = {0, 0, 0, 0};
  draw::read_pixels(gl_testing::WINDOW_WIDTH / 2, gl_testing::WINDOW_HEIGHT / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

void clear_frame() {
  draw::clear_colour(0, 0, 0, 1);
  draw::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

class BehindTheLayer : public scene_test::GlSceneSuite {
 protected:
  void SetUp() override {
    GlSceneSuite::SetUp();
    // Nothing of the fixture's own GL left unknown: the layer's record holds.
    draw::begin_2d_draw();
  }
  void TearDown() override {
    end_draw_run();
    release_declared_modules();
    GlSceneSuite::TearDown();
  }
};

// While a declared library function is bound the game may call GL between
// any two commands. Here after the scene's end it turns the front face
// round itself; the next scene's cull mode -1 must make anticlockwise the
// front again, so the clockwise tile (a back face then) is culled.
TEST_F(BehindTheLayer, TheCullModeSetsTheFrontFaceAgainAfterTheGamesOwnGl) {
  fill_slot(*engine_, TILE, {{square(-0.2f, -0.2f, 0.2f, 0.2f, 0)}});
  void* slot = nullptr;
  register_declared_function("libgame_helper.so", "helper", &slot);
  slot = reinterpret_cast<void*>(&slot);  // bound
  ASSERT_TRUE(declared_function_bound());
  end_3d_scene();
  glFrontFace(GL_CW);  // the game's own library function
  start_3d_scene(1, 100, 45);
  set_camera(0, 0, 5, 0, 0, 0);
  set_cull_mode(-1);
  clear_frame();
  draw_object(TILE, 0);
  GLint front = 0;
  glGetIntegerv(GL_FRONT_FACE, &front);
  EXPECT_EQ(front, GL_CCW);
  EXPECT_EQ(centre_pixel(), 0u) << "a back face drawn";
}

// The same with a light's colour: set again after the game's own call.
TEST_F(BehindTheLayer, ALightSetAgainAfterTheGamesOwnGlHasItsColour) {
  void* slot = nullptr;
  register_declared_function("libgame_helper.so", "helper", &slot);
  slot = reinterpret_cast<void*>(&slot);
  set_light(0, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 360);
  const GLfloat red[4] = {1, 0, 0, 1};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, red);  // the game's own library function
  set_light(0, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 360);
  GLfloat diffuse[4] = {};
  glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  EXPECT_EQ(diffuse[1], 1.0f) << "the light keeps the game's red";
}

std::string write_source(const char* name, const char* text) {
  const std::string path = std::string(::testing::TempDir()) + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The program in use stays in use when its slot is loaded again (GL keeps
// a deleted program current until another is made current); the picture
// must not depend on whether the layer happened to know it was in use.
TEST_F(BehindTheLayer, ReloadingTheCurrentSlotKeepsDrawingWithItsProgram) {
  fill_slot(*engine_, TILE, {{square(-0.2f, -0.2f, 0.2f, 0.2f, 0)}});
  const std::string vertex = write_source("kvx_review.vert", "void main() { gl_Position = ftransform(); }\n");
  const std::string green =
      write_source("kvx_review_green.frag", "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
  const std::string blue =
      write_source("kvx_review_blue.frag", "void main() { gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0); }\n");
  uint32_t pictures[2] = {};
  for (int32_t known = 0; known < 2; ++known) {
    ASSERT_TRUE(engine_->load_shader(0, vertex.c_str(), green.c_str(), nullptr));
    engine_->use_shader(0);
    if (known == 0) draw::forget_state();  // as after a context's first use or the game's own GL
    ASSERT_TRUE(engine_->load_shader(0, vertex.c_str(), blue.c_str(), nullptr));
    clear_frame();
    draw_object(TILE, 0);
    pictures[known] = centre_pixel();
    engine_->use_shader(255);
  }
  EXPECT_EQ(pictures[0], pictures[1]) << std::hex << pictures[0] << " unknown, " << pictures[1] << " known";
  EXPECT_EQ(pictures[1], 0x00FF00u) << std::hex << pictures[1];
}

}  // namespace
