// Shadow volumes against the plain draw, offscreen at 128 x 128: closed
// spheres (a subdivided icosahedron) of 1,280, 5,120 and 20,480 triangles.
// For each size, in the same run: the first draw in stencil-shadow mode
// (normals, edge adjacency, facing marks, volume) of a freshly built part,
// a later shadow draw of the same part, and a plain draw_object from its
// static buffer; each timed to glFinish. Medians; both ratios printed, and
// the growth of the first draw from one size to the next.
//   LP_NUM_THREADS=0 build/bench/bench/kvx_bench --benchmark_filter=Shadow
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "gfx2d/orientation.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "platform/gl.h"
#include "shell/engine_globals.h"
#include "shell/screen_object.h"
#include "shell/window.h"

namespace {

constexpr int32_t SHADOW_SLOT = 1;
constexpr int32_t PLAIN_SLOT = 2;
constexpr int32_t SIDE = 128;

using Point = std::array<float, 3>;

Point unit(Point p) {
  const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  return {p[0] / length, p[1] / length, p[2] / length};
}

Point middle(const Point& a, const Point& b) { return unit({a[0] + b[0], a[1] + b[1], a[2] + b[2]}); }

// Corner triples, clockwise seen from outside; 20 x 4^levels triangles.
std::vector<Point> icosphere(int levels) {
  const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
  const Point v[12] = {unit({-1, t, 0}), unit({1, t, 0}),  unit({-1, -t, 0}), unit({1, -t, 0}),
                       unit({0, -1, t}), unit({0, 1, t}),  unit({0, -1, -t}), unit({0, 1, -t}),
                       unit({t, 0, -1}), unit({t, 0, 1}),  unit({-t, 0, -1}), unit({-t, 0, 1})};
  const int faces[20][3] = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
                            {11, 10, 2}, {10, 7, 6}, {7, 1, 8},   {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
                            {3, 8, 9},   {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  std::vector<Point> corners;
  for (const auto& f : faces) {
    corners.push_back(v[f[0]]);
    corners.push_back(v[f[2]]);
    corners.push_back(v[f[1]]);
  }
  for (int level = 0; level < levels; ++level) {
    std::vector<Point> finer;
    for (size_t i = 0; i < corners.size(); i += 3) {
      const Point& a = corners[i];
      const Point& b = corners[i + 1];
      const Point& c = corners[i + 2];
      const Point ab = middle(a, b);
      const Point bc = middle(b, c);
      const Point ca = middle(c, a);
      for (const Point& p : {a, ab, ca, ab, b, bc, ca, bc, c, ab, bc, ca}) finer.push_back(p);
    }
    corners = std::move(finer);
  }
  return corners;
}

void fill_part(MeshObjectX& part, const std::vector<Point>& corners) {
  reserve_frames(part.frames, 1);
  part.frames.count = 1;
  reserve_vertices(part.frames.data[0].nodes, static_cast<int32_t>(corners.size()) + 1);
  MeshVertex node{};
  set_vertex_colour(node, MARKER_TRIANGLES);
  append(part.frames.data[0].nodes, node);
  for (const Point& p : corners) {
    MeshVertex corner{};
    for (int i = 0; i < 3; ++i) corner.position[i] = p[i];
    set_vertex_colour(corner, WHITE_COLOUR);
    append(part.frames.data[0].nodes, corner);
  }
  part.rebuild_palette();
  part.build_triangles();
  part.compute_bounds();
}

// A freshly built part in the slot, as loading leaves it.
void put_part(Orlumex3D& engine, int32_t number, const std::vector<Point>& corners) {
  ObjectSlot& slot = engine.object_slots.data[number];
  ObjectSlot::clear(slot, true);
  reserve_parts(slot.parts, 1);
  slot.parts.count = 1;
  fill_part(slot.parts.data[0], corners);
  slot.valid = 1;
}

struct Window {
  OpenGLOrlumex* screen = nullptr;
  Orlumex3D* engine = nullptr;
  Window() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The tests' driver setting unless the run names another.
    setenv("LP_NUM_THREADS", "0", 0);
    screen = new OpenGLOrlumex;
    if (!create_gl_window(*screen, 0, SIDE, SIDE, 0, 60, 0)) {
      std::fprintf(stderr, "no GL window\n");
      screen = nullptr;
      return;
    }
    set_viewport(*screen, 0, 0, 0, 0);
    engine = new Orlumex3D(screen);
    engine_globals.engine3d = engine;
  }
};

Window& window() {
  static Window w;
  return w;
}

double milliseconds_of(void (*work)()) {
  glFinish();
  const auto start = std::chrono::steady_clock::now();
  work();
  glFinish();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void begin_scene() {
  start_3d_scene(1, 100, 45);
  set_camera(0, 0, 4, 0, 0, 0);
  set_cull_mode(1);
}

void open_shadows() { set_light(-3, 0x000000, 1.5, 2, 3, 0, 0, 0, 1); }
void close_shadows() { set_light(-3, 0x000000, 0, 0, 0, 0, 0, 0, 0); }
void draw_shadow_slot() { draw_object(SHADOW_SLOT, 0); }
void draw_plain_slot() { draw_object(PLAIN_SLOT, 0); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::map<int64_t, double>& first_draws() {
  static std::map<int64_t, double> by_size;
  return by_size;
}

void BM_ShadowVolumeAgainstPlainDraw(benchmark::State& state) {
  Window& w = window();
  if (w.engine == nullptr) {
    state.SkipWithError("no GL window");
    return;
  }
  const int levels = static_cast<int>(state.range(0));
  const std::vector<Point> corners = icosphere(levels);
  const int64_t triangles = static_cast<int64_t>(corners.size() / 3);
  put_part(*w.engine, PLAIN_SLOT, corners);
  const int rounds = triangles > 10000 ? 7 : 15;

  std::vector<double> first;
  std::vector<double> later;
  std::vector<double> plain;
  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      put_part(*w.engine, SHADOW_SLOT, corners);
      begin_scene();
      open_shadows();
      first.push_back(milliseconds_of(draw_shadow_slot));
      for (int i = 0; i < 3; ++i) later.push_back(milliseconds_of(draw_shadow_slot));
      close_shadows();
      begin_scene();
      draw_plain_slot();  // the static buffer is filled once
      for (int i = 0; i < 3; ++i) plain.push_back(milliseconds_of(draw_plain_slot));
      end_3d_scene();
    }
    state.SetIterationTime(median(first) / 1e3);
  }
  const double first_ms = median(first);
  const double later_ms = median(later);
  const double plain_ms = median(plain);
  first_draws()[triangles] = first_ms;
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["first_ms"] = first_ms;
  state.counters["later_ms"] = later_ms;
  state.counters["plain_ms"] = plain_ms;
  state.counters["first_x_plain"] = first_ms / plain_ms;
  state.counters["later_x_plain"] = later_ms / plain_ms;
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("LP_NUM_THREADS=%s  %lld triangles: first shadow draw %.3f ms (%.1fx plain), later %.3f ms (%.1fx plain), "
              "plain %.3f ms\n",
              threads != nullptr ? threads : "(unset)", static_cast<long long>(triangles), first_ms,
              first_ms / plain_ms, later_ms, later_ms / plain_ms, plain_ms);
  const auto smaller = first_draws().find(triangles / 4);
  if (smaller != first_draws().end()) {
    std::printf("  first draw %lld -> %lld triangles: x%.2f\n", static_cast<long long>(triangles / 4),
                static_cast<long long>(triangles), first_ms / smaller->second);
  }
}

}  // namespace

BENCHMARK(BM_ShadowVolumeAgainstPlainDraw)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->ArgName("subdivisions")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
