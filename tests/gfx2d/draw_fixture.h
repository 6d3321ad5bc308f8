// 2D drawing on a real GL context: a window per suite (optionally with one
// group of GL features switched off before it is made), sprites made from
// pixels in the test, and the frame buffer read back in logical pixels.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/engine_globals.h"
#include "files/engine_log.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/flip.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/texture_upload.h"
#include "shell/window.h"
#include "support/gl_fixture.h"

namespace draw_testing {

using Rgba = std::array<uint8_t, 4>;
constexpr int32_t SCREEN_WIDTH = 160;
constexpr int32_t SCREEN_HEIGHT = 120;

inline Rgba rgb(int32_t colour) {
  return Rgba{static_cast<uint8_t>(colour & 255), static_cast<uint8_t>((colour >> 8) & 255),
              static_cast<uint8_t>((colour >> 16) & 255), 255};
}

// A sprite from a pixel function (x, y from the picture's top-left).
inline void make_sprite(OpenGLOrlumex& screen, int32_t sprite, int32_t w, int32_t h,
                        const std::function<Rgba(int32_t, int32_t)>& pixel) {
  ImageBuffer picture;
  size_image_buffer(picture, w, h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const Rgba p = pixel(x, y);
      for (int32_t c = 0; c < 4; ++c) picture.pixels[(y * w + x) * 4 + c] = p[c];
    }
  }
  ASSERT_TRUE(upload_sprite(screen, sprite, picture, -1, false));
  release_image_buffer(picture);
}

// The whole frame, top row first (physical pixels), after what waits is drawn.
class Frame {
 public:
  Frame(int32_t width, int32_t height) : width_(width), height_(height) {
    pixels_ = gl_testing::read_back_buffer(width, height);
  }
  Rgba at(int32_t x, int32_t y) const {
    const size_t i = (static_cast<size_t>(height_ - 1 - y) * width_ + x) * 4;
    return Rgba{pixels_[i], pixels_[i + 1], pixels_[i + 2], pixels_[i + 3]};
  }
  int32_t rgb_at(int32_t x, int32_t y) const {
    const Rgba p = at(x, y);
    return p[0] | p[1] << 8 | p[2] << 16;
  }
  const std::vector<uint8_t>& bytes() const { return pixels_; }

 private:
  int32_t width_;
  int32_t height_;
  std::vector<uint8_t> pixels_;
};

// The window suite at SCREEN_WIDTH x SCREEN_HEIGHT, with feature group G
// switched off before the window is made (GL_GROUP_NONE: all there). The
// screen is the engine's, so the commands draw on it.
template <platform::GlFeatureGroup G>
class DrawSuite : public gl_testing::GlWindowSuite {
 public:
  static void SetUpTestSuite() {
    platform::set_gl_test_switch(G);
    screen_ = gl_testing::make_suite_screen(SCREEN_WIDTH, SCREEN_HEIGHT, 0);
    engine_globals.screen = screen_;
  }
  static void TearDownTestSuite() {
    engine_globals.screen = nullptr;
    GlWindowSuite::TearDownTestSuite();
  }

 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    screen_->orientation = 0;
    reset_2d_state(*screen_);
    set_clear_colour(*screen_, 0);
  }
  void TearDown() override {
    draw::foreign_gl_may_run();
    set_2d_batching(true);
    set_2d_flush_each_draw(false);
  }
  OpenGLOrlumex& screen() { return *screen_; }
  Frame frame() const { return Frame(SCREEN_WIDTH, SCREEN_HEIGHT); }
};

struct AllFeatures {
  static constexpr platform::GlFeatureGroup GROUP = platform::GL_GROUP_NONE;
};
struct NoMultitexture {
  static constexpr platform::GlFeatureGroup GROUP = platform::GL_GROUP_MULTITEXTURE_BUFFERS;
};
struct NoBgra {
  static constexpr platform::GlFeatureGroup GROUP = platform::GL_GROUP_BGRA;
};

}  // namespace draw_testing
