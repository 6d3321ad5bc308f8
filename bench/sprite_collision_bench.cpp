// Pixel-exact collision of two 256 x 256 sprites through sprites_collide,
// against a naive loop in the same run that walks the overlap rectangle row
// by row over the same two alpha caches with the same index rule and stops
// at the first hit.
//
// Cases: (a) two opaque discs overlapping by half (a hit near the centre);
// (b) complementary checkerboards over each other (no hit, a full scan);
// (c) one opaque pixel each at the last odd-odd position of the rectangle;
// (d) discs whose boxes overlap but whose shapes do not. Counters:
// engine_ns and naive_ns per test, and naive_over_engine, printed against
// its goal (each case's last field).
//
// Times are the drawing thread's CPU time (CLOCK_THREAD_CPUTIME_ID), so a
// busy machine preempting the run does not count. That clock is a system
// call costing microseconds here, so each side runs enough tests between two
// readings that they last about a millisecond. The caches are built
// before timing; BM_AlphaCacheBuild times that build
// (the texture read-back of one 256 x 256 sprite) on its own.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "bench_support.h"
#include "core/engine_globals.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_collision.h"
#include "gfx2d/sprite_file_commands.h"
#include "gfx2d/texture_upload.h"
#include "platform/window.h"
#include "shell/window.h"

