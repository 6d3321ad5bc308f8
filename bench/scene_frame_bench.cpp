// The game's 3D frame at 640 x 480 offscreen: start_3d_scene(1, 1000, 45),
// the camera at distance 3, two lights, 7 draw_object calls (4 slab tiles
// scaled, moved and turned three times, two arrow parts, the ground plate at
// scale 10), 4 ray queries against the slabs (one of them hits), 2 screen_to_world and
// end_3d_scene, then glFinish; taking turns with it, frame by frame, the
// same frame's GL calls written inline and an empty scene (start, end,
// glFinish). And animated objects taking turns with a hand-written blend
// loop and the static path. Main-thread CPU time per frame
// (CLOCK_THREAD_CPUTIME_ID) is the measured time; p50 and p99 are counters,
// and the ratios of the medians are printed against their goals.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_support.h"
#include "inline_parts.h"
#include "core/engine_globals.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/collision_geometry.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"
#include "platform/gl.h"
#include "shell/window.h"

namespace {

constexpr int32_t SLAB = 1;
constexpr int32_t ARROW = 2;
constexpr int32_t PLATE = 3;
constexpr int WARM_UP = 100;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

MeshVertex node(float x, float y, float z) {
  MeshVertex v{};
  v.position[0] = x;
  v.position[1] = y;
  v.position[2] = z;
  set_vertex_colour(v, WHITE_COLOUR);
  return v;
}

void quad(std::vector<MeshVertex>& out, float x0, float y0, float x1, float y1, float z) {
  const float corners[6][2] = {{x0, y0}, {x1, y1}, {x1, y0}, {x0, y0}, {x0, y1}, {x1, y1}};
  for (const auto& p : corners) out.push_back(node(p[0], p[1], z));
}

void fill(MeshObjectX& part, const std::vector<MeshVertex>& corners) {
  reserve_frames(part.frames, 1);
  part.frames.count = 1;
  append(part.frames.data[0].nodes, node(0, 0, 0));
  set_vertex_colour(part.frames.data[0].nodes.data[0], MARKER_TRIANGLES);
  for (const MeshVertex& v : corners) append(part.frames.data[0].nodes, v);
  part.rebuild_palette();
  part.build_normals(true, false, false);
  part.compute_bounds();
}

void fill_slot(Orlumex3D& engine, int32_t number, const std::vector<std::vector<MeshVertex>>& parts) {
  ObjectSlot& slot = engine.object_slots.data[number];
  reserve_parts(slot.parts, static_cast<int32_t>(parts.size()));
  slot.parts.count = static_cast<int32_t>(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) fill(slot.parts.data[i], parts[i]);
  slot.multi_part = parts.size() > 1 ? 1 : 0;
  slot.valid = 1;
}

struct Window {
  OpenGLOrlumex* screen = nullptr;
  Orlumex3D* engine = nullptr;
  Window() {
    screen = new OpenGLOrlumex;
    if (!create_gl_window(*screen, 0, 640, 480, 0, 60, 0)) {
      std::fprintf(stderr, "no GL window\n");
      return;
    }
    set_viewport(*screen, 0, 0, 0, 0);
    engine = new Orlumex3D(screen);
    engine_globals.engine3d = engine;
    std::vector<MeshVertex> slab;
    quad(slab, 0, 0, 1, 1, 0.1f);
    quad(slab, 0, 0, 1, 1, 0.0f);
    for (int side = 0; side < 4; ++side) quad(slab, 0, 0, 1, 0.1f, static_cast<float>(side) * 0.01f);
    fill_slot(*engine, SLAB, {slab});
    std::vector<MeshVertex> head;
    std::vector<MeshVertex> shaft;
    quad(head, -0.2f, 0.5f, 0.2f, 0.8f, 0.2f);
    quad(shaft, -0.05f, 0, 0.05f, 0.5f, 0.2f);
    fill_slot(*engine, ARROW, {head, shaft});
    std::vector<MeshVertex> plate;
    quad(plate, -1, -1, 1, 1, -0.01f);
    fill_slot(*engine, PLATE, {plate});
  }
};

Window& window() {
  static Window w;
  return w;
}

// The pick point: the middle of the first tile's top on the screen, set
// before the frames are measured, so that the rays hit.
double pick_x = 320;
double pick_y = 240;
double last_game_hits = 0;
double last_inline_hits = 0;

void game_frame() {
  start_3d_scene(1, 1000, 45);
  set_camera(1.5, -1.5, 2.5, 1.5, 1.5, 0);
  set_light(0, 0xE0E0FF, 2, 3, 10, -2, -3, -10, 360);
  set_light(1, 0x404040, 0, 0, 0, 0, 0, -1, 180);
  for (int i = 0; i < 4; ++i) {
    scale_transform(1, 1, 1);
    translate_transform(i % 2, i / 2, 0);
    rotate_transform(0, 1, 0, 0);
    rotate_transform(0, 0, 1, 0);
    rotate_transform(i * 90, 0, 0, 1);
    draw_object(SLAB, 0);
  }
  translate_transform(0.5, 0.5, 0);
  draw_object(ARROW, 0);
  scale_transform(10, 10, 10);
  draw_object(PLATE, 0);
  double nx, ny, nz, fx, fy, fz;
  screen_to_world(pick_x, pick_y, 0, nx, ny, nz);
  screen_to_world(pick_x, pick_y, -1, fx, fy, fz);
  double hits = 0;
  for (int i = 0; i < 4; ++i) {
    // The plate's scale stays on the level until it is set again.
    scale_transform(1, 1, 1);
    translate_transform(-(i % 2), -(i / 2), 0);
    // Depth -1 lies behind the eye: the scene is towards the near point.
    hits += ray_object_distance(SLAB, 0, nx, ny, nz, nx - fx, ny - fy, nz - fz);
  }
  benchmark::DoNotOptimize(hits);
  last_game_hits = hits;
  end_3d_scene();
  glFinish();
}

// The GL calls the frame prescribes, written inline: the same matrices and
// lights, each part drawn as the engine draws one alone (welded records in
// static buffers, one draw), rays as a loop over ray_triangle_distance.
void draw_inline(const MeshObjectX& part, const float* m) { draw_inline_part(part, m); }

void inline_frame() {
  Orlumex3D& engine = *window().engine;
  OpenGLOrlumex& screen = *window().screen;
  // Its GL runs behind the draw layer, which is told.
  draw::foreign_gl_may_run();
  glClear(GL_DEPTH_BUFFER_BIT);
  glViewport(0, 0, 640, 480);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMultMatrixf(engine.projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(engine.view);
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_LIGHTING);
  const GLfloat p0[4] = {2, 3, 10, 1};
  const GLfloat k0[4] = {0.88f, 0.88f, 1, 1};
  const GLfloat d1[4] = {0, 0, 1, 0};
  const GLfloat k1[4] = {0.25f, 0.25f, 0.25f, 1};
  const GLfloat none[4] = {0, 0, 0, 1};
  glEnable(GL_LIGHT0);
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180);
  glLightfv(GL_LIGHT0, GL_POSITION, p0);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, k0);
  glLightfv(GL_LIGHT0, GL_SPECULAR, k0);
  glEnable(GL_LIGHT1);
  glLightf(GL_LIGHT1, GL_SPOT_CUTOFF, 180);
  glLightfv(GL_LIGHT1, GL_POSITION, d1);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, k1);
  glLightfv(GL_LIGHT1, GL_SPECULAR, none);
  const MeshObjectX& slab = engine.object_slots.data[SLAB].parts.data[0];
  float tiles[4][16];
  for (int i = 0; i < 4; ++i) {
    float turn[16];
    set_identity(tiles[i]);
    tiles[i][12] = static_cast<float>(i % 2);
    tiles[i][13] = static_cast<float>(i / 2);
    set_identity(turn);
    const float a = static_cast<float>(i) * 90.0f * DEGREES_TO_RADIANS;
    turn[0] = std::cos(a), turn[1] = std::sin(a), turn[4] = -std::sin(a), turn[5] = std::cos(a);
    multiply_matrix(tiles[i], tiles[i], turn);
    draw_inline(slab, tiles[i]);
  }
  float arrow[16];
  set_identity(arrow);
  arrow[12] = arrow[13] = 0.5f;
  const ObjectSlot& arrows = engine.object_slots.data[ARROW];
  draw_inline(arrows.parts.data[0], arrow);
  draw_inline(arrows.parts.data[1], arrow);
  float plate[16];
  set_identity(plate);
  plate[0] = plate[5] = plate[10] = 10.0f;
  draw_inline(engine.object_slots.data[PLATE].parts.data[0], plate);
  float nx, ny, nz, fx, fy, fz;
  const int32_t viewport[4] = {0, 0, 640, 480};
  const float wx = static_cast<float>(pick_x);
  const float wy = static_cast<float>(479 - pick_y);
  unproject_from_window(wx, wy, 0, nx, ny, nz, viewport, engine.projection, engine.view);
  unproject_from_window(wx, wy, -1, fx, fy, fz, viewport, engine.projection, engine.view);
  const VertexList& list = slab.frames.data[0].triangles;
  float u[3] = {nx - fx, ny - fy, nz - fz};
  normalise3(u);
  double hits = 0;
  for (int i = 0; i < 4; ++i) {
    const Vec3 o{nx + static_cast<float>(i % 2), ny + static_cast<float>(i / 2), nz};
    const Vec3 e{o.x + u[0], o.y + u[1], o.z + u[2]};
    float nearest = 0;
    for (int32_t t = 0; t + 2 < list.count; t += 3) {
      const Vec3 tri[3] = {{list.data[t].position[0], list.data[t].position[1], list.data[t].position[2]},
                           {list.data[t + 1].position[0], list.data[t + 1].position[1], list.data[t + 1].position[2]},
                           {list.data[t + 2].position[0], list.data[t + 2].position[1], list.data[t + 2].position[2]}};
      const float d = ray_triangle_distance(tri, o, e);
      if (d > 0 && (nearest == 0 || d < nearest)) nearest = d;
    }
    hits += nearest;
  }
  benchmark::DoNotOptimize(hits);
  last_inline_hits = hits;
  reset_2d_state(screen);
  glFinish();
}

