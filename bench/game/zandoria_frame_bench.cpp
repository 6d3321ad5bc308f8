// Zandoria's frame at 640 x 480 on the software GL driver: the game's start
// steps once, then its frame routine with the pointer resting on tile 2;
// taking turns with it, two frames a turn with the second timed, the same
// frame's GL calls issued straight (the inline frame: the same lights,
// matrices, buffers, ray tests, overlay glyphs, drawn as the batch draws
// them, and key reads, ending in the same present_frame) and the empty frame (present_frame alone). The order
// of the three turns in a round moves on by one each round, so that no kind
// always follows the same other kind. Main-thread CPU per frame
// (CLOCK_THREAD_CPUTIME_ID of the thread that draws) is the measure, wall
// time is shown beside it; the ratio of the CPU medians, game over inline,
// is printed against its goal. Before timing, the inline frame's picture
// must be the game's, and the pointer must be on tile 2 before and after.
//
// No glFinish comes between the frames: a frame meets the work the frame
// before it left queued (the flip's clear of its back buffer) as in the
// game's loop, and the swap waits for the frame's own drawing.
//
// Run under a virtual X server, once with the driver rasterising on the
// main thread, so the main thread's CPU time holds the drawing, and once
// with the driver's own threads:
//   LP_NUM_THREADS=0 xvfb-run -s "-screen 0 640x480x24" build/bench/bench/zandoria_bench
//   xvfb-run -s "-screen 0 640x480x24" build/bench/bench/zandoria_bench
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../bench_support.h"
#include "../inline_parts.h"
#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/number_text.h"
#include "core/program_end.h"
#include "game/engine_calls.h"
#include "game/main_program.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/screen_records.h"
#include "gfx3d/collision_geometry.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"
#include "platform/events.h"
#include "platform/gl.h"
#include "shell/input_commands.h"
#include "shell/present.h"
#include "shell/startup.h"

#ifndef KVX_GAME_MODEL_DIR
#define KVX_GAME_MODEL_DIR "."
#endif

namespace {

constexpr int32_t WARM_UP_FRAMES = 100;
// The game's frame over its inline GL frame, main-thread CPU medians.
constexpr double GOAL_GAME_OVER_INLINE = 1.05;
constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;

double clock_reading_ms(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double thread_cpu_ms() { return clock_reading_ms(CLOCK_THREAD_CPUTIME_ID); }
double wall_ms() { return clock_reading_ms(CLOCK_MONOTONIC); }

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)];
}

// Column-major rotation by degrees about axis 0 (x), 1 (y) or 2 (z).
void axis_rotation(float degrees, int axis, float* m) {
  set_identity(m);
  const float a = degrees * DEGREES_TO_RADIANS;
  const float c = std::cos(a);
  const float s = std::sin(a);
  const int i = axis == 0 ? 1 : 0;
  const int j = axis == 2 ? 1 : 2;
  m[i * 4 + i] = c;
  m[j * 4 + j] = c;
  m[i * 4 + j] = axis == 1 ? -s : s;
  m[j * 4 + i] = axis == 1 ? s : -s;
}

// T R(z) R(y) R(x) S: the engine's order for a translation, rotations about
// x, y and z in that order, and a scale; a turn of 0 is left out.
void object_matrix(const Vector3& t, const Vector3& r, const Vector3& s, float* m) {
  set_identity(m);
  m[12] = static_cast<float>(t.x);
  m[13] = static_cast<float>(t.y);
  m[14] = static_cast<float>(t.z);
  const double turns[3] = {r.x, r.y, r.z};
  for (int axis = 2; axis >= 0; --axis) {
    if (static_cast<float>(turns[axis]) == 0.0f) continue;
    float factor[16];
    axis_rotation(static_cast<float>(turns[axis]), axis, factor);
    multiply_matrix(m, m, factor);
  }
  float scale[16];
  set_identity(scale);
  scale[0] = static_cast<float>(s.x);
  scale[5] = static_cast<float>(s.y);
  scale[10] = static_cast<float>(s.z);
  multiply_matrix(m, m, scale);
}

float colour_channel(int32_t colour, int32_t shift) {
  return static_cast<float>((static_cast<uint32_t>(colour) >> shift) & 0xFFu) / 255.0f;
}

