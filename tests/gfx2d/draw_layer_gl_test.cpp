// The calls the draw layer hands the driver, recorded: tables of 2D draw
// sequences against what they must produce (one draw call per run of one
// state, the batch drawn before every read-back and swap, no call-by-call
// vertices), a draw in the last draw's state sending no state again, and a
// deleted texture no longer counting as bound.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "draw/draw_layer.h"
#include "gfx2d/primitives.h"
#include "gfx2d/sprite_draw.h"
#include "gfx2d/texture_upload.h"

namespace {

using draw_testing::DrawSuite;
using draw_testing::Rgba;

bool starts_with(const std::string& call, const char* name) { return call.rfind(name, 0) == 0; }

bool is_draw(const std::string& call) {
  return starts_with(call, "glDrawArrays(") || starts_with(call, "glDrawElements(");
}

// Settings a draw in the last draw's state must not send again.
bool is_state(const std::string& call) {
  for (const char* name : {"glEnable(", "glDisable(", "glColor", "glTexEnv", "glTexParameter", "glBindTexture(",
                           "glActiveTexture", "glBlendFunc(", "glAlphaFunc("}) {
    if (starts_with(call, name)) return true;
  }
  return false;
}

class DrawLayerCalls : public DrawSuite<platform::GL_GROUP_NONE> {
 protected:
  void SetUp() override {
    DrawSuite::SetUp();
    draw_testing::make_sprite(screen(), 1, 8, 8, [](int32_t, int32_t) { return Rgba{255, 0, 0, 255}; });
    draw_testing::make_sprite(screen(), 2, 8, 8, [](int32_t, int32_t) { return Rgba{0, 0, 255, 255}; });
    draw_2d_batch();
  }
  void TearDown() override {
    draw::record_calls(nullptr);
    DrawSuite::TearDown();
  }
  // The calls of a sequence, recorded from a drawn-out batch on.
  std::vector<std::string> record(const std::function<void(OpenGLOrlumex&)>& sequence) {
    std::vector<std::string> calls;
    draw::record_calls(&calls);
    sequence(screen());
    draw::record_calls(nullptr);
    return calls;
  }
};

struct Sequence {
  const char* name;
  std::function<void(OpenGLOrlumex&)> draw;
  int32_t draws;  // draw calls up to and with the end (a read-back or swap)
};

int32_t index_of(const std::vector<std::string>& calls, const char* name) {
  for (size_t i = 0; i < calls.size(); ++i) {
    if (starts_with(calls[i], name)) return static_cast<int32_t>(i);
  }
  return -1;
}

TEST_F(DrawLayerCalls, OneDrawPerRunOfOneStateAndTheBatchBeforeEveryReadBackAndSwap) {
  const auto sprites = [](std::vector<int32_t> order) {
    return [order](OpenGLOrlumex& s) {
      int32_t x = 0;
      for (int32_t k : order) render_sprite(s, k, x++ * 3, 10);
    };
  };
  const auto then_swap = [](std::function<void(OpenGLOrlumex&)> f) {
    return [f](OpenGLOrlumex& s) {
      f(s);
      draw::swap(s.window);
    };
  };
  const auto then_read = [](std::function<void(OpenGLOrlumex&)> f) {
    return [f](OpenGLOrlumex& s) {
      f(s);
      read_pixel(s, 1, 11);
    };
  };
  const std::vector<Sequence> table = {
      {"100 sprites of one picture, swapped", then_swap(sprites(std::vector<int32_t>(100, 1))), 1},
      {"two pictures in turn, swapped", then_swap(sprites({1, 2, 1, 2, 1, 2})), 6},
      {"three runs, read back", then_read(sprites({1, 1, 1, 2, 2, 1})), 3},
      {"fills of one colour, then sprites, swapped",
       then_swap([](OpenGLOrlumex& s) {
         for (int32_t i = 0; i < 5; ++i) render_filled_rect(s, i * 10, 0, 8, 8, 0x00FF00);
         render_sprite(s, 1, 0, 20);
         render_sprite(s, 1, 10, 20);
       }),
       2},
      {"fills of two colours in turn, read back",
       then_read([](OpenGLOrlumex& s) {
         for (int32_t i = 0; i < 4; ++i) render_filled_rect(s, i * 10, 0, 8, 8, i % 2 ? 0x00FF00 : 0x0000FF);
       }),
       4},
      {"a polygon of its own colours, drawn twice, swapped",
       then_swap([](OpenGLOrlumex& s) {
         poly_begin(s, -1, POLYGON_FAN);
         poly_vertex(s, 0, 0, 0, 0, 0xFF0000);
         poly_vertex(s, 20, 0, 0, 0, 0x00FF00);
         poly_vertex(s, 20, 20, 0, 0, 0x0000FF);
         poly_draw(s);
         poly_draw(s);
       }),
       2},
      {"pixels and lines, read back",
       then_read([](OpenGLOrlumex& s) {
         plot_pixel(s, 1, 1, 0xFFFFFF);
         render_line(s, 0, 5, 30, 5, 0xFFFFFF);
       }),
       3},
  };
  for (const Sequence& c : table) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> calls = record(c.draw);
    int32_t draws = 0;
    int32_t last_draw = -1;
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_FALSE(starts_with(calls[i], "glBegin")) << calls[i];
      if (is_draw(calls[i])) {
        ++draws;
        last_draw = static_cast<int32_t>(i);
      }
    }
    EXPECT_EQ(draws, c.draws);
    // The end comes after every draw: nothing waits past a read or a swap.
    const int32_t end = std::max(index_of(calls, "glReadPixels"), index_of(calls, "SwapBuffers"));
    ASSERT_GE(end, 0);
    EXPECT_GT(end, last_draw);
    EXPECT_EQ(batch_pending_vertices(), 0);
  }
}

