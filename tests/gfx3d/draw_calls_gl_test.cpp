// The calls 3D object draws hand the driver, recorded through the draw
// layer: a table of draw sequences against what they must produce (one
// glDrawElements per run of one state, a draw in the last draw's state
// sending no state again, a change sending only what differs, no
// call-by-call vertices, the run drawn before a read-back and a swap).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/texture_upload.h"
#include "gfx3d/draw_runs.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "scene_gl_fixture.h"
#include "scene_parts.h"

namespace {

using scene_test::fill_slot;
using scene_test::square;

constexpr int32_t TILE = 3;
constexpr int32_t TEXTURED_TILE = 4;
constexpr int32_t RED_SPRITE = 1;
constexpr int32_t BLUE_SPRITE = 2;
constexpr int32_t BUMP_LIGHT = -1;
constexpr int32_t CEL_LIGHT = -2;
constexpr int32_t RED = 0x0000FF;

bool starts_with(const std::string& call, const char* name) { return call.rfind(name, 0) == 0; }

bool is_draw(const std::string& call) {
  return starts_with(call, "glDrawArrays(") || starts_with(call, "glDrawElements(");
}

// Settings a draw in the last draw's state must not send again.
bool is_state(const std::string& call) {
  for (const char* name : {"glEnable(", "glDisable(", "glColor4", "glTexEnv", "glTexParameter", "glBindTexture(",
                           "glActiveTexture", "glClientActiveTexture", "glEnableClientState(",
                           "glDisableClientState(", "glBindBufferARB(", "glTexGen", "glBlendFunc(", "glAlphaFunc("}) {
    if (starts_with(call, name)) return true;
  }
  return false;
}

std::vector<std::string> state_calls(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    if (is_state(c)) out.push_back(c);
  }
  return out;
}

int32_t count_starting(const std::vector<std::string>& calls, const char* name) {
  int32_t n = 0;
  for (const std::string& c : calls) n += starts_with(c, name) ? 1 : 0;
  return n;
}

void make_sprite(OpenGLOrlumex& screen, int32_t sprite, uint8_t r, uint8_t g, uint8_t b) {
  ImageBuffer picture;
  size_image_buffer(picture, 4, 4);
  for (int32_t i = 0; i < 16; ++i) {
    const uint8_t texel[4] = {r, g, b, 255};
    for (int32_t c = 0; c < 4; ++c) picture.pixels[i * 4 + c] = texel[c];
  }
  ASSERT_TRUE(upload_sprite(screen, sprite, picture, -1, false));
  release_image_buffer(picture);
}

// The tile with texture coordinates running with x and y.
void fill_textured_tile(Orlumex3D& engine, int32_t slot) {
  fill_slot(engine, slot, {{square(-0.2f, -0.2f, 0.2f, 0.2f, 0)}}, {RED});
  MeshObjectX& part = engine.object_slots.data[slot].parts.data[0];
  VertexList& nodes = part.frames.data[0].nodes;
  for (int32_t j = 0; j < nodes.count; ++j) {
    nodes.data[j].u = nodes.data[j].position[0] + 0.5f;
    nodes.data[j].v = nodes.data[j].position[1] + 0.5f;
  }
  part.build_triangles();
}

struct CallRow {
  const char* name;
  int32_t slot;
  std::function<void(Orlumex3D&)> before;  // settings of the sequence, not recorded
  int32_t draws;
  int32_t change_at;  // the draw the change comes before (-1: none)
  std::function<void(Orlumex3D&)> change;
  // Exactly the state calls the first draw after the change sends (the
  // settings that differ; unchecked when the change ends the hold); the
  // draws before it drawn first when streamed.
  bool change_checked;
  std::vector<std::string> change_sends;
  const char* draw_call;  // how each run or draw reaches the driver
  int32_t driver_draws;   // up to and with the read-back's or swap's
  const char* must_send;  // a call the sequence makes from the change on (or null)
};

