// Objects built by commands, drawn with a GL context: the blended shape of a
// two-frame object, and a rebuild deleting what the slot held in GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/engine_globals.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx3d/draw_runs.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/object_building.h"
#include "gfx3d/scene_commands.h"
#include "platform/gl.h"
#include "support/gl_fixture.h"

namespace {

using gl_testing::WINDOW_HEIGHT;
using gl_testing::WINDOW_WIDTH;

constexpr int32_t SLOT = 9;
constexpr int32_t RED = 0x0000FF;
constexpr float CAMERA_DISTANCE = 5.0f;

struct Box {
  int left, right, bottom, top;  // pixel columns and rows, inclusive
};

class GlBuilding : public gl_testing::GlWindowSuite {
 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    gl_cache_forget_all();
    set_viewport(*screen_, 0, 0, 0, 0);
    engine_ = new Orlumex3D(screen_);
    engine_globals.engine3d = engine_;
    object_building_state.slot = -1;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, CAMERA_DISTANCE, 0, 0, 0);
  }
  void TearDown() override {
    object_building_state.slot = -1;
    engine_globals.engine3d = nullptr;
    delete engine_;
    screen_->scene = nullptr;
  }
  // A rectangle as one strip of four vertices.
  static void add_rectangle(float x0, float y0, float x1, float y1) {
    add_object_vertex(x0, y0, 0, 0, 0, RED);
    add_object_vertex(x0, y1, 0, 0, 1, RED);
    add_object_vertex(x1, y0, 0, 1, 0, RED);
    add_object_vertex(x1, y1, 0, 1, 1, RED);
  }
  // Pixels per world unit in the plane z = 0.
  static float pixels_per_unit() {
    return WINDOW_HEIGHT / 2.0f / (CAMERA_DISTANCE * std::tan(22.5f * 3.1415927f / 180.0f));
  }
  // The pixels whose centres lie inside the rectangle.
  static Box expected_box(float x0, float y0, float x1, float y1) {
    const float s = pixels_per_unit();
    const auto first = [](float edge) { return static_cast<int>(std::ceil(edge - 0.5f)); };
    const auto last = [](float edge) { return static_cast<int>(std::floor(edge - 0.5f)); };
    return Box{first(WINDOW_WIDTH / 2.0f + x0 * s), last(WINDOW_WIDTH / 2.0f + x1 * s),
               first(WINDOW_HEIGHT / 2.0f + y0 * s), last(WINDOW_HEIGHT / 2.0f + y1 * s)};
  }
  // The bounding box of the red pixels, and whether every pixel inside it
  // is red and every one outside black.
  static Box red_box(bool& solid) {
    const std::vector<uint8_t> image = gl_testing::read_back_buffer(WINDOW_WIDTH, WINDOW_HEIGHT);
    Box box{WINDOW_WIDTH, -1, WINDOW_HEIGHT, -1};
    const auto red_at = [&image](int x, int y) {
      const size_t at = (static_cast<size_t>(y) * WINDOW_WIDTH + static_cast<size_t>(x)) * 4u;
      return image[at] > 200 && image[at + 1] == 0 && image[at + 2] == 0;
    };
    for (int y = 0; y < WINDOW_HEIGHT; ++y) {
      for (int x = 0; x < WINDOW_WIDTH; ++x) {
        if (!red_at(x, y)) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.bottom = std::min(box.bottom, y);
        box.top = std::max(box.top, y);
      }
    }
    solid = true;
    for (int y = 0; y < WINDOW_HEIGHT; ++y) {
      for (int x = 0; x < WINDOW_WIDTH; ++x) {
        const bool inside = x >= box.left && x <= box.right && y >= box.bottom && y <= box.top;
        if (red_at(x, y) != inside) solid = false;
      }
    }
    return box;
  }

  Orlumex3D* engine_ = nullptr;
};