// One light as the game's light commands set it: lighting on, the colour
// tracking diffuse, no spot cone.
void set_light(GLenum light, const GLfloat position[4], int32_t colour, bool specular) {
  const GLfloat rgba[4] = {colour_channel(colour, 0), colour_channel(colour, 8), colour_channel(colour, 16), 1.0f};
  const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  glEnable(GL_LIGHTING);
  glEnable(light);
  glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
  glPushMatrix();
  glLightf(light, GL_SPOT_CUTOFF, 180.0f);
  glLightfv(light, GL_POSITION, position);
  glLightfv(light, GL_DIFFUSE, rgba);
  glLightfv(light, GL_SPECULAR, specular ? rgba : none);
  glPopMatrix();
}

// A point light of more than 90 degrees, in eye space.
void point_light(GLenum light, int32_t colour) {
  const GLfloat position[4] = {2.0f, 3.0f, 10.0f, 1.0f};
  set_light(light, position, colour, true);
}

// A directional light from the eye, as set_eye_light puts it.
void eye_light(const float* eye, int32_t colour) {
  float direction[4] = {eye[0], eye[1], eye[2], 0.0f};
  normalise3(direction);
  set_light(GL_LIGHT0, direction, colour, false);
}

// Every part of a slot as the engine draws a part alone, under matrix m.
void draw_slot(const Orlumex3D& engine, int32_t slot, const float* m) {
  const ObjectSlot& object = engine.object_slots.data[slot];
  for (int32_t i = 0; i < object.parts.count; ++i) draw_inline_part(object.parts.data[i], m);
}

// The nearest positive hit of the ray (o, d) on the slot's first part
// under m, the ray carried into object space by the transposed matrix.
float ray_distance(const Orlumex3D& engine, int32_t slot, const float* m, const float* o, const float* d) {
  float inverse[16] = {};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) inverse[c * 4 + r] = m[r * 4 + c];
  }
  for (int r = 0; r < 3; ++r) inverse[12 + r] = -(inverse[r] * m[12] + inverse[4 + r] * m[13] + inverse[8 + r] * m[14]);
  inverse[15] = 1.0f;
  float u[3] = {d[0], d[1], d[2]};
  normalise3(u);
  const float end[3] = {o[0] + u[0], o[1] + u[1], o[2] + u[2]};
  float a[3];
  float b[3];
  transform_point(inverse, o, a);
  transform_point(inverse, end, b);
  const VertexList& list = engine.object_slots.data[slot].parts.data[0].frames.data[0].triangles;
  float best = 0.0f;
  for (int32_t i = 0; i + 2 < list.count; i += 3) {
    const Vec3 t[3] = {{list.data[i].position[0], list.data[i].position[1], list.data[i].position[2]},
                       {list.data[i + 1].position[0], list.data[i + 1].position[1], list.data[i + 1].position[2]},
                       {list.data[i + 2].position[0], list.data[i + 2].position[1], list.data[i + 2].position[2]}};
    const float hit = ray_triangle_distance(t, Vec3{a[0], a[1], a[2]}, Vec3{b[0], b[1], b[2]});
    if (hit > 0.0f && (best == 0.0f || hit < best)) best = hit;
  }
  return best;
}

// The overlay's glyphs, kerned, as two triangles each.
struct Glyphs {
  std::vector<TextVertex> vertices;
  OpenGLOrlumex* screen = nullptr;
  int32_t font = 0;