void empty_frame() {
  start_3d_scene(1, 1000, 45);
  end_3d_scene();
  glFinish();
}

struct FrameKind {
  const char* name;
  void (*frame)();
  bool engine;  // its allocations count against the goal of none
};

struct KindTimes {
  std::vector<double> ms;
  double p50 = 0;
  double p99 = 0;
};

// The kinds take turns frame by frame (A B C A B C ...), each frame timed by
// the main thread's CPU clock, so all meet the same machine at the same
// moments. Every operator new of an engine frame after the warm-up counts.
std::vector<KindTimes> run_interleaved(benchmark::State& state, const std::vector<FrameKind>& kinds, int32_t frames,
                                       int64_t& allocations) {
  std::vector<KindTimes> times(kinds.size());
  const int32_t warm_up = bench_count(WARM_UP, 2);
  frames = bench_count(frames, 5);
  for (int i = 0; i < warm_up; ++i) {
    for (const FrameKind& k : kinds) k.frame();
  }
  for (KindTimes& t : times) t.ms.reserve(static_cast<size_t>(frames));
  allocations = 0;
  for (auto _ : state) {
    double spent_all = 0;
    for (int32_t i = 0; i < frames; ++i) {
      for (size_t k = 0; k < kinds.size(); ++k) {
        const int64_t allocations_before = bench_allocation_count();
        const double start = thread_cpu_ms();
        kinds[k].frame();
        const double spent = thread_cpu_ms() - start;
        if (kinds[k].engine) allocations += bench_allocation_count() - allocations_before;
        times[k].ms.push_back(spent);
        spent_all += spent;
      }
    }
    state.SetIterationTime(spent_all / 1e3);
  }
  for (size_t k = 0; k < kinds.size(); ++k) {
    std::vector<double>& v = times[k].ms;
    std::sort(v.begin(), v.end());
    times[k].p50 = v[v.size() / 2];
    times[k].p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    state.counters[std::string(kinds[k].name) + "_cpu_p50_ms"] = times[k].p50;
    state.counters[std::string(kinds[k].name) + "_cpu_p99_ms"] = times[k].p99;
  }
  state.counters["engine_allocations"] = static_cast<double>(allocations);
  return times;
}

