// Real to text: the engine's rule against snprintf("%.10g") on the same
// values.
//
// BM_RealText_Ratio times both over the same values in every iteration, in
// alternating order, and reports "snprintf_over_engine" = snprintf time /
// engine time (above 1 = the engine is faster) against its goal; then every
// text of both must read back as its value.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.h"
#include "core/number_text.h"

namespace {

// Values of every size a game writes: small integers, fractions, money-like
// values, large and tiny reals.
const std::vector<double>& sample_values() {
  static const std::vector<double> values = [] {
    std::vector<double> out;
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int32_t i = 0; i < 1024; ++i) {
      switch (i % 4) {
        case 0:
          out.push_back(static_cast<double>(static_cast<int32_t>(unit(random) * 10000)));
          break;
        case 1:
          out.push_back(unit(random));
          break;
        case 2:
          out.push_back(std::round(unit(random) * 1e6) / 100.0);
          break;
        default:
          out.push_back((unit(random) - 0.5) * std::pow(10.0, std::floor(unit(random) * 80 - 40)));
          break;
      }
    }
    return out;
  }();
  return values;
}

using Texts = std::vector<std::array<char, REAL_TEXT_CAPACITY>>;

void engine_text(const std::vector<double>& values, Texts& out) {
  for (size_t i = 0; i < values.size(); ++i) write_real_text(out[i].data(), values[i]);
  benchmark::ClobberMemory();
}

void snprintf_text(const std::vector<double>& values, Texts& out) {
  for (size_t i = 0; i < values.size(); ++i) std::snprintf(out[i].data(), REAL_TEXT_CAPACITY, "%.10g", values[i]);
  benchmark::ClobberMemory();
}

// Every text reads back as its value to the ten digits both keep.
bool read_back(const std::vector<double>& values, const Texts& texts) {
  for (size_t i = 0; i < values.size(); ++i) {
    const double back = std::strtod(texts[i].data(), nullptr);
    if (!(std::fabs(back - values[i]) <= 1e-9 * std::fabs(values[i]))) return false;
  }
  return true;
}

// snprintf's time over the engine's.
constexpr double GOAL_SPEED_OVER_SNPRINTF = 2.5;

// The two over the same values in turn, every iteration.
void BM_RealText_Ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::vector<double>& values = sample_values();
  Clock::duration engine{};
  Clock::duration reference{};
  Texts engine_texts(values.size());
  Texts reference_texts(values.size());
  bool engine_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const Clock::time_point t0 = Clock::now();
      if ((side == 0) == engine_first) {
        engine_text(values, engine_texts);
        engine += Clock::now() - t0;
      } else {
        snprintf_text(values, reference_texts);
        reference += Clock::now() - t0;
      }
    }
    engine_first = !engine_first;
  }
  // The last iteration's texts, outside the timing.
  if (!read_back(values, engine_texts) || !read_back(values, reference_texts)) {
    state.SkipWithError("a text does not read back as its value");
    return;
  }
  const double speed = engine.count() > 0 ? static_cast<double>(reference.count()) / static_cast<double>(engine.count()) : 0.0;
  state.counters["engine_per_snprintf"] = speed > 0 ? 1.0 / speed : 0.0;
  state.counters["snprintf_over_engine"] = speed;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
  print_goal_at_least("number text: snprintf(\"%.10g\") time / engine time", speed, GOAL_SPEED_OVER_SNPRINTF);
}
// A fixed count, so the goal is printed once.
BENCHMARK(BM_RealText_Ratio)->Iterations(bench_count(2000, 5));

}  // namespace
