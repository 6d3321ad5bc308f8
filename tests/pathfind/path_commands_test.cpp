#include "pathfind/path_commands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "core/engine_array.h"
#include "core/last_error.h"
#include "support/program_end_fixture.h"

namespace {

using Rows = std::vector<std::vector<int32_t>>;

// An array owned by the test, released at the end of it.
template <typename T>
struct Owned {
  EngineArray a{};
  ~Owned() { array_release<T>(a); }
};

// Costs given row by row (y outer, x inner), stored [x][y]; with a depth,
// every further layer costs 1 everywhere.
template <typename T>
void fill_map(Owned<T>& map, int32_t w, int32_t h, const std::vector<double>& rows_of_costs, int32_t depth) {
  if constexpr (std::is_same_v<T, double>) {
    array_dim_double(map.a, w, h, depth, 0);
  } else {
    array_dim_int(map.a, w, h, depth, 0);
  }
  for (int32_t z = 0; z < (depth > 0 ? depth : 1); ++z) {
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        *array_at<T>(map.a, x, y, z) = z == 0 ? static_cast<T>(rows_of_costs[x + y * w]) : T(1);
      }
    }
  }
}

template <typename T>
Rows rows_of(EngineArray& path) {
  Rows rows;
  for (int32_t k = 0; k < path.size0; ++k) {
    rows.push_back({static_cast<int32_t>(*array_at<T>(path, k, 0)), static_cast<int32_t>(*array_at<T>(path, k, 1))});
  }
  return rows;
}

// A path of [1][2] holding (77, 88), to see whether a command touched it.
template <typename T>
void prefill(Owned<T>& path) {
  if constexpr (std::is_same_v<T, double>) {
    array_dim_double(path.a, 1, 2, 0, 0);
  } else {
    array_dim_int(path.a, 1, 2, 0, 0);
  }
  *array_at<T>(path.a, 0, 0) = 77;
  *array_at<T>(path.a, 0, 1) = 88;
}

bool unit_steps(const Rows& rows) {
  for (size_t k = 1; k < rows.size(); ++k) {
    if (std::abs(rows[k][0] - rows[k - 1][0]) + std::abs(rows[k][1] - rows[k - 1][1]) != 1) return false;
  }
  return true;
}

enum class Variant { NUMBERS_TO_INTS, NUMBERS_TO_NUMBERS, INTS_TO_INTS };

struct Result {
  int32_t n;
  Rows rows;
  int32_t size0, size1, dims;
};

// Runs one variant on a map given row by row; the path starts filled.
Result run(Variant v, int32_t w, int32_t h, const std::vector<double>& costs, double weight, int32_t sx, int32_t sy,
           int32_t gx, int32_t gy, int32_t depth = 0) {
  Result r{};
  if (v == Variant::INTS_TO_INTS) {
    Owned<int32_t> map;
    fill_map(map, w, h, costs, depth);
    Owned<int32_t> path;
    prefill(path);
    r.n = find_path_from_int_array(map.a, path.a, weight, sx, sy, gx, gy);
    r.rows = rows_of<int32_t>(path.a);
    r.size0 = path.a.size0, r.size1 = path.a.size1, r.dims = path.a.dims;
    return r;
  }
  Owned<double> map;
  fill_map(map, w, h, costs, depth);
  if (v == Variant::NUMBERS_TO_INTS) {
    Owned<int32_t> path;
    prefill(path);
    r.n = find_path(map.a, path.a, weight, sx, sy, gx, gy);
    r.rows = rows_of<int32_t>(path.a);
    r.size0 = path.a.size0, r.size1 = path.a.size1, r.dims = path.a.dims;
  } else {
    Owned<double> path;
    prefill(path);
    r.n = find_path_to_double_array(map.a, path.a, weight, sx, sy, gx, gy);
    r.rows = rows_of<double>(path.a);
    r.size0 = path.a.size0, r.size1 = path.a.size1, r.dims = path.a.dims;
  }
  return r;
}

const Rows UNTOUCHED = {{77, 88}};

class PathCommands : public testing_support::ProgramEndFixture {};

// A wall of dear cells between start and goal: the cheapest path goes
// around it, the greedy one straight through.
//   1 1 1 1 1
//   S 9 9 9 G
//   1 1 1 1 1
const std::vector<double> DETOUR = {1, 1, 1, 1, 1, 1, 9, 9, 9, 1, 1, 1, 1, 1, 1};
const Rows AROUND = {{0, 1}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}};
const Rows THROUGH = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};

