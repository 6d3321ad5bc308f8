// Real to text: the engine's rule against snprintf("%.10g") on the same
// values.
//
// BM_RealText_Engine and BM_RealText_Snprintf time each alone. BM_RealText_Ratio
// times both over the same values in every iteration and reports the counter
// "engine_per_snprintf" = engine time / snprintf time (1.0 = as fast, above 1
// = the engine is slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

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

void engine_text(const std::vector<double>& values) {
  char buffer[REAL_TEXT_CAPACITY];
  for (const double v : values) {
    write_real_text(buffer, v);
    benchmark::DoNotOptimize(buffer);
  }
}

void snprintf_text(const std::vector<double>& values) {
  char buffer[REAL_TEXT_CAPACITY];
  for (const double v : values) {
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    benchmark::DoNotOptimize(buffer);
  }
}

void BM_RealText_Engine(benchmark::State& state) {
  const std::vector<double>& values = sample_values();
  for (auto _ : state) engine_text(values);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_RealText_Engine);

void BM_RealText_Snprintf(benchmark::State& state) {
  const std::vector<double>& values = sample_values();
  for (auto _ : state) snprintf_text(values);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(BM_RealText_Snprintf);

void BM_RealText_Ratio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::vector<double>& values = sample_values();
  Clock::duration engine{};
  Clock::duration reference{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    engine_text(values);
    const Clock::time_point t1 = Clock::now();
    snprintf_text(values);
    const Clock::time_point t2 = Clock::now();
    engine += t1 - t0;
    reference += t2 - t1;
  }
  state.counters["engine_per_snprintf"] =
      reference.count() > 0 ? static_cast<double>(engine.count()) / static_cast<double>(reference.count()) : 0.0;
}
BENCHMARK(BM_RealText_Ratio);

}  // namespace
