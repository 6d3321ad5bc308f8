/*
 * Exercises AStarPlanner in its call order: setup, then observer wiring, then start, then search,
 * with reset or release_grid afterwards. Each test inspects the public state the planner leaves
 * behind: grid, nodes, result, and open and closed counts. Hand-built maps pin exact expansion
 * orders, node-pool use and float costs. Seeded random maps are checked against the
 * double-precision Dijkstra and walk helpers of planner_test. Several tests reuse one planner
 * across setups, or restart it without a new setup, so they also fix which state survives each
 * call.
 */
#include "pathfind/planner.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "planner_test_support.h"

namespace {

using planner_test::Cell;
using planner_test::Map;
using planner_test::path_of;
using planner_test::request_for;

// Every cell gets the same cost, so after setup each passable cell normalises to cost / cost + 1 =
// 2 and each step costs 2; two steps give the 4.0 and four steps the 8.0 expected below.
Map uniform_map(int32_t w, int32_t h, double cost = 1.0) {
  return Map{w, h, std::vector<double>(static_cast<size_t>(w) * h, cost)};
}

// Runs a whole request; the planner keeps its result for inspection.
void run(AStarPlanner& planner, const PlannerSetup& r, std::vector<Cell>* expanded = nullptr) {
  // An ASSERT here only returns from run, not from the calling test, so callers keep going after a
  // failed setup or search and their later expectations report the fallout.
  ASSERT_EQ(planner.setup(r), 1);
  // With no vector the observer is cleared too, so record_expansion is never handed a null
  // context, and a planner reused across runs drops an observer left by an earlier one.
  planner.expansion_observer = expanded == nullptr ? nullptr : planner_test::record_expansion;
  planner.expansion_context = expanded;
  planner.start();
  ASSERT_EQ(planner.search(), 1);
  // Besides search returning 1, finished must be set once the search ends, with or without a path.
  EXPECT_EQ(planner.finished, 1);
}

TEST(Planner, Constants) {
  // float(sqrt 2) rounds to just below the true root, so the factor is the next float up: the
  // smallest float above sqrt 2.
  EXPECT_EQ(PATH_DIAGONAL_FACTOR, std::nextafter(static_cast<float>(std::sqrt(2.0)), 2.0f));
  EXPECT_EQ(PATH_BLOCKED, -1.0f);
}

TEST(Planner, SetupRejections) {
  const double NAN_COST = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    // Three wide and two high, so valid x is 0 to 2 and y is 0 to 1; each bound row puts one
    // coordinate one step outside.
    std::vector<double> costs;  // 3 x 2
    Cell start, goal;
  };
  const std::vector<double> open(6, 1.0);
  const std::vector<Row> rows = {
      {"start x below", open, {-1, 0}, {2, 1}},   {"start x above", open, {3, 0}, {2, 1}},
      {"start y below", open, {0, -1}, {2, 1}},   {"start y above", open, {0, 2}, {2, 1}},
      {"goal x below", open, {0, 0}, {-1, 1}},    {"goal x above", open, {0, 0}, {3, 1}},
      {"goal y below", open, {0, 0}, {2, -1}},    {"goal y above", open, {0, 0}, {2, 2}},
      {"start is goal", open, {1, 1}, {1, 1}},    {"all blocked", {0, -1, 0, -5, 0, -0.0}, {0, 0}, {2, 1}},
      {"too small for a float", {1e-50, 0, 0, 0, 0, -1}, {0, 0}, {2, 1}},
      {"not finite", {NAN_COST, INFINITY, 1e300, 0, 0, 0}, {0, 0}, {2, 1}},
  };
  // Each cost row leaves no passable cell: 0 and negatives (-0.0 too) are walls, 1e-50 becomes 0
  // as a float, NaN and infinity fail, and 1e300 lies above FLT_MAX.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AStarPlanner planner;
    const Map map{3, 2, row.costs};
    EXPECT_EQ(planner.setup(request_for(map, row.start, row.goal, 0.5f)), 0);
    // A fresh planner that refuses a request holds no node pool and reports itself finished.
    EXPECT_EQ(planner.nodes.size, 0);
    EXPECT_EQ(planner.finished, 1);
  }

  // A rejected request leaves an accepted one in place.
  AStarPlanner planner;
  const Map map{3, 2, open};
  ASSERT_EQ(planner.setup(request_for(map, {0, 0}, {2, 1}, 0.5f)), 1);
  const float* grid = planner.grid.get();
  // This second setup is rejected because start equals goal; the grid buffer, the stored request
  // and the pool of 3 x 2 = 6 nodes from the accepted one must stay.
  EXPECT_EQ(planner.setup(request_for(map, {0, 0}, {0, 0}, 0.5f)), 0);
  EXPECT_EQ(planner.grid.get(), grid);
  EXPECT_EQ(planner.request.goal_x, 2);
  EXPECT_EQ(planner.nodes.size, 6);
}