  void text(const char* t, float x, float y) {
    const SpriteRecord& record = screen->sprites[FONT_SPRITE_BASE + font];
    const bool many = record.image_width < record.image_height;
    const uint32_t count = many ? 256 : 128;
    const int32_t rows = many ? 16 : 8;
    const float ch = static_cast<float>(many ? record.image_height >> 4 : record.image_height >> 3);
    const float m = record.v_extent * (many ? 0.0625f : 0.125f);
    const GlyphMetrics* metrics = screen->glyphs[font];
    float X = std::ceil(x);
    const float Y = std::ceil(y);
    for (const char* p = t; *p != 0; ++p) {
      const uint32_t code = static_cast<uint8_t>(*p) % count;
      if (code == 0) break;
      const float vb = m * static_cast<float>(rows - 1 - static_cast<int32_t>(code / 16));
      const float vt = vb + m;
      const GlyphMetrics& g = metrics[code];
      const TextVertex q[4] = {{X, Y + ch, 0, g.u0, vb},
                               {X, Y, 0, g.u0, vt},
                               {X + g.width, Y + ch, 0, g.u1, vb},
                               {X + g.width, Y, 0, g.u1, vt}};
      // The strip's two triangles in the driver's order.
      const int order[6] = {0, 1, 2, 2, 1, 3};
      for (int k : order) vertices.push_back(q[k]);
      X += g.width;
    }
  }
  // prefix and the number to the nearest hundredth, as the game writes it.
  void coordinate(const char* prefix, double v, float x, float y) {
    char t[64];
    const double hundredths = std::round(v * 100);
    const long long whole = static_cast<long long>(std::fabs(hundredths));
    std::snprintf(t, sizeof t, "%s%s%lld.%02lld", prefix, hundredths < 0 ? "-" : "", whole / 100, whole % 100);
    text(t, x, y);
  }
};

Glyphs& glyphs() {
  static Glyphs g;
  return g;
}

// Where the context has buffer and shader objects, the engine's batch draws
// the glyphs streamed into a buffer object, through a program that gives
// the texture under a white colour: the overlay's calls issued the same way.
class GlyphProgram {
 public:
  // False (the glyphs drawn from client arrays) without the objects.
  bool ready() {
    if (!tried_) {
      tried_ = true;
      made_ = make();
    }
    return made_;
  }

  void draw(const std::vector<TextVertex>& vertices) {
    const platform::GlExtensionFunctions& f = platform::gl_functions;
    f.glUseProgramObjectARB(program_);
    f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer_);
    f.glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(vertices.size() * sizeof(TextVertex)),
                      vertices.data(), GL_STREAM_DRAW_ARB);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(TextVertex), reinterpret_cast<const void*>(offsetof(TextVertex, x)));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(TextVertex), reinterpret_cast<const void*>(offsetof(TextVertex, u)));
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    f.glUseProgramObjectARB(0);
  }

 private:
  bool make() {
    const platform::GlExtensionFunctions& f = platform::gl_functions;
    if (f.glGenBuffersARB == nullptr || f.glCreateProgramObjectARB == nullptr ||
        !platform::gl_has_extension("GL_ARB_fragment_shader")) {
      return false;
    }
    static const char* const sources[2] = {
        "#version 110\n"
        "varying vec2 uv;\n"
        "void main() {\n"
        "  gl_Position = ftransform();\n"
        "  uv = gl_MultiTexCoord0.st;\n"
        "  gl_FrontColor = gl_Color;\n"
        "}\n",
        "#version 110\n"
        "uniform sampler2D picture;\n"
        "varying vec2 uv;\n"
        "void main() { gl_FragColor = texture2D(picture, uv); }\n",
    };
    const GLenum kinds[2] = {GL_VERTEX_SHADER_ARB, GL_FRAGMENT_SHADER_ARB};
    program_ = f.glCreateProgramObjectARB();
    for (int i = 0; i < 2; ++i) {
      const GLhandleARB shader = f.glCreateShaderObjectARB(kinds[i]);
      const char* source = sources[i];
      f.glShaderSourceARB(shader, 1, &source, nullptr);
      f.glCompileShaderARB(shader);
      f.glAttachObjectARB(program_, shader);
      f.glDeleteObjectARB(shader);
    }
    f.glLinkProgramARB(program_);
    GLint linked = 0;
    f.glGetObjectParameterivARB(program_, GL_OBJECT_LINK_STATUS_ARB, &linked);
    f.glGenBuffersARB(1, &buffer_);
    return linked != 0 && buffer_ != 0;
  }

  bool tried_ = false;
  bool made_ = false;
  GLhandleARB program_ = 0;
  GLuint buffer_ = 0;
};

GlyphProgram glyph_program;

