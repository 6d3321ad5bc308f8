// The scene bench: N copies of the game's square tile (a 1 x 1 x 0.1 slab of
// six faces, 24 corners, all white) on a 128 x 128 board, one point light,
// back faces culled, 640 x 480 offscreen, drawn by the engine's commands
// (start_3d_scene, set_camera, set_light, set_cull_mode, translate and turn
// every tile, draw_object, end_3d_scene); against the floor, the same
// picture drawn the cheapest way in the same process: all N tiles placed in
// one static buffer of 24-byte records (position, normal), one
// glDrawElements.
//
// Printed, each goal met or MISSED (ratios of the medians of alternating
// rounds): the largest N at 60 fps (the frame through glFinish: main-thread
// CPU with LP_NUM_THREADS=0, wall time otherwise), engine over floor; with
// LP_NUM_THREADS=0 the frame at N = 1,600 (main-thread CPU),
// engine over floor; the GL calls of one frame at N = 1,600; and the
// pictures: the engine's frame against the floor's, and, with
// KVX_SCENE_PICTURES set to a folder, every light mode (plain, bump, cel,
// stencil shadows, a shader) at N = 100, 1,600 and 6,400 against the
// pictures a run with KVX_SCENE_PICTURES_SAVE set to that folder wrote
// (run it on the tree before a change, then on the change).
//
// Run on 2 pinned cores, once with LP_NUM_THREADS=0 and once without:
//   LP_NUM_THREADS=0 SDL_VIDEODRIVER=offscreen taskset -c 2,3 build/plain/bench/kvx_scene_bench
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "core/engine_globals.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"
#include "gfx3d/shader_commands.h"
#include "gl_call_count.h"
#include "platform/gl.h"
#include "shell/window.h"

namespace {

constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;
constexpr int32_t TILE = 1;
constexpr int32_t BOARD = 128;
constexpr int32_t MAX_TILES = BOARD * BOARD;
constexpr int32_t SHADER_SLOT = 1;
constexpr double FRAME_BUDGET_MS = 1000.0 / 60.0;
constexpr int32_t PICTURE_TOLERANCE = 8;

// Goals.
constexpr double GOAL_N_OVER_FLOOR = 0.95;
constexpr double GOAL_FRAME_OVER_FLOOR = 1.05;
constexpr double GOAL_GL_CALLS = 44;

double clock_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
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

MeshVertex marker(int32_t kind) {
  MeshVertex v{};
  set_vertex_colour(v, kind);
  return v;
}

// The square tile: six faces, each a fan of four corners of its own,
// clockwise seen from outside (the engine's front faces and normals).
void build_tile(Orlumex3D& engine) {
  const float faces[6][4][3] = {
      {{-0.5f, -0.5f, 0.1f}, {0.5f, -0.5f, 0.1f}, {0.5f, 0.5f, 0.1f}, {-0.5f, 0.5f, 0.1f}},
      {{-0.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}},
      {{0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.1f}, {0.5f, -0.5f, 0.1f}},
      {{-0.5f, -0.5f, 0.0f}, {-0.5f, -0.5f, 0.1f}, {-0.5f, 0.5f, 0.1f}, {-0.5f, 0.5f, 0.0f}},
      {{-0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.0f}},
      {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.1f}, {-0.5f, -0.5f, 0.1f}},
  };
  ObjectSlot& slot = engine.object_slots.data[TILE];
  reserve_parts(slot.parts, 1);
  slot.parts.count = 1;
  MeshObjectX& part = slot.parts.data[0];
  reserve_frames(part.frames, 1);
  part.frames.count = 1;
  VertexList& nodes = part.frames.data[0].nodes;
  for (const auto& face : faces) {
    append(nodes, marker(MARKER_FAN));
    for (int32_t k = 3; k >= 0; --k) append(nodes, node(face[k][0], face[k][1], face[k][2]));
  }
  part.rebuild_palette();
  part.build_normals(true, false, false);
  part.build_triangles();
  part.compute_bounds();
  slot.valid = 1;
}

// Where tile i lies and how it is turned.
double tile_x(int32_t i) { return static_cast<double>(i % BOARD - BOARD / 2); }
double tile_y(int32_t i) { return static_cast<double>(i / BOARD - BOARD / 2); }
double tile_turn(int32_t i) { return static_cast<double>((i % 4) * 90); }

