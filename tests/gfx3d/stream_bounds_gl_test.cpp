// Runs of a part with many triangles on three corners: a stream's indices
// are bounded as its vertices are, so a run is cut by them, and what the
// runs keep between frames stops growing with the draws of a frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx3d/draw_runs.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "scene_gl_fixture.h"
#include "scene_parts.h"

namespace {

constexpr int32_t DENSE_SLOT = 6;
// 75,000 indices a draw: five fit in a stream's 393,216, a sixth does not.
constexpr int32_t DENSE_TRIANGLES = 25000;
constexpr int32_t DRAWS_A_STREAM = 5;

class GlStreamBounds : public scene_test::GlSceneSuite {
 protected:
  void SetUp() override {
    GlSceneSuite::SetUp();
    scene_test::Frame dense;
    for (int32_t t = 0; t < DENSE_TRIANGLES; ++t) {
      for (const scene_test::Corner& c : scene_test::Frame{{-0.1f, -0.1f, 0}, {0.1f, 0.1f, 0}, {0.1f, -0.1f, 0}}) {
        dense.push_back(c);
      }
    }
    scene_test::fill_slot(*engine_, DENSE_SLOT, {{dense}});
  }
  void TearDown() override {
    set_draw_runs(true);
    GlSceneSuite::TearDown();
  }
  // A frame of n draws of the dense part side by side; the driver draws it
  // took.
  static int64_t draw_frame(int32_t n) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const int64_t before = draw_run_driver_draws();
    for (int32_t i = 0; i < n; ++i) {
      translate_transform(-1.8 + 0.3 * (i % 12), -1.2 + 0.3 * (i / 12), 0.0001 * i);
      draw_object(DENSE_SLOT, 0);
    }
    end_draw_run();
    return draw_run_driver_draws() - before;
  }
};

TEST_F(GlStreamBounds, ARunIsCutByItsIndicesAndDrawsThePictureOfTheDrawsAlone) {
  // 12 draws: streams of 5, 5 and 2.
  set_draw_runs(true);
  EXPECT_EQ(draw_frame(12), 3);
  const std::vector<uint8_t> with_runs = frame();
  set_draw_runs(false);
  EXPECT_EQ(draw_frame(12), 12);
  EXPECT_EQ(with_runs, frame());
  int drawn = 0;
  for (size_t i = 0; i < with_runs.size(); i += 4) drawn += with_runs[i] != 0;
  EXPECT_GT(drawn, 12);
}

// The bound is exact: two draws of half a stream's indices each share one
// stream, and one index past it (a draw of one triangle more) cuts it.
TEST_F(GlStreamBounds, DrawsFillingAStreamExactlyShareItAndOneTriangleMoreCutsIt) {
  constexpr int32_t HALF_SLOT = 7;
  constexpr int32_t MORE_SLOT = 8;
  const auto dense_part = [](int32_t triangles) {
    scene_test::Frame f;
    for (int32_t t = 0; t < triangles; ++t) {
      for (const scene_test::Corner& c : scene_test::Frame{{-0.1f, -0.1f, 0}, {0.1f, 0.1f, 0}, {0.1f, -0.1f, 0}}) {
        f.push_back(c);
      }
    }
    return f;
  };
  // 196,608 indices: half of 393,216.
  scene_test::fill_slot(*engine_, HALF_SLOT, {{dense_part(65536)}});
  scene_test::fill_slot(*engine_, MORE_SLOT, {{dense_part(65537)}});
  set_draw_runs(true);
  const struct {
    const char* name;
    int32_t second_slot;
    int64_t driver_draws;
  } cases[] = {{"exactly the bound", HALF_SLOT, 1}, {"three indices over it", MORE_SLOT, 2}};
  for (const auto& c : cases) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const int64_t before = draw_run_driver_draws();
    translate_transform(-0.5, 0, 0);
    draw_object(HALF_SLOT, 0);
    translate_transform(0.5, 0, 0);
    draw_object(c.second_slot, 0);
    end_draw_run();
    EXPECT_EQ(draw_run_driver_draws() - before, c.driver_draws) << c.name;
  }
}

TEST_F(GlStreamBounds, WhatTheRunsKeepStopsGrowingWithTheDrawsOfAFrame) {
  // Both frames fill every kept stream (9 and 18 streams of 5 draws); each
  // is drawn twice, so the second draws it from what was kept.
  const auto held_after = [](int32_t n) {
    draw_frame(n);
    EXPECT_EQ(draw_frame(n), (n + DRAWS_A_STREAM - 1) / DRAWS_A_STREAM) << n;
    return draw_run_held_bytes();
  };
  const int64_t held_45 = held_after(9 * DRAWS_A_STREAM);
  const int64_t held_90 = held_after(18 * DRAWS_A_STREAM);
  EXPECT_GT(held_45, 0);
  EXPECT_LE(held_90, held_45 + held_45 / 4) << held_45 << " bytes held for 45 draws";
}

}  // namespace
