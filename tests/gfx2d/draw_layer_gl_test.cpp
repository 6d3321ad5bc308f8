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
#include "support/gl_state_check.h"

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
  int32_t draws;            // draw calls up to and with the end (a read-back or swap)
  const char* end = nullptr;  // the call that ends it, when neither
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
      // Work that is no draw but uses what the draws use: the sprite waiting
      // is drawn first. Its texture is bound already, so no bind draws it.
      {"a sprite, then a fog setting",
       [](OpenGLOrlumex& s) {
         render_sprite(s, 1, 0, 10);
         draw::fog_f(GL_FOG_DENSITY, 1.0f);
       },
       1, "glFogf"},
      {"a sprite, then a clear",
       [](OpenGLOrlumex& s) {
         render_sprite(s, 1, 0, 10);
         draw::clear(GL_DEPTH_BUFFER_BIT);
       },
       1, "glClear"},
      {"a sprite, then its texture uploaded again",
       [](OpenGLOrlumex& s) {
         render_sprite(s, 1, 0, 10);
         const std::vector<uint8_t> red = [] {
           std::vector<uint8_t> texels(8 * 8 * 4, 0);
           for (size_t i = 0; i < texels.size(); i += 4) texels[i] = texels[i + 3] = 255;
           return texels;
         }();
         draw::texture_image(static_cast<GLuint>(s.sprites[1].gl_texture), 0, GL_RGBA, 8, 8, GL_RGBA,
                             GL_UNSIGNED_BYTE, red.data());
       },
       1, "glTexImage2D"},
      {"a sprite, then its texture read back",
       [](OpenGLOrlumex& s) {
         render_sprite(s, 1, 0, 10);
         std::vector<uint8_t> texels(8 * 8 * 4);
         ASSERT_TRUE(draw::read_texture_image(static_cast<GLuint>(s.sprites[1].gl_texture), GL_RGBA, texels.data(),
                                              nullptr, nullptr));
         EXPECT_EQ(texels[0], 255);
       },
       1, "glGetTexImage"},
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
    const int32_t end = c.end != nullptr ? index_of(calls, c.end)
                                         : std::max(index_of(calls, "glReadPixels"), index_of(calls, "SwapBuffers"));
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

// After each sequence the layer's record is what the driver has: a deleted
// object's binding is gone, a setting made while the open batch will put
// its own back holds after the batch is drawn, a sprite's binding leaves
// unit 0 selected, and a new context starts with nothing known.
TEST_F(DrawLayerCalls, AfterEachSequenceTheRecordIsTheDrivers) {
  using gl_testing::capability_is;
  using gl_testing::integer_is;
  struct Row {
    const char* name;
    std::function<::testing::AssertionResult(OpenGLOrlumex&)> check;
  };
  const Row rows[] = {
      {"a deleted array buffer",
       [](OpenGLOrlumex&) {
         const GLuint b = draw::create_buffer();
         draw::bind_buffer(GL_ARRAY_BUFFER_ARB, b);
         draw::delete_buffer(b);
         return integer_is(GL_ARRAY_BUFFER_BINDING_ARB, 0);
       }},
      {"a deleted element buffer",
       [](OpenGLOrlumex&) {
         const GLuint b = draw::create_buffer();
         draw::bind_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, b);
         draw::delete_buffer(b);
         return integer_is(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, 0);
       }},
      {"a deleted framebuffer",
       [](OpenGLOrlumex&) {
         const GLuint f = draw::create_framebuffer();
         draw::bind_framebuffer(f);
         draw::delete_framebuffer(f);
         return integer_is(GL_FRAMEBUFFER_BINDING_EXT, 0);
       }},
      {"a fill's colour set again while its batch waits",
       [](OpenGLOrlumex& s) {
         render_filled_rect(s, 0, 0, 4, 4, 0x0000FF);
         draw::colour_ub(255, 0, 0, 255);
         read_pixel(s, 0, 0);
         return gl_testing::colour_is(1, 0, 0, 1);
       }},
      {"the alpha test switched off while a keyed fill waits",
       [](OpenGLOrlumex& s) {
         set_alpha_test_threshold(s, 0.5f);
         // The key colour's fill draws without the alpha test and puts it back.
         render_filled_rect(s, 0, 0, 4, 4, static_cast<int32_t>(s.transparent_colour));
         gl_cache_disable(GL_CACHE_ALPHA_TEST);
         read_pixel(s, 0, 0);
         const auto result = capability_is(GL_ALPHA_TEST, false);
         set_alpha_test_threshold(s, 1.0f);
         return result;
       }},
      {"a sprite bound again with unit 1 selected",
       [](OpenGLOrlumex& s) {
         render_sprite(s, 1, 0, 0);
         read_pixel(s, 0, 0);
         draw::active_texture(1);
         render_sprite(s, 1, 0, 0);
         read_pixel(s, 0, 0);
         return integer_is(GL_ACTIVE_TEXTURE_ARB, GL_TEXTURE0_ARB);
       }},
      {"blending switched on in a second context",
       [](OpenGLOrlumex& s) {
         gl_cache_enable(GL_CACHE_BLEND);
         const platform::GlContextId other = platform::gl_create_context(s.window);
         if (other == 0 || !platform::gl_make_current(s.window, other)) {
           return ::testing::AssertionFailure() << "no second context";
         }
         gl_cache_enable(GL_CACHE_BLEND);
         const auto result = capability_is(GL_BLEND, true);
         platform::gl_make_current(s.window, s.gl_context);
         platform::gl_delete_context(other);
         gl_cache_disable(GL_CACHE_BLEND);
         return result;
       }},
  };
  for (const Row& row : rows) EXPECT_TRUE(row.check(screen())) << row.name;
}

}  // namespace
