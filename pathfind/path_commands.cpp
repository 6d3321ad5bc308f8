/*
 * Runs the grid path search for the game's path commands and copies the route into an engine
 * array. find_path fills a PlannerSetup from the map's first two dimensions, then calls setup,
 * start and search on an AStarPlanner. It then walks the result node's parent chain into rows of
 * (x, y). The other two commands convert types through a temporary array: one converts the path to
 * doubles afterwards, the other converts an integer map to doubles beforehand. Each temporary
 * array is released on every return.
 */
#include "pathfind/path_commands.h"

#include <functional>
#include <memory>

#include "core/math_random.h"
#include "pathfind/planner.h"

namespace {

// An array the command makes for itself, freed on every way out.
template <typename T>
struct TemporaryArray {
  EngineArray array{};
  TemporaryArray() = default;
  TemporaryArray(const TemporaryArray&) = delete;
  TemporaryArray& operator=(const TemporaryArray&) = delete;
  ~TemporaryArray() { array_release<T>(array); }
};

// The element at (i, j), or null when the index check failed: the report is
// written and the program is ending, so the command must stop.
template <typename T>
T* element_at(EngineArray& a, int32_t i, int32_t j) {
  T* e = array_at<T>(a, i, j);
  T* first = static_cast<T*>(a.data);
  // std::less gives a total order, so an element outside [first, first + capacity) is detected
  // even though it is not in the storage.
  if (first == nullptr || std::less<T*>()(e, first) || !std::less<T*>()(e, first + a.capacity)) return nullptr;
  return e;
}

constexpr int32_t PATH_HASH_BITS = 8;

}  // namespace

int32_t find_path(EngineArray& map, EngineArray& path, double weight, int32_t start_x, int32_t start_y,
                  int32_t goal_x, int32_t goal_y) {
  std::unique_ptr<AStarPlanner> planner(new AStarPlanner());
  PlannerSetup request{};
  request.start_x = start_x;
  request.start_y = start_y;
  request.goal_x = goal_x;
  request.goal_y = goal_y;
  // With diagonal_moves 0 only four neighbours are tried, so diagonal_cost has no effect; the two
  // zero sizes mean one node and one open entry per cell.
  request.diagonal_cost = 1;
  request.diagonal_moves = 0;
  request.pool_size = 0;
  request.open_capacity = 0;
  request.hash_bits = PATH_HASH_BITS;
  // The weight is clamped to [0, 1] first: 1.7 becomes 1, and -0.2 becomes 0.
  request.weight = static_cast<float>(max_real(min_real(weight, 1.0), 0.0));
  request.width = map.size0;
  request.height = map.size1;
  request.costs = static_cast<const double*>(map.data);
  // The planner reads width x height elements of the storage: the map must
  // hold them (a map of more dimensions holds more).
  const int64_t area = int64_t{map.size0} * int64_t{map.size1};
  // This is checked before setup, which reads width x height doubles from costs.
  if (map.data == nullptr || area > int64_t{map.total} || area > int64_t{map.capacity}) return 0;
  if (planner->setup(request) == 0) return 0;

  planner->start();
  if (planner->search() == 0) {
    planner->reset();
    return 0;
  }
  const int32_t n = planner->path_length();
  if (n == 0) {
    array_dim_int(path, 0, 0, 0, 0);
    return 0;
  }
  array_dim_int(path, n, 2, 0, 0);
  if (path.data == nullptr) return 0;  // no storage: the program is ending
  const Node* node = planner->result;
  // The chain runs from goal to start, so rows are filled backwards: with n = 3 the goal lands in
  // row 2 and the start in row 0.
  for (int32_t k = n - 1; k >= 0; --k, node = node->parent) {
    int32_t* x = element_at<int32_t>(path, k, 0);
    if (x == nullptr) return 0;
    *x = node->x;
    int32_t* y = element_at<int32_t>(path, k, 1);
    if (y == nullptr) return 0;
    *y = node->y;
  }
  // result points into the pool, so nodes go back only after they have been copied.
  planner->reset();
  return path.size0;
}

int32_t find_path_to_double_array(EngineArray& map, EngineArray& path, double weight, int32_t start_x,
                                  int32_t start_y, int32_t goal_x, int32_t goal_y) {
  TemporaryArray<int32_t> rows;
  const int32_t r = find_path(map, rows.array, weight, start_x, start_y, goal_x, goal_y);
  // When find_path returned before dimensioning, rows is still value-initialised, so m is 0 and
  // the path becomes [0][2].
  const int32_t m = rows.array.size0;
  array_dim_double(path, m, 2, 0, 0);
  if (path.data == nullptr) return 0;
  for (int32_t i = 0; i < m; ++i) {
    for (int32_t j = 0; j < 2; ++j) {
      const int32_t* from = element_at<int32_t>(rows.array, i, j);
      if (from == nullptr) return 0;
      double* to = element_at<double>(path, i, j);
      if (to == nullptr) return 0;
      *to = static_cast<double>(*from);
    }
  }
  return r;
}

int32_t find_path_from_int_array(EngineArray& map, EngineArray& path, double weight, int32_t start_x,
                                 int32_t start_y, int32_t goal_x, int32_t goal_y) {
  TemporaryArray<double> costs;
  array_dim_double(costs.array, map.size0, map.size1, 0, 0);
  if (costs.array.data == nullptr) return 0;
  for (int32_t i = 0; i < map.size0; ++i) {
    for (int32_t j = 0; j < map.size1; ++j) {
      const int32_t* from = element_at<int32_t>(map, i, j);
      if (from == nullptr) return 0;
      double* to = element_at<double>(costs.array, i, j);
      if (to == nullptr) return 0;
      *to = static_cast<double>(*from);
    }
  }
  return find_path(costs.array, path, weight, start_x, start_y, goal_x, goal_y);
}