TEST(Planner, SetupNormalisesIntoOneToTwo) {
  const Map map{4, 2, {3.0, 0.0, 1e-50, 7.5, -2.0, 0.001, 15.0, 30.0}};
  AStarPlanner planner;
  PlannerSetup r = request_for(map, {0, 0}, {3, 1}, 7.0f);
  ASSERT_EQ(planner.setup(r), 1);
  // Cells 1, 2 and 4 are walls (zero, 1e-50 rounding to float zero, negative); the largest
  // passable cost is 30, so cell 7 becomes 30 / 30 + 1 = 2 and cell 6 becomes 15 / 30 + 1 = 1.5.
  EXPECT_EQ(planner.grid[1], PATH_BLOCKED);
  EXPECT_EQ(planner.grid[2], PATH_BLOCKED);
  EXPECT_EQ(planner.grid[4], PATH_BLOCKED);
  EXPECT_EQ(planner.grid[7], 2.0f);
  for (int i : {0, 3, 5, 6}) {
    EXPECT_GT(planner.grid[i], 1.0f);
    EXPECT_LE(planner.grid[i], 2.0f);
  }
  EXPECT_EQ(planner.grid[6], 1.5f);
  // 0.001 is first read as a float, widened to double, divided by 30 and raised by one, and only
  // then rounded to float, giving a value just above 1.
  EXPECT_EQ(planner.grid[5], static_cast<float>(static_cast<double>(0.001f) / 30.0 + 1.0));
  // A weight of 7 is clamped to 1; below, -3 is clamped to 0 and NaN becomes 1.
  EXPECT_EQ(planner.request.weight, 1.0f);
  // request_for leaves pool_size at zero, and the pool then holds one node per cell, here 4 x 2 =
  // 8; before start nothing is queued and path_cost reports -1.
  EXPECT_EQ(planner.nodes.size, 8);
  EXPECT_EQ(planner.open_count(), 0);
  EXPECT_EQ(planner.path_cost(), -1.0f);

  r.weight = -3.0f;
  ASSERT_EQ(planner.setup(r), 1);
  EXPECT_EQ(planner.request.weight, 0.0f);
  r.weight = std::numeric_limits<float>::quiet_NaN();
  ASSERT_EQ(planner.setup(r), 1);
  EXPECT_EQ(planner.request.weight, 1.0f);
}

// Every kind of cost, in maps of odd and even length, so that cells taken
// two at a time and the ones left over follow the same rule: the cost as a
// float, blocked when that is not a finite positive float, else divided by
// the largest and raised by one, rounded once.
TEST(Planner, SetupNormalisesEveryKindOfCost) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> kinds = {7.0,  1e-50, 0.0,  -4.0, inf,  nan, 1e39, 0.3,
                                     9e-46, 2.5,  1e-3, 7.25, -inf, 1.0, 3.3};
  // Counts start at 2 so the goal (1,0) lies inside the map, and each pass adds one cell, so both
  // odd and even lengths are covered.
  for (size_t count = 2; count <= kinds.size(); ++count) {
    SCOPED_TRACE(count);
    const Map map{static_cast<int32_t>(count), 1, std::vector<double>(kinds.begin(), kinds.begin() + count)};
    // m is the largest passable cost after float rounding; cell 0 always holds 7.0, so m is at
    // least 7 and the division below never meets zero, while 1e39 is blocked and does not count.
    double m = 0.0;
    for (double c : map.costs) {
      if (planner_test::passable(c)) m = std::max(m, static_cast<double>(static_cast<float>(c)));
    }
    AStarPlanner planner;
    ASSERT_EQ(planner.setup(request_for(map, {0, 0}, {1, 0}, 0.5f)), 1);
    for (size_t i = 0; i < count; ++i) {
      const double c = map.costs[i];
      // The expectation rounds the double quotient to float exactly once, so a setup that rounded
      // at an earlier step would differ here.
      const float expected = planner_test::passable(c)
                                 ? static_cast<float>(static_cast<double>(static_cast<float>(c)) / m + 1.0)
                                 : PATH_BLOCKED;
      EXPECT_EQ(planner.grid[i], expected) << "cell " << i;
    }
  }
}

