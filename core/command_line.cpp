/*
 * Holds the process-wide command-line and application-name strings. Each is created on first use
 * and registered for release at exit; get_command_line returns the string by value.
 */
#include "core/command_line.h"

#include "core/exit_release.h"

EngineString& command_line() {
  static EngineString* text = [] {
    register_exit_release([] { string_release(command_line()); });
    return new EngineString();
  }();
  return *text;
}

void set_command_line(const char* text) { string_assign_cstr(command_line(), text); }

EngineString get_command_line() { return command_line(); }

EngineString& application_name() {
  static EngineString* text = [] {
    register_exit_release([] { string_release(application_name()); });
    return new EngineString();
  }();
  return *text;
}
