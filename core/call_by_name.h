// Game functions called by name: the script callbacks and the language's
// call-by-name command; and the debug-output channel.
#pragma once
#include "core/engine_string.h"

struct NamedFunction {
  double (*function)();  // null ends the table
  const char* name;
};

using GameFunction = double (*)();

GameFunction find_named_function(const EngineString& name);
double call_by_name(const EngineString& name);
void update_pause_state(int32_t flag);
void set_auto_pause(int32_t flag);
void debug_output(const EngineString& text);
void debug_output(const char* text);
