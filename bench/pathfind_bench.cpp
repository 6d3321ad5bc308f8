// find_path against a textbook A* on seeded maps of 256 x 256 and
// 1024 x 1024 cells (20 % walls, integer costs 1 to 9), 50 connected queries
// each. The textbook search uses a std::priority_queue with lazy deletion,
// the same normalised costs, four neighbours and Manhattan heuristic, f = g + h,
// and makes its own arrays per query (normalised costs included, as the
// command normalises the map on every call). Each query is timed in three
// rounds, the two searches back to back in alternating order, and its
// fastest round counts, so that load from other processes weighs on neither
// side. Reports expansions per second, mean and p95 query time of both and
// the ratios, then checks every path at weight 0 against the textbook's
// optimum.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <numeric>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "core/engine_array.h"
#include "pathfind/path_commands.h"
#include "pathfind/planner.h"

namespace {

// Fewer queries and one round under the smoke switch.
const int32_t QUERY_COUNT = bench_count(50, 4);
constexpr double WALL_RATE = 0.2;
constexpr double WEIGHT = 0.5;
constexpr double COST_TOLERANCE = 1e-5;
const int32_t ROUNDS = bench_count(3, 1);
// find_path's expansions per second over the textbook's.
constexpr double GOAL_RATE_OVER_TEXTBOOK = 2.0;

struct BenchMap {
  int32_t size;
  std::vector<double> costs;  // x fastest; 0 = wall
  EngineArray array;          // the same costs as the game's [x][y] array
};

struct Query {
  int32_t start;
  int32_t goal;
};

void build_map(BenchMap& map, int32_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  const int32_t n = size * size;
  map.size = size;
  map.costs.assign(n, 0.0);
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  const int32_t walls = static_cast<int32_t>(n * WALL_RATE);
  for (int32_t k = walls; k < n; ++k) map.costs[order[k]] = static_cast<double>(1 + rng() % 9);
  map.array = EngineArray{};
  array_dim_double(map.array, size, size, 0, 0);
  std::copy(map.costs.begin(), map.costs.end(), static_cast<double*>(map.array.data));
}

// Component labels by flood fill; walls get -1.
std::vector<int32_t> components(const BenchMap& map) {
  const int32_t s = map.size;
  std::vector<int32_t> label(map.costs.size(), -1);
  std::vector<int32_t> stack;
  int32_t next = 0;
  for (int32_t i = 0; i < s * s; ++i) {
    if (map.costs[i] <= 0.0 || label[i] >= 0) continue;
    label[i] = next;
    stack.push_back(i);
    while (!stack.empty()) {
      const int32_t c = stack.back();
      stack.pop_back();
      const int32_t x = c % s, y = c / s;
      const int32_t nb[4] = {y > 0 ? c - s : -1, x + 1 < s ? c + 1 : -1, x > 0 ? c - 1 : -1, y + 1 < s ? c + s : -1};
      for (int32_t j : nb) {
        if (j >= 0 && map.costs[j] > 0.0 && label[j] < 0) {
          label[j] = next;
          stack.push_back(j);
        }
      }
    }
    ++next;
  }
  return label;
}

std::vector<Query> make_queries(const BenchMap& map, uint32_t seed) {
  const std::vector<int32_t> label = components(map);
  std::mt19937 rng(seed);
  const int32_t n = map.size * map.size;
  std::vector<Query> queries;
  while (static_cast<int32_t>(queries.size()) < QUERY_COUNT) {
    const int32_t a = static_cast<int32_t>(rng() % n);
    const int32_t b = static_cast<int32_t>(rng() % n);
    if (a != b && label[a] >= 0 && label[a] == label[b]) queries.push_back({a, b});
  }
  return queries;
}

// Normalised costs exactly as the planner makes them: value / m + 1 as a
// float, walls negative.
std::vector<float> normalise(const std::vector<double>& costs) {
  float m = 0.0f;
  for (double c : costs) m = std::max(m, static_cast<float>(c));
  std::vector<float> out(costs.size());
  for (size_t i = 0; i < costs.size(); ++i) {
    const float c = static_cast<float>(costs[i]);
    out[i] = c > 0.0f ? static_cast<float>(static_cast<double>(c) / static_cast<double>(m) + 1.0) : PATH_BLOCKED;
  }
  return out;
}

struct TextbookResult {
  double cost;
  int64_t expansions;
  std::vector<int32_t> path;  // goal first
};

TextbookResult textbook_astar(const BenchMap& map, Query q) {
  const int32_t s = map.size;
  const int32_t n = s * s;
  const std::vector<float> cost = normalise(map.costs);
  std::vector<double> g(n, INFINITY);
  std::vector<int32_t> parent(n, -1);
  std::vector<uint8_t> closed(n, 0);
  using Item = std::pair<double, int32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  const int32_t gx = q.goal % s, gy = q.goal / s;
  auto h = [&](int32_t c) { return static_cast<double>(std::abs(c % s - gx) + std::abs(c / s - gy)); };
  TextbookResult r{INFINITY, 0, {}};
  g[q.start] = 0.0;
  open.push({h(q.start), q.start});
  while (!open.empty()) {
    const int32_t c = open.top().second;
    open.pop();
    if (closed[c]) continue;
    closed[c] = 1;
    ++r.expansions;
    if (c == q.goal) break;
    const int32_t x = c % s, y = c / s;
    const int32_t nb[4] = {y > 0 ? c - s : -1, x + 1 < s ? c + 1 : -1, x > 0 ? c - 1 : -1, y + 1 < s ? c + s : -1};
    for (int32_t j : nb) {
      if (j < 0 || closed[j] || cost[j] < 0.0f) continue;
      const double ng = g[c] + static_cast<double>(cost[j]);
      if (ng < g[j]) {
        g[j] = ng;
        parent[j] = c;
        open.push({ng + h(j), j});
      }
    }
  }
  r.cost = g[q.goal];
  for (int32_t c = q.goal; c >= 0 && std::isfinite(r.cost); c = parent[c]) r.path.push_back(c);
  return r;
}

void count_pop(void* context, const Node&) { ++*static_cast<int64_t*>(context); }

// Pops of the planner's open list for one query, set up as find_path does.
int64_t planner_expansions(const BenchMap& map, Query q, float weight) {
  PlannerSetup r{};
  r.start_x = q.start % map.size;
  r.start_y = q.start / map.size;
  r.goal_x = q.goal % map.size;
  r.goal_y = q.goal / map.size;
  r.diagonal_cost = 1;
  r.hash_bits = 8;
  r.weight = weight;
  r.width = map.size;
  r.height = map.size;
  r.costs = map.costs.data();
  int64_t pops = 0;
  AStarPlanner planner;
  planner.expansion_observer = count_pop;
  planner.expansion_context = &pops;
  if (planner.setup(r) == 0) return 0;
  planner.start();
  planner.search();
  return pops;
}

// find_path on one query; returns the seconds taken and fills the cells.
double timed_find_path(BenchMap& map, Query q, double weight, std::vector<int32_t>& cells) {
  EngineArray path{};
  const auto t0 = std::chrono::steady_clock::now();
  const int32_t n = find_path(map.array, path, weight, q.start % map.size, q.start / map.size, q.goal % map.size,
                              q.goal / map.size);
  const auto t1 = std::chrono::steady_clock::now();
  cells.clear();
  for (int32_t k = 0; k < n; ++k) {
    cells.push_back(*array_at<int32_t>(path, k, 0) + *array_at<int32_t>(path, k, 1) * map.size);
  }
  array_release<int32_t>(path);
  return std::chrono::duration<double>(t1 - t0).count();
}

double timed_textbook(const BenchMap& map, Query q, TextbookResult& out) {
  const auto t0 = std::chrono::steady_clock::now();
  out = textbook_astar(map, q);
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

// Cost of a returned path over the normalised costs, in doubles; -1 when it
// is not a four-connected walk from start to goal over open cells.
double path_cost(const BenchMap& map, const std::vector<float>& cost, const std::vector<int32_t>& cells, Query q) {
  if (cells.size() < 2 || cells.front() != q.start || cells.back() != q.goal) return -1.0;
  double total = 0.0;
  for (size_t k = 1; k < cells.size(); ++k) {
    const int32_t a = cells[k - 1], b = cells[k];
    if (std::abs(a % map.size - b % map.size) + std::abs(a / map.size - b / map.size) != 1) return -1.0;
    if (cost[b] < 0.0f) return -1.0;
    total += static_cast<double>(cost[b]);
  }
  return total;
}

struct Stats {
  double mean_ms;
  double p95_ms;
  double total_s;
};

Stats stats_of(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const double total = std::accumulate(seconds.begin(), seconds.end(), 0.0);
  const size_t rank = static_cast<size_t>(std::ceil(0.95 * static_cast<double>(seconds.size()))) - 1;
  return Stats{total / static_cast<double>(seconds.size()) * 1e3, seconds[rank] * 1e3, total};
}

void BM_PathfindAgainstTextbook(benchmark::State& state) {
  const int32_t size = static_cast<int32_t>(state.range(0));
  BenchMap map{};
  build_map(map, size, 0x5EED0000u + static_cast<uint32_t>(size));
  const std::vector<Query> queries = make_queries(map, 0xC0FFEEu + static_cast<uint32_t>(size));
  const std::vector<float> cost = normalise(map.costs);

  for (auto _ : state) {
    std::vector<double> planner_s(queries.size(), INFINITY), textbook_s(queries.size(), INFINITY);
    int64_t planner_pops = 0, textbook_pops = 0;
    std::vector<int32_t> cells;
    TextbookResult tb;
    // Warm caches and the allocator once.
    timed_find_path(map, queries[0], WEIGHT, cells);
    timed_textbook(map, queries[0], tb);
    int32_t invalid = 0;
    for (int32_t round = 0; round < ROUNDS; ++round) {
      for (size_t i = 0; i < queries.size(); ++i) {
        // Alternate who goes first, so neither always meets a warm cache.
        double p = 0.0, t = 0.0;
        if ((i + static_cast<size_t>(round)) % 2 == 0) {
          p = timed_find_path(map, queries[i], WEIGHT, cells);
          t = timed_textbook(map, queries[i], tb);
        } else {
          t = timed_textbook(map, queries[i], tb);
          p = timed_find_path(map, queries[i], WEIGHT, cells);
        }
        planner_s[i] = std::min(planner_s[i], p);
        textbook_s[i] = std::min(textbook_s[i], t);
        if (round > 0) continue;
        if (path_cost(map, cost, cells, queries[i]) < 0.0) ++invalid;
        textbook_pops += tb.expansions;
        planner_pops += planner_expansions(map, queries[i], static_cast<float>(WEIGHT));
      }
    }
    const Stats p = stats_of(planner_s);
    const Stats t = stats_of(textbook_s);
    const double p_rate = static_cast<double>(planner_pops) / p.total_s;
    const double t_rate = static_cast<double>(textbook_pops) / t.total_s;

    // Weight 0: every path's cost against the textbook's optimum.
    int32_t optimal = 0;
    double worst = 0.0;
    for (const Query& q : queries) {
      timed_find_path(map, q, 0.0, cells);
      const double best = textbook_astar(map, q).cost;
      const double got = path_cost(map, cost, cells, q);
      const double rel = got < 0.0 ? INFINITY : std::fabs(got - best) / best;
      worst = std::max(worst, rel);
      if (rel <= COST_TOLERANCE) ++optimal;
    }

    std::printf("\npathfind %d x %d, %d queries, weight %.1f\n", size, size, QUERY_COUNT, WEIGHT);
    std::printf("  %-10s %14s %14s %12s %12s\n", "", "expansions", "expansions/s", "mean ms", "p95 ms");
    std::printf("  %-10s %14" PRId64 " %14.4g %12.3f %12.3f\n", "find_path", planner_pops, p_rate,
                p.mean_ms, p.p95_ms);
    std::printf("  %-10s %14" PRId64 " %14.4g %12.3f %12.3f\n", "textbook", textbook_pops, t_rate,
                t.mean_ms, t.p95_ms);
    std::printf("  ratios find_path / textbook: expansion rate %.3f, mean time %.3f, p95 time %.3f\n",
                p_rate / t_rate, p.mean_ms / t.mean_ms, p.p95_ms / t.p95_ms);
    std::printf("  invalid paths at weight 0.5: %d\n", invalid);
    std::printf("  weight 0: %d of %d paths optimal within %.0e (worst relative difference %.3g)\n", optimal,
                QUERY_COUNT, COST_TOLERANCE, worst);

    state.counters["expansions_per_s"] = p_rate;
    state.counters["textbook_expansions_per_s"] = t_rate;
    state.counters["mean_ms"] = p.mean_ms;
    state.counters["textbook_mean_ms"] = t.mean_ms;
    state.counters["p95_ms"] = p.p95_ms;
    state.counters["textbook_p95_ms"] = t.p95_ms;
    state.counters["rate_ratio"] = p_rate / t_rate;
    state.counters["mean_ratio"] = p.mean_ms / t.mean_ms;
    state.counters["p95_ratio"] = p.p95_ms / t.p95_ms;
    state.counters["optimal_at_w0"] = optimal;
    print_goal_at_least("expansion rate find_path / textbook", p_rate / t_rate, GOAL_RATE_OVER_TEXTBOOK);
    if (invalid > 0 || optimal < QUERY_COUNT) {
      state.SkipWithError("find_path gave an invalid path, or a path at weight 0 that is not optimal");
      break;
    }
  }
  array_release<double>(map.array);
}

BENCHMARK(BM_PathfindAgainstTextbook)->Arg(256)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
