// Runs of plain draws: how many draws reach the driver for a sequence of
// draw_object calls, and that the picture is the one the draws give alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/draw_runs.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "scene_gl_fixture.h"
#include "scene_parts.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::capability_is;
using gl_testing::integer_is;

using scene_test::fill_slot;
using scene_test::square;

constexpr int32_t RED_SLOT = 3;
constexpr int32_t GREEN_SLOT = 4;
constexpr int32_t WHITE_SLOT = 5;
constexpr int32_t TRIANGLE_SLOT = 6;
constexpr int32_t RED = 0x0000FF;
constexpr int32_t GREEN = 0x00FF00;

class GlRuns : public scene_test::GlSceneSuite {
 protected:
  void SetUp() override {
    GlSceneSuite::SetUp();
    fill_slot(*engine_, RED_SLOT, {{square(-0.3f, -0.3f, 0.3f, 0.3f, 0)}}, {RED});
    fill_slot(*engine_, GREEN_SLOT, {{square(-0.3f, -0.3f, 0.3f, 0.3f, 0)}}, {GREEN});
    fill_slot(*engine_, WHITE_SLOT, {{square(-0.3f, -0.3f, 0.3f, 0.3f, 0)}});
    fill_slot(*engine_, TRIANGLE_SLOT, {{{{-0.3f, -0.3f, 0}, {0.3f, 0.3f, 0}, {0.3f, -0.3f, 0}}}});
  }
  void TearDown() override {
    set_draw_runs(true);
    GlSceneSuite::TearDown();
  }
  // The frame the sequence draws and the draws the driver was sent for it.
  std::vector<uint8_t> run_sequence(const std::function<void()>& draws, int64_t& driver_draws) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const int64_t before = draw_run_driver_draws();
    draws();
    std::vector<uint8_t> image = frame();
    driver_draws = draw_run_driver_draws() - before;
    return image;
  }
};

void at(double x, double y, double z) { translate_transform(x, y, z); }

struct RunCase {
  const char* name;
  std::function<void()> draws;
  int64_t driver_draws;  // with runs on
};

TEST_F(GlRuns, EachRunOfOneStateIsOneDriverDrawAndThePictureIsTheDrawsAlone) {
  const RunCase cases[] = {
      {"sixteen tiles of one slot",
       [] {
         for (int i = 0; i < 16; ++i) {
           at(-1.6 + 0.2 * (i % 4), -0.6 + 0.4 * (i / 4), 0);
           draw_object(WHITE_SLOT, 0);
         }
       },
       1},
      {"two coloured slots in turn, the later in front where they overlap",
       [] {
         for (int i = 0; i < 6; ++i) {
           at(-1 + 0.25 * i, 0, 0.01 * i);
           draw_object(i % 2 == 0 ? RED_SLOT : GREEN_SLOT, 0);
         }
       },
       1},
      {"a run past the 65,536 vertices a stream numbers is drawn in two",
       [] {
         // Four welded vertices a square: the 16,385th passes the limit.
         for (int i = 0; i < 16385; ++i) {
           at(-1.5 + 0.001 * (i % 3000), -0.5 + 0.0002 * (i / 3000), 0.00001 * i);
           draw_object(i % 2 == 0 ? RED_SLOT : GREEN_SLOT, 0);
         }
       },
       2},
      {"a run of exactly 65,537 vertices is drawn in two",
       [] {
         // 16,382 squares and three triangles: the last triangle's last
         // vertex would be the stream's 65,537th.
         for (int i = 0; i < 16385; ++i) {
           at(-1.5 + 0.001 * (i % 3000), -0.5 + 0.0002 * (i / 3000), 0.00001 * i);
           draw_object(i < 16382 ? WHITE_SLOT : TRIANGLE_SLOT, 0);
         }
       },
       2},
      {"a tile outside the view between two inside keeps the run",
       [] {
         at(-0.5, 0, 0);
         draw_object(WHITE_SLOT, 0);
         at(0, 0, 50);
         draw_object(WHITE_SLOT, 0);
         at(0.5, 0, 0);
         draw_object(WHITE_SLOT, 0);
       },
       1},
      {"a light set between draws ends the run",
       [] {
         at(-0.5, 0, 0);
         draw_object(WHITE_SLOT, 0);
         set_light(0, 0x00FF00, 0, 0, 10, 0, 0, 0, 360);
         at(0.5, 0, 0);
         draw_object(WHITE_SLOT, 0);
         set_light(0, 0, 0, 0, 10, 0, 0, 0, 0);
       },
       2},
      {"a lit part and an unlit part: normals differ",
       [] {
         set_light(0, 0xFFFFFF, 0, 0, 10, 0, 0, 0, 360);
         at(-0.5, 0, 0);
         draw_object(RED_SLOT, 0);
         set_light(0, 0, 0, 0, 10, 0, 0, 0, 0);
         at(0.5, 0, 0);
         draw_object(RED_SLOT, 0);
       },
       2},
      {"translucent overlapping tiles in alternating alpha keep their order",
       [] {
         gl_cache_enable(GL_CACHE_BLEND);
         glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
         set_depth_test(0);
         for (int i = 0; i < 4; ++i) {
           engine_globals.engine3d->screen->alpha = i % 2 == 0 ? 0.5f : 0.75f;
           at(-0.3 + 0.2 * i, 0, 0);
           draw_object(i % 2 == 0 ? RED_SLOT : GREEN_SLOT, 0);
         }
         engine_globals.engine3d->screen->alpha = 1.0f;
         set_depth_test(1);
         gl_cache_disable(GL_CACHE_BLEND);
       },
       4},
  };
  for (const RunCase& c : cases) {
    int64_t together = 0;
    int64_t alone = 0;
    set_draw_runs(true);
    const std::vector<uint8_t> with_runs = run_sequence(c.draws, together);
    set_draw_runs(false);
    const std::vector<uint8_t> without = run_sequence(c.draws, alone);
    EXPECT_EQ(together, c.driver_draws) << c.name;
    EXPECT_EQ(with_runs, without) << c.name;
    int drawn = 0;
    for (size_t i = 0; i < with_runs.size(); i += 4) drawn += (with_runs[i] | with_runs[i + 1] | with_runs[i + 2]) != 0;
    EXPECT_GT(drawn, 20) << c.name;
  }
}

