// An engine object over a screen object without a window: every 3D command
// computes its matrices, and the GL calls are skipped.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "core/engine_globals.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"

namespace scene_test {

// Gives each test a fresh screen object sized 640x480 and a 3D engine built on it, registered as
// the global 3D engine. Teardown works in reverse order, clearing the global pointer and the
// screen's scene pointer before each object is freed.
class HeadlessScene : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = std::make_unique<OpenGLOrlumex>();
    set_screen(640, 480);
    engine_ = std::make_unique<Orlumex3D>(screen_.get());
    engine_globals.engine3d = engine_.get();
  }
  void TearDown() override {
    engine_globals.engine3d = nullptr;
    engine_.reset();
    screen_->scene = nullptr;
    screen_.reset();
  }
  void set_screen(int32_t width, int32_t height, int32_t orientation = 0) {
    screen_->width = width;
    screen_->height = height;
    screen_->orientation = orientation;
    // Orientations 1 and 3 swap the viewport sides, so 640x480 at orientation 1 gives a 480x640
    // viewport.
    const bool turned = orientation == 1 || orientation == 3;
    set_viewport_rect(0, 0, turned ? height : width, turned ? width : height);
  }
  void set_viewport_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    screen_->viewport[0] = x;
    screen_->viewport[1] = y;
    screen_->viewport[2] = w;
    screen_->viewport[3] = h;
  }
  // Recomputes the current level's matrix first, so the returned pointer into the engine's levels
  // reflects all earlier commands.
  const float* object_matrix() {
    engine_->update_object_matrix();
    return engine_->levels[engine_->level].matrix;
  }

  std::unique_ptr<OpenGLOrlumex> screen_;
  std::unique_ptr<Orlumex3D> engine_;
};

}  // namespace scene_test
