#include "core/call_by_name.h"

#include <cstring>

#include "core/game_unit.h"
#include "platform/process.h"
#include "shell/engine_globals.h"

namespace {

constexpr const char* QUIT_CALLBACK = "KVX_ON_QUIT";
constexpr const char* MESSAGE_CALLBACK = "KVX_WIN32_MSG";
constexpr const char* PAUSE_CALLBACK = "KVX_ON_PAUSE";
constexpr const char* RESUME_CALLBACK = "KVX_ON_RESUME";
constexpr const char* DEBUG_PREFIX = "TX";

}  // namespace

GameFunction find_named_function(const EngineString& name) {
  const NamedFunction* table = game_named_functions();
  if (!table) return nullptr;
  for (const NamedFunction* entry = table; entry->function; ++entry) {
    if (std::strcmp(entry->name, name.data) == 0) return entry->function;
  }
  return nullptr;
}

double call_by_name(const EngineString& name) {
  if (GameFunction function = find_named_function(name)) {
    function();
    return 1.0;
  }
  if (std::strcmp(name.data, QUIT_CALLBACK) != 0 && std::strcmp(name.data, MESSAGE_CALLBACK) != 0) {
    EngineString message("CALLBYNAME \"");
    string_append(message, name);
    string_append_cstr(message, "\" *** failed ***\n");
    debug_output(message);
  }
  return 0.0;
}

void update_pause_state(int32_t flag) {
  const int32_t wanted = (engine_globals.auto_pause != 0 && flag != 0) ? 1 : 0;
  if (engine_globals.paused == wanted) return;
  engine_globals.paused = wanted;
  call_by_name(EngineString(wanted ? PAUSE_CALLBACK : RESUME_CALLBACK));
  engine_globals.paused = wanted;
}

void set_auto_pause(int32_t flag) {
  engine_globals.auto_pause = flag != 0 ? 1 : 0;
  if (engine_globals.auto_pause == 0 && engine_globals.paused != 0) {
    engine_globals.paused = 0;
    call_by_name(EngineString(RESUME_CALLBACK));
    engine_globals.paused = 0;
  }
}

void debug_output(const char* text) {
  if (!platform::debugger_attached()) return;
  EngineString message(DEBUG_PREFIX);
  string_append_cstr(message, text);
  platform::debugger_output(message.data);
}

void debug_output(const EngineString& text) { debug_output(text.data); }
