/*
 * Runs a grid search: setup checks a request and builds a cost grid, start queues the start cell,
 * and search expands cells until it reaches the goal, the open list runs out or the node pool is
 * empty. The open list is a FixedDeque sorted by f from highest at the front to lowest at the
 * back, so search pops from the back; expanded nodes go into the closed hash table, and reset
 * hands nodes in both back to the pool by count.
 */
#include "literal_planner.h"

#include <cfloat>

namespace oracle {

LiteralPlanner::LiteralPlanner()
    : finished(1),
      request{},
      search_count(0),
      open(0),
      result(nullptr),
      expansion_observer(nullptr),
      expansion_context(nullptr) {}

LiteralPlanner::~LiteralPlanner() { reset(); }

void LiteralPlanner::release_grid() {
  if (!grid) return;
  grid.reset();
  search_count = 0;
  result = nullptr;
  request = PlannerSetup{};
}

int32_t LiteralPlanner::setup(const PlannerSetup& r) {
  // These checks come before release_grid, so a rejected request keeps the previous grid.
  if (!(0 <= r.start_x && r.start_x < r.width)) return 0;
  if (!(0 <= r.start_y && r.start_y < r.height)) return 0;
  if (!(0 <= r.goal_x && r.goal_x < r.width)) return 0;
  if (!(0 <= r.goal_y && r.goal_y < r.height)) return 0;
  if (r.start_x == r.goal_x && r.start_y == r.goal_y) return 0;
  const int32_t n = r.width * r.height;
  release_grid();
  grid.reset(new float[n]);
  float m = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const double v = r.costs[i];
    // Costs not above zero, above FLT_MAX or NaN (which fails v > 0) become blocked; m tracks the
    // highest passable cost.
    const float c = (v > 0.0 && v <= static_cast<double>(FLT_MAX)) ? static_cast<float>(v) : 0.0f;
    if (c <= 0.0f) {
      grid[i] = PATH_BLOCKED;
    } else {
      grid[i] = c;
      if (c > m) m = c;
    }
  }
  if (!(m > 0.0f)) return 0;
  for (int32_t i = 0; i < n; ++i) {
    // Each passable cost becomes c / m + 1, so with m = 9 costs 1 and 9 become about 1.11 and 2;
    // every step then costs more than 1.
    if (grid[i] > 0.0f) grid[i] = static_cast<float>(static_cast<double>(grid[i]) / static_cast<double>(m) + 1.0);
  }
  nodes.reserve(static_cast<uint32_t>(r.pool_size == 0 ? n : r.pool_size));
  open.resize(static_cast<uint32_t>(r.open_capacity == 0 ? n : r.open_capacity));
  closed.set_bits(static_cast<uint32_t>(r.hash_bits));
  request = r;
  result = nullptr;
  if (request.weight < 0.0f) request.weight = 0.0f;
  if (request.weight > 1.0f) request.weight = 1.0f;
  search_count = 0;
  finished = 1;
  return 1;
}

void LiteralPlanner::start() {
  finished = 0;
  search_count = 0;
  result = nullptr;
  Node* n = nodes.take_node();
  // With an empty pool nothing is queued, so search finds open empty and finishes with no result.
  if (n == nullptr) return;
  n->parent = nullptr;
  n->g = 0.0f;
  n->x = request.start_x;
  n->y = request.start_y;
  open.push_back(n);
}

void LiteralPlanner::insert_open(Node* k) {
  // Bisection for the first index whose f is not above k->f: for f values 5, 3, 3, 1 and k->f 3 it
  // returns 1, so k goes ahead of the equal nodes and is popped after them.
  uint32_t lo = 0;
  uint32_t hi = open.size();
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if ((*open.at(mid))->f > k->f) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  open.insert(lo, k);
}

