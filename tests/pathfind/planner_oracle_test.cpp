// The engine's planner against the literal one, step for step.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "literal_planner.h"
#include "pathfind/planner.h"
#include "planner_test_support.h"

namespace {

using planner_test::Cell;
using planner_test::Map;

struct Outcome {
  std::vector<Cell> expanded;
  std::vector<Cell> path;
  float cost;
  int32_t open;
  int32_t closed;
  int32_t used;
  int32_t used_after_reset;
};

template <typename P>
Outcome solve(P& planner, const PlannerSetup& r) {
  Outcome out{};
  EXPECT_EQ(planner.setup(r), 1);
  planner.expansion_observer = planner_test::record_expansion;
  planner.expansion_context = &out.expanded;
  planner.start();
  EXPECT_EQ(planner.search(), 1);
  out.path = planner_test::path_of(planner);
  out.cost = planner.path_cost();
  out.open = planner.open_count();
  out.closed = planner.closed_count();
  out.used = planner.nodes.used;
  planner.reset();
  out.used_after_reset = planner.nodes.used;
  return out;
}

TEST(PlannerOracle, SameExpansionsPathCostAndCounts) {
  std::mt19937 rng(424242u);
  const float weights[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
  int compared = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t w = 2 + static_cast<int32_t>(rng() % (trial < 250 ? 24 : 63));
    const int32_t h = 2 + static_cast<int32_t>(rng() % (trial < 250 ? 24 : 63));
    const Map map = planner_test::random_map(rng, w, h, 0.35 * (rng() % 5) / 4.0);
    const Cell start = planner_test::random_cell(rng, map);
    Cell goal = planner_test::random_cell(rng, map);
    if (goal == start) goal.x = (goal.x + 1) % w;
    PlannerSetup r = planner_test::request_for(map, start, goal, 0.0f);
    // Some runs with diagonal moves, and some with a pool or an open list
    // too small for the search.
    r.diagonal_moves = trial % 7 == 3 ? 1 : 0;
    r.diagonal_cost = trial % 2 == 0 ? 1 : 0;
    if (trial % 9 == 4) r.pool_size = 1 + static_cast<int32_t>(rng() % (w * h));
    if (trial % 11 == 5) r.open_capacity = 1 + static_cast<int32_t>(rng() % 12);
    // One planner of each kind serves all weights of a map, as setup may be
    // called again in any state.
    AStarPlanner fast;
    oracle::LiteralPlanner literal;
    for (const float weight : weights) {
      r.weight = weight;
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " (" << w << "x" << h << ") weight " << weight);
      if (fast.setup(r) == 0) {
        EXPECT_EQ(literal.setup(r), 0);
        continue;
      }
      const Outcome a = solve(fast, r);
      const Outcome b = solve(literal, r);
      ASSERT_EQ(a.expanded, b.expanded);
      EXPECT_EQ(a.path, b.path);
      EXPECT_EQ(a.cost, b.cost);
      EXPECT_EQ(a.open, b.open);
      EXPECT_EQ(a.closed, b.closed);
      EXPECT_EQ(a.used, b.used);
      EXPECT_EQ(a.used_after_reset, b.used_after_reset);
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000);
}

// A planner whose queue order is about to run out of 32 bits.
class LateOrderPlanner : public AStarPlanner {
 public:
  void start() override {
    AStarPlanner::start();
    queue_order = UINT32_MAX - 40;
  }
};

// Renumbering the queue order keeps the sequence of expansions.
TEST(PlannerOracle, QueueOrderRenumberingKeepsTheOrder) {
  std::mt19937 rng(77u);
  for (int trial = 0; trial < 20; ++trial) {
    const Map map = planner_test::random_map(rng, 20, 20, 0.2);
    const Cell start{0, 0};
    const Cell goal{19, 19};
    const PlannerSetup r = planner_test::request_for(map, start, goal, 0.25f * static_cast<float>(trial % 5));
    LateOrderPlanner late;
    oracle::LiteralPlanner literal;
    if (late.setup(r) == 0) continue;
    SCOPED_TRACE(trial);
    const Outcome a = solve(late, r);
    const Outcome b = solve(literal, r);
    ASSERT_EQ(a.expanded, b.expanded);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.cost, b.cost);
  }
}

}  // namespace