// Draws gathered in a run reach the driver before anything reads the frame
// or draws in 2D, and leave what a draw alone leaves; a part with vertex
// colours leaves the current colour to the next part without them.
TEST_F(GlRuns, ARunIsDrawnBeforeAReadBackAndA2DDraw) {
  const struct {
    const char* name;
    std::vector<int32_t> slots;  // the last at the centre
  } cases[] = {{"a white part", {WHITE_SLOT}},
               {"a part with vertex colours, then one without", {RED_SLOT, WHITE_SLOT}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (size_t i = 0; i < c.slots.size(); ++i) {
      at(-0.8 * static_cast<double>(c.slots.size() - 1 - i), 0, 0);
      draw_object(c.slots[i], 0);
    }
    EXPECT_TRUE(draw_run_open());
    const std::vector<uint8_t> image = frame();
    EXPECT_FALSE(draw_run_open());
    const scene_test::Pixel centre = pixel(image, gl_testing::WINDOW_WIDTH / 2, gl_testing::WINDOW_HEIGHT / 2);
    EXPECT_GT(centre.r, 200);
    EXPECT_GT(centre.g, 200);
    EXPECT_GT(centre.b, 200);
    // What a draw alone leaves: colour material off, white, no arrays.
    EXPECT_TRUE(capability_is(GL_COLOR_MATERIAL, false));
    EXPECT_TRUE(gl_testing::colour_is(1, 1, 1, 1));
    EXPECT_TRUE(capability_is(GL_VERTEX_ARRAY, false));
    EXPECT_TRUE(capability_is(GL_NORMAL_ARRAY, false));
    EXPECT_TRUE(capability_is(GL_COLOR_ARRAY, false));
    EXPECT_TRUE(integer_is(GL_ARRAY_BUFFER_BINDING_ARB, 0));
    EXPECT_TRUE(integer_is(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB, 0));
  }
}

// A part whose triangles change between draws (scaled) draws its new shape:
// the welded copy follows the triangle lists.
TEST_F(GlRuns, AScaledPartDrawsItsNewSize) {
  at(0, 0, 0);
  draw_object(WHITE_SLOT, 0);
  const std::vector<uint8_t> before = frame();
  engine_->object_slots.data[WHITE_SLOT].parts.data[0].scale(2, 2, 2);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  draw_object(WHITE_SLOT, 0);
  const std::vector<uint8_t> after = frame();
  int lit_before = 0;
  int lit_after = 0;
  for (size_t i = 0; i < before.size(); i += 4) {
    lit_before += before[i] != 0;
    lit_after += after[i] != 0;
  }
  EXPECT_GT(lit_after, lit_before * 3);
}

// A frame drawn again as it was draws from the stream buffer it filled,
// uploading nothing; any change to what the stream's bytes come from fills
// a stream again, and the picture is always the draws' alone.
float tile_x(int i) { return -1.0f + 0.3f * static_cast<float>(i); }

void tiles(const std::vector<int>& order, int32_t slot = WHITE_SLOT) {
  for (int i : order) {
    at(tile_x(i), 0.2 * (i % 2), 0);
    draw_object(slot, 0);
  }
}

const std::vector<int> SIX{0, 1, 2, 3, 4, 5};

// Buffer uploads of the calls: a stream filled is two, its vertices and
// its indices.
int32_t uploads(const std::vector<std::string>& calls) {
  int32_t n = 0;
  for (const std::string& c : calls) n += c.rfind("glBufferDataARB(", 0) == 0 ? 1 : 0;
  return n;
}

struct ReuseRow {
  const char* name;
  std::function<void(Orlumex3D&)> change;  // between the frames
  std::function<void()> second;            // the second frame's draws
  int32_t streams;  // the streams the second frame fills; 0: the first frame is the second's
};

TEST_F(GlRuns, AFrameDrawnAgainUploadsNothingAndAnyChangeToItsStreamFillsItAgain) {
  auto none = [](Orlumex3D&) {};
  auto six = [] { tiles(SIX); };
  const ReuseRow rows[] = {
      {"the same frame", none, six, 0},
      {"two runs a frame, each drawn again", none,
       [] {
         tiles(SIX);
         engine_globals.engine3d->screen->alpha = 0.5f;
         tiles({0, 2, 4}, RED_SLOT);
         engine_globals.engine3d->screen->alpha = 1.0f;
       },
       0},
      {"one matrix moved by the smallest step", none,
       [] {
         tiles({0, 1, 2});
         at(std::nextafter(tile_x(3), 10.0f), 0.2, 0);
         draw_object(WHITE_SLOT, 0);
         tiles({4, 5});
       },
       1},
      {"one matrix moved by the smallest step in y", none,
       [] {
         tiles({0, 1, 2});
         at(tile_x(3), std::nextafter(0.2f, 10.0f), 0);
         draw_object(WHITE_SLOT, 0);
         tiles({4, 5});
       },
       1},
      {"one turned about its centre", none,
       [] {
         tiles({0, 1, 2});
         at(tile_x(3), 0.2, 0);
         rotate_transform(30, 0, 0, 1);
         draw_object(WHITE_SLOT, 0);
         tiles({4, 5});
       },
       1},
      {"one scaled about its centre", none,
       [] {
         tiles({0, 1, 2});
         at(tile_x(3), 0.2, 0);
         scale_transform(0.5, 0.5, 0.5);
         draw_object(WHITE_SLOT, 0);
         scale_transform(1, 1, 1);
         tiles({4, 5});
       },
       1},
      // Its normals have no matrix: it goes alone from the part's static
      // buffers (filled, as a stream is), between two streams.
      {"one flattened in z after draws a kept stream holds", none,
       [] {
         tiles({0, 1, 2});
         at(tile_x(3), 0.2, 0);
         scale_transform(1, 1, 0);
         draw_object(WHITE_SLOT, 0);
         scale_transform(1, 1, 1);
         tiles({4, 5});
       },
       3},
      {"a part's vertices scaled",
       [](Orlumex3D& e) { e.object_slots.data[WHITE_SLOT].parts.data[0].scale(1.5f, 1.5f, 1.5f); }, six, 1},
      {"a part freed and another loaded in its place with the same count",
       [](Orlumex3D& e) {
         MeshObjectX& part = e.object_slots.data[WHITE_SLOT].parts.data[0];
         MeshObjectX loaded;
         scene_test::fill_part(loaded, {square(-0.1f, -0.1f, 0.1f, 0.3f, 0)});
         // A loaded part carries its model's count, which may be the old one's.
         loaded.triangles_version = part.triangles_version;
         part.clear(true);
         part = static_cast<MeshObjectX&&>(loaded);
       },
       six, 1},
      {"two draws swapped", none, [] { tiles({0, 1, 2, 4, 3, 5}); }, 1},
      {"one draw fewer", none, [] { tiles({0, 1, 2, 3, 4}); }, 1},
      {"one draw more", none, [] { tiles({0, 1, 2, 3, 4, 5, 6}); }, 1},
      {"a different key (alpha)", none,
       [] {
         engine_globals.engine3d->screen->alpha = 0.75f;
         tiles(SIX);
         engine_globals.engine3d->screen->alpha = 1.0f;
       },
       1},
  };
  for (const ReuseRow& row : rows) {
    fill_slot(*engine_, RED_SLOT, {{square(-0.3f, -0.3f, 0.3f, 0.3f, 0)}}, {RED});
    fill_slot(*engine_, WHITE_SLOT, {{square(-0.3f, -0.3f, 0.3f, 0.3f, 0)}});
    // The first frame as the second draws it, unless the row changes it.
    const bool same = row.streams == 0;
    int64_t driver_draws = 0;
    const std::vector<uint8_t> first = run_sequence(same ? row.second : six, driver_draws);
    row.change(*engine_);
    std::vector<std::string> calls;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw::record_calls(&calls);
    row.second();
    end_draw_run();
    draw::record_calls(nullptr);
    const std::vector<uint8_t> second = frame();
    set_draw_runs(false);
    const std::vector<uint8_t> alone = run_sequence(row.second, driver_draws);
    set_draw_runs(true);
    EXPECT_EQ(uploads(calls), 2 * row.streams) << row.name;
    EXPECT_EQ(second, alone) << row.name;
    if (same) {
      EXPECT_EQ(second, first) << row.name;
    }
  }
}

// A part's frustum test is kept from its last draw: a camera, a matrix or
// a frame that puts it out of view (or back in) is seen the next frame.
struct CullRow {
  const char* name;
  std::function<void(Orlumex3D&)> change;  // between the frames
  std::function<void()> second;            // the second frame's draws
  int64_t driver_draws;
};

MeshObjectX& white_part(Orlumex3D& e) { return e.object_slots.data[WHITE_SLOT].parts.data[0]; }

// The part's vertices moved in place, as a command that edits them does.
void move_in_x(MeshObjectX& part, float dx) {
  for (int32_t f = 0; f < part.frames.count; ++f) {
    for (VertexList* list : {&part.frames.data[f].triangles, &part.frames.data[f].nodes}) {
      for (int32_t i = 0; i < list->count; ++i) list->data[i].position[0] += dx;
    }
  }
  part.compute_bounds();
  ++part.triangles_version;
}

TEST_F(GlRuns, AKeptFrustumTestGoesWithTheCameraTheMatrixAndTheFrame) {
  auto none = [](Orlumex3D&) {};
  auto centre = [] {
    at(0, 0, 0);
    draw_object(WHITE_SLOT, 0);
  };
  const CullRow rows[] = {
      {"the same frame", none, centre, 1},
      {"the camera turned away", [](Orlumex3D&) { set_camera(0, 0, 5, 0, 0, 10); }, centre, 0},
      {"the camera moved off to the side", [](Orlumex3D&) { set_camera(50, 0, 5, 50, 0, 0); }, centre, 0},
      {"the matrix moved out of view", none,
       [] {
         at(50, 0, 0);
         draw_object(WHITE_SLOT, 0);
       },
       0},
      // Its sphere's radius the same to the bit, only the centre moved.
      {"the part's vertices moved out of view", [](Orlumex3D& e) { move_in_x(white_part(e), 64); }, centre, 0},
  };
  for (const CullRow& row : rows) {
    fill_slot(*engine_, WHITE_SLOT, {{square(-0.5f, -0.5f, 0.5f, 0.5f, 0)}});
    set_camera(0, 0, 5, 0, 0, 0);
    int64_t driver_draws = 0;
    run_sequence(centre, driver_draws);
    end_draw_run();
    ASSERT_EQ(driver_draws, 1) << row.name;
    row.change(*engine_);
    run_sequence(row.second, driver_draws);
    end_draw_run();
    EXPECT_EQ(driver_draws, row.driver_draws) << row.name;
  }
  // Out of view, then back in by each way.
  const CullRow back[] = {
      {"the camera turned back", [](Orlumex3D&) { set_camera(0, 0, 5, 0, 0, 0); }, centre, 1},
      {"the part's vertices moved into view", [](Orlumex3D& e) { move_in_x(white_part(e), 50); }, centre, 1},
      {"the matrix moved into view", [](Orlumex3D&) { set_camera(50, 0, 5, 50, 0, 0); },
       [] {
         at(50, 0, 0);
         draw_object(WHITE_SLOT, 0);
       },
       1},
  };
  // Behind the camera; then the same centre with a sphere that reaches
  // past it into view.
  fill_slot(*engine_, WHITE_SLOT, {{square(-0.1f, -0.1f, 0.1f, 0.1f, 0)}});
  set_camera(0, 0, 5, 0, 0, 10);
  int64_t driver_draws = 0;
  run_sequence(centre, driver_draws);
  end_draw_run();
  ASSERT_EQ(driver_draws, 0);
  white_part(*engine_).scale(100, 100, 100);
  run_sequence(centre, driver_draws);
  end_draw_run();
  EXPECT_EQ(driver_draws, 1) << "the part's vertices scaled about its centre";
  for (const CullRow& row : back) {
    fill_slot(*engine_, WHITE_SLOT, {{square(-0.5f, -0.5f, 0.5f, 0.5f, 0)}});
    set_camera(50, 0, 5, 50, 0, 0);
    run_sequence(centre, driver_draws);
    end_draw_run();
    ASSERT_EQ(driver_draws, 0) << row.name;
    row.change(*engine_);
    run_sequence(row.second, driver_draws);
    end_draw_run();
    EXPECT_EQ(driver_draws, row.driver_draws) << row.name;
  }
  set_camera(0, 0, 5, 0, 0, 0);
}

// Streams kept in one context are not another's: the frame drawn in a
// second context, and again back in the first, fills its stream anew and
// gives the first picture.
TEST_F(GlRuns, AnotherContextFillsItsOwnStreamAndStaticBuffers) {
  // Six tiles go to the driver as one stream; one tile alone is drawn from
  // its part's static buffers. Names of one context are nothing in another.
  const struct {
    const char* name;
    std::vector<int> order;
  } cases[] = {{"a stream", SIX}, {"a draw alone", {2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t driver_draws = 0;
    const std::vector<int> order = c.order;
    const std::vector<uint8_t> first = run_sequence([&order] { tiles(order); }, driver_draws);
    const platform::GlContextId other = platform::gl_create_context(screen_->window);
    ASSERT_NE(other, 0u);
    for (const platform::GlContextId context : {other, screen_->gl_context}) {
      ASSERT_TRUE(platform::gl_make_current(screen_->window, context));
      glClearColor(0, 0, 0, 1);
      glEnable(GL_DEPTH_TEST);
      draw::forget_state();
      start_3d_scene(1, 100, 45);
      set_camera(0, 0, 5, 0, 0, 0);
      std::vector<std::string> calls;
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      draw::record_calls(&calls);
      tiles(order);
      end_draw_run();
      draw::record_calls(nullptr);
      const std::vector<uint8_t> drawn = frame();
      const char* which = context == other ? "the second context" : "the first again";
      EXPECT_EQ(uploads(calls), 2) << which;
      EXPECT_EQ(drawn, first) << which;
    }
    // Freed while the second context is current, the part deletes nothing
    // there: its names are the first context's (or nothing to that one).
    ASSERT_TRUE(platform::gl_make_current(screen_->window, other));
    std::vector<std::string> freeing;
    draw::record_calls(&freeing);
    fill_slot(*engine_, WHITE_SLOT, {{square(-0.3f, -0.3f, 0.3f, 0.3f, 0)}});
    draw::record_calls(nullptr);
    for (const std::string& call : freeing) EXPECT_NE(call.rfind("glDeleteBuffersARB(", 0), 0u) << call;
    ASSERT_TRUE(platform::gl_make_current(screen_->window, screen_->gl_context));
    draw::forget_state();
    platform::gl_delete_context(other);
  }
}

}  // namespace
