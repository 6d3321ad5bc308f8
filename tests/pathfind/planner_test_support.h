// Maps and checks shared by the planner tests.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "pathfind/planner.h"

namespace planner_test {

// Equality compares both coordinates, which lets EXPECT_EQ compare whole paths and expansion
// lists.
struct Cell {
  int32_t x;
  int32_t y;
  bool operator==(const Cell& o) const { return x == o.x && y == o.y; }
};

// costs holds width * height entries, cell (x, y) at index x + y * width, as every helper below
// indexes it.
struct Map {
  int32_t width;
  int32_t height;
  std::vector<double> costs;  // x fastest
};

// Value-initialises the setup, so diagonal_moves, pool_size and open_capacity stay zero unless a
// test sets them; costs points into map, which must still exist when setup reads it.
inline PlannerSetup request_for(const Map& map, Cell start, Cell goal, float weight) {
  PlannerSetup r{};
  r.start_x = start.x;
  r.start_y = start.y;
  r.goal_x = goal.x;
  r.goal_y = goal.y;
  r.diagonal_cost = 1;
  r.hash_bits = 8;
  r.weight = weight;
  r.width = map.width;
  r.height = map.height;
  r.costs = map.costs.data();
  return r;
}

template <typename P>
std::vector<Cell> path_of(const P& planner) {
  std::vector<Cell> cells;
  // Follows parent links from result back to the start, inserting at the front so the vector runs
  // start to goal; it is empty when there is no result.
  for (const Node* n = planner.result; n != nullptr; n = n->parent) cells.insert(cells.begin(), Cell{n->x, n->y});
  return cells;
}

inline void record_expansion(void* context, const Node& node) {
  // context must point at a std::vector<Cell>; each expanded node appends its cell.
  static_cast<std::vector<Cell>*>(context)->push_back(Cell{node.x, node.y});
}

inline bool passable(double cost) {
  // Passable means positive, not above FLT_MAX and still positive once rounded to float: NaN fails
  // the first test, infinity and 1e300 the second, 1e-50 the third.
  return cost > 0.0 && cost <= static_cast<double>(FLT_MAX) && static_cast<float>(cost) > 0.0f;
}

// value / m + 1 in doubles, over the float values the planner reads.
inline std::vector<double> normalised(const Map& map) {
  // With no passable cell m stays 0, but then every entry stays -1 and nothing is divided.
  double m = 0.0;
  for (double c : map.costs) {
    if (passable(c)) m = std::max(m, static_cast<double>(static_cast<float>(c)));
  }
  std::vector<double> out(map.costs.size(), -1.0);
  for (size_t i = 0; i < map.costs.size(); ++i) {
    if (passable(map.costs[i])) out[i] = static_cast<double>(static_cast<float>(map.costs[i])) / m + 1.0;
  }
  return out;
}

// Plain Dijkstra over four neighbours, each step charging the cell it
// enters; infinity when the goal cannot be reached.
inline double cheapest_cost(const Map& map, Cell start, Cell goal) {
  const std::vector<double> cost = normalised(map);
  const int32_t w = map.width;
  std::vector<double> dist(cost.size(), INFINITY);
  using Item = std::pair<double, int32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  // The start's own cost is never charged; each step adds the cost of the cell it enters.
  dist[start.x + start.y * w] = 0.0;
  queue.push({0.0, start.x + start.y * w});
  const int32_t dx[4] = {0, 1, -1, 0};
  const int32_t dy[4] = {-1, 0, 0, 1};
  while (!queue.empty()) {
    const auto [d, i] = queue.top();
    queue.pop();
    // Entries made stale by a later, cheaper push are skipped.
    if (d > dist[i]) continue;
    for (int k = 0; k < 4; ++k) {
      const int32_t x = i % w + dx[k];
      const int32_t y = i / w + dy[k];
      if (x < 0 || x >= w || y < 0 || y >= map.height) continue;
      const int32_t j = x + y * w;
      if (cost[j] < 0.0) continue;
      if (d + cost[j] < dist[j]) {
        dist[j] = d + cost[j];
        queue.push({dist[j], j});
      }
    }
  }
  return dist[goal.x + goal.y * w];
}

// Cost of a path in doubles; negative when it is not a four-connected walk
// from start to goal over passable cells.
inline double walk_cost(const Map& map, const std::vector<Cell>& path, Cell start, Cell goal) {
  const std::vector<double> cost = normalised(map);
  // A path needs at least two cells, so the start and the goal must differ.
  if (path.size() < 2 || !(path.front() == start) || !(path.back() == goal)) return -1.0;
  double total = 0.0;
  for (size_t k = 1; k < path.size(); ++k) {
    const int32_t step = std::abs(path[k].x - path[k - 1].x) + std::abs(path[k].y - path[k - 1].y);
    // Only single orthogonal steps count; a diagonal step or a jump makes the walk invalid.
    if (step != 1) return -1.0;
    const double c = cost[path[k].x + path[k].y * map.width];
    if (c < 0.0) return -1.0;
    total += c;
  }
  return total;
}

// Cells reachable from start over passable cells (start counted even when
// blocked itself).
inline int32_t reachable_count(const Map& map, Cell start) {
  std::vector<uint8_t> seen(map.costs.size(), 0);
  std::vector<int32_t> stack{start.x + start.y * map.width};
  // Cells are marked when pushed, so each is counted once; the start is marked without a
  // passability check.
  seen[stack.back()] = 1;
  int32_t count = 0;
  const int32_t dx[4] = {0, 1, -1, 0};
  const int32_t dy[4] = {-1, 0, 0, 1};
  while (!stack.empty()) {
    const int32_t i = stack.back();
    stack.pop_back();
    ++count;
    for (int k = 0; k < 4; ++k) {
      const int32_t x = i % map.width + dx[k];
      const int32_t y = i / map.width + dy[k];
      if (x < 0 || x >= map.width || y < 0 || y >= map.height) continue;
      const int32_t j = x + y * map.width;
      if (seen[j] || !passable(map.costs[j])) continue;
      seen[j] = 1;
      stack.push_back(j);
    }
  }
  return count;
}

// A seeded map: walls at the given rate, integer or real costs.
inline Map random_map(std::mt19937& rng, int32_t width, int32_t height, double wall_rate) {
  Map map{width, height, std::vector<double>(static_cast<size_t>(width) * height)};
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // One draw per map chooses integer or real costs for all of its open cells.
  const bool integer_costs = rng() % 2 == 0;
  for (double& c : map.costs) {
    if (unit(rng) < wall_rate) {
      // Walls are 0.0 or -1 times a draw from 0 to 4, so -0.0 and negative costs both occur.
      c = (rng() % 2 == 0) ? 0.0 : -1.0 * static_cast<double>(rng() % 5);
    } else {
      // Integer costs run from 1 to 9, real ones from 0.05 to just under 20.05.
      c = integer_costs ? static_cast<double>(1 + rng() % 9) : 0.05 + unit(rng) * 20.0;
    }
  }
  return map;
}

inline Cell random_cell(std::mt19937& rng, const Map& map) {
  // The cell may be a wall and may equal another draw; callers move the goal when it matches the
  // start.
  return Cell{static_cast<int32_t>(rng() % map.width), static_cast<int32_t>(rng() % map.height)};
}

}  // namespace planner_test