enum LightMode : int32_t { PLAIN, BUMP, CEL, SHADOWS, SHADER, MODE_COUNT };
const char* const MODE_NAMES[MODE_COUNT] = {"plain", "bump", "cel", "shadows", "shader"};

struct Window {
  OpenGLOrlumex* screen = nullptr;
  Orlumex3D* engine = nullptr;
  bool shader_loaded = false;
  Window() {
    screen = new OpenGLOrlumex;
    if (!create_gl_window(*screen, 0, WIDTH, HEIGHT, 0, 60, 0)) {
      std::fprintf(stderr, "no GL window\n");
      return;
    }
    count_extension_calls();
    set_viewport(*screen, 0, 0, 0, 0);
    engine = new Orlumex3D(screen);
    engine_globals.engine3d = engine;
    build_tile(*engine);
    const std::string folder = private_temp_folder("kvx-scene-tiles").string();
    const std::string vertex = folder + "/tile.vert";
    const std::string fragment = folder + "/tile.frag";
    std::ofstream(vertex) << "varying float shade;\n"
                             "void main() {\n"
                             "  vec3 n = normalize(gl_NormalMatrix * gl_Normal);\n"
                             "  shade = 0.25 + 0.75 * max(dot(n, normalize(vec3(0.3, 0.4, 0.8))), 0.0);\n"
                             "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
                             "}\n";
    std::ofstream(fragment) << "varying float shade;\n"
                               "void main() { gl_FragColor = vec4(shade, shade * 0.8, 0.5, 1.0); }\n";
    shader_loaded = load_shader(SHADER_SLOT, vertex.c_str(), fragment.c_str()) == 1;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

Window& window() {
  static Window w;
  return w;
}

void scene_start() {
  start_3d_scene(1, 1000, 45);
  set_camera(0, -40, 190, 0, 0, 0);
  set_cull_mode(1);
}

void draw_tiles(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    translate_transform(tile_x(i), tile_y(i), 0);
    rotate_transform(tile_turn(i), 0, 0, 1);
    draw_object(TILE, 0);
  }
}

void engine_frame(int32_t n, LightMode mode) {
  glClear(GL_COLOR_BUFFER_BIT);
  scene_start();
  set_light(0, 0xFFFFFF, 30, -40, 120, 0, 0, 0, 360);
  switch (mode) {
    case BUMP: set_light(-1, 0xFFFFFF, 30, -40, 120, 0, 0, 0, 1); break;
    case CEL: set_light(-2, 0xFFFFFF, 30, -40, 120, 0, 0, 0, 1); break;
    case SHADER: use_shader(SHADER_SLOT); break;
    default: break;
  }
  draw_tiles(n);
  if (mode == SHADOWS) {
    // The tiles' volumes from a low light; the scene end darkens what they hold.
    set_light(-3, 0x000000, 0, 0, 3, 0, 0, 0, 1);
    draw_tiles(n);
  }
  if (mode == SHADER) use_shader(static_cast<uint32_t>(-1));
  end_3d_scene();
}

// The floor: every tile placed once in one static buffer.
struct Floor {
  GLuint vertices = 0;
  GLuint indices = 0;
  int32_t index_count_per_tile = 0;
  float projection[16];
  float view[16];
};

Floor& floor_scene() {
  static Floor f;
  if (f.vertices != 0) return f;
  const MeshObjectX& part = window().engine->object_slots.data[TILE].parts.data[0];
  const VertexList& corners = part.frames.data[0].triangles;
  // Welded: equal position and normal, one vertex.
  std::vector<float> tile;
  std::vector<uint32_t> tile_indices;
  for (int32_t k = 0; k < corners.count; ++k) {
    const MeshVertex& c = corners.data[k];
    const float record[6] = {c.position[0], c.position[1], c.position[2], c.normal[0], c.normal[1], c.normal[2]};
    uint32_t found = static_cast<uint32_t>(tile.size() / 6);
    for (size_t j = 0; j < tile.size() / 6; ++j) {
      if (std::equal(record, record + 6, tile.begin() + static_cast<std::ptrdiff_t>(j * 6))) {
        found = static_cast<uint32_t>(j);
        break;
      }
    }
    if (found == tile.size() / 6) tile.insert(tile.end(), record, record + 6);
    tile_indices.push_back(found);
  }
  const uint32_t per_tile = static_cast<uint32_t>(tile.size() / 6);
  f.index_count_per_tile = static_cast<int32_t>(tile_indices.size());
  std::vector<float> all;
  std::vector<uint32_t> all_indices;
  all.reserve(static_cast<size_t>(MAX_TILES) * tile.size());
  for (int32_t i = 0; i < MAX_TILES; ++i) {
    const float a = static_cast<float>(tile_turn(i)) * DEGREES_TO_RADIANS;
    const float c = std::cos(a);
    const float s = std::sin(a);
    const float tx = static_cast<float>(tile_x(i));
    const float ty = static_cast<float>(tile_y(i));
    for (uint32_t v = 0; v < per_tile; ++v) {
      const float* r = &tile[v * 6];
      const float placed[6] = {c * r[0] - s * r[1] + tx, s * r[0] + c * r[1] + ty, r[2],
                               c * r[3] - s * r[4], s * r[3] + c * r[4], r[5]};
      all.insert(all.end(), placed, placed + 6);
    }
    for (uint32_t k : tile_indices) all_indices.push_back(k + static_cast<uint32_t>(i) * per_tile);
  }
  const auto& gl = platform::gl_functions;
  gl.glGenBuffersARB(1, &f.vertices);
  gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, f.vertices);
  gl.glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(all.size() * sizeof(float)), all.data(),
                     GL_STATIC_DRAW_ARB);
  gl.glGenBuffersARB(1, &f.indices);
  gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, f.indices);
  gl.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(all_indices.size() * 4),
                     all_indices.data(), GL_STATIC_DRAW_ARB);
  gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  // The engine's own matrices for this camera.
  scene_start();
  std::copy(window().engine->projection, window().engine->projection + 16, f.projection);
  std::copy(window().engine->view, window().engine->view + 16, f.view);
  end_3d_scene();
  return f;
}

