// Zandoria's project options, build identity and call-by-name table.
#include <utility>

#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"

#ifndef KVX_BUILD_HOST_ID
#define KVX_BUILD_HOST_ID "00000000"
#endif

namespace {
constexpr const char* APPLICATION_NAME = "Zandoria";
constexpr const char* VERSION_TEXT = "000.001";
// This game exposes no function by name.
const NamedFunction NAMED_FUNCTIONS[] = {{nullptr, nullptr}};
}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 640;
  options.screen_height = 480;
  options.fullscreen = 0;
  options.debug_mode = 0;
  options.exclusive_mouse = 1;
  options.multisample = 0;
  options.frame_rate = 60;
  // The new text is swapped in; the old one goes with name.
  EngineString name(APPLICATION_NAME);
  std::swap(application_name(), name);
}

// The compiler's date ("Jul 13 2012", day blank-padded) and time.
EngineString build_date_time() { return EngineString(__DATE__ "-" __TIME__); }
EngineString build_host_id() { return EngineString(KVX_BUILD_HOST_ID); }
EngineString build_version() { return EngineString(VERSION_TEXT); }

const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }

void game_end_hook() {}
