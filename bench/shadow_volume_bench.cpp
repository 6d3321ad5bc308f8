// Shadow volumes against the plain draw, offscreen at 128 x 128: closed
// spheres (a subdivided icosahedron) of 1,280, 5,120 and 20,480 triangles.
// For each size, the sizes taking turns round by round: the first draw in
// stencil-shadow mode (normals, edge adjacency, facing marks, volume) of a
// freshly built part, a later shadow draw of the same part, and a plain
// draw_object from its static buffer; each timed to glFinish. Medians; both
// ratios printed, and the growth of the first draw from one size to the
// next, against their goals. Before timing, each size's shadow draw must
// mark the stencil and darken a marked pixel.
//   LP_NUM_THREADS=0 build/bench/bench/kvx_bench --benchmark_filter=Shadow
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "core/engine_globals.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "platform/gl.h"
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
int32_t plain_slot = PLAIN_SLOT;
void draw_plain_slot() { draw_object(plain_slot, 0); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr int LEVELS[] = {3, 4, 5};
constexpr int SIZES = 3;
// The first shadow draw's time when the triangles grow 4 times (linear
// work gives 4, the all-pairs search 16), and both shadow draws over the
// plain draw.
constexpr double GOAL_FIRST_DRAW_GROWTH = 5.0;
constexpr double GOAL_FIRST_OVER_PLAIN = 12.0;
constexpr double GOAL_LATER_OVER_PLAIN = 4.0;

// One shadow draw of a fresh part into a cleared frame: some pixels are
// marked in the stencil, and closing the pass darkens a marked pixel and
// leaves an unmarked one as it was. Empty when all holds, else what failed.
std::string shadow_work_done(Orlumex3D& engine, const std::vector<Point>& corners) {
  put_part(engine, SHADOW_SLOT, corners);
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  begin_scene();
  open_shadows();
  draw_shadow_slot();
  glFinish();
  std::vector<uint8_t> stencil(SIDE * SIDE);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, SIDE, SIDE, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
  int32_t marked = -1;
  int32_t unmarked = -1;
  for (int32_t i = 0; i < SIDE * SIDE; ++i) {
    if (stencil[i] != 0 && marked < 0) marked = i;
    if (stencil[i] == 0 && unmarked < 0) unmarked = i;
  }
  close_shadows();
  end_3d_scene();
  glFinish();
  if (marked < 0) return "the shadow draw marked no pixel in the stencil";
  if (unmarked < 0) return "the shadow draw marked every pixel in the stencil";
  uint8_t in[4] = {};
  uint8_t out[4] = {};
  glReadPixels(marked % SIDE, marked / SIDE, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, in);
  glReadPixels(unmarked % SIDE, unmarked / SIDE, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
  if (!(in[0] < 200 && in[1] < 200 && in[2] < 200)) return "a marked pixel was not shadowed";
  if (!(out[0] == 255 && out[1] == 255 && out[2] == 255)) return "an unmarked pixel was shadowed";
  return "";
}

// Every size in every round, in turn, so the growth from one size to the
// next is taken under the same load.
void BM_ShadowVolumeAgainstPlainDraw(benchmark::State& state) {
  const BenchTempFolder folder("kvx-shadow-bench");
  Window& w = window();
  if (w.engine == nullptr) {
    state.SkipWithError("no GL window");
    return;
  }
  std::vector<Point> corners[SIZES];
  int64_t triangles[SIZES];
  for (int k = 0; k < SIZES; ++k) {
    corners[k] = icosphere(LEVELS[k]);
    triangles[k] = static_cast<int64_t>(corners[k].size() / 3);
    put_part(*w.engine, PLAIN_SLOT + k, corners[k]);
    const std::string failed = shadow_work_done(*w.engine, corners[k]);
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
  }
  const int rounds = bench_count(9, 1);
  std::vector<double> first[SIZES];
  std::vector<double> later[SIZES];
  std::vector<double> plain[SIZES];
  for (auto _ : state) {
    double spent = 0;
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < SIZES; ++k) {
        put_part(*w.engine, SHADOW_SLOT, corners[k]);
        begin_scene();
        open_shadows();
        first[k].push_back(milliseconds_of(draw_shadow_slot));
        spent += first[k].back();
        for (int i = 0; i < 3; ++i) later[k].push_back(milliseconds_of(draw_shadow_slot));
        close_shadows();
        begin_scene();
        plain_slot = PLAIN_SLOT + k;
        draw_plain_slot();  // the static buffer is filled once
        for (int i = 0; i < 3; ++i) plain[k].push_back(milliseconds_of(draw_plain_slot));
        end_3d_scene();
      }
    }
    state.SetIterationTime(spent / 1e3);
  }
  const char* threads = std::getenv("LP_NUM_THREADS");
  double first_ms[SIZES];
  for (int k = 0; k < SIZES; ++k) {
    first_ms[k] = median(first[k]);
    const double later_ms = median(later[k]);
    const double plain_ms = median(plain[k]);
    const std::string n = std::to_string(triangles[k]);
    state.counters["first_ms_" + n] = first_ms[k];
    state.counters["later_ms_" + n] = later_ms;
    state.counters["plain_ms_" + n] = plain_ms;
    std::printf("LP_NUM_THREADS=%s  %lld triangles: first shadow draw %.3f ms (%.1fx plain), later %.3f ms "
                "(%.1fx plain), plain %.3f ms\n",
                threads != nullptr ? threads : "(unset)", static_cast<long long>(triangles[k]), first_ms[k],
                first_ms[k] / plain_ms, later_ms, later_ms / plain_ms, plain_ms);
    char what[96];
    std::snprintf(what, sizeof what, "first shadow draw / plain draw at %lld triangles",
                  static_cast<long long>(triangles[k]));
    print_goal_at_most(what, first_ms[k] / plain_ms, GOAL_FIRST_OVER_PLAIN);
    std::snprintf(what, sizeof what, "later shadow draw / plain draw at %lld triangles",
                  static_cast<long long>(triangles[k]));
    print_goal_at_most(what, later_ms / plain_ms, GOAL_LATER_OVER_PLAIN);
    if (k > 0) {
      std::snprintf(what, sizeof what, "first shadow draw growth %lld -> %lld triangles",
                    static_cast<long long>(triangles[k - 1]), static_cast<long long>(triangles[k]));
      print_goal_at_most(what, first_ms[k] / first_ms[k - 1], GOAL_FIRST_DRAW_GROWTH);
    }
  }
}

}  // namespace

BENCHMARK(BM_ShadowVolumeAgainstPlainDraw)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