// The state the engine's frame draws its tiles in, set by hand, one draw,
// then the 2D state back as the engine's scene end leaves it.
void floor_frame(int32_t n) {
  // Its GL runs behind the draw layer, which is told.
  draw::foreign_gl_may_run();
  Floor& f = floor_scene();
  const auto& gl = platform::gl_functions;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(f.projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(f.view);
  glShadeModel(GL_SMOOTH);
  glDisable(GL_ALPHA_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  const GLfloat position[4] = {30, -40, 120, 1};
  const GLfloat white[4] = {1, 1, 1, 1};
  glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180);
  glLightfv(GL_LIGHT0, GL_POSITION, position);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
  glLightfv(GL_LIGHT0, GL_SPECULAR, white);
  glColor4f(1, 1, 1, 1);
  gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, f.vertices);
  gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, f.indices);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glVertexPointer(3, GL_FLOAT, 24, nullptr);
  glNormalPointer(GL_FLOAT, 24, reinterpret_cast<const void*>(12));
  glDrawElements(GL_TRIANGLES, n * f.index_count_per_tile, GL_UNSIGNED_INT, nullptr);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  gl.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  gl.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  glDisable(GL_LIGHT0);
  glDisable(GL_COLOR_MATERIAL);
  reset_2d_state(*window().screen);
}

std::vector<uint8_t> read_picture() {
  std::vector<uint8_t> pixels(static_cast<size_t>(WIDTH) * HEIGHT * 4);
  draw::pixel_store(GL_PACK_ALIGNMENT, 1);
  draw::read_pixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

int32_t pixels_apart(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return WIDTH * HEIGHT;
  int32_t apart = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(static_cast<int>(a[i + c]) - static_cast<int>(b[i + c])) > PICTURE_TOLERANCE) {
        ++apart;
        break;
      }
    }
  }
  return apart;
}

// The frame's time: wall and main-thread CPU, through glFinish.
struct FrameTime {
  double wall = 0;
  double cpu = 0;
};

