// What the layers below the shell need of it while the program runs: the
// shell owns the window, the frame and the singletons. The shell fills this
// one table at start-up (install_shell_hooks) and every call site reads the
// service it needs by name: shell_services().present_frame.
#pragma once
#include <cstdint>

#include "core/call_by_name.h"

struct OpenGLOrlumex;

// Takes every pending event of the screen's window, calling the callback
// once before each; always 1.
using MessagePump = int32_t (*)(OpenGLOrlumex& screen, MessageCallback callback);

struct ShellServices {
  void (*end_report)() = nullptr;             // debug_mode's lines for the engine log
  void (*teardown)() = nullptr;               // every singleton, in order, after the quit callback
  MessagePump pump_messages = nullptr;        // flip's wait and a window being hidden
  void (*present_frame)() = nullptr;          // the fade's frames
  void (*program_start_display)() = nullptr;  // the display goes windowed before another program starts
  // A new window's first frame (flip). Optional: null makes windows without
  // presenting a frame.
  MessagePump first_frame = nullptr;
  // Appends a line to the engine log. Optional: the layers below write to
  // the standard error as well.
  void (*log_line)(const char* text) = nullptr;
};

// Replaces the whole table.
void install_shell_services(const ShellServices& services);
const ShellServices& shell_services();

// A needed service the shell has not given: said once per service on the
// standard error (the engine log lies above this layer), and false.
bool shell_service_given(bool given, const char* name);

constexpr const char* MISSING_SHELL_SERVICE_PREFIX = "shell service missing: ";
