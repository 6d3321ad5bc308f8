// A stand-in for the game unit, for the engine's tests: its call-by-name
// table and build texts can be set by a test.
#pragma once
#include "core/call_by_name.h"

namespace standin {

// Points the game's call-by-name table at a test's own table (null: empty).
void set_named_functions(const NamedFunction* table);
extern int game_end_hook_calls;

}  // namespace standin
