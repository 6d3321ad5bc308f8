// The planner exactly as first designed: a sorted FixedDeque as the open
// list (bisection insert, scan from the back for a queued cell), a hashed
// closed set and the node pool. Slow on large maps; the oracle for the
// engine's planner in the tests.
#pragma once
#include <cstdint>
#include <memory>

#include "pathfind/fixed_deque.h"
#include "pathfind/node_pool.h"
#include "pathfind/planner.h"

namespace oracle {

class LiteralPlanner {
 public:
  LiteralPlanner();
  ~LiteralPlanner();
  int32_t setup(const PlannerSetup& r);
  void start();
  int32_t search();
  void reset();
  float path_cost() const;
  int32_t path_length() const;
  int32_t open_count() const;
  int32_t closed_count() const;

  uint8_t finished;
  NodeFactory nodes;
  PlannerSetup request;
  std::unique_ptr<float[]> grid;
  int32_t search_count;
  FixedDeque<Node*> open;
  NodeHashTable closed;
  Node* result;
  PlannerExpansionObserver expansion_observer;
  void* expansion_context;

 private:
  void release_grid();
  void insert_open(Node* k);
};

}  // namespace oracle