// Starting again after a reset, without a new setup, searches as afresh:
// nothing of the first search is still taken for held.
TEST(Planner, SearchAfterResetRepeatsTheFirst) {
  std::mt19937 rng(5150u);
  for (int trial = 0; trial < 20; ++trial) {
    const Map map = planner_test::random_map(rng, 9, 7, 0.2);
    const Cell start = planner_test::random_cell(rng, map);
    Cell goal = planner_test::random_cell(rng, map);
    // Width is 9, so moving x by one modulo 9 always gives a goal distinct from the start.
    if (goal == start) goal.x = (goal.x + 1) % map.width;
    SCOPED_TRACE(trial);
    AStarPlanner planner;
    std::vector<Cell> first, again;
    run(planner, request_for(map, start, goal, 0.5f), &first);
    const std::vector<Cell> path = path_of(planner);
    // reset is followed by start with no new setup; the same observer is wired again so the second
    // expansion order can be compared cell by cell with the first.
    planner.reset();
    planner.expansion_context = &again;
    planner.expansion_observer = planner_test::record_expansion;
    planner.start();
    planner.search();
    EXPECT_EQ(again, first);
    EXPECT_EQ(path_of(planner), path);
  }
}

// Against a plain Dijkstra in doubles on small seeded maps.
TEST(Planner, FindsTheCheapestPathOnRandomMaps) {
  std::mt19937 rng(7331u);
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t w = 1 + static_cast<int32_t>(rng() % 12);
    // The height starts at 2 when the width is 1, so every map has at least two cells and a goal
    // distinct from the start exists.
    const int32_t h = (w == 1 ? 2 : 1) + static_cast<int32_t>(rng() % 11);
    const Map map = planner_test::random_map(rng, w, h, 0.3 * (rng() % 4) / 3.0);
    const Cell start = planner_test::random_cell(rng, map);
    Cell goal = planner_test::random_cell(rng, map);
    // In a one-column map x cannot change ((x + 1) % 1 is 0), so y moves instead; e.g. width 1,
    // height 3 and start (0,2) give goal (0,0).
    if (goal == start) goal = Cell{(start.x + 1) % w, w == 1 ? (start.y + 1) % h : start.y};
    // request_for leaves diagonal_moves at zero, so the four-neighbour Dijkstra of the support
    // header is the matching reference.
    const double best = planner_test::cheapest_cost(map, start, goal);
    for (const float weight : {0.0f, 0.5f, 1.0f}) {
      SCOPED_TRACE(::testing::Message() << "trial " << trial << " weight " << weight);
      AStarPlanner planner;
      if (planner.setup(request_for(map, start, goal, weight)) == 0) {
        // Only a map without a passable cell is refused here.
        for (double c : map.costs) ASSERT_FALSE(planner_test::passable(c));
        continue;
      }
      planner.start();
      planner.search();
      const std::vector<Cell> path = path_of(planner);
      // An infinite reference cost means the goal is walled off: there must be no result and a
      // path length of zero.
      if (std::isinf(best)) {
        EXPECT_EQ(planner.result, nullptr);
        EXPECT_EQ(planner.path_length(), 0);
        continue;
      }
      ASSERT_NE(planner.result, nullptr);
      EXPECT_EQ(planner.path_length(), static_cast<int32_t>(path.size()));
      const double walked = planner_test::walk_cost(map, path, start, goal);
      ASSERT_GE(walked, 0.0);
      // The planner sums in float and the reference in double, so the two costs only have to agree
      // within a relative 1e-5.
      EXPECT_NEAR(planner.path_cost(), walked, 1e-5 * walked);
      // Weights below 1 must yield an optimal path; weight 1 is only held to a valid walk whose
      // cost matches path_cost.
      if (weight < 1.0f) {
        EXPECT_NEAR(walked, best, 1e-5 * best);
      }
    }
  }
}

