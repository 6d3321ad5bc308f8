// The game's 3D frame at 640 x 480 offscreen: start_3d_scene(1, 1000, 45),
// the camera at distance 3, two lights, 7 draw_object calls (4 slab tiles
// scaled, moved and turned three times, two arrow parts, the ground plate at
// scale 10), 4 ray queries against the slabs, 2 screen_to_world and
// end_3d_scene, then glFinish. Beside it an empty scene (start, end,
// glFinish); and animated objects beside a hand-written blend loop. Main-thread CPU time per frame (CLOCK_THREAD_CPUTIME_ID) is
// the measured time; p50 and p99 are printed as counters.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

#include "gfx2d/orientation.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "platform/gl.h"
#include "shell/engine_globals.h"
#include "shell/screen_object.h"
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
  screen_to_world(320, 240, 0, nx, ny, nz);
  screen_to_world(320, 240, -1, fx, fy, fz);
  double hits = 0;
  for (int i = 0; i < 4; ++i) {
    translate_transform(-(i % 2), -(i / 2), 0);
    hits += ray_object_distance(SLAB, 0, nx, ny, nz, fx - nx, fy - ny, fz - nz);
  }
  benchmark::DoNotOptimize(hits);
  end_3d_scene();
  glFinish();
}

void empty_frame() {
  start_3d_scene(1, 1000, 45);
  end_3d_scene();
  glFinish();
}

void run(benchmark::State& state, void (*frame)()) {
  if (window().engine == nullptr) {
    state.SkipWithError("no GL window");
    return;
  }
  for (int i = 0; i < WARM_UP; ++i) frame();
  std::vector<double> times;
  for (auto _ : state) {
    const double start = thread_cpu_ms();
    frame();
    const double spent = thread_cpu_ms() - start;
    times.push_back(spent);
    state.SetIterationTime(spent / 1e3);
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["cpu_p50_ms"] = times[times.size() / 2];
    state.counters["cpu_p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  }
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

void run_animated(benchmark::State& state, void (*frame)()) {
  if (window().engine == nullptr) {
    state.SkipWithError("no GL window");
    return;
  }
  build_animated();
  run(state, frame);
  set_viewport(*window().screen, 0, 0, 0, 0);
}

void BM_AnimatedObjects(benchmark::State& state) { run_animated(state, animated_frame); }
void BM_AnimatedBaseline(benchmark::State& state) { run_animated(state, baseline_frame); }
void BM_StaticObjects(benchmark::State& state) { run_animated(state, static_frame); }

void BM_GameSceneFrame(benchmark::State& state) { run(state, game_frame); }
void BM_EmptySceneFrame(benchmark::State& state) { run(state, empty_frame); }

}  // namespace

BENCHMARK(BM_AnimatedObjects)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnimatedBaseline)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticObjects)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameSceneFrame)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptySceneFrame)->UseManualTime()->Iterations(600)->Unit(benchmark::kMillisecond);