// Animated objects: 256 one-part slots of 1,024 triangles in 2 frames,
// blended at a new amount every frame, one light, in a 128 x 128 viewport.
constexpr int32_t ANIMATED_FIRST = 100;
constexpr int32_t ANIMATED_COUNT = 256;
constexpr int32_t ANIMATED_QUADS = 512;
float blend_amount = 0.0f;
std::vector<std::vector<MeshVertex>> baseline_records;

void build_animated() {
  static bool built = false;
  if (built) return;
  built = true;
  Orlumex3D& engine = *window().engine;
  for (int32_t n = 0; n < ANIMATED_COUNT; ++n) {
    ObjectSlot& slot = engine.object_slots.data[ANIMATED_FIRST + n];
    reserve_parts(slot.parts, 1);
    slot.parts.count = 1;
    MeshObjectX& part = slot.parts.data[0];
    reserve_frames(part.frames, 2);
    part.frames.count = 2;
    for (int32_t f = 0; f < 2; ++f) {
      std::vector<MeshVertex> corners;
      for (int32_t q = 0; q < ANIMATED_QUADS; ++q) {
        const float x = static_cast<float>(q % 32) / 32.0f - 0.5f;
        const float y = static_cast<float>(q / 32) / 16.0f - 0.5f;
        quad(corners, x, y, x + 0.03f, y + 0.06f, 0.1f * static_cast<float>(f));
      }
      MeshFrame& frame = part.frames.data[f];
      append(frame.nodes, node(0, 0, 0));
      set_vertex_colour(frame.nodes.data[0], MARKER_TRIANGLES);
      for (const MeshVertex& v : corners) append(frame.nodes, v);
    }
    part.rebuild_palette();
    part.build_normals(true, false, false);
    part.compute_bounds();
    slot.valid = 1;
  }
  baseline_records.assign(ANIMATED_COUNT, std::vector<MeshVertex>(ANIMATED_QUADS * 6));
}

