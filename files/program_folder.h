// The executable's own file and folder.
#pragma once
#include "core/engine_string.h"

// The executable's full path with '/' separators; empty when unknown.
EngineString executable_path_text();
// Makes the executable's folder the current folder; false when that fails.
bool make_executable_folder_current();
