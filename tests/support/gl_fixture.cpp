#include "support/gl_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "files/engine_log.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "shell/window.h"

namespace gl_testing {
namespace {

namespace fs = std::filesystem;

fs::path& log_folder() {
  static fs::path folder;
  return folder;
}

void record_box(const char* title, const char* text, platform::MessageBoxIcon icon) {
  shown_boxes().push_back(ShownBox{title, text, icon});
}

// Removes the private log folder after the last test.
class LogFolderCleanup : public ::testing::Environment {
 public:
  void TearDown() override {
    if (log_folder().empty()) return;
    std::error_code ignored;
    fs::remove_all(log_folder(), ignored);
  }
};

const ::testing::Environment* const cleanup = ::testing::AddGlobalTestEnvironment(new LogFolderCleanup);

}  // namespace

OpenGLOrlumex* GlWindowSuite::screen_ = nullptr;
std::string GlWindowSuite::creation_log_;

std::vector<ShownBox>& shown_boxes() {
  static std::vector<ShownBox> boxes;
  return boxes;
}

void start_video_tests() {
  // Other suites may have put their own seam in.
  platform::set_message_box_seam(record_box);
  if (!log_folder().empty()) return;
  // ctest sets the driver; a run of the binary by hand gets it here.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  log_folder() = fs::temp_directory_path() / ("kvx-shell-gl-" + std::to_string(std::random_device()()));
  fs::create_directories(log_folder());
  setenv("TMPDIR", log_folder().c_str(), 1);
}

std::string read_log() {
  std::ifstream in(error_log_path(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::vector<std::string> log_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(log);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

OpenGLOrlumex* make_screen(int32_t width, int32_t height, int32_t samples) {
  OpenGLOrlumex* screen = new OpenGLOrlumex;
  if (!create_gl_window(*screen, 0, width, height, 0, FRAME_RATE, samples)) {
    free_screen(screen);
    return nullptr;
  }
  return screen;
}

void free_screen(OpenGLOrlumex* screen) { destroy_screen_object(screen); }

std::vector<uint8_t> read_back_buffer(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
  // Through the layer, as the game reads: what waits is drawn first, and
  // the layer's record is kept, so a frame read after it shows its faults.
  draw::pixel_store(GL_PACK_ALIGNMENT, 1);
  draw::read_pixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

OpenGLOrlumex* make_suite_screen(int32_t width, int32_t height, int32_t samples) {
  start_video_tests();
  // Each suite's window is the run's first, driver notice included.
  reset_window_statics();
  start_new_error_log();
  return make_screen(width, height, samples);
}

void GlWindowSuite::SetUpTestSuite() {
  screen_ = make_suite_screen(WINDOW_WIDTH, WINDOW_HEIGHT, 0);
  creation_log_ = read_log();
}

void GlWindowSuite::TearDownTestSuite() {
  free_screen(screen_);
  screen_ = nullptr;
  platform::set_gl_test_switch(platform::GL_GROUP_NONE);
}

void GlWindowSuite::SetUp() {
  ASSERT_NE(screen_, nullptr) << platform::video_error();
  ASSERT_TRUE(platform::gl_make_current(screen_->window, screen_->gl_context));
  reset_write_state();
}

void GlWindowSuite::reset_write_state() {
  // The suite's tests share one context: a test that ends inside a pass
  // (an open shadow pass turns depth and colour writes off) would otherwise
  // decide what the next test's clear and draws do.
  glColorMask(1, 1, 1, 1);
  glDepthMask(1);
  glDepthFunc(GL_LESS);
  glStencilMask(0xFFFFFFFFu);
  glStencilFunc(GL_ALWAYS, 0, 0xFFFFFFFFu);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glDisable(GL_SCISSOR_TEST);
  glCullFace(GL_BACK);
  glFrontFace(GL_CCW);
  glBlendFunc(GL_ONE, GL_ZERO);
  glShadeModel(GL_SMOOTH);
  // Set behind the draw layer: it is told.
  draw::forget_state();
}

}  // namespace gl_testing

