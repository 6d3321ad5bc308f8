// A fresh input object in engine_globals.input for each test, and events fed
// to it as the message pump would feed them.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/engine_globals.h"
#include "files/scratch_folder.h"
#include "gfx2d/screen_object.h"
#include "platform/events.h"
#include "platform/input.h"
#include "shell/input_commands.h"
#include "shell/input_devices.h"

namespace input_test {

// A window id no platform window has: the devices bind to it, and focus
// comes from the events fed.
constexpr WindowId TEST_WINDOW = 4711;
constexpr WindowId OTHER_WINDOW = 4712;

// The engine log goes to a scratch folder (log() reads it).
class InputFixture : public scratch::ScratchWithLog {
 protected:
  void SetUp() override {
    ScratchWithLog::SetUp();
    saved_ = engine_globals;
    engine_globals = ENGINE_GLOBALS_INITIAL;
    platform::reset_input_state();
    platform::clear_injected_events();
    input_ = std::make_unique<InputManager>();
    init_input_manager(*input_);
    engine_globals.input = input_.get();
  }
  void TearDown() override {
    release_input_devices(*input_);
    platform::set_input_system_seam(nullptr);
    platform::set_keyboard_device_seam(nullptr);
    platform::reset_input_state();
    platform::clear_injected_events();
    engine_globals = saved_;
    ScratchWithLog::TearDown();
  }

  InputManager& input() { return *input_; }
  MouseSample& sample() { return input_->mouse_samples.data[0]; }

  static void feed(const platform::Event& event) { feed_input_event(event); }
  static void focus(WindowId window, bool gained = true) {
    feed(platform::make_event(gained ? platform::EVENT_FOCUS_GAINED : platform::EVENT_FOCUS_LOST, window));
  }
  static void key(int32_t code, bool down, WindowId window = TEST_WINDOW) {
    platform::Event event = platform::make_event(down ? platform::EVENT_KEY_DOWN : platform::EVENT_KEY_UP, window);
    event.scan_code = code;
    feed(event);
  }
  static void motion(int32_t dx, int32_t dy, int32_t x = 0, int32_t y = 0) {
    platform::Event event = platform::make_event(platform::EVENT_MOUSE_MOTION, TEST_WINDOW);
    event.dx = dx;
    event.dy = dy;
    event.x = x;
    event.y = y;
    feed(event);
  }
  static void wheel(int32_t notches) {
    platform::Event event = platform::make_event(platform::EVENT_MOUSE_WHEEL, TEST_WINDOW);
    event.wheel = notches;
    feed(event);
  }
  static void button(int32_t engine_button, bool down, int32_t x = 0, int32_t y = 0) {
    platform::Event event = platform::make_event(down ? platform::EVENT_MOUSE_DOWN : platform::EVENT_MOUSE_UP, TEST_WINDOW);
    event.mouse_button = engine_button;
    event.x = x;
    event.y = y;
    feed(event);
  }
  static void text(const char* utf8) {
    platform::Event event = platform::make_event(platform::EVENT_TEXT, TEST_WINDOW);
    std::strncpy(event.text, utf8, platform::EVENT_TEXT_BYTES - 1);
    feed(event);
  }

  // The devices opened on the test window, focused, with the mouse taken
  // exclusively (relative motion) unless said otherwise.
  void open_devices(bool exclusive_mouse = true) {
    init_input_devices(input(), TEST_WINDOW, exclusive_mouse);
    focus(TEST_WINDOW);
    MouseReport report{};
    read_mouse(input(), report, true);  // takes the mouse now it has the focus
  }

 private:
  EngineGlobals saved_{};
  std::unique_ptr<InputManager> input_;
};

// A screen object of a size and orientation, as the engine's screen.
class ScreenFixture : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    screen_ = std::make_unique<OpenGLOrlumex>();
    screen_->width = 640;
    screen_->height = 480;
    engine_globals.screen = screen_.get();
  }
  void TearDown() override {
    engine_globals.screen = nullptr;
    screen_.reset();
    InputFixture::TearDown();
  }
  OpenGLOrlumex& screen() { return *screen_; }

 private:
  std::unique_ptr<OpenGLOrlumex> screen_;
};

}  // namespace input_test
