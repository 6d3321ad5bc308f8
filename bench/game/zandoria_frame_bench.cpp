// Zandoria's frame at 640 x 480 on the software GL driver: the game's start
// steps once, then its frame routine with the pointer resting on tile 2,
// against the empty frame (present_frame alone) in the same window.
//
// Run under a virtual X server with the driver rasterising on the main
// thread, so the main thread's CPU time holds the drawing:
//   LP_NUM_THREADS=0 xvfb-run -s "-screen 0 640x480x24" build/bench/bench/zandoria_bench
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/game_unit.h"
#include "game/main_program.h"
#include "gfx3d/scene_commands.h"
#include "platform/events.h"
#include "platform/gl.h"
#include "shell/engine_globals.h"
#include "shell/input_commands.h"
#include "shell/present.h"
#include "shell/program_end.h"
#include "shell/screen_object.h"
#include "shell/startup.h"

#ifndef KVX_GAME_MODEL_DIR
#define KVX_GAME_MODEL_DIR "."
#endif

namespace {

constexpr int32_t WARM_UP_FRAMES = 100;
constexpr int32_t MEASURED_FRAMES = 600;

double seconds_of(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct FrameTimes {
  std::vector<double> thread_ms, process_ms, wall_ms;
};

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

template <typename Frame>
FrameTimes measure(Frame frame) {
  for (int32_t i = 0; i < WARM_UP_FRAMES; ++i) {
    frame();
    glFinish();
  }
  FrameTimes times;
  for (int32_t i = 0; i < MEASURED_FRAMES; ++i) {
    const double t0 = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    const double p0 = seconds_of(CLOCK_PROCESS_CPUTIME_ID);
    const double w0 = wall_seconds();
    frame();
    glFinish();
    times.thread_ms.push_back((seconds_of(CLOCK_THREAD_CPUTIME_ID) - t0) * 1000.0);
    times.process_ms.push_back((seconds_of(CLOCK_PROCESS_CPUTIME_ID) - p0) * 1000.0);
    times.wall_ms.push_back((wall_seconds() - w0) * 1000.0);
  }
  return times;
}

void report(benchmark::State& state, const std::string& prefix, const FrameTimes& t) {
  state.counters[prefix + "thread_cpu_p50_ms"] = quantile(t.thread_ms, 0.5);
  state.counters[prefix + "thread_cpu_p99_ms"] = quantile(t.thread_ms, 0.99);
  state.counters[prefix + "process_cpu_p50_ms"] = quantile(t.process_ms, 0.5);
  state.counters[prefix + "process_cpu_p99_ms"] = quantile(t.process_ms, 0.99);
  state.counters[prefix + "wall_p50_ms"] = quantile(t.wall_ms, 0.5);
  state.counters[prefix + "wall_p99_ms"] = quantile(t.wall_ms, 0.99);
}

void BM_ZandoriaFrame(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("kvx-zandoria-bench-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  setenv("TMPDIR", folder.c_str(), 1);
  set_project_options();
  engine_startup(0, SHOW_NORMAL, application_name().data);
  if (!engine_started()) {
    state.SkipWithError("engine did not start (run under xvfb-run)");
    return;
  }
  // The models beside the build's executables, where the game finds them.
  std::filesystem::current_path(KVX_GAME_MODEL_DIR);
  game_start();
  OpenGLOrlumex& screen = *engine_globals.screen;
  screen.frame_interval = 0.0;
  screen.frame_deadline = 0.0;
  game_frame();

  // The pointer onto tile 2, by relative motion from where it is now.
  double sx = 0, sy = 0, depth = 0, mx = 0, my = 0, b1 = 0, b2 = 0;
  start_3d_scene(1, 1000, 45);
  update_camera(camera);
  const Tile& target = *array_at<Tile>(tiles, 2);
  world_to_screen(target.position.x, target.position.y, 0.1, sx, sy, depth);
  end_3d_scene();
  mouse_state(mx, my, b1, b2);
  platform::Event motion = platform::make_event(platform::EVENT_MOUSE_MOTION, engine_globals.main_window);
  motion.dx = static_cast<int32_t>(sx - mx);
  motion.dy = static_cast<int32_t>(sy - my);
  platform::inject_event(motion);
  game_frame();

  FrameTimes game;
  FrameTimes empty;
  for (auto _ : state) {
    game = measure([] { game_frame(); });
    empty = measure([] { present_frame(); });
  }
  report(state, "game_", game);
  report(state, "empty_", empty);
  state.counters["diff_thread_cpu_p50_ms"] = quantile(game.thread_ms, 0.5) - quantile(empty.thread_ms, 0.5);
  state.counters["diff_wall_p50_ms"] = quantile(game.wall_ms, 0.5) - quantile(empty.wall_ms, 0.5);
  // The last frame picked tile 2 under the pointer.
  state.counters["pointer_on_tile_2"] = nearest_index == 2 ? 1 : 0;
  state.counters["screen_width"] = screen.width;
  state.counters["screen_height"] = screen.height;
  shutdown_engine();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_ZandoriaFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
