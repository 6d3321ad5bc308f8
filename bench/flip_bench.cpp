// Frame pacing of flip against a plain delay loop, and the cost of one
// present_frame that never waits.
//
// BM_FlipPacing_60fps runs 600 frames of flip at 60 frames per second on a
// real window (SDL's offscreen driver), then 600 frames of a loop paced by
// the media layer's delay of the rounded interval (17 ms), in the same run.
// Counters, for each: the mean rate (fps) and the p50, p99 and worst
// deviation of a frame's period from the interval (ms); the figures are
// printed beside the goal for flip.
//
// BM_PresentFrame_NoWait times present_frame with frame_interval set to 0
// (the deadline stays put, flip never waits) and counts the allocations
// made after the first frame ("allocations_after_first", goal 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_support.h"
#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/program_end.h"
#include "core/shell_services.h"
#include "files/clock.h"
#include "gfx2d/flip.h"
#include "gfx2d/screen_object.h"
#include "platform/delay.h"
#include "platform/window.h"
#include "shell/layer_hooks.h"
#include "shell/present.h"
#include "shell/startup.h"
#include "shell/window.h"

namespace {

std::atomic<int64_t> allocations{0};
std::atomic<int64_t> allocated_bytes{0};
std::atomic<int64_t> live_bytes{0};

}  // namespace

// Every allocation of the process is counted (the engine allocates through
// new only). The replacements pair malloc with free, which the compiler
// cannot see across the replaced operators.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Each block carries its size in a header of its own alignment, so that
// what is freed is taken off what is held.
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
  if (auto* block = static_cast<unsigned char*>(std::malloc(size + BLOCK_HEADER))) {
    *reinterpret_cast<std::size_t*>(block) = size;
    live_bytes.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed);
    return block + BLOCK_HEADER;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - BLOCK_HEADER;
  live_bytes.fetch_sub(static_cast<int64_t>(*reinterpret_cast<std::size_t*>(block)), std::memory_order_relaxed);
  std::free(block);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

int64_t bench_allocation_count() { return allocations.load(std::memory_order_relaxed); }
int64_t bench_allocated_bytes() { return allocated_bytes.load(std::memory_order_relaxed); }
int64_t bench_live_bytes() { return live_bytes.load(std::memory_order_relaxed); }