template <typename Frame>
FrameTime timed(Frame frame) {
  const double wall = clock_ms(CLOCK_MONOTONIC);
  const double cpu = clock_ms(CLOCK_THREAD_CPUTIME_ID);
  frame();
  glFinish();
  return FrameTime{clock_ms(CLOCK_MONOTONIC) - wall, clock_ms(CLOCK_THREAD_CPUTIME_ID) - cpu};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// With the driver rasterising on the main thread its CPU time holds the
// whole frame and is not lengthened by other processes; with the driver's
// own threads only the wall time does.
bool rasterising_on_main_thread() {
  const char* v = std::getenv("LP_NUM_THREADS");
  return v != nullptr && std::strcmp(v, "0") == 0;
}

// The median time of a few frames at n (CPU or wall, as above).
template <typename Frame>
double probe(Frame frame, int32_t n, int32_t frames) {
  std::vector<double> times;
  timed([&] { frame(n); });
  for (int32_t i = 0; i < frames; ++i) {
    const FrameTime t = timed([&] { frame(n); });
    times.push_back(rasterising_on_main_thread() ? t.cpu : t.wall);
  }
  return median(times);
}

// The largest n (to 1 %) whose frame fits 60 fps: doubling, then halving.
template <typename Frame>
int32_t largest_n(Frame frame, int32_t frames) {
  int32_t lo = 0;
  int32_t hi = 256;
  while (hi < MAX_TILES && probe(frame, hi, frames) <= FRAME_BUDGET_MS) {
    lo = hi;
    hi = std::min(MAX_TILES, hi * 2);
  }
  if (hi == MAX_TILES && probe(frame, hi, frames) <= FRAME_BUDGET_MS) return hi;
  while (hi - lo > std::max(8, lo / 100)) {
    const int32_t mid = (lo + hi) / 2;
    if (probe(frame, mid, frames) <= FRAME_BUDGET_MS) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo;
}

const char* threads_setting() {
  const char* v = std::getenv("LP_NUM_THREADS");
  return v == nullptr ? "the driver's threads" : v;
}

bool pictures_equal_to_saved(benchmark::State& state) {
  const char* compare = std::getenv("KVX_SCENE_PICTURES");
  const char* save = std::getenv("KVX_SCENE_PICTURES_SAVE");
  if (compare == nullptr && save == nullptr) {
    std::printf("  light-mode pictures: KVX_SCENE_PICTURES unset, not compared\n");
    return true;
  }
  bool all = true;
  for (int32_t mode = 0; mode < MODE_COUNT; ++mode) {
    if (mode == SHADER && !window().shader_loaded) {
      std::printf("  shader picture: no shader support, skipped\n");
      continue;
    }
    for (int32_t n : {100, 1600, 6400}) {
      engine_frame(n, static_cast<LightMode>(mode));
      const std::vector<uint8_t> picture = read_picture();
      const std::string name = std::string(save != nullptr ? save : compare) + "/scene-" + MODE_NAMES[mode] + "-" +
                               std::to_string(n) + ".rgba";
      if (save != nullptr) {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
        continue;
      }
      std::ifstream in(name, std::ios::binary);
      std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const int32_t apart = pixels_apart(picture, saved);
      char what[96];
      std::snprintf(what, sizeof what, "%s N=%d pixels apart from the saved picture", MODE_NAMES[mode], n);
      all = print_goal_at_most(what, apart, 0) && all;
    }
  }
  if (save != nullptr) std::printf("  light-mode pictures saved to %s\n", save);
  if (!all) state.counters["pictures_apart"] = 1;
  return all;
}

void BM_SceneTilesAgainstFloor(benchmark::State& state) {
  if (window().engine == nullptr) {
    state.SkipWithError("no GL window");
    return;
  }
  const int32_t rounds = bench_count(6, 1);
  const int32_t probe_frames = bench_count(5, 1);
  const int32_t timed_frames = bench_count(30, 2);
  for (auto _ : state) {
    // The picture first: the engine's frame is the floor's.
    engine_frame(1600, PLAIN);
    const std::vector<uint8_t> engine_picture = read_picture();
    floor_frame(1600);
    const std::vector<uint8_t> floor_picture = read_picture();
    const int32_t apart = pixels_apart(engine_picture, floor_picture);
    int32_t lit = 0;
    for (size_t i = 0; i < floor_picture.size(); i += 4) lit += floor_picture[i] != 0 ? 1 : 0;
    if (lit < 1000) {
      state.SkipWithError("the floor's frame shows almost nothing");
      return;
    }
    pictures_equal_to_saved(state);

    // Counted after a frame of its own: the state the last frame left is
    // the engine's.
    engine_frame(1600, PLAIN);
    const int64_t before = gl_call_count();
    const auto named_before = gl_calls_by_name();
    engine_frame(1600, PLAIN);
    const int64_t engine_calls = gl_call_count() - before;
    const auto named_after = gl_calls_by_name();
    const int64_t floor_before = gl_call_count();
    floor_frame(1600);
    const int64_t floor_calls = gl_call_count() - floor_before;
    glFinish();

    std::vector<double> engine_n, floor_n, engine_cpu, floor_cpu, engine_wall, floor_wall;
    const auto engine_plain = [](int32_t n) { engine_frame(n, PLAIN); };
    for (int32_t r = 0; r < rounds; ++r) {
      // Alternating: which kind goes first moves on each round.
      if (r % 2 == 0) {
        engine_n.push_back(largest_n(engine_plain, probe_frames));
        floor_n.push_back(largest_n(floor_frame, probe_frames));
      } else {
        floor_n.push_back(largest_n(floor_frame, probe_frames));
        engine_n.push_back(largest_n(engine_plain, probe_frames));
      }
      std::vector<double> ec, fc, ew, fw;
      for (int32_t i = 0; i < timed_frames; ++i) {
        const FrameTime e = timed([] { engine_frame(1600, PLAIN); });
        const FrameTime f = timed([] { floor_frame(1600); });
        ec.push_back(e.cpu), fc.push_back(f.cpu), ew.push_back(e.wall), fw.push_back(f.wall);
      }
      engine_cpu.push_back(median(ec)), floor_cpu.push_back(median(fc));
      engine_wall.push_back(median(ew)), floor_wall.push_back(median(fw));
    }
    const double en = median(engine_n);
    const double fn = median(floor_n);
    std::printf("scene of N tiles, %s, %d rounds:\n", threads_setting(), rounds);
    std::printf("  largest N at 60 fps (%s): engine %.0f, floor %.0f\n",
                rasterising_on_main_thread() ? "main-thread CPU" : "wall time", en, fn);
    std::printf("  frame at N = 1,600: engine %.3f ms CPU (%.3f ms wall), floor %.3f ms CPU (%.3f ms wall)\n",
                median(engine_cpu), median(engine_wall), median(floor_cpu), median(floor_wall));
    if (gl_calls_countable()) {
      std::printf("  GL calls a frame at N = 1,600: engine %lld, floor %lld\n", static_cast<long long>(engine_calls),
                  static_cast<long long>(floor_calls));
    }
    std::printf("  pixels apart, engine against floor at N = 1,600: %d of %d\n", apart, WIDTH * HEIGHT);
    if (std::getenv("KVX_SCENE_CALLS") != nullptr) {
      for (size_t i = 0; i < named_after.size(); ++i) {
        const int64_t n = named_after[i].second - named_before[i].second;
        if (n != 0) std::printf("    %s %lld\n", named_after[i].first.c_str(), static_cast<long long>(n));
      }
    }
    print_goal_at_least("largest N at 60 fps, engine / floor", en / fn, GOAL_N_OVER_FLOOR);
    // The frame's goal holds the rasterising, on the main thread; with the
    // driver's threads the ratio is only shown.
    if (rasterising_on_main_thread()) {
      print_goal_at_most("frame at N = 1,600, engine / floor (CPU)", median(engine_cpu) / median(floor_cpu),
                         GOAL_FRAME_OVER_FLOOR);
    } else {
      std::printf("  frame at N = 1,600, engine / floor (CPU, rasterising elsewhere) %.3f\n",
                  median(engine_cpu) / median(floor_cpu));
    }
    if (gl_calls_countable()) {
      print_goal_at_most("GL calls a frame at N = 1,600", static_cast<double>(engine_calls), GOAL_GL_CALLS);
    }
    state.counters["largest_n"] = en;
    state.counters["floor_largest_n"] = fn;
    state.counters["gl_calls"] = static_cast<double>(engine_calls);
    state.SetIterationTime(1);
  }
}

}  // namespace

BENCHMARK(BM_SceneTilesAgainstFloor)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