TEST_F(PathCommands, CasesForEveryVariant) {
  struct Case {
    const char* name;
    int32_t w, h, depth;
    std::vector<double> costs;
    double weight;
    int32_t sx, sy, gx, gy;
    int32_t n;
    Rows rows;        // for find_path and find_path_from_int_array
    Rows double_rows; // for find_path_to_double_array
  };
  const std::vector<Case> cases = {
      {"adjacent cells", 3, 2, 0, {1, 1, 1, 1, 1, 1}, 0.5, 1, 1, 2, 1, 2, {{1, 1}, {2, 1}}, {{1, 1}, {2, 1}}},
      {"one by one map", 1, 1, 0, {1}, 0.5, 0, 0, 0, 0, 0, UNTOUCHED, {}},
      {"one-dimensional map", 5, 0, 0, {1, 1, 1, 1, 1}, 0.5, 0, 0, 3, 0, 0, UNTOUCHED, {}},
      {"start outside", 3, 2, 0, {1, 1, 1, 1, 1, 1}, 0.5, 3, 0, 0, 0, 0, UNTOUCHED, {}},
      {"goal outside", 3, 2, 0, {1, 1, 1, 1, 1, 1}, 0.5, 0, 0, 0, -1, 0, UNTOUCHED, {}},
      {"start is goal", 3, 2, 0, {1, 1, 1, 1, 1, 1}, 0.5, 2, 1, 2, 1, 0, UNTOUCHED, {}},
      {"every cell blocked", 3, 2, 0, {0, 0, -1, 0, -7, 0}, 0.5, 0, 0, 2, 1, 0, UNTOUCHED, {}},
      {"blocked goal: no path", 3, 2, 0, {1, 1, 1, 1, 1, 0}, 0.5, 0, 0, 2, 1, 0, {}, {}},
      {"walled off: no path", 3, 2, 0, {1, 0, 1, 1, 0, 1}, 0.5, 0, 0, 2, 1, 0, {}, {}},
      {"blocked start still goes", 3, 1, 0, {0, 1, 1}, 0.5, 0, 0, 2, 0, 3, {{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {1, 0}, {2, 0}}},
      {"weight 0 goes around", 5, 3, 0, DETOUR, 0.0, 0, 1, 4, 1, 7, AROUND, AROUND},
      {"weight -3 acts as 0", 5, 3, 0, DETOUR, -3.0, 0, 1, 4, 1, 7, AROUND, AROUND},
      {"weight 1 goes through", 5, 3, 0, DETOUR, 1.0, 0, 1, 4, 1, 5, THROUGH, THROUGH},
      {"weight 7 acts as 1", 5, 3, 0, DETOUR, 7.0, 0, 1, 4, 1, 5, THROUGH, THROUGH},
      // Only the first 5 x 3 elements are read: the second layer, all 1,
      // would go straight through.
      {"three-dimensional map", 5, 3, 2, DETOUR, 0.0, 0, 1, 4, 1, 7, AROUND, AROUND},
  };
  for (const Case& c : cases) {
    for (Variant v : {Variant::NUMBERS_TO_INTS, Variant::NUMBERS_TO_NUMBERS, Variant::INTS_TO_INTS}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", variant " << static_cast<int>(v));
      const Result r = run(v, c.w, c.h, c.costs, c.weight, c.sx, c.sy, c.gx, c.gy, c.depth);
      EXPECT_EQ(r.n, c.n);
      const Rows& expected = v == Variant::NUMBERS_TO_NUMBERS ? c.double_rows : c.rows;
      EXPECT_EQ(r.rows, expected);
      EXPECT_TRUE(unit_steps(r.rows));
      if (expected.empty()) {
        // No path: no elements; the number path is always [0][2].
        EXPECT_EQ(r.size0, 0);
        EXPECT_EQ(r.size1, v == Variant::NUMBERS_TO_NUMBERS ? 2 : 0);
        EXPECT_EQ(r.dims, v == Variant::NUMBERS_TO_NUMBERS ? 2 : 0);
      } else if (expected != UNTOUCHED) {
        EXPECT_EQ(r.size1, 2);
        EXPECT_EQ(r.dims, 2);
      }
    }
  }
  EXPECT_TRUE(exit_codes().empty());
  EXPECT_EQ(last_error.error_code, 0);
}

// The three variants agree on a larger map with walls and varied costs,
// and no step is diagonal.
TEST_F(PathCommands, VariantsAgree) {
  const int32_t w = 9, h = 7;
  std::vector<double> costs(w * h);
  for (int32_t i = 0; i < w * h; ++i) costs[i] = (i * 7919) % 13 < 3 ? 0 : 1 + (i * 31) % 9;
  costs[0] = 1;
  costs[w * h - 1] = 1;
  for (double weight : {0.0, 0.3, 0.5, 1.0}) {
    SCOPED_TRACE(weight);
    const Result a = run(Variant::NUMBERS_TO_INTS, w, h, costs, weight, 0, 0, w - 1, h - 1);
    const Result b = run(Variant::NUMBERS_TO_NUMBERS, w, h, costs, weight, 0, 0, w - 1, h - 1);
    const Result c = run(Variant::INTS_TO_INTS, w, h, costs, weight, 0, 0, w - 1, h - 1);
    ASSERT_GT(a.n, 0);
    EXPECT_EQ(a.rows, b.rows);
    EXPECT_EQ(a.rows, c.rows);
    EXPECT_EQ(a.n, b.n);
    EXPECT_EQ(a.n, c.n);
    EXPECT_TRUE(unit_steps(a.rows));
  }
}

// An integer map with a negative third size has no valid element: the copy
// fails its first index check, which ends the program with error 9.
TEST_F(PathCommands, IndexErrorInTheMapCopyEndsTheProgram) {
  Owned<int32_t> map;
  array_dim_int(map.a, 3, 3, -1, 0);
  Owned<int32_t> path;
  prefill(path);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(find_path_from_int_array(map.a, path.a, 0.5, 0, 0, 2, 2), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(exit_codes(), std::vector<int>{FATAL_ERROR_EXIT_CODE});
  EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_BOUNDS);
  EXPECT_NE(err.find(BOUNDS_LINE_PREFIX), std::string::npos);
  EXPECT_NE(debugger_text().find(ACCESS_LINE_PREFIX), std::string::npos);
  EXPECT_EQ(out, EXIT_LINE);
  EXPECT_EQ(rows_of<int32_t>(path.a), UNTOUCHED);
}

}  // namespace
