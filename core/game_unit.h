// What the compiled game unit supplies to the engine. The engine library never
// contains these; the game executable links them, tests link stand-ins.
#pragma once
#include "core/engine_string.h"

// A function of the game's, called by name.
using GameFunction = double (*)();
struct NamedFunction {
  GameFunction function;  // null ends the table
  const char* name;
};

void set_project_options();
void game_main();
void game_end_hook();
EngineString build_date_time();
EngineString build_host_id();
EngineString build_version();
// The game's call-by-name table, ended by an entry whose function is null.
const NamedFunction* game_named_functions();