void inline_overlay() {
  Glyphs& g = glyphs();
  g.vertices.clear();
  g.text("Camera", 0, 0);
  g.text("location", 10, 10);
  g.coordinate("x: ", camera.position.x, 20, 20);
  g.coordinate("y: ", camera.position.y, 20, 30);
  g.coordinate("z: ", camera.position.z, 20, 40);
  g.text("look_at", 10, 50);
  g.coordinate("x: ", camera.look_at.x, 20, 60);
  g.coordinate("y: ", camera.look_at.y, 20, 70);
  g.coordinate("z: ", camera.look_at.z, 20, 80);
  char angles[3][REAL_TEXT_CAPACITY];
  write_real_text(angles[0], camera.elevation);
  write_real_text(angles[1], camera.compass);
  write_real_text(angles[2], camera.distance);
  char line[320];
  std::snprintf(line, sizeof line, "(elevation, compass, distance): (%s,%s,%s)", angles[0], angles[1], angles[2]);
  g.text(line, 10, 90);
  g.text("Mouse", 10, 100);
  g.coordinate("x: ", mouse_cursor.ground.x, 20, 110);
  g.coordinate("y: ", mouse_cursor.ground.y, 20, 120);
  g.coordinate("z: ", mouse_cursor.ground.z, 20, 130);
  std::snprintf(line, sizeof line, "x: %d", static_cast<int32_t>(mouse_cursor.screen_x));
  g.text(line, 100, 110);
  std::snprintf(line, sizeof line, "y: %d", static_cast<int32_t>(mouse_cursor.screen_y));
  g.text(line, 100, 120);
  g.text("tpos", 10, 140);
  g.coordinate("x: ", drag_offset.x, 20, 150);
  g.coordinate("y: ", drag_offset.y, 20, 160);
  g.coordinate("z: ", drag_offset.z, 20, 170);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(g.screen->sprites[FONT_SPRITE_BASE + g.font].gl_texture));
  glEnable(GL_TEXTURE_2D);
  if (glyph_program.ready()) {
    glyph_program.draw(g.vertices);
  } else {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(TextVertex), &g.vertices[0].x);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(TextVertex), &g.vertices[0].u);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(g.vertices.size()));
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glColor4f(1, 1, 1, 1);
}

