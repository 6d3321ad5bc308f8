/*
 * Looks up game functions by name in the game's table, calls them, and reports misses to the
 * debugger. The pause helpers share engine_globals.paused and auto_pause with the game's pause and
 * resume callbacks. They raise a callback only when the wanted state differs from the current one,
 * and set the state again after it, so the callback cannot change it.
 */
#include "core/call_by_name.h"

#include <cstring>

#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "platform/process.h"

namespace {

bool is_exempt_from_report(const char* name) {
  return std::strcmp(name, QUIT_CALLBACK_NAME) == 0 || std::strcmp(name, MESSAGE_CALLBACK_NAME) == 0;
}

// Sets paused, raises the callback, then sets paused again: a change that the
// callback made to it does not survive.
void change_pause_state(int32_t state, const char* callback) {
  engine_globals.paused = state;
  call_by_name(EngineString(callback));
  engine_globals.paused = state;
}

}  // namespace

GameFunction find_named_function(const EngineString& name) {
  const NamedFunction* table = game_named_functions();
  if (!table) return nullptr;
  // The table ends at the first entry with a null function; entries after it are never searched.
  for (const NamedFunction* entry = table; entry->function; ++entry) {
    // An entry without a name can never be asked for.
    if (entry->name != nullptr && std::strcmp(entry->name, name.data) == 0) return entry->function;
  }
  return nullptr;
}

double call_by_name(const EngineString& name) {
  if (GameFunction function = find_named_function(name)) {
    function();
    return 1.0;
  }
  if (!is_exempt_from_report(name.data)) {
    EngineString message(CALL_FAILED_PREFIX);
    string_append(message, name);
    string_append_cstr(message, CALL_FAILED_SUFFIX);
    debug_output(message);
  }
  return 0.0;
}

void update_pause_state(int32_t flag) {
  // Example: with auto_pause 0 and flag 1 the wanted state is 0, so a running game stays running
  // and no callback fires.
  const int32_t wanted = (engine_globals.auto_pause != 0 && flag != 0) ? 1 : 0;
  if (engine_globals.paused == wanted) return;
  change_pause_state(wanted, wanted ? PAUSE_CALLBACK_NAME : RESUME_CALLBACK_NAME);
}

void set_auto_pause(int32_t flag) {
  engine_globals.auto_pause = flag != 0 ? 1 : 0;
  if (engine_globals.auto_pause == 0 && engine_globals.paused != 0) change_pause_state(0, RESUME_CALLBACK_NAME);
}

void debug_output(const char* text) {
  if (!platform::debugger_attached()) return;
  EngineString message(DEBUG_OUTPUT_PREFIX);
  string_append_cstr(message, text);
  platform::debugger_output(message.data);
}

void debug_output(const EngineString& text) { debug_output(text.data); }