namespace {

constexpr int32_t SIDE = 256;
constexpr int32_t SPRITE_A = 1;
constexpr int32_t SPRITE_B = 2;
// Each timed stretch of tests lasts about this long.
constexpr int64_t STRETCH_NS = 1000000;

using Shape = std::function<bool(int32_t x, int32_t y)>;

OpenGLOrlumex* bench_screen() {
  static OpenGLOrlumex* screen = [] {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    platform::set_message_box_seam([](const char*, const char*, platform::MessageBoxIcon) {});
    OpenGLOrlumex* made = new OpenGLOrlumex;
    if (!create_gl_window(*made, 0, 320, 240, 0, 60, 0)) {
      delete made;
      return static_cast<OpenGLOrlumex*>(nullptr);
    }
    engine_globals.screen = made;
    return made;
  }();
  return screen;
}

void upload_shape(OpenGLOrlumex& screen, int32_t sprite, const Shape& opaque) {
  ImageBuffer image;
  size_image_buffer(image, SIDE, SIDE);
  for (int32_t y = 0; y < SIDE; ++y) {
    for (int32_t x = 0; x < SIDE; ++x) {
      uint8_t* p = image.pixels + (static_cast<size_t>(y) * SIDE + x) * 4;
      p[0] = p[1] = p[2] = 200;
      p[3] = opaque(x, y) ? 255 : 0;
    }
  }
  upload_sprite(screen, sprite, image, -1, false);
  release_image_buffer(image);
}

int64_t thread_cpu_ns() {
  timespec now = {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// CPU time of n runs of test.
template <typename Test>
int64_t timed_batch(const Test& test, int64_t n) {
  const int64_t start = thread_cpu_ns();
  for (int64_t k = 0; k < n; ++k) test();
  return thread_cpu_ns() - start;
}

// How many runs of test last about STRETCH_NS, from a doubling trial.
template <typename Test>
int64_t tests_per_stretch(const Test& test) {
  int64_t n = 1;
  int64_t took = timed_batch(test, n);
  while (took < STRETCH_NS / 8 && n < (int64_t{1} << 30)) {
    n *= 2;
    took = timed_batch(test, n);
  }
  return std::max<int64_t>(1, n * STRETCH_NS / std::max<int64_t>(took, 1));
}

bool disc(int32_t x, int32_t y) {
  const int32_t dx = 2 * x + 1 - SIDE;
  const int32_t dy = 2 * y + 1 - SIDE;
  return dx * dx + dy * dy <= SIDE * SIDE;
}

struct Case {
  Shape a;
  Shape b;
  int32_t xb;
  int32_t yb;
  bool hit;
  double goal;  // naive time over the engine's, at least
};

const Case CASES[] = {
    {disc, disc, SIDE / 2, 0, true, 100.0},
    {[](int32_t x, int32_t y) { return (x + y) % 2 == 0; }, [](int32_t x, int32_t y) { return (x + y) % 2 == 1; }, 0,
     0, false, 0.8},
    {[](int32_t x, int32_t y) { return x == SIDE - 1 && y == SIDE - 1; },
     [](int32_t x, int32_t y) { return x == SIDE - 1 && y == SIDE - 1; }, 0, 0, true, 0.8},
    {disc, disc, 182, 182, false, 0.8},
};

// Row by row over the overlap, the same caches, the same index rule.
bool naive_collide(const AlphaMaskView& a, int32_t xa, int32_t ya, const AlphaMaskView& b, int32_t xb, int32_t yb) {
  const int32_t x0 = std::max(xa, xb);
  const int32_t y0 = std::max(ya, yb);
  const int32_t x1 = std::min(xa + a.image_width, xb + b.image_width);
  const int32_t y1 = std::min(ya + a.image_height, yb + b.image_height);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const int64_t ia = int64_t{a.image_height + ya - y - 1} * a.texture_width + (x - xa);
      const int64_t ib = int64_t{b.image_height + yb - y - 1} * b.texture_width + (x - xb);
      if (a.alpha[ia] != 0 && b.alpha[ib] != 0) return true;
    }
  }
  return false;
}

void BM_SpriteCollision(benchmark::State& state) {
  const BenchTempFolder folder("kvx-collision-bench");
  OpenGLOrlumex* screen = bench_screen();
  if (screen == nullptr) {
    state.SkipWithError("no GL window");
    return;
  }
  const Case& c = CASES[state.range(0)];
  upload_shape(*screen, SPRITE_A, c.a);
  upload_shape(*screen, SPRITE_B, c.b);
  cache_sprite_alpha(*screen, SPRITE_A);
  cache_sprite_alpha(*screen, SPRITE_B);
  const AlphaMaskView a = sprite_alpha_mask(*screen, SPRITE_A);
  const AlphaMaskView b = sprite_alpha_mask(*screen, SPRITE_B);
  if (sprites_collide(SPRITE_A, 0, 0, SPRITE_B, c.xb, c.yb) != (c.hit ? 1 : 0) ||
      naive_collide(a, 0, 0, b, c.xb, c.yb) != c.hit) {
    state.SkipWithError("wrong answer");
    return;
  }
  const auto engine_test = [&] { benchmark::DoNotOptimize(sprites_collide(SPRITE_A, 0, 0, SPRITE_B, c.xb, c.yb)); };
  const auto naive_test = [&] {
    benchmark::DoNotOptimize(naive_collide(a, 0, 0, b, c.xb, c.yb));
    benchmark::ClobberMemory();
  };
  const int64_t engine_batch = tests_per_stretch(engine_test);
  const int64_t naive_batch = tests_per_stretch(naive_test);
  int64_t engine = 0;
  int64_t naive = 0;
  int64_t engine_tests = 0;
  int64_t naive_tests = 0;
  for (auto _ : state) {
    engine += timed_batch(engine_test, engine_batch);
    naive += timed_batch(naive_test, naive_batch);
    engine_tests += engine_batch;
    naive_tests += naive_batch;
  }
  const double engine_ns = static_cast<double>(engine) / static_cast<double>(engine_tests);
  const double naive_ns = static_cast<double>(naive) / static_cast<double>(naive_tests);
  state.counters["engine_ns"] = engine_ns;
  state.counters["naive_ns"] = naive_ns;
  state.counters["naive_over_engine"] = naive_ns / engine_ns;
  static const char* const NAMES[] = {"(a) discs by half", "(b) checkerboards", "(c) last odd pixel",
                                      "(d) boxes only"};
  char what[96];
  std::snprintf(what, sizeof what, "collision %s: naive time / engine time", NAMES[state.range(0)]);
  print_goal_at_least(what, naive_ns / engine_ns, c.goal);
  free_sprite(*screen, SPRITE_A);
  free_sprite(*screen, SPRITE_B);
}
// A fixed count, so each goal is printed once.
BENCHMARK(BM_SpriteCollision)->DenseRange(0, 3)->ArgName("case_a_b_c_d")->Iterations(bench_count(200, 2));

void BM_AlphaCacheBuild(benchmark::State& state) {
  const BenchTempFolder folder("kvx-collision-bench");
  OpenGLOrlumex* screen = bench_screen();
  if (screen == nullptr) {
    state.SkipWithError("no GL window");
    return;
  }
  upload_shape(*screen, SPRITE_A, disc);
  for (auto _ : state) {
    delete[] screen->alpha_cache[SPRITE_A];
    screen->alpha_cache[SPRITE_A] = nullptr;
    cache_sprite_alpha(*screen, SPRITE_A);
    benchmark::DoNotOptimize(screen->alpha_cache[SPRITE_A]);
  }
  free_sprite(*screen, SPRITE_A);
}
BENCHMARK(BM_AlphaCacheBuild)->Unit(benchmark::kMicrosecond);

}  // namespace
