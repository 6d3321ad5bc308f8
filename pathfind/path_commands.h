// The path-finding commands of the game language: the cheapest
// four-neighbour path across a map of travel costs held in an array indexed
// [x][y] (a cost of 0 or less blocks a cell), returned as rows [n][2] of
// (x, y) from start to goal. weight slides the search from cheapest-first (0)
// through A* (0.5) to greedy (1). Each returns n, or 0 when the request is
// rejected or there is no path.
#pragma once
#include <cstdint>

#include "core/engine_array.h"

// Map of numbers, path of integers.
int32_t find_path(EngineArray& map, EngineArray& path, double weight, int32_t start_x, int32_t start_y,
                  int32_t goal_x, int32_t goal_y);
// Map of numbers, path of numbers; the path is always dimensioned, [0][2]
// when there is no result.
int32_t find_path_to_double_array(EngineArray& map, EngineArray& path, double weight, int32_t start_x,
                                  int32_t start_y, int32_t goal_x, int32_t goal_y);
// Map of integers, path of integers.
int32_t find_path_from_int_array(EngineArray& map, EngineArray& path, double weight, int32_t start_x,
                                 int32_t start_y, int32_t goal_x, int32_t goal_y);
