#include "shell/message_pump.h"

#include <string>

#include "core/call_by_name.h"
#include "core/engine_globals.h"
#include "core/exit_release.h"
#include "core/program_end.h"
#include "shell/input_devices.h"

namespace {

void set_main_title(bool paused_suffix) {
  std::string title = eight_bit_to_utf8(window_caption().data);
  if (paused_suffix) title += PAUSE_TITLE_SUFFIX;
  platform::set_window_title(engine_globals.main_window, title.c_str());
}

void close_main_window(platform::WindowId window) {
  end_program();
  // Only reached while the program is already ending: the window goes now;
  // the quit message that followed on the original platform is never taken
  // by the pump anyway.
  platform::destroy_window(window);
}

}  // namespace

bool engine_torn_down() { return program_is_ending() && engine_globals.screen == nullptr; }

EngineString& window_caption() {
  static EngineString* caption = [] {
    register_exit_release(release_window_caption);
    return new EngineString();
  }();
  return *caption;
}

void release_window_caption() { string_release(window_caption()); }

MessageCallback resolve_message_hook() {
  if (engine_globals.win32_msg_hook_state == -1) {
    const EngineString name(MESSAGE_CALLBACK_NAME);
    if (find_named_function(name) != nullptr) {
      engine_globals.win32_msg_hook_state = 1;
      engine_globals.win32_msg_hook = find_named_function(name);
    } else {
      engine_globals.win32_msg_hook_state = 0;
    }
  }
  return engine_globals.win32_msg_hook;
}

void handle_window_event(OpenGLOrlumex& screen, const platform::Event& event) {
  // Ctrl+C or a polite kill ends the program as closing the window does.
  if (event.type == platform::EVENT_STOP) {
    end_program();
    return;
  }
  if (event.window == platform::NO_WINDOW || event.window != screen.window) return;
  switch (event.type) {
    case platform::EVENT_CLOSE:
      close_main_window(event.window);
      break;
    case platform::EVENT_FOCUS_LOST:
      if (engine_globals.project_options.debug_mode != 0) break;
      set_main_title(true);
      update_pause_state(1);
      break;
    case platform::EVENT_FOCUS_GAINED:
      if (engine_globals.project_options.debug_mode != 0) break;
      set_main_title(false);
      update_pause_state(0);
      break;
    default:
      break;
  }
}

int32_t pump_messages(OpenGLOrlumex& screen, MessageCallback callback) {
  platform::Event event;
  for (;;) {
    if (callback != nullptr) {
      if (!platform::peek_event(event)) break;
      callback();
      // The callback may have ended the program.
      if (engine_torn_down()) break;
    }
    if (!platform::take_event(event)) break;
    feed_input_event(event);
    handle_window_event(screen, event);
    if (engine_torn_down()) break;
  }
  return 1;
}