TEST(Planner, BlockedGoalExpandsEveryReachableCellAndBlockedStartStillGoes) {
  std::mt19937 rng(99u);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    Map map = planner_test::random_map(rng, 10, 8, 0.3);
    const Cell start{1, 1};
    const Cell goal{8, 6};
    map.costs[start.x + start.y * 10] = 0.0;  // the start's own cost is never read
    // Cell (2,1), beside the start, is made passable so setup always finds a passable cell even
    // when the random map is all walls.
    map.costs[2 + 1 * 10] = 4.0;
    map.costs[goal.x + goal.y * 10] = -1.0;
    AStarPlanner planner;
    run(planner, request_for(map, start, goal, static_cast<float>(trial % 5) / 4.0f));
    EXPECT_EQ(planner.result, nullptr);
    EXPECT_EQ(planner.open_count(), 0);
    // With the goal a wall the search must drain the open list, and the closed count must equal
    // every cell reachable from the start, the start included.
    EXPECT_EQ(planner.closed_count(), planner_test::reachable_count(map, start));

    // The same planner takes a second setup with the goal opened; a result must exist exactly when
    // the reference reaches the goal, even though the start's own cost is still zero.
    map.costs[goal.x + goal.y * 10] = 2.0;
    const bool reachable = !std::isinf(planner_test::cheapest_cost(map, start, goal));
    run(planner, request_for(map, start, goal, 0.5f));
    EXPECT_EQ(planner.result != nullptr, reachable);
  }
}