// The game's frame with its GL calls issued straight: the game's own
// records are read (camera, cursor, tiles) and its answers written back as
// the frame routine would, so both frames stay the same frame.
void inline_frame() {
  Orlumex3D& engine = *engine_globals.engine3d;
  OpenGLOrlumex& screen = *engine_globals.screen;
  // Its GL runs behind the draw layer, which is told (here and for the
  // overlay, after the 2D reset).
  draw::foreign_gl_may_run();
  camera_orbit_position(camera);
  const float eye[3] = {static_cast<float>(camera.position.x), static_cast<float>(camera.position.y),
                        static_cast<float>(camera.position.z)};
  const float target[3] = {static_cast<float>(camera.look_at.x), static_cast<float>(camera.look_at.y),
                           static_cast<float>(camera.look_at.z)};
  // The game's up vector, its degrees turned as the game's runtime turns them.
  const double c = camera.compass * 0.017453292519943295;
  const float up[3] = {static_cast<float>(camera.position.x - 100 * std::cos(c)),
                       static_cast<float>(camera.position.y - 100 * std::sin(c)), 100.0f};
  float view[16];
  build_look_at_matrix(eye, target, up, view);

  // The engine's open draws go first; its record of the driver is stale
  // after the frame's own calls.
  draw_2d_batch();
  glClear(GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glViewport(0, 0, WIDTH, HEIGHT);
  glMultMatrixf(engine.projection);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(view);
  glDisable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glShadeModel(GL_SMOOTH);
  glEnable(GL_DITHER);
  glDisable(GL_TEXTURE_2D);

  // The cursor: the pick ray through the pointer, the ground point, the
  // arrow's two parts.
  MouseCursor3D& cursor = mouse_cursor;
  mouse_state(cursor.screen_x, cursor.screen_y, cursor.button1, cursor.button2);
  const int32_t viewport[4] = {0, 0, WIDTH, HEIGHT};
  const float wx = static_cast<float>(cursor.screen_x);
  const float wy = static_cast<float>(HEIGHT - 1) - static_cast<float>(cursor.screen_y);
  float p0[3];
  float p1[3];
  unproject_from_window(wx, wy, 0, p0[0], p0[1], p0[2], viewport, engine.projection, view);
  unproject_from_window(wx, wy, -1, p1[0], p1[1], p1[2], viewport, engine.projection, view);
  cursor.pick0 = Vector3{p0[0], p0[1], p0[2]};
  cursor.pick1 = Vector3{p1[0], p1[1], p1[2]};
  const double divisor = cursor.pick0.z - cursor.pick1.z;
  if (divisor != 0) {
    const double t = cursor.pick0.z / divisor;
    cursor.ground.x = cursor.pick0.x - (cursor.pick0.x - cursor.pick1.x) * t;
    cursor.ground.y = cursor.pick0.y - (cursor.pick0.y - cursor.pick1.y) * t;
    cursor.ground.z = 0;
  }
  float m[16];
  const Vector3 arrow_turn{90 - camera.elevation, 0, camera.compass + 90};
  const Vector3 unit{1, 1, 1};
  // The arrow turns about x first, then z.
  object_matrix(cursor.pick0, Vector3{0, 0, 0}, unit, m);
  float turn[16];
  axis_rotation(static_cast<float>(arrow_turn.z), 2, turn);
  multiply_matrix(m, m, turn);
  axis_rotation(static_cast<float>(arrow_turn.x), 0, turn);
  multiply_matrix(m, m, turn);
  eye_light(eye, static_cast<int32_t>(cursor.head_colour));
  draw_slot(engine, OBJECT_ARROW_HEAD, m);
  eye_light(eye, static_cast<int32_t>(cursor.tail_colour));
  draw_slot(engine, OBJECT_ARROW_TAIL, m);

  // The tiles, each drawn, then its ray test; the nearest hit is picked.
  nearest_distance = 1000;
  nearest_index = -1;
  const float ground[3] = {static_cast<float>(cursor.ground.x), static_cast<float>(cursor.ground.y),
                           static_cast<float>(cursor.ground.z)};
  for (int32_t k = 0; k < tiles.size0; ++k) {
    const Tile& tile = *array_at<Tile>(tiles, k);
    const int32_t slot = static_cast<int32_t>(tile.object_id + tile.object_offset);
    object_matrix(tile.position, tile.rotation, tile.scale, m);
    point_light(GL_LIGHT0, tile_colour(tile));
    draw_slot(engine, slot, m);
    const Vector3 inverse_scale{1 / tile.scale.x, 1 / tile.scale.y, 1 / tile.scale.z};
    object_matrix(tile.position, tile.rotation, inverse_scale, m);
    const double d = std::fabs(ray_distance(engine, slot, m, ground, p0));
    if (d != 0 && d < nearest_distance) {
      nearest_distance = d;
      nearest_index = k;
    }
  }

  // The ground plate, under light 0 alone.
  object_matrix(Vector3{camera.look_at.x, camera.look_at.y, -0.2}, Vector3{0, 0, 0}, Vector3{10, 10, 1}, m);
  glDisable(GL_LIGHT1);
  point_light(GL_LIGHT0, 255);
  draw_slot(engine, OBJECT_SQUARE_TILE, m);

  draw::forget_state();
  reset_2d_state(screen);
  draw::foreign_gl_may_run();
  inline_overlay();
  draw::forget_state();
  game_engine->present_frame();
  // The game's key reads after its present, no GL in them.
  game_apply_keys();
}

void empty_frame() { present_frame(); }

struct Kind {
  const char* name;
  void (*frame)();
  std::vector<double> ms;
  std::vector<double> wall;
};

// The picture a frame presents: the back buffer read just before
// present_frame swaps it, while capturing is on.
bool capturing = false;
std::vector<uint8_t> captured;

void capture_then_present() {
  if (capturing) {
    captured.assign(static_cast<size_t>(WIDTH) * HEIGHT * 3, 0);
    draw::finish();
    draw::pixel_store(GL_PACK_ALIGNMENT, 1);
    draw::read_pixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, captured.data());
  }
  present_frame();
}

// The game's calls with the present captured.
GameEngineCalls capturing_calls() {
  GameEngineCalls calls = ENGINE_CALLS;
  calls.present_frame = capture_then_present;
  return calls;
}

std::vector<uint8_t> shown_picture(void (*frame)()) {
  static const GameEngineCalls calls = capturing_calls();
  const GameEngineCalls* before = game_engine;
  game_engine = &calls;
  capturing = true;
  frame();
  capturing = false;
  game_engine = before;
  return captured;
}

