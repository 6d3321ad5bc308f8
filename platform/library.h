// Dynamic libraries: load by file name, look up entry points, release.
#pragma once
#include <string>
#include <vector>

namespace platform {

// An opaque handle of a loaded library; null is none.
using LibraryHandle = void*;

// The names tried for a module name as a game wrote it for the original
// platform, in order: '\' becomes '/'; a last component without '.' gets
// ".so"; a name ending in ".dll" (any letter case) is tried as written and
// then with ".so" in place of ".dll". The current folder is searched only for
// a name that says so with a folder part.
std::vector<std::string> library_candidate_names(const char* module);

// Loads the first candidate that loads; null when none does.
LibraryHandle load_library(const char* module);
// The address of an exported entry, matched exactly; null when missing.
void* library_entry(LibraryHandle library, const char* entry);
void free_library(LibraryHandle library);

// Keeps every library the process has loaded whose path holds one of the
// texts mapped until the process ends, whoever releases it later.
void pin_loaded_libraries(const std::vector<std::string>& path_parts);

}  // namespace platform