// Equal f is taken in the order queued: (1,0) was queued before (0,1).
TEST(Planner, TiesGoToTheEarliestQueued) {
  const Map map = uniform_map(2, 2);
  AStarPlanner planner;
  std::vector<Cell> expanded;
  run(planner, request_for(map, {0, 0}, {1, 1}, 0.5f), &expanded);
  EXPECT_EQ(path_of(planner), (std::vector<Cell>{{0, 0}, {1, 0}, {1, 1}}));
  // On the uniform 2 x 2 map (1,0) and (0,1) have equal f; (1,0) is expanded first and the path
  // goes through it at 2 + 2 = 4.
  EXPECT_EQ(expanded, (std::vector<Cell>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(planner.path_cost(), 4.0f);
  EXPECT_EQ(planner.closed_count(), 4);
  EXPECT_EQ(planner.open_count(), 0);
  // One node per cell is handed out, and reset gives all four back and clears the result and the
  // closed count.
  EXPECT_EQ(planner.nodes.used, 4);
  planner.reset();
  EXPECT_EQ(planner.nodes.used, 0);
  EXPECT_EQ(planner.closed_count(), 0);
  EXPECT_EQ(planner.result, nullptr);
}

// Greedy search closes C and D through the dear cell A, then finds them
// cheaper through B and expands them again.
TEST(Planner, ReopensAClosedNode) {
  //   S A G      A costs 9, G is blocked, the rest cost 1
  //   B C D
  const Map map{3, 2, {1, 9, 0, 1, 1, 1}};
  AStarPlanner planner;
  std::vector<Cell> expanded;
  // Normalised with the largest cost 9, A costs 9 / 9 + 1 = 2 and every other open cell 1 / 9 + 1,
  // about 1.11. Weight 1 reaches C and D through A first, then B offers them cheaper, so they are
  // expanded again: seven expansions in all.
  run(planner, request_for(map, {0, 0}, {2, 0}, 1.0f), &expanded);
  EXPECT_EQ(expanded, (std::vector<Cell>{{0, 0}, {1, 0}, {1, 1}, {2, 1}, {0, 1}, {1, 1}, {2, 1}}));
  EXPECT_EQ(planner.result, nullptr);
  EXPECT_EQ(planner.closed_count(), 5);
  // Five closed cells on five nodes: reopening C and D reuses their nodes rather than taking new
  // ones from the pool.
  EXPECT_EQ(planner.nodes.used, 5);
}

TEST(Planner, PoolTooSmallEndsWithoutAPath) {
  const Map map = uniform_map(3, 3);
  AStarPlanner planner;
  PlannerSetup r = request_for(map, {1, 1}, {2, 2}, 0.5f);
  // Two nodes for a 3 x 3 map: the start and one neighbour take the whole pool.
  r.pool_size = 2;
  run(planner, r);
  EXPECT_EQ(planner.result, nullptr);
  EXPECT_EQ(planner.nodes.size, 2);
  EXPECT_EQ(planner.nodes.used, 2);
  // The search ends without a path while one node is still queued, so running out of nodes stops
  // it before the queue drains.
  EXPECT_EQ(planner.open_count(), 1);
  EXPECT_EQ(planner.closed_count(), 1);
  planner.reset();
  EXPECT_EQ(planner.nodes.used, 0);

  // Not even a start node.
  r.pool_size = 1;
  run(planner, r);
  planner.reset();
  // After reset the single node is taken by hand, so start finds no node for the start cell and
  // queues nothing; search still returns 1 with no result.
  planner.nodes.take_node();
  planner.start();
  EXPECT_EQ(planner.open_count(), 0);
  EXPECT_EQ(planner.search(), 1);
  EXPECT_EQ(planner.result, nullptr);
}

// With room for one queued node, the others are dropped and stay handed out
// (so a pool of width x height runs dry).
TEST(Planner, OpenListOfCapacityOneDropsNodes) {
  const Map map = uniform_map(3, 3);
  AStarPlanner planner;
  PlannerSetup r = request_for(map, {1, 1}, {1, 2}, 0.5f);
  r.open_capacity = 1;
  run(planner, r);
  EXPECT_EQ(planner.result, nullptr);
  // Nine default nodes for nine cells: since dropped nodes stay handed out, the pool runs dry
  // before the goal is reached.
  EXPECT_EQ(planner.nodes.used, 9);
  r.pool_size = 16;
  run(planner, r);
  EXPECT_EQ(path_of(planner), (std::vector<Cell>{{1, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}}));
  // With 16 nodes the path detours around to the goal in five steps of cost 2, so 10.
  EXPECT_EQ(planner.path_cost(), 10.0f);
  EXPECT_EQ(planner.nodes.used, 10);
  EXPECT_EQ(planner.closed_count(), 6);
  planner.reset();
  // Of the ten nodes used, reset gives six back and four stay handed out, as the dropped nodes are
  // not returned.
  EXPECT_EQ(planner.nodes.used, 4);
}

TEST(Planner, DiagonalMovesAndTheirCost) {
  const Map map = uniform_map(3, 3);
  const double factor = static_cast<double>(PATH_DIAGONAL_FACTOR);
  const float one_step = static_cast<float>(2.0 * factor);
  // Every step costs 2, so one diagonal step costs 2 x factor; two_steps rounds the first step to
  // float before adding the second, as a float running total would.
  const float two_steps = static_cast<float>(static_cast<double>(one_step) + 2.0 * factor);
  struct Row {
    uint8_t moves, cost;
    size_t length;
    float path_cost;
  };
  // Each row gives moves, cost flag, path cells and path cost. With diagonals but diagonal_cost 0
  // a diagonal costs like a straight step, 2 + 2 = 4; without diagonals the flag has no effect and
  // four straight steps cost 8.
  const Row rows[] = {{1, 0, 3, 4.0f}, {1, 1, 3, two_steps}, {0, 1, 5, 8.0f}, {0, 0, 5, 8.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << int(row.moves) << int(row.cost));
    AStarPlanner planner;
    PlannerSetup r = request_for(map, {0, 0}, {2, 2}, 0.5f);
    r.diagonal_moves = row.moves;
    r.diagonal_cost = row.cost;
    run(planner, r);
    const std::vector<Cell> path = path_of(planner);
    EXPECT_EQ(path.size(), row.length);
    EXPECT_EQ(planner.path_cost(), row.path_cost);
    if (row.moves) {
      EXPECT_EQ(path, (std::vector<Cell>{{0, 0}, {1, 1}, {2, 2}}));
    }
  }
}

TEST(Planner, LifecycleQueries) {
  const Map map = uniform_map(4, 1);
  AStarPlanner planner;
  // A planner that was never set up has nothing queued, and search still returns 1.
  EXPECT_EQ(planner.search(), 1);  // nothing queued
  run(planner, request_for(map, {0, 0}, {3, 0}, 0.0f));
  // Four cells from (0,0) to (3,0), the start included.
  EXPECT_EQ(planner.path_length(), 4);
  EXPECT_EQ(planner.search_count, 1);
  // Starting again without a reset gives the held nodes back first.
  planner.start();
  // start without reset returns the held nodes first, so only the new start node is in use and
  // queued.
  EXPECT_EQ(planner.open_count(), 1);
  EXPECT_EQ(planner.closed_count(), 0);
  EXPECT_EQ(planner.nodes.used, 1);
  planner.search();
  EXPECT_EQ(planner.path_length(), 4);
  EXPECT_EQ(planner.nodes.used, 4);

  // release_grid clears the grid, the result and the stored request (width drops to 0), and a
  // second call has nothing left to release.
  planner.release_grid();
  EXPECT_EQ(planner.grid.get(), nullptr);
  EXPECT_EQ(planner.result, nullptr);
  EXPECT_EQ(planner.request.width, 0);
  planner.release_grid();
  // The planner still runs after its grid is gone, reading no cell.
  planner.start();
  planner.search();
  // With the request cleared the search still ends, leaving a one-node result.
  EXPECT_EQ(planner.path_length(), 1);
}

}  // namespace
