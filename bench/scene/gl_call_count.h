// Counts the GL calls the process makes: the OpenGL 1.1 functions the engine
// calls are defined in the bench itself, each counting and jumping on to the
// driver's; the extension entry points are wrapped in place once a context
// has fetched them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Calls counted since the start; false when this build cannot count.
bool gl_calls_countable();
int64_t gl_call_count();
// Wraps the pointers of the extension table (once, after the window's
// context has fetched them).
void count_extension_calls();
// Calls of each function counted since the start.
std::vector<std::pair<std::string, int64_t>> gl_calls_by_name();
// The extension entry points' counts, appended.
void append_extension_counts(std::vector<std::pair<std::string, int64_t>>& out);