TEST_F(GlBuilding, ATwoFrameObjectDrawnBlendedShowsTheBlendedRectangle) {
  // Frame 0 a small rectangle on the left, frame 1 a tall one on the right.
  start_object(SLOT);
  add_rectangle(-2, -0.5f, -1, 0.5f);
  start_object_frame(1);
  add_rectangle(1, -1.5f, 2, 1.5f);
  end_object();
  ASSERT_EQ(engine_->object_slots.data[SLOT].valid, 1);
  struct Case {
    double x;
    float x0, y0, x1, y1;  // the rectangle drawn
  };
  const std::vector<Case> cases = {
      {0.0, -2, -0.5f, -1, 0.5f},
      {0.5, -0.5f, -1, 0.5f, 1},
      {0.25, -1.25f, -0.75f, -0.25f, 0.75f},
      {1.0, 1, -1.5f, 2, 1.5f},
  };
  for (const Case& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_object_blended(SLOT, 0, 1, c.x, 0);
    bool solid = false;
    const Box seen = red_box(solid);
    const Box wanted = expected_box(c.x0, c.y0, c.x1, c.y1);
    EXPECT_TRUE(solid) << c.x;
    EXPECT_NEAR(seen.left, wanted.left, 1) << c.x;
    EXPECT_NEAR(seen.right, wanted.right, 1) << c.x;
    EXPECT_NEAR(seen.bottom, wanted.bottom, 1) << c.x;
    EXPECT_NEAR(seen.top, wanted.top, 1) << c.x;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlBuilding, TwoVerticesDrawNothingAndARebuildDeletesTheSlotsGlObjects) {
  start_object(SLOT);
  add_object_vertex(-1, -1, 0, 0, 0, RED);
  add_object_vertex(1, 1, 0, 0, 0, RED);
  end_object();
  EXPECT_EQ(engine_->object_slots.data[SLOT].valid, 1);
  ::draw_object(SLOT, 0);
  bool solid = false;
  EXPECT_EQ(red_box(solid).right, -1);

  start_object(SLOT);
  add_rectangle(-1, -1, 1, 1);
  end_object();
  // With an offset the part streams its own render list: it has a buffer.
  ::set_texture_offset(0.5, 0);
  ::draw_object(SLOT, 0);
  ::set_texture_offset(0, 0);
  ObjectSlot& slot = engine_->object_slots.data[SLOT];
  const GLuint buffer = static_cast<GLuint>(slot.parts.data[0].dynamic_vbo);
  ASSERT_NE(buffer, 0u);
  GLuint textures[2];
  glGenTextures(2, textures);
  for (GLuint t : textures) {
    glBindTexture(GL_TEXTURE_2D, t);
    const uint8_t texel[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    append(slot.textures, static_cast<uint32_t>(t));
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  const auto is_buffer = reinterpret_cast<PFNGLISBUFFERARBPROC>(platform::gl_get_proc_address("glIsBufferARB"));
  ASSERT_NE(is_buffer, nullptr);
  ASSERT_TRUE(is_buffer(buffer));

  start_object(SLOT);
  EXPECT_FALSE(is_buffer(buffer));
  EXPECT_EQ(slot.parts.data[0].dynamic_vbo, 0);
  EXPECT_EQ(slot.textures.count, 0);
  for (GLuint t : textures) EXPECT_FALSE(glIsTexture(t)) << t;
  end_object();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A part's buffer is a name of the context that made it: rebuilt, or drawn
// and rebuilt, while another context is current (the screen's replaced by a
// new one), a part neither fills nor deletes that context's buffer of the
// name.
TEST_F(GlBuilding, PartsUnderAnotherContextLeaveItsBuffersOfTheirNames) {
  const int32_t slots[2] = {SLOT, SLOT + 1};  // rebuilt there; drawn there, then rebuilt
  const auto buffer_of = [this](int32_t slot) {
    return static_cast<GLuint>(engine_->object_slots.data[slot].parts.data[0].dynamic_vbo);
  };
  const auto draw_streaming = [](int32_t slot) {
    // With an offset the part streams its own render list into its buffer.
    ::set_texture_offset(0.5, 0);
    ::draw_object(slot, 0);
    ::set_texture_offset(0, 0);
    end_draw_run();
  };
  GLuint made[2];
  for (int32_t k = 0; k < 2; ++k) {
    start_object(slots[k]);
    add_rectangle(-1, -1, 1, 1);
    end_object();
    draw_streaming(slots[k]);
    made[k] = buffer_of(slots[k]);
    ASSERT_NE(made[k], 0u);
  }

  const platform::GlContextId other = platform::gl_create_context(screen_->window);
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(platform::gl_make_current(screen_->window, other));
  platform::gl_fetch_group(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  const auto& f = platform::gl_functions;
  const auto is_buffer = reinterpret_cast<PFNGLISBUFFERARBPROC>(platform::gl_get_proc_address("glIsBufferARB"));
  ASSERT_NE(is_buffer, nullptr);
  // The new context's buffers, numbered from 1, up to the parts' names.
  for (GLuint name = 0; name < std::max(made[0], made[1]);) {
    f.glGenBuffersARB(1, &name);
    f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
  }
  f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  ASSERT_TRUE(is_buffer(made[0]) && is_buffer(made[1]));
  start_object(slots[0]);
  end_object();
  draw_streaming(slots[1]);
  const GLuint made_here = buffer_of(slots[1]);
  start_object(slots[1]);
  end_object();
  const bool kept[2] = {is_buffer(made[0]) == GL_TRUE, is_buffer(made[1]) == GL_TRUE};
  const bool deleted_its_own = !is_buffer(made_here);

  ASSERT_TRUE(platform::gl_make_current(screen_->window, screen_->gl_context));
  platform::gl_delete_context(other);
  platform::gl_fetch_group(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  EXPECT_TRUE(kept[0]) << "rebuilt there";
  EXPECT_TRUE(kept[1]) << "drawn there, then rebuilt";
  EXPECT_NE(made_here, made[1]);
  EXPECT_TRUE(deleted_its_own);
}

}  // namespace
