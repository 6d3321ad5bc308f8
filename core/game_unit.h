// What the compiled game unit supplies to the engine. The engine library never
// contains these; the game executable links them, tests link stand-ins.
#pragma once
#include "core/call_by_name.h"
#include "core/engine_string.h"

void set_project_options();
void game_main();
void game_end_hook();
EngineString build_date_time();
EngineString build_host_id();
EngineString build_version();
// The game's call-by-name table, ended by an entry whose function is null.
const NamedFunction* game_named_functions();
