// Ray queries: Orlumex3D::ray_object_distance on one 20,000-triangle part
// under a rotated and translated transform, beside a naive loop that
// carries the ray into object space once with the same transposed matrix
// and calls ray_triangle_distance on every triangle of the same list,
// keeping the nearest positive hit; the two take turns ray by ray and must
// give the same distance. Also the rate for a 12-triangle slab.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_support.h"

#include "core/engine_globals.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/collision_geometry.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"

namespace {

constexpr int32_t BIG_SLOT = 0;
constexpr int32_t SLAB_SLOT = 1;
constexpr int32_t GRID = 100;  // 100 x 100 squares, two triangles each

MeshVertex corner(float x, float y, float z) {
  MeshVertex v{};
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  v.colour = WHITE_COLOUR;
  return v;
}

void fill(ObjectSlot& slot, const std::vector<MeshVertex>& corners) {
  reserve_parts(slot.parts, 1);
  slot.parts.count = 1;
  MeshObjectX& part = slot.parts.data[0];
  reserve_frames(part.frames, 1);
  part.frames.count = 1;
  for (const MeshVertex& v : corners) append(part.frames.data[0].triangles, v);
  part.compute_bounds();
  slot.valid = 1;
}

void quad(std::vector<MeshVertex>& out, float x0, float y0, float x1, float y1, float z) {
  const float corners[6][2] = {{x0, y0}, {x1, y1}, {x1, y0}, {x0, y0}, {x0, y1}, {x1, y1}};
  for (const auto& p : corners) out.push_back(corner(p[0], p[1], z));
}

struct Scene {
  OpenGLOrlumex screen;
  Orlumex3D* engine;
  Scene() {
    screen.width = 640;
    screen.height = 480;
    screen.viewport[2] = 640;
    screen.viewport[3] = 480;
    engine = new Orlumex3D(&screen);
    engine_globals.engine3d = engine;
    std::vector<MeshVertex> grid;
    // A wavy sheet, so the nearest hit is not the first triangle.
    for (int32_t i = 0; i < GRID; ++i) {
      for (int32_t j = 0; j < GRID; ++j) {
        quad(grid, static_cast<float>(i) / GRID, static_cast<float>(j) / GRID, static_cast<float>(i + 1) / GRID,
             static_cast<float>(j + 1) / GRID, 0.01f * std::sin(static_cast<float>(i + j)));
      }
    }
    fill(engine->object_slots.data[BIG_SLOT], grid);
    std::vector<MeshVertex> slab;
    quad(slab, 0, 0, 1, 1, 0.1f);
    quad(slab, 0, 0, 1, 1, 0.0f);
    for (int32_t side = 0; side < 4; ++side) quad(slab, 0, 0, 1, 0.1f, static_cast<float>(side));
    fill(engine->object_slots.data[SLAB_SLOT], slab);
  }
  ~Scene() {
    engine_globals.engine3d = nullptr;
    delete engine;
  }
  void place() {
    start_3d_scene(1, 1000, 45);
    translate_transform(0.3, -0.2, 0.5);
    rotate_transform(30, 0, 0, 1);
    rotate_transform(20, 1, 0, 0);
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

const float RAY_O[3] = {0.4f, 0.1f, 5.0f};
const float RAY_D[3] = {0.05f, 0.02f, -1.0f};

// The naive loop: the ray carried into object space with the transposed
// matrix, every triangle tested, the nearest positive hit kept.
float naive_ray_distance(const float* m, const VertexList& list) {
  float inverse[16] = {};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) inverse[c * 4 + r] = m[r * 4 + c];
  }
  for (int r = 0; r < 3; ++r) inverse[12 + r] = -(inverse[r] * m[12] + inverse[4 + r] * m[13] + inverse[8 + r] * m[14]);
  inverse[15] = 1.0f;
  float u[3] = {RAY_D[0], RAY_D[1], RAY_D[2]};
  normalise3(u);
  const float end[3] = {RAY_O[0] + u[0], RAY_O[1] + u[1], RAY_O[2] + u[2]};
  float o[3];
  float e[3];
  transform_point(inverse, RAY_O, o);
  transform_point(inverse, end, e);
  float best = 0.0f;
  for (int32_t i = 0; i + 2 < list.count; i += 3) {
    const Vec3 t[3] = {{list.data[i].position[0], list.data[i].position[1], list.data[i].position[2]},
                       {list.data[i + 1].position[0], list.data[i + 1].position[1], list.data[i + 1].position[2]},
                       {list.data[i + 2].position[0], list.data[i + 2].position[1], list.data[i + 2].position[2]}};
    const float d = ray_triangle_distance(t, Vec3{o[0], o[1], o[2]}, Vec3{e[0], e[1], e[2]});
    if (d > 0.0f && (best == 0.0f || d < best)) best = d;
  }
  return best;
}

// The engine's rate over the naive loop's, both timed in the same loop, one
// ray each in turn.
constexpr double GOAL_RAY_RATE_OVER_NAIVE = 1.0;

void BM_RayObjectDistanceAgainstNaive(benchmark::State& state) {
  Scene& s = scene();
  s.place();
  s.engine->update_object_matrix();
  const float* m = s.engine->levels[s.engine->level].matrix;
  const VertexList& list = s.engine->object_slots.data[BIG_SLOT].parts.data[0].frames.data[0].triangles;
  using Clock = std::chrono::steady_clock;
  Clock::duration engine_time{};
  Clock::duration naive_time{};
  int64_t rays = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    const float engine = s.engine->ray_object_distance(BIG_SLOT, 0, RAY_O, RAY_D);
    benchmark::DoNotOptimize(engine);
    const Clock::time_point t1 = Clock::now();
    const float naive = naive_ray_distance(m, list);
    benchmark::DoNotOptimize(naive);
    const Clock::time_point t2 = Clock::now();
    engine_time += t1 - t0;
    naive_time += t2 - t1;
    ++rays;
    // Both see the sheet, at the same distance.
    if (!(naive > 0.0f) || std::fabs(engine - naive) > 1e-4f * naive) {
      char message[128];
      std::snprintf(message, sizeof message, "distances differ: engine %.6f, naive %.6f", engine, naive);
      state.SkipWithError(message);
      return;
    }
  }
  const double engine_s = std::chrono::duration<double>(engine_time).count();
  const double naive_s = std::chrono::duration<double>(naive_time).count();
  const double engine_rate = static_cast<double>(rays) / engine_s;
  const double naive_rate = static_cast<double>(rays) / naive_s;
  state.counters["engine_rays_per_s"] = engine_rate;
  state.counters["naive_rays_per_s"] = naive_rate;
  state.counters["engine_over_naive"] = engine_rate / naive_rate;
  std::printf("ray query on %d triangles, %lld rays each: engine %.4g rays/s, naive loop %.4g rays/s\n",
              list.count / 3, static_cast<long long>(rays), engine_rate, naive_rate);
  print_goal_at_least("ray rate engine / naive", engine_rate / naive_rate, GOAL_RAY_RATE_OVER_NAIVE);
}

void BM_RaySlabTile(benchmark::State& state) {
  Scene& s = scene();
  s.place();
  const float o[3] = {0.5f, 0.5f, 5.0f};
  const float d[3] = {0.0f, 0.0f, -1.0f};
  float total = 0.0f;
  for (auto _ : state) {
    const float hit = s.engine->ray_object_distance(SLAB_SLOT, 0, o, d);
    if (!(hit > 0.0f)) {
      state.SkipWithError("the ray missed the slab");
      return;
    }
    total += hit;
    benchmark::DoNotOptimize(total);
  }
  state.counters["rays/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// A fixed count, so the goal is printed once.
BENCHMARK(BM_RayObjectDistanceAgainstNaive)->Iterations(bench_count(2000, 10));
BENCHMARK(BM_RaySlabTile);