void read_back() {
  std::vector<uint8_t> pixels(4);
  draw::read_pixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

class DrawCalls : public scene_test::GlSceneSuite {
 protected:
  void SetUp() override {
    GlSceneSuite::SetUp();
    fill_slot(*engine_, TILE, {{square(-0.2f, -0.2f, 0.2f, 0.2f, 0)}});
    fill_textured_tile(*engine_, TEXTURED_TILE);
    make_sprite(*screen_, RED_SPRITE, 255, 0, 0);
    make_sprite(*screen_, BLUE_SPRITE, 0, 0, 255);
    select_3d_textures(-1, -1);
  }
  void TearDown() override {
    draw::record_calls(nullptr);
    end_draw_run();
    GlSceneSuite::TearDown();
  }
  // The calls of each draw of the row, then of the read-back (or swap) that
  // ends it.
  std::vector<std::vector<std::string>> record(const CallRow& row, bool swap) {
    row.before(*engine_);
    end_draw_run();
    std::vector<std::vector<std::string>> calls(static_cast<size_t>(row.draws) + 1);
    for (int32_t i = 0; i < row.draws; ++i) {
      draw::record_calls(&calls[static_cast<size_t>(i)]);
      if (i == row.change_at) row.change(*engine_);
      translate_transform(-1.5 + 0.3 * i, 0, 0);
      draw_object(row.slot, 0);
      draw::record_calls(nullptr);
    }
    draw::record_calls(&calls.back());
    if (swap) {
      draw::swap(screen_->window);
    } else {
      read_back();
    }
    draw::record_calls(nullptr);
    return calls;
  }
};

void plain(Orlumex3D&) {}

TEST_F(DrawCalls, EachSequenceSendsOneDrawPerRunAndNoStateTheDriverHas) {
  const CallRow rows[] = {
      {"plain tiles of one state: one stream", TILE, plain, 6, -1, plain, false, {}, "glDrawElements(", 1, nullptr},
      {"lit tiles: the normals go along", TILE,
       [](Orlumex3D&) { set_light(0, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 360); }, 6, -1, plain, false, {},
       "glDrawElements(", 1, "glEnableClientState(GL_NORMAL_ARRAY)"},
      {"an alpha change mid-sequence sends the colour alone", TILE, plain, 6, 3,
       [](Orlumex3D& e) { e.screen->alpha = 0.5f; }, true, {"glColor4f(1, 1, 1, 0.5)"}, "glDrawElements(", 2,
       nullptr},
      {"a texture change mid-sequence sends the bind alone", TEXTURED_TILE,
       [](Orlumex3D&) {
         // Both textures' wraps and filters known to be set.
         select_3d_textures(BLUE_SPRITE, -1);
         select_3d_textures(RED_SPRITE, -1);
       },
       6, 3, [](Orlumex3D&) { select_3d_textures(BLUE_SPRITE, -1); }, true, {"glBindTexture(GL_TEXTURE_2D, B)"},
       "glDrawElements(", 2, nullptr},
      {"bump draws alone, the units kept", TEXTURED_TILE,
       [](Orlumex3D&) {
         select_3d_textures(RED_SPRITE, BLUE_SPRITE);
         set_light(BUMP_LIGHT, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 1);
       },
       4, -1, plain, false, {}, "glDrawArrays(", 4, nullptr},
      {"cel draws without outlines alone, the cel unit kept", TEXTURED_TILE,
       [](Orlumex3D&) {
         set_cull_mode(0);
         set_light(CEL_LIGHT, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 1);
       },
       4, -1, plain, false, {}, "glDrawArrays(", 4, nullptr},
      {"render-list draws (texture offset) refill the list, not the state", TEXTURED_TILE,
       [](Orlumex3D&) {
         select_3d_textures(RED_SPRITE, -1);
         set_texture_offset(0.25, 0);
       },
       4, -1, plain, false, {}, "glDrawArrays(", 4, "glBufferDataARB("},
      {"a part whose vertices change is drawn from its buffer filled again", TILE, plain, 2, 1,
       [](Orlumex3D& e) {
         read_back();
         e.object_slots.data[TILE].parts.data[0].scale(1.5f, 1.5f, 1.5f);
       },
       false, {}, "glDrawElements(", 2, "glBufferDataARB(GL_ARRAY_BUFFER_ARB, 96,"},
  };
  for (const CallRow& row : rows) {
    for (bool swap : {false, true}) {
      const std::string name = std::string(row.name) + (swap ? " (swap)" : " (read-back)");
      const std::vector<std::vector<std::string>> calls = record(row, swap);
      // The texture the change binds, by its name.
      const std::string blue = std::to_string(sprite_gl_texture(*screen_, BLUE_SPRITE));
      int32_t draws = 0;
      int32_t other_draws = 0;
      bool sent = row.must_send == nullptr;
      for (size_t i = 0; i < calls.size(); ++i) {
        for (const std::string& c : calls[i]) {
          EXPECT_FALSE(starts_with(c, "glBegin(") || starts_with(c, "glEnd(") || starts_with(c, "glVertex2") ||
                       starts_with(c, "glVertex3") || starts_with(c, "glVertex4"))
              << name << ": " << c;
          draws += starts_with(c, row.draw_call) ? 1 : 0;
          other_draws += is_draw(c) && !starts_with(c, row.draw_call) ? 1 : 0;
          sent = sent || (static_cast<int32_t>(i) >= row.change_at && starts_with(c, row.must_send));
        }
      }
      EXPECT_EQ(draws, row.driver_draws) << name;
      EXPECT_EQ(other_draws, 0) << name;
      EXPECT_TRUE(sent) << name << " sends no " << row.must_send;
      // Each draw but the first and the changed one is in the state of the
      // one before it.
      for (int32_t i = 1; i < row.draws; ++i) {
        if (i == row.change_at) continue;
        EXPECT_EQ(state_calls(calls[static_cast<size_t>(i)]), std::vector<std::string>{}) << name << ", draw " << i;
      }
      if (row.change_checked) {
        const std::vector<std::string>& changed = calls[static_cast<size_t>(row.change_at)];
        std::vector<std::string> expected = row.change_sends;
        for (std::string& e : expected) {
          if (e == "glBindTexture(GL_TEXTURE_2D, B)") e = "glBindTexture(GL_TEXTURE_2D, " + blue + ")";
        }
        // Streamed, the draws gathered before the change are sent first
        // (their buffers bound, their draw call), then the change.
        size_t change_from = 0;
        if (std::string(row.draw_call) == "glDrawElements(" && !expected.empty()) {
          while (change_from < changed.size() && !is_draw(changed[change_from])) ++change_from;
          EXPECT_LT(change_from, changed.size()) << name << ": nothing drawn before the change";
        }
        const std::vector<std::string> after(changed.begin() + static_cast<std::ptrdiff_t>(change_from),
                                             changed.end());
        EXPECT_EQ(state_calls(after), expected) << name;
      }
      // The read-back or swap draws what waits first and ends the run.
      const std::vector<std::string>& end = calls.back();
      const char* end_call = swap ? "SwapBuffers" : "glReadPixels(";
      EXPECT_EQ(count_starting(end, end_call), 1) << name;
      bool after_end = false;
      for (const std::string& c : end) {
        after_end = after_end || starts_with(c, end_call);
        EXPECT_FALSE(after_end && (is_draw(c) || is_state(c))) << name << ": " << c << " after " << end_call;
      }
      EXPECT_FALSE(draw_run_open()) << name;
      engine_->screen->alpha = 1.0f;
      set_texture_offset(0, 0);
      set_light(BUMP_LIGHT, 0, 0, 0, 10, 0, 0, 0, 0);
      set_light(0, 0, 0, 0, 10, 0, 0, 0, 0);
      set_cull_mode(1);
      select_3d_textures(-1, -1);
    }
  }
}

}  // namespace