// A draw whose state is the last draw's sends no setting: only its vertices
// and the draw itself. Fills and pixels set their colour and put white back
// after them, so the colour alone goes again (draws is 0 for those).
TEST_F(DrawLayerCalls, ADrawInTheLastDrawsStateSendsNoStateAgain) {
  const std::vector<Sequence> table = {
      {"a sprite", [](OpenGLOrlumex& s) { render_sprite(s, 1, 0, 0); }, 1},
      {"a stretched sprite", [](OpenGLOrlumex& s) { render_sprite_stretched(s, 2, 0, 0, 30, 20); }, 1},
      {"a turned sprite", [](OpenGLOrlumex& s) { render_sprite_rotozoom(s, 2, 20, 20, 30.0f, 1.5f); }, 1},
      {"a fill", [](OpenGLOrlumex& s) { render_filled_rect(s, 0, 0, 10, 10, 0x123456); }, 0},
      {"a pixel", [](OpenGLOrlumex& s) { plot_pixel(s, 3, 3, 0x654321); }, 0},
  };
  for (const Sequence& c : table) {
    SCOPED_TRACE(c.name);
    for (bool batching : {true, false}) {
      SCOPED_TRACE(batching ? "batched" : "each draw alone");
      set_2d_batching(batching);
      c.draw(screen());
      read_pixel(screen(), 0, 0);
      const std::vector<std::string> calls = record([&c](OpenGLOrlumex& s) {
        c.draw(s);
        read_pixel(s, 0, 0);
      });
      for (const std::string& call : calls) {
        if (c.draws == 0 && starts_with(call, "glColor")) continue;
        EXPECT_FALSE(is_state(call)) << call;
      }
      EXPECT_GE(index_of(calls, "glDraw"), 0);
    }
  }
  set_2d_batching(true);
}

// A texture the layer had bound counts as unbound once deleted, as in the
// driver: an upload into a texture's name deletes it and makes it anew
// under the name, which is bound again before the upload and before it
// draws.
TEST_F(DrawLayerCalls, ADeletedTextureIsUnboundFromTheRecord) {
  render_sprite(screen(), 1, 0, 0);
  read_pixel(screen(), 0, 0);
  const GLuint name = static_cast<GLuint>(screen().sprites[1].gl_texture);
  ASSERT_EQ(draw::bound_texture(0), name);
  ImageBuffer green;
  size_image_buffer(green, 8, 8);
  for (int32_t i = 0; i < 64; ++i) {
    const uint8_t texel[4] = {0, 255, 0, 255};
    for (int32_t c = 0; c < 4; ++c) green.pixels[i * 4 + c] = texel[c];
  }
  uint32_t texture = name;
  const std::vector<std::string> calls = record([&](OpenGLOrlumex&) {
    ASSERT_TRUE(upload_texture(green, 0, 0, 0, 0, texture, nullptr, false, false));
  });
  release_image_buffer(green);
  ASSERT_EQ(texture, name);
  const int32_t deleted = index_of(calls, "glDeleteTextures");
  ASSERT_GE(deleted, 0);
  const std::string bind = "glBindTexture(GL_TEXTURE_2D, " + std::to_string(name) + ")";
  bool bound_after = false;
  for (size_t i = static_cast<size_t>(deleted); i < calls.size(); ++i) bound_after = bound_after || calls[i] == bind;
  EXPECT_TRUE(bound_after);
  // Another sprite between, then the reloaded one: its new picture.
  render_sprite(screen(), 2, 20, 0);
  render_sprite(screen(), 1, 40, 0);
  EXPECT_EQ(read_pixel(screen(), 42, 2), 0x00FF00);
  EXPECT_EQ(read_pixel(screen(), 22, 2), 0xFF0000);
}

// A deleted buffer takes the array pointers taken in it with it, in the
// driver; a buffer made under the same name afterwards (binding a free name
// makes one) needs its pointer sent again, or the draw reads client memory.
TEST_F(DrawLayerCalls, APointerIntoADeletedBufferIsSentAgainUnderTheSameName) {
  const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const GLuint name = draw::create_buffer();
  ASSERT_NE(name, 0u);
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, name);
  draw::buffer_data(GL_ARRAY_BUFFER_ARB, sizeof corners, corners, GL_STATIC_DRAW_ARB);
  draw::vertex_pointer(3, GL_FLOAT, 0, nullptr);
  draw::delete_buffer(name);
  const std::vector<std::string> calls = record([&](OpenGLOrlumex&) {
    draw::bind_buffer(GL_ARRAY_BUFFER_ARB, name);
    draw::buffer_data(GL_ARRAY_BUFFER_ARB, sizeof corners, corners, GL_STATIC_DRAW_ARB);
    draw::vertex_pointer(3, GL_FLOAT, 0, nullptr);
  });
  EXPECT_GE(index_of(calls, "glVertexPointer"), 0);
  GLint pointed = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BUFFER_BINDING, &pointed);
  EXPECT_EQ(static_cast<GLuint>(pointed), name);
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
  draw::delete_buffer(name);
}

}  // namespace
