// 2D drawing beside the 3D scene: what is drawn in 2D before a scene keeps
// its place, leaving 3D for the 2D viewport closes a shadow pass, and a
// streamed 2D batch leaves the pipeline to the draws after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/engine_globals.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/orientation.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/texture_upload.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/viewport_commands.h"
#include "platform/gl.h"
#include "scene_parts.h"
#include "support/gl_fixture.h"

namespace {

constexpr int32_t RED = 0x0000FF;
constexpr int32_t BLUE = 0xFF0000;
constexpr int32_t GREEN_SPRITE = 3;
constexpr int32_t SQUARE_SLOT = 5;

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

// A batch drawn through the streamed program leaves the GL as the other
// draws expect it: a fixed-function quad from client arrays, an immediate
// line, a lit 3D object and the 2D draws after the scene come out as they
// do where the batch keeps its client-array path.
TEST_F(Scene2d, DrawsAfterAStreamedBatchKeepTheirOwnPipeline) {
  ImageBuffer picture;
  size_image_buffer(picture, 4, 4);
  for (int32_t i = 0; i < 16; ++i) {
    const uint8_t green[4] = {0, 255, 0, 255};
    std::copy(green, green + 4, picture.pixels + i * 4);
  }
  ASSERT_TRUE(upload_sprite(*screen_, GREEN_SPRITE, picture, -1, false));
  release_image_buffer(picture);
  scene_test::fill_slot(*engine_, SQUARE_SLOT, {{scene_test::square(-1, -1, 1, 1, 0)}}, {RED});
  engine_->object_slots.data[SQUARE_SLOT].parts.data[0].build_normals(true, false, false);
  const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};

  const auto draw = [&] {
    reset_2d_state(*screen_);
    draw::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int32_t i = 0; i < 3; ++i) draw_sprite(GREEN_SPRITE, 2 + i * 5, 2);
    set_2d_batching(false);
    fill_rect(2, 10, 6, 4, RED);
    set_2d_batching(true);
    for (int32_t i = 0; i < 3; ++i) draw_sprite(GREEN_SPRITE, 2 + i * 5, 18);
    draw_line(2, 30, 12, 30, BLUE);
    for (int32_t i = 0; i < 3; ++i) draw_sprite(GREEN_SPRITE, 50, 2 + i * 5);
    draw::colour_material(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    draw::material_fv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, 5, 0, 0, 0);
    set_light(0, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 360);
    draw_object(SQUARE_SLOT, 0);
    end_3d_scene();
    set_viewport(*screen_, 0, 0, 0, 0);
    for (int32_t i = 0; i < 3; ++i) draw_sprite(GREEN_SPRITE, 56, 2 + i * 5);
    fill_rect(56, 30, 4, 4, RED);
    return gl_testing::read_back_buffer(gl_testing::WINDOW_WIDTH, gl_testing::WINDOW_HEIGHT);
  };
  const auto rgb = [](const std::vector<uint8_t>& image, int32_t x, int32_t y) {
    const size_t at = (static_cast<size_t>(gl_testing::WINDOW_HEIGHT - 1 - y) * gl_testing::WINDOW_WIDTH + x) * 4;
    return image[at] | image[at + 1] << 8 | image[at + 2] << 16;
  };

  const int64_t streamed_before = batch_streamed_draw_calls();
  const std::vector<uint8_t> streamed = draw();
  EXPECT_GE(batch_streamed_draw_calls() - streamed_before, 4);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(rgb(streamed, 3, 3), 0x00FF00);
  EXPECT_EQ(rgb(streamed, 4, 11), RED);
  EXPECT_EQ(rgb(streamed, 4, 19), 0x00FF00);
  EXPECT_EQ(rgb(streamed, 6, 30), BLUE);
  EXPECT_EQ(rgb(streamed, 51, 8), 0x00FF00);
  EXPECT_EQ(rgb(streamed, 57, 13), 0x00FF00);
  EXPECT_EQ(rgb(streamed, 57, 31), RED);
  // The lit square: red, the ambient term only in green.
  const int32_t centre = rgb(streamed, gl_testing::WINDOW_WIDTH / 2, gl_testing::WINDOW_HEIGHT / 2);
  EXPECT_GT(centre & 255, 200);
  EXPECT_LT((centre >> 8) & 255, 30);

  platform::set_gl_test_switch(platform::GL_GROUP_SHADER_OBJECTS);
  platform::gl_fetch_group(platform::GL_GROUP_SHADER_OBJECTS);
  const int64_t client_before = batch_streamed_draw_calls();
  const std::vector<uint8_t> client_arrays = draw();
  platform::set_gl_test_switch(platform::GL_GROUP_NONE);
  platform::gl_fetch_group(platform::GL_GROUP_SHADER_OBJECTS);
  EXPECT_EQ(batch_streamed_draw_calls(), client_before);
  EXPECT_TRUE(streamed == client_arrays);
  free_sprite(*screen_, GREEN_SPRITE);
}

}  // namespace