void animated_scene_start() {
  set_viewport(*window().screen, 0, 0, 128, 128);
  start_3d_scene(1, 1000, 45);
  set_camera(0, 0, 3, 0, 0, 0);
  set_light(0, 0xFFFFFF, 2, 3, 10, 0, 0, 0, 360);
  blend_amount = blend_amount > 0.9f ? 0.0f : blend_amount + 0.01f;
}

void animated_frame() {
  animated_scene_start();
  for (int32_t n = 0; n < ANIMATED_COUNT; ++n) {
    translate_transform(0, 0, -static_cast<double>(n % 8));
    draw_object_blended(ANIMATED_FIRST + n, 0, 1, blend_amount, 0);
  }
  end_3d_scene();
  glFinish();
}

void static_frame() {
  animated_scene_start();
  for (int32_t n = 0; n < ANIMATED_COUNT; ++n) {
    translate_transform(0, 0, -static_cast<double>(n % 8));
    draw_object(ANIMATED_FIRST + n, 0);
  }
  end_3d_scene();
  glFinish();
}

// The same records blended by hand into one array per object, uploaded and
// drawn with the same matrix.
void baseline_frame() {
  animated_scene_start();
  // Its GL runs behind the draw layer, which is told.
  draw::foreign_gl_may_run();
  Orlumex3D& engine = *window().engine;
  const auto& f = platform::gl_functions;
  static GLuint buffer = 0;
  if (buffer == 0) f.glGenBuffersARB(1, &buffer);
  const float w = blend_amount;
  for (int32_t n = 0; n < ANIMATED_COUNT; ++n) {
    translate_transform(0, 0, -static_cast<double>(n % 8));
    engine.update_object_matrix();
    const MeshObjectX& part = engine.object_slots.data[ANIMATED_FIRST + n].parts.data[0];
    const MeshVertex* s = part.frames.data[0].triangles.data;
    const MeshVertex* p = part.frames.data[1].triangles.data;
    std::vector<MeshVertex>& out = baseline_records[static_cast<size_t>(n)];
    const int32_t count = part.frames.data[0].triangles.count;
    for (int32_t k = 0; k < count; ++k) {
      out[static_cast<size_t>(k)] = s[k];
      for (int i = 0; i < 3; ++i) {
        out[static_cast<size_t>(k)].position[i] = p[k].position[i] * w + s[k].position[i] * (1.0f - w);
        out[static_cast<size_t>(k)].normal[i] = p[k].normal[i] * w + s[k].normal[i] * (1.0f - w);
      }
    }
    glColor4f(1, 1, 1, 1);
    glEnable(GL_COLOR_MATERIAL);
    f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    f.glBufferDataARB(GL_ARRAY_BUFFER_ARB, count * static_cast<GLsizeiptrARB>(sizeof(MeshVertex)), out.data(),
                      GL_STREAM_DRAW_ARB);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(MeshVertex), nullptr);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, sizeof(MeshVertex), reinterpret_cast<const void*>(offsetof(MeshVertex, normal)));
    glPushMatrix();
    glMultMatrixf(engine.levels[engine.level].matrix);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glPopMatrix();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glDisable(GL_COLOR_MATERIAL);
  }
  end_3d_scene();
  glFinish();
}

