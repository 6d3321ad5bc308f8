// The frame loop without a GL context: a driven clock and sleep, injected
// events only, the program's end recorded by the exit seam, and (for
// ShellWindowFixture) a real window and GL context, so titles can be read back, with the
// engine's screen and input objects bound to it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/shell_services.h"
#include "core/program_end.h"
#include "files/clock.h"
#include "files/scratch_folder.h"
#include "gfx2d/screen_object.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/input.h"
#include "platform/window.h"
#include "shell/input_devices.h"
#include "shell/message_pump.h"
#include "shell/present.h"
#include "shell/window.h"
#include "support/program_end_fixture.h"

namespace shell_test {

// The driven clock: microseconds, moved by sleeps and by each reading.
struct DrivenClock {
  int64_t now_us = 0;
  int64_t step_us = 0;  // added after every reading (spinning moves time on)
  std::vector<uint32_t> sleeps;
  int32_t readings = 0;
};
inline DrivenClock& driven_clock() {
  static DrivenClock clock;
  return clock;
}
// clock_ms reads the driven time in milliseconds from its origin at 0.
inline void drive_clock(int64_t start_us, int64_t step_us) {
  DrivenClock& clock = driven_clock();
  clock = DrivenClock{};
  clock.now_us = start_us;
  clock.step_us = step_us;
  platform::set_clock_seam([] {
    DrivenClock& c = driven_clock();
    ++c.readings;
    const int64_t reading = c.now_us;
    c.now_us += c.step_us;
    return reading + 1000000;  // clock_ms subtracts this origin
  });
  platform::set_sleep_seam([](uint32_t ms) {
    driven_clock().sleeps.push_back(ms);
    driven_clock().now_us += static_cast<int64_t>(ms) * 1000;
  });
  clock_state = ClockState{1, 1000000.0, 1000.0};
}
inline double driven_ms() { return static_cast<double>(driven_clock().now_us) / 1000.0; }

inline void release_clock() {
  platform::set_clock_seam(nullptr);
  platform::set_sleep_seam(nullptr);
  clock_state = ClockState{0, 0.0, 0.0};
}

class ShellFixture : public testing_support::ProgramEndFixture {
 protected:
  void SetUp() override {
    ProgramEndFixture::SetUp();
    platform::set_platform_event_source(false);
    platform::clear_injected_events();
    platform::reset_input_state();
    drive_clock(0, 100);
  }
  void TearDown() override {
    platform::clear_injected_events();
    platform::set_platform_event_source(true);
    platform::reset_input_state();
    release_clock();
    engine_globals = ENGINE_GLOBALS_INITIAL;
    ProgramEndFixture::TearDown();
  }

  static void inject(int32_t type, WindowId window, int32_t scan_code = 0) {
    platform::Event event = platform::make_event(type, window);
    event.scan_code = scan_code;
    platform::inject_event(event);
  }
};

// The engine's window and context as the main window, a screen object and
// input devices on it, the window focused, the engine log in a scratch folder.
class ShellWindowFixture : public ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    log_folder_ = scratch::fs::temp_directory_path() / ("kvx-shell-" + std::to_string(std::random_device()()));
    scratch::fs::create_directories(log_folder_);
    const char* tmp = std::getenv("TMPDIR");
    had_tmpdir_ = tmp != nullptr;
    if (tmp) old_tmpdir_ = tmp;
    setenv("TMPDIR", log_folder_.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The media layer drops controller changes while none of its windows
    // has its own focus, which injected focus events do not give it.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    platform::set_message_box_seam([](const char*, const char*, platform::MessageBoxIcon) {});
    reset_window_statics();
    screen_ = new OpenGLOrlumex;
    // The window as the engine makes it, with its context; no first frame
    // is presented.
    ShellServices services = shell_services();
    services.first_frame = nullptr;
    install_shell_services(services);
    ASSERT_EQ(create_gl_window(*screen_, 0, window_width_, window_height_, 0, 60, 0), 1) << platform::video_error();
    window_ = screen_->window;
    engine_globals.screen = screen_;
    engine_globals.main_window = window_;
    engine_globals.input = new InputManager;
    init_input_manager(*engine_globals.input);
    init_input_devices(*engine_globals.input, window_, false);
    string_assign_cstr(window_caption(), "Caption");
    platform::set_window_title(window_, "Caption");
    inject(platform::EVENT_FOCUS_GAINED, window_);
    pump_messages(*screen_, nullptr);
  }
  void TearDown() override {
    // What the teardown has not freed yet goes here.
    if (engine_globals.input != nullptr) {
      release_input_devices(*engine_globals.input);
      delete engine_globals.input;
    }
    destroy_screen_object(engine_globals.screen);
    platform::set_message_box_seam(nullptr);
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::error_code ignored;
    scratch::fs::remove_all(log_folder_, ignored);
    ShellFixture::TearDown();
  }

  // Feeds key events to the window as the pump would take them.
  void press(int32_t code, bool down = true) {
    inject(down ? platform::EVENT_KEY_DOWN : platform::EVENT_KEY_UP, window_, code);
    pump_messages(*screen_, nullptr);
  }
  bool ended() const { return !exit_codes().empty(); }

  WindowId window_ = 0;
  // The size the window is made at; a fixture may set others before SetUp.
  int32_t window_width_ = 64;
  int32_t window_height_ = 48;
  OpenGLOrlumex* screen_ = nullptr;
  scratch::fs::path log_folder_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

}  // namespace shell_test
