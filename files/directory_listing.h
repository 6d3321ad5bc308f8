// The game language's listing of the current folder.
#pragma once
#include "core/engine_array.h"
#include "core/engine_string.h"

// Fills names (a string array) with the current folder's subfolders, "."
// and ".." included, then its files that match the wildcard pattern, each
// group sorted by compare_names_nocase, names equal but for case by their
// bytes (upper case first). Returns files + 65536 x folders.
// A folder that cannot be read gives an empty array and 0.
double list_directory(EngineString pattern, EngineArray& names);

constexpr uint32_t LISTING_FOLDER_SHIFT = 16;