int32_t LiteralPlanner::search() {
  ++search_count;
  const float factor = request.diagonal_cost ? PATH_DIAGONAL_FACTOR : 1.0f;
  const float w = request.weight;
  NodeHashCursor cursor(&closed);
  static const int32_t DX[8] = {-1, 0, 1, 1, -1, -1, 0, 1};
  static const int32_t DY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
  static const bool DIAGONAL[8] = {true, false, true, false, false, true, false, true};
  for (;;) {
    if (open.empty()) {
      finished = 1;
      return 1;
    }
    Node* n = *open.back();
    open.pop_back();
    if (expansion_observer != nullptr) expansion_observer(expansion_context, *n);
    if (n->x == request.goal_x && n->y == request.goal_y) {
      // Closing the goal node lets reset return it to the pool as well.
      closed.insert(n);
      finished = 1;
      result = n;
      return 1;
    }
    for (int32_t d = 0; d < 8; ++d) {
      if (DIAGONAL[d] && !request.diagonal_moves) continue;
      const int32_t x = n->x + DX[d];
      const int32_t y = n->y + DY[d];
      if (x < 0 || x >= request.width || y < 0 || y >= request.height) continue;
      const float c = grid[x + y * request.width];
      if (c == PATH_BLOCKED) continue;
      const double step = DIAGONAL[d] ? static_cast<double>(c) * static_cast<double>(factor) : static_cast<double>(c);
      const float g = static_cast<float>(static_cast<double>(n->g) + step);
      const int32_t h = (request.goal_x > x ? request.goal_x - x : x - request.goal_x) +
                        (request.goal_y > y ? request.goal_y - y : y - request.goal_y);
      // f = (1 - w) g + w h, so w 0 orders by cost alone and w 1 by Manhattan distance alone; g
      // 2.5, h 4 and w 0.5 give 3.25.
      const float f = static_cast<float>(static_cast<double>(g) +
                                         static_cast<double>(w) * (static_cast<double>(h) - static_cast<double>(g)));
      // A closed cell reached more cheaply is unlinked at the cursor's position and queued again.
      Node* k = cursor.find(x, y);
      if (k != nullptr) {
        if (g < k->g) {
          cursor.unlink();
          k->x = x;
          k->y = y;
          k->parent = n;
          k->g = g;
          k->f = f;
          insert_open(k);
        }
        continue;
      }
      bool queued = false;
      // Otherwise open is scanned from the back; a cheaper route erases the entry and reinserts it
      // so the order holds.
      for (uint32_t i = open.size(); i-- > 0;) {
        k = *open.at(i);
        if (k->x == x && k->y == y) {
          queued = true;
          if (g < k->g) {
            open.erase(i);
            k->x = x;
            k->y = y;
            k->parent = n;
            k->g = g;
            k->f = f;
            insert_open(k);
          }
          break;
        }
      }
      if (queued) continue;
      k = nodes.take_node();
      // Out of nodes: the expanded node is still closed so reset returns it, and the search ends
      // without a result.
      if (k == nullptr) {
        closed.insert(n);
        finished = 1;
        return 1;
      }
      k->x = x;
      k->y = y;
      k->parent = n;
      k->g = g;
      k->f = f;
      insert_open(k);
    }
    closed.insert(n);
  }
}

void LiteralPlanner::reset() {
  // give_back_node takes no node, so only the number of non-null entries matters.
  for (uint32_t i = 0; i < open.size(); ++i) {
    if (*open.at(i) != nullptr) nodes.give_back_node();
  }
  open.clear();
  closed.release_all(nodes);
  result = nullptr;
  finished = 1;
}

float LiteralPlanner::path_cost() const { return result == nullptr ? -1.0f : result->g; }

int32_t LiteralPlanner::path_length() const {
  int32_t n = 0;
  for (const Node* k = result; k != nullptr; k = k->parent) ++n;
  return n;
}

int32_t LiteralPlanner::open_count() const { return static_cast<int32_t>(open.size()); }

int32_t LiteralPlanner::closed_count() const { return closed.count(); }

}  // namespace oracle