namespace {

// 600 frames, 30 under the smoke switch.
const int32_t FRAMES = bench_count(600, 30);
constexpr int32_t FRAME_RATE = 60;
constexpr double GOAL_FPS = 60.0;
constexpr double GOAL_FPS_TOLERANCE = 0.01;
constexpr double GOAL_P99_DEVIATION_MS = 0.05;

// Notices are not shown.
void prepare_environment() {
  static bool done = false;
  if (done) return;
  done = true;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  platform::set_message_box_seam([](const char*, const char*, platform::MessageBoxIcon) {});
}

struct PeriodStats {
  double mean_fps;
  double p50;
  double p99;
  double worst;
};

PeriodStats period_stats(const std::vector<double>& ends, double interval) {
  std::vector<double> deviations;
  for (size_t i = 1; i < ends.size(); ++i) deviations.push_back(std::fabs(ends[i] - ends[i - 1] - interval));
  std::sort(deviations.begin(), deviations.end());
  const double span = ends.back() - ends.front();
  const auto at = [&](double q) {
    const size_t index = static_cast<size_t>(q * static_cast<double>(deviations.size() - 1) + 0.5);
    return deviations[index];
  };
  return PeriodStats{1000.0 * static_cast<double>(ends.size() - 1) / span, at(0.5), at(0.99), deviations.back()};
}

void report(benchmark::State& state, const char* prefix, const PeriodStats& stats) {
  const std::string p = prefix;
  state.counters[p + "_mean_fps"] = stats.mean_fps;
  state.counters[p + "_p50_dev_ms"] = stats.p50;
  state.counters[p + "_p99_dev_ms"] = stats.p99;
  state.counters[p + "_worst_dev_ms"] = stats.worst;
}

void BM_FlipPacing_60fps(benchmark::State& state) {
  const BenchTempFolder folder("kvx-flip-bench");
  prepare_environment();
  init_clock();
  // The pacing alone: the shell's services, with a pump that takes nothing.
  install_shell_hooks();
  ShellServices services = shell_services();
  services.pump_messages = [](OpenGLOrlumex&, MessageCallback) { return 1; };
  install_shell_services(services);
  OpenGLOrlumex screen;
  if (!create_gl_window(screen, 0, 320, 240, 0, FRAME_RATE, 0)) {
    state.SkipWithError("no GL window");
    return;
  }
  const double interval = screen.frame_interval;
  const uint32_t rounded = static_cast<uint32_t>(std::lround(interval));
  for (auto _ : state) {
    // flip on its grid; the first frame starts the grid.
    std::vector<double> flip_ends;
    flip_ends.reserve(FRAMES + 1);
    flip(screen, nullptr);
    flip_ends.push_back(clock_ms());
    for (int32_t i = 0; i < FRAMES; ++i) {
      flip(screen, nullptr);
      flip_ends.push_back(clock_ms());
    }
    // The same frames paced by a plain delay after each swap.
    std::vector<double> delay_ends;
    delay_ends.reserve(FRAMES + 1);
    delay_ends.push_back(clock_ms());
    for (int32_t i = 0; i < FRAMES; ++i) {
      platform::gl_swap_window(screen.window);
      platform::media_delay_ms(rounded);
      delay_ends.push_back(clock_ms());
    }
    const PeriodStats flip_stats = period_stats(flip_ends, interval);
    const PeriodStats delay_stats = period_stats(delay_ends, interval);
    report(state, "flip", flip_stats);
    report(state, "delay", delay_stats);
    const bool rate_met = std::fabs(flip_stats.mean_fps - GOAL_FPS) <= GOAL_FPS_TOLERANCE;
    const bool period_met = flip_stats.p99 <= GOAL_P99_DEVIATION_MS;
    std::printf("flip at %d fps over %d frames: mean %.4f fps (goal %.3f +- %.2f: %s), p99 period deviation "
                "%.4f ms (goal at most %.2f: %s), p50 %.4f ms, worst %.4f ms\n",
                FRAME_RATE, FRAMES, flip_stats.mean_fps, GOAL_FPS, GOAL_FPS_TOLERANCE, rate_met ? "met" : "MISSED",
                flip_stats.p99, GOAL_P99_DEVIATION_MS, period_met ? "met" : "MISSED", flip_stats.p50,
                flip_stats.worst);
    std::printf("plain delay of %u ms: mean %.4f fps, p99 period deviation %.4f ms, p50 %.4f ms, worst %.4f ms\n",
                rounded, delay_stats.mean_fps, delay_stats.p99, delay_stats.p50, delay_stats.worst);
  }
  close_screen_window(screen);
}
BENCHMARK(BM_FlipPacing_60fps)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PresentFrame_NoWait(benchmark::State& state) {
  const BenchTempFolder folder("kvx-flip-bench");
  prepare_environment();
  engine_globals.project_options.screen_width = 320;
  engine_globals.project_options.screen_height = 240;
  engine_globals.project_options.frame_rate = FRAME_RATE;
  engine_startup(0, SHOW_NORMAL, application_name().data);
  if (!engine_started()) {
    state.SkipWithError("engine did not start");
    return;
  }
  OpenGLOrlumex& screen = *engine_globals.screen;
  screen.frame_interval = 0.0;
  screen.frame_deadline = 0.0;
  present_frame();  // the first frame looks the message hook up
  const int64_t before = allocations.load();
  for (auto _ : state) present_frame();
  state.counters["allocations_after_first"] = static_cast<double>(allocations.load() - before);
  shutdown_engine();
}
BENCHMARK(BM_PresentFrame_NoWait)->Unit(benchmark::kMicrosecond);

}  // namespace
