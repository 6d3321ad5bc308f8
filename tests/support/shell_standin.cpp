// Tests below the shell fill the shell's table with stand-ins: nothing to
// report or tear down (a test owns the objects it makes), a pump that takes
// the pending events as the shell's does, minus the window's own rules, and
// a present and a program-start display that do nothing. A test that needs
// the frame shown puts its own present in.
#include "core/shell_services.h"
#include "platform/events.h"

namespace {

int32_t take_pending_events(OpenGLOrlumex&, MessageCallback callback) {
  platform::Event event;
  while (platform::peek_event(event)) {
    if (callback != nullptr) callback();
    platform::take_event(event);
  }
  return 1;
}

[[maybe_unused]] const bool shell_standins_installed = [] {
  ShellServices services;
  services.end_report = [] {};
  services.teardown = [] {};
  services.pump_messages = take_pending_events;
  services.present_frame = [] {};
  services.program_start_display = [] {};
  install_shell_services(services);
  return true;
}();

}  // namespace