void BM_ZandoriaFrame(benchmark::State& state) {
  const BenchTempFolder folder("kvx-zandoria-bench");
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
  glyphs().screen = &screen;
  glyphs().font = engine_globals.current_font;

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
  game_frame();

  bool checked = screen.width == WIDTH && screen.height == HEIGHT;
  if (!checked) state.SkipWithError("the window is not 640 x 480");
  // Both frames show the same picture and pick tile 2, nothing selected.
  if (checked) {
    const std::vector<uint8_t> game_picture = shown_picture(game_frame);
    const bool game_picked = nearest_index == 2 && selected_tile == -1;
    const std::vector<uint8_t> inline_picture = shown_picture(inline_frame);
    const bool inline_picked = nearest_index == 2;
    int64_t differing = 0;
    for (size_t i = 0; i < game_picture.size(); i += 3) {
      bool differs = false;
      for (size_t c = 0; c < 3; ++c) differs = differs || std::abs(game_picture[i + c] - inline_picture[i + c]) > 2;
      differing += differs ? 1 : 0;
    }
    state.counters["differing_pixels"] = static_cast<double>(differing);
    std::printf("inline frame against the game's: %lld of %d pixels differ\n", static_cast<long long>(differing),
                WIDTH * HEIGHT);
    if (!game_picked || !inline_picked) {
      state.SkipWithError("the pointer is not on tile 2");
      checked = false;
    } else if (differing > 0) {
      state.SkipWithError("the inline frame does not draw the game's picture");
      checked = false;
    }
  }

  std::vector<Kind> kinds = {
      {"game", game_frame, {}, {}}, {"inline", inline_frame, {}, {}}, {"empty", empty_frame, {}, {}}};
  // A frame's time under load has a long tail: the medians of 2000 frames
  // each hold still to about 1 % from run to run, those of 600 to 2-3 %.
  const int32_t frames = bench_count(2000, 5);
  const size_t turns = kinds.size();
  for (auto _ : state) {
    if (!checked) break;
    for (int32_t i = 0; i < bench_count(WARM_UP_FRAMES, 2); ++i) {
      for (Kind& k : kinds) k.frame();
    }
    for (int32_t i = 0; i < frames; ++i) {
      for (size_t t = 0; t < turns; ++t) {
        Kind& k = kinds[(static_cast<size_t>(i) + t) % turns];
        // Two frames a turn, the second timed: it meets what a frame of its
        // own kind left behind, as in the game's loop.
        k.frame();
        const double start_wall = wall_ms();
        const double start = thread_cpu_ms();
        k.frame();
        k.ms.push_back(thread_cpu_ms() - start);
        k.wall.push_back(wall_ms() - start_wall);
      }
    }
    // The frame routine still picks tile 2 under the pointer.
    if (nearest_index != 2) {
      state.SkipWithError("the pointer left tile 2 during the run");
      checked = false;
    }
  }
  if (checked) {
    for (const Kind& k : kinds) {
      state.counters[std::string(k.name) + "_thread_cpu_p50_ms"] = quantile(k.ms, 0.5);
      state.counters[std::string(k.name) + "_thread_cpu_p99_ms"] = quantile(k.ms, 0.99);
      state.counters[std::string(k.name) + "_wall_p50_ms"] = quantile(k.wall, 0.5);
    }
    const double game = quantile(kinds[0].ms, 0.5);
    const double inline_ms = quantile(kinds[1].ms, 0.5);
    const double empty = quantile(kinds[2].ms, 0.5);
    state.counters["game_over_inline"] = game / inline_ms;
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Zandoria's frame, LP_NUM_THREADS=%s, main-thread CPU p50 of %d frames each: game %.3f ms, "
                "inline GL %.3f ms, empty %.3f ms; wall p50: game %.3f ms, inline GL %.3f ms, empty %.3f ms\n",
                threads != nullptr ? threads : "(driver default)", frames, game, inline_ms, empty,
                quantile(kinds[0].wall, 0.5), quantile(kinds[1].wall, 0.5), quantile(kinds[2].wall, 0.5));
    print_goal_at_most("game frame / inline GL frame", game / inline_ms, GOAL_GAME_OVER_INLINE);
  }
  shutdown_engine();
}
BENCHMARK(BM_ZandoriaFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