// Goals, main-thread CPU per frame, medians of the same run.
constexpr double GOAL_SCENE_OVER_INLINE = 1.05;
constexpr double GOAL_ANIMATED_OVER_BASELINE = 1.05;

void BM_AnimatedObjectsAgainstBaseline(benchmark::State& state) {
  const BenchTempFolder folder("kvx-scene-bench");
  if (window().engine == nullptr) {
    state.SkipWithError("no GL window");
    return;
  }
  build_animated();
  int64_t allocations = 0;
  const std::vector<KindTimes> t = run_interleaved(
      state, {{"animated", animated_frame, true}, {"baseline", baseline_frame, false}, {"static", static_frame, true}},
      100, allocations);
  set_viewport(*window().screen, 0, 0, 0, 0);
  std::printf("256 animated objects, main-thread CPU p50: blended %.3f ms, hand-written blend %.3f ms, static %.3f ms\n",
              t[0].p50, t[1].p50, t[2].p50);
  state.counters["animated_over_baseline"] = t[0].p50 / t[1].p50;
  print_goal_at_most("animated / hand-written blend", t[0].p50 / t[1].p50, GOAL_ANIMATED_OVER_BASELINE);
  print_goal_at_most("engine allocations after the warm-up", static_cast<double>(allocations), 0);
}

// The ray queries of both frames hit the first tile at the same distance;
// the engine's frame drew something.
bool scene_work_done(benchmark::State& state) {
  double depth = 0;
  start_3d_scene(1, 1000, 45);
  set_camera(1.5, -1.5, 2.5, 1.5, 1.5, 0);
  world_to_screen(0.5, 0.5, 0.1, pick_x, pick_y, depth);
  end_3d_scene();
  inline_frame();
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  game_frame();
  if (!(last_game_hits > 0) || std::fabs(last_game_hits - last_inline_hits) > 1e-4 * last_game_hits) {
    char message[128];
    std::snprintf(message, sizeof message, "the frames' rays differ: engine %.6f, inline %.6f", last_game_hits,
                  last_inline_hits);
    state.SkipWithError(message);
    return false;
  }
  uint8_t centre[4] = {};
  glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
  if (centre[0] == 0 && centre[1] == 0 && centre[2] == 0) {
    state.SkipWithError("the game's scene left the middle of the frame black");
    return false;
  }
  return true;
}

void BM_GameSceneAgainstInline(benchmark::State& state) {
  const BenchTempFolder folder("kvx-scene-bench");
  if (window().engine == nullptr) {
    state.SkipWithError("no GL window");
    return;
  }
  game_frame();  // buffers and matrices made once
  if (!scene_work_done(state)) return;
  int64_t allocations = 0;
  const std::vector<KindTimes> t = run_interleaved(
      state, {{"scene", game_frame, true}, {"inline", inline_frame, false}, {"empty", empty_frame, true}}, 600,
      allocations);
  std::printf("the game's 3D frame, main-thread CPU p50: engine %.3f ms, inline GL %.3f ms, empty scene %.3f ms\n",
              t[0].p50, t[1].p50, t[2].p50);
  state.counters["scene_over_inline"] = t[0].p50 / t[1].p50;
  print_goal_at_most("scene frame / inline GL", t[0].p50 / t[1].p50, GOAL_SCENE_OVER_INLINE);
  print_goal_at_most("engine allocations after the warm-up", static_cast<double>(allocations), 0);
}

}  // namespace

BENCHMARK(BM_AnimatedObjectsAgainstBaseline)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameSceneAgainstInline)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
