/*
 * Supplies the game unit's functions with fixed build texts and empty game hooks, while a test can
 * swap the call-by-name table and count end-hook calls.
 */
#include "support/game_standin.h"

#include "core/game_unit.h"

namespace standin {
namespace {
// Only the null-ended terminator entry, so the table read by game_named_functions is never null.
const NamedFunction EMPTY_TABLE[] = {{nullptr, nullptr}};
const NamedFunction* table = EMPTY_TABLE;
}  // namespace

int game_end_hook_calls = 0;

void set_named_functions(const NamedFunction* functions) { table = functions ? functions : EMPTY_TABLE; }

}  // namespace standin

void set_project_options() {}
void game_main() {}
// Counted so a test can check how often the engine ran the hook.
void game_end_hook() { ++standin::game_end_hook_calls; }
EngineString build_date_time() { return EngineString("Jan  1 2026-00:00:00"); }
EngineString build_host_id() { return EngineString("0badf00d"); }
EngineString build_version() { return EngineString("000.000"); }
const NamedFunction* game_named_functions() { return standin::table; }
