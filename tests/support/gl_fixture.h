// Tests with a real window and GL context (SDL's offscreen driver, Mesa):
// one window per test suite, the engine log in a private folder, message
// boxes recorded instead of shown.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gfx2d/screen_object.h"
#include "platform/gl.h"
#include "platform/window.h"

namespace gl_testing {

constexpr int32_t WINDOW_WIDTH = 64;
constexpr int32_t WINDOW_HEIGHT = 48;
constexpr int32_t FRAME_RATE = 60;

struct ShownBox {
  std::string title;
  std::string text;
  platform::MessageBoxIcon icon;
};
std::vector<ShownBox>& shown_boxes();

// The video driver, the log folder and the message-box seam; once per process.
void start_video_tests();
// The engine log as it stands.
std::string read_log();
// The log's lines without their line feeds.
std::vector<std::string> log_lines(const std::string& log);

// A screen object with its GL window; null when the window cannot be made.
OpenGLOrlumex* make_screen(int32_t width, int32_t height, int32_t samples);
// A suite's screen: the video tests started, then a window made as the run's
// first (window statics reset, driver notice included) into a new error log.
OpenGLOrlumex* make_suite_screen(int32_t width, int32_t height, int32_t samples);

// A screen object made by make_screen goes with its window and context.
void free_screen(OpenGLOrlumex* screen);
struct ScreenDeleter {
  void operator()(OpenGLOrlumex* screen) const { free_screen(screen); }
};
using ScreenPtr = std::unique_ptr<OpenGLOrlumex, ScreenDeleter>;

// The pixels of the back buffer, bottom row first, RGBA.
std::vector<uint8_t> read_back_buffer(int32_t width, int32_t height);

class GlWindowSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // Puts the suite's context back on its window (a test may have moved it)
  // and GL's default write state back (masks, depth and stencil functions).
  void SetUp() override;
  static void reset_write_state();

  static OpenGLOrlumex* screen_;
  static std::string creation_log_;
};

}  // namespace gl_testing
