// Bunnymark: how many 32 x 32 sprites with alpha edges bounce in a 640 x 480
// window (SDL's offscreen driver, the software GL driver with two threads)
// while the median frame, swap and glFinish included, stays within 16.67 ms.
//
// Four loops are searched alike in the same run, their frames taking turns:
//   engine   draw_sprite for every sprite, then present_frame (the frame
//            interval set to 0, so flip never waits); its batch is drawn
//            through the streamed buffer and program;
//   plain_a  per sprite the GL calls of a single sprite draw (the texture
//            bound, wrapped and filtered, an immediate-mode quad), then a
//            swap and a clear;
//   plain_b  one bind and one vertex-array draw of all quads in the batch's
//            vertex format, then a swap and a clear;
//   streamed every corner streamed into one buffer object, one indexed
//            triangle draw through a small shader (texture times colour,
//            the alpha test as a discard), then a swap and a clear. Its
//            frame of 2,000 sprites is first checked against the engine's,
//            every pixel, and the two are timed at that count, taking turns
//            (goal: the engine at most 1.0 x), besides the search (goal:
//            the engine's N at least 1.0 x).
// A fifth, engine_client_arrays, is the engine's frame with the shader
// objects switched off for it (the test switch), so that its batch keeps
// the client-array path; it takes its turns at 2,000 sprites only, beside
// the engine and the streamed loop, and its ratio is printed.
// N doubles from 64 while the median (of 60 frames after 5 warm-up frames)
// keeps within the budget, then is bisected to 2 %. Three repeats; the
// medians are printed with the ratios engine / plain_b and engine / plain_a
// and the allocations of the engine loop after its first frame, each
// against its goal. Before the search, one frame of 300 sprites drawn by
// each plain loop must match the engine's, every pixel.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_support.h"
#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/program_end.h"
#include "files/clock.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/texture_upload.h"
#include "platform/gl.h"
#include "platform/window.h"
#include "shell/present.h"
#include "shell/startup.h"
#include "support/gl_program.h"

namespace {

constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;
constexpr int32_t SIDE = 32;
constexpr double BUDGET_MS = 1000.0 / 60.0;
// Under the smoke switch: few frames, a coarse search, one repeat.
const int32_t WARM_UP_FRAMES = bench_count(5, 1);
const int32_t MEASURED_FRAMES = bench_count(60, 3);
constexpr int32_t FIRST_N = 64;
const double PRECISION = bench_count(0.02, 0.5);
const int32_t REPEATS = bench_count(3, 1);
constexpr int32_t SPRITE = 0;
// The sprites of the frame whose pixels the three loops must agree on.
constexpr int32_t CHECKED_N = 300;
// Goals: the largest N of the engine over each plain loop's, and the
// engine loop's allocations after its first frame.
constexpr double GOAL_OVER_PLAIN_B = 1.0;
constexpr double GOAL_OVER_PLAIN_A = 1.5;
// The count at which the streamed loop's frame is compared and timed.
constexpr int32_t STREAMED_CHECK_N = 2000;

struct Bunny {
  float x, y, dx, dy;
};

class Herd {
 public:
  void resize(int32_t n) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> position(0.0f, 1.0f);
    std::uniform_real_distribution<float> speed(-4.0f, 4.0f);
    bunnies_.resize(static_cast<size_t>(n));
    for (Bunny& b : bunnies_) {
      b = Bunny{position(random) * (WIDTH - SIDE), position(random) * (HEIGHT - SIDE), speed(random), speed(random)};
    }
  }
  void move() {
    for (Bunny& b : bunnies_) {
      b.x += b.dx;
      b.y += b.dy;
      if (b.x < 0 || b.x > WIDTH - SIDE) b.dx = -b.dx;
      if (b.y < 0 || b.y > HEIGHT - SIDE) b.dy = -b.dy;
    }
  }
  const std::vector<Bunny>& bunnies() const { return bunnies_; }

 private:
  std::vector<Bunny> bunnies_;
};

enum Loop { ENGINE = 0, PLAIN_A = 1, PLAIN_B = 2, STREAMED = 3, ENGINE_CLIENT = 4, LOOPS = 5 };
const char* const LOOP_NAMES[LOOPS] = {"engine", "plain_a", "plain_b", "streamed", "engine_client_arrays"};

struct World {
  OpenGLOrlumex* screen = nullptr;
  GLuint texture = 0;
  Herd herds[LOOPS];
  std::vector<TextVertex> quads;  // plain_b's array, sized before measuring
  int64_t engine_allocations = 0;
  // Frames of each engine loop whose batch took the other path.
  int64_t engine_frames_unstreamed = 0;
  int64_t client_frames_streamed = 0;
};

// Loop (c), streamed: the frame as a shader-based 2D renderer draws it. Each
// frame streams every corner (position, texture coordinates, colour) into
// one buffer object and draws indexed triangles from it with one call,
// through a small program that modulates the texture by the vertex colour
// and takes the alpha test as a discard.
struct StreamedVertex {
  float x, y, u, v;
  uint8_t rgba[4];
};

class StreamedLoop {
 public:
  // False when the context lacks buffer objects or shaders.
  bool start() {
    const char* needed[] = {"GL_ARB_vertex_buffer_object", "GL_ARB_shader_objects", "GL_ARB_vertex_shader",
                            "GL_ARB_fragment_shader"};
    for (const char* token : needed) {
      if (!platform::gl_has_extension(token)) return false;
    }
    fetch(gen_buffers_, "glGenBuffersARB");
    fetch(bind_buffer_, "glBindBufferARB");
    fetch(buffer_data_, "glBufferDataARB");
    fetch(delete_buffers_, "glDeleteBuffersARB");
    fetch(uniform_location_, "glGetUniformLocationARB");
    fetch(uniform1i_, "glUniform1iARB");
    fetch(uniform1f_, "glUniform1fARB");
    fetch(uniform_matrix_, "glUniformMatrix4fvARB");
    fetch(attribute_pointer_, "glVertexAttribPointerARB");
    fetch(enable_attribute_, "glEnableVertexAttribArrayARB");
    fetch(disable_attribute_, "glDisableVertexAttribArrayARB");
    static const char* const vertex_source =
        "#version 110\n"
        "uniform mat4 projection;\n"
        "attribute vec2 position;\n"
        "attribute vec2 texcoord;\n"
        "attribute vec4 colour;\n"
        "varying vec2 uv;\n"
        "varying vec4 tint;\n"
        "void main() {\n"
        "  uv = texcoord;\n"
        "  tint = colour;\n"
        "  gl_Position = projection * vec4(position, 0.0, 1.0);\n"
        "}\n";
    static const char* const fragment_source =
        "#version 110\n"
        "uniform sampler2D picture;\n"
        "uniform float alpha_ref;\n"
        "varying vec2 uv;\n"
        "varying vec4 tint;\n"
        "void main() {\n"
        "  vec4 c = texture2D(picture, uv) * tint;\n"
        "  if (c.a <= alpha_ref) discard;\n"
        "  gl_FragColor = c;\n"
        "}\n";
    const std::pair<GLuint, const char*> attributes[] = {
        {POSITION, "position"}, {TEXCOORD, "texcoord"}, {COLOUR, "colour"}, {0, nullptr}};
    if (!program_.load() || !program_.make(vertex_source, fragment_source, attributes)) return false;
    // The engine's 2D projection: y down, one unit a pixel.
    const float w = static_cast<float>(WIDTH);
    const float h = static_cast<float>(HEIGHT);
    const float projection[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, -1.0f, 0, -1.0f, 1.0f, 0, 1.0f};
    program_.use(true);
    uniform1i_(uniform_location_(program_.handle(), "picture"), 0);
    uniform1f_(uniform_location_(program_.handle(), "alpha_ref"), 0.05f);
    uniform_matrix_(uniform_location_(program_.handle(), "projection"), 1, GL_FALSE, projection);
    program_.use(false);
    gen_buffers_(2, buffers_);
    return true;
  }

  void stop() {
    if (delete_buffers_ != nullptr && buffers_[0] != 0) delete_buffers_(2, buffers_);
    program_.release();
    buffers_[0] = buffers_[1] = 0;
  }

  // Index room for n sprites; done before measuring, as plain_b sizes its array.
  void size_for(int32_t n) {
    vertices_.assign(static_cast<size_t>(n) * 4, StreamedVertex{});
    if (n <= indexed_) return;
    std::vector<GLuint> indices(static_cast<size_t>(n) * 6);
    for (int32_t q = 0; q < n; ++q) {
      // The two triangles the driver makes of a quad: 0 1 3 and 1 2 3.
      const GLuint b = static_cast<GLuint>(q) * 4;
      const GLuint corners[6] = {b, b + 1, b + 3, b + 1, b + 2, b + 3};
      std::copy(corners, corners + 6, indices.begin() + q * 6);
    }
    bind_buffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers_[1]);
    buffer_data_(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(indices.size() * sizeof(GLuint)),
                 indices.data(), GL_STATIC_DRAW_ARB);
    bind_buffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    indexed_ = n;
  }

  // The sprites of the herd, drawn into the back buffer (no swap).
  void draw(const Herd& herd, GLuint texture) {
    StreamedVertex* v = vertices_.data();
    for (const Bunny& b : herd.bunnies()) {
      const float x0 = static_cast<float>(static_cast<int32_t>(b.x));
      const float y0 = static_cast<float>(static_cast<int32_t>(b.y));
      const float x1 = x0 + SIDE;
      const float y1 = y0 + SIDE;
      *v++ = StreamedVertex{x1, y0, 1.0f, 1.0f, {255, 255, 255, 255}};
      *v++ = StreamedVertex{x0, y0, 0.0f, 1.0f, {255, 255, 255, 255}};
      *v++ = StreamedVertex{x0, y1, 0.0f, 0.0f, {255, 255, 255, 255}};
      *v++ = StreamedVertex{x1, y1, 1.0f, 0.0f, {255, 255, 255, 255}};
    }
    const GLsizei sprites = static_cast<GLsizei>(herd.bunnies().size());
    // The shader takes the alpha test; the fixed one is put back after.
    glDisable(GL_ALPHA_TEST);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    program_.use(true);
    bind_buffer_(GL_ARRAY_BUFFER_ARB, buffers_[0]);
    // A fresh store each frame: the driver need not wait for the last draw.
    buffer_data_(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(sprites) * 4 * sizeof(StreamedVertex),
                 vertices_.data(), GL_STREAM_DRAW_ARB);
    bind_buffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, buffers_[1]);
    const GLsizei stride = sizeof(StreamedVertex);
    attribute_pointer_(POSITION, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
    attribute_pointer_(TEXCOORD, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(8));
    attribute_pointer_(COLOUR, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<const void*>(16));
    for (GLuint a : {POSITION, TEXCOORD, COLOUR}) enable_attribute_(a);
    glDrawElements(GL_TRIANGLES, sprites * 6, GL_UNSIGNED_INT, nullptr);
    for (GLuint a : {POSITION, TEXCOORD, COLOUR}) disable_attribute_(a);
    bind_buffer_(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    bind_buffer_(GL_ARRAY_BUFFER_ARB, 0);
    program_.use(false);
    glEnable(GL_ALPHA_TEST);
  }

 private:
  enum : GLuint { POSITION = 0, TEXCOORD = 1, COLOUR = 2 };

  template <typename F>
  static void fetch(F& f, const char* name) {
    gl_testing::OwnProgram::fetch(f, name);
  }

  PFNGLGENBUFFERSARBPROC gen_buffers_ = nullptr;
  PFNGLBINDBUFFERARBPROC bind_buffer_ = nullptr;
  PFNGLBUFFERDATAARBPROC buffer_data_ = nullptr;
  PFNGLDELETEBUFFERSARBPROC delete_buffers_ = nullptr;
  PFNGLGETUNIFORMLOCATIONARBPROC uniform_location_ = nullptr;
  PFNGLUNIFORM1IARBPROC uniform1i_ = nullptr;
  PFNGLUNIFORM1FARBPROC uniform1f_ = nullptr;
  PFNGLUNIFORMMATRIX4FVARBPROC uniform_matrix_ = nullptr;
  PFNGLVERTEXATTRIBPOINTERARBPROC attribute_pointer_ = nullptr;
  PFNGLENABLEVERTEXATTRIBARRAYARBPROC enable_attribute_ = nullptr;
  PFNGLDISABLEVERTEXATTRIBARRAYARBPROC disable_attribute_ = nullptr;
  gl_testing::OwnProgram program_;
  GLuint buffers_[2] = {0, 0};  // streamed corners, indices
  int32_t indexed_ = 0;
  std::vector<StreamedVertex> vertices_;
};

StreamedLoop streamed;

void plain_frame_end(World& w) {
  platform::gl_swap_window(w.screen->window);
  glClear(GL_COLOR_BUFFER_BIT);
}

void engine_frame(World& w) {
  const int64_t streamed_before = batch_streamed_draw_calls();
  for (const Bunny& b : w.herds[ENGINE].bunnies()) draw_sprite(SPRITE, static_cast<int32_t>(b.x), static_cast<int32_t>(b.y));
  present_frame();
  w.engine_frames_unstreamed += batch_streamed_draw_calls() == streamed_before ? 1 : 0;
}

// The engine's frame with the batch on its client-array path: the test
// switch takes the shader objects away for the frame.
void set_shader_objects(bool on) {
  platform::set_gl_test_switch(on ? platform::GL_GROUP_NONE : platform::GL_GROUP_SHADER_OBJECTS);
  platform::gl_fetch_group(platform::GL_GROUP_SHADER_OBJECTS);
}

void engine_client_frame(World& w) {
  const int64_t streamed_before = batch_streamed_draw_calls();
  for (const Bunny& b : w.herds[ENGINE_CLIENT].bunnies()) {
    draw_sprite(SPRITE, static_cast<int32_t>(b.x), static_cast<int32_t>(b.y));
  }
  present_frame();
  w.client_frames_streamed += batch_streamed_draw_calls() != streamed_before ? 1 : 0;
}

void plain_a_frame(World& w, bool swap = true) {
  const auto active_texture = platform::gl_functions.glActiveTextureARB;
  for (const Bunny& b : w.herds[PLAIN_A].bunnies()) {
    if (active_texture != nullptr) {
      active_texture(GL_TEXTURE1_ARB);
      glDisable(GL_TEXTURE_2D);
      active_texture(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, w.texture);
    glEnable(GL_TEXTURE_2D);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    const int32_t x = static_cast<int32_t>(b.x);
    const int32_t y = static_cast<int32_t>(b.y);
    glBegin(GL_QUADS);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2i(x + SIDE, y);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2i(x, y);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2i(x, y + SIDE);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2i(x + SIDE, y + SIDE);
    glEnd();
  }
  if (swap) plain_frame_end(w);
}

void plain_b_frame(World& w, bool swap = true) {
  TextVertex* v = w.quads.data();
  for (const Bunny& b : w.herds[PLAIN_B].bunnies()) {
    const float x0 = static_cast<float>(static_cast<int32_t>(b.x));
    const float y0 = static_cast<float>(static_cast<int32_t>(b.y));
    const float x1 = x0 + SIDE;
    const float y1 = y0 + SIDE;
    *v++ = TextVertex{x1, y0, 0.0f, 1.0f, 1.0f};
    *v++ = TextVertex{x0, y0, 0.0f, 0.0f, 1.0f};
    *v++ = TextVertex{x0, y1, 0.0f, 0.0f, 0.0f};
    *v++ = TextVertex{x1, y1, 0.0f, 1.0f, 0.0f};
  }
  glBindTexture(GL_TEXTURE_2D, w.texture);
  glEnable(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(TextVertex), &w.quads[0].x);
  glTexCoordPointer(2, GL_FLOAT, sizeof(TextVertex), &w.quads[0].u);
  glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(w.quads.size()));
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  if (swap) plain_frame_end(w);
}

void streamed_frame(World& w) {
  streamed.draw(w.herds[STREAMED], w.texture);
  plain_frame_end(w);
}

// The back buffer's pixels, read before the swap.
std::vector<uint8_t> back_buffer() {
  std::vector<uint8_t> pixels(static_cast<size_t>(WIDTH) * HEIGHT * 4);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

// One frame of n sprites drawn by the engine and by the streamed loop from
// the same positions: the number of differing pixels (-1 when nothing was
// drawn). Leaves a cleared back buffer.
int64_t streamed_pixels_differing(World& w, int32_t n) {
  reset_2d_state(*w.screen);
  w.herds[ENGINE].resize(n);
  w.herds[STREAMED].resize(n);
  streamed.size_for(n);
  glClear(GL_COLOR_BUFFER_BIT);
  for (const Bunny& b : w.herds[ENGINE].bunnies()) draw_sprite(SPRITE, static_cast<int32_t>(b.x), static_cast<int32_t>(b.y));
  draw::foreign_gl_may_run();
  const std::vector<uint8_t> engine = back_buffer();
  glClear(GL_COLOR_BUFFER_BIT);
  streamed.draw(w.herds[STREAMED], w.texture);
  const std::vector<uint8_t> other = back_buffer();
  glClear(GL_COLOR_BUFFER_BIT);
  int64_t lit = 0;
  int64_t differing = 0;
  for (size_t i = 0; i < engine.size(); i += 4) {
    lit += engine[i] != 0 || engine[i + 1] != 0 || engine[i + 2] != 0;
    differing += !std::equal(&engine[i], &engine[i] + 4, &other[i]);
  }
  return lit == 0 ? -1 : differing;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median_in_place(std::vector<double>& f) {
  std::nth_element(f.begin(), f.begin() + f.size() / 2, f.end());
  return f[f.size() / 2];
}

// The median frames of the loops still searched, each at its own count,
// and with cpu given, the median main-thread CPU of their frames. Their
// frames take turns, so all meet the same load on the machine.
void median_frames_ms(World& w, const int32_t n[LOOPS], const bool active[LOOPS], double median[LOOPS],
                      double* cpu = nullptr) {
  std::vector<double> frames[LOOPS];
  std::vector<double> cpu_frames[LOOPS];
  for (int32_t loop = 0; loop < LOOPS; ++loop) {
    if (!active[loop]) continue;
    w.herds[loop].resize(n[loop]);
    frames[loop].reserve(MEASURED_FRAMES);
    cpu_frames[loop].reserve(MEASURED_FRAMES);
  }
  if (active[PLAIN_B]) w.quads.assign(static_cast<size_t>(n[PLAIN_B]) * 4, TextVertex{});
  if (active[STREAMED]) streamed.size_for(n[STREAMED]);
  reset_2d_state(*w.screen);
  w.engine_allocations = 0;
  for (int32_t i = 0; i < WARM_UP_FRAMES + MEASURED_FRAMES; ++i) {
    for (int32_t turn = 0; turn < LOOPS; ++turn) {
      // Every other round in the reverse order: no loop always follows the
      // same one.
      const int32_t loop = i % 2 == 0 ? turn : LOOPS - 1 - turn;
      if (!active[loop]) continue;
      // Switched outside the timed part: the fetch is no part of a frame.
      if (loop == ENGINE_CLIENT) set_shader_objects(false);
      // The other loops call GL behind the draw layer: it is told, out of
      // the timed part.
      if (loop != ENGINE && loop != ENGINE_CLIENT) draw::foreign_gl_may_run();
      const int64_t allocations_before = bench_allocation_count();
      const double start = clock_ms();
      const double cpu_start = thread_cpu_ms();
      w.herds[loop].move();
      switch (loop) {
        case ENGINE: engine_frame(w); break;
        case PLAIN_A: plain_a_frame(w); break;
        case PLAIN_B: plain_b_frame(w); break;
        case ENGINE_CLIENT: engine_client_frame(w); break;
        default: streamed_frame(w); break;
      }
      glFinish();
      if (i >= WARM_UP_FRAMES) {
        frames[loop].push_back(clock_ms() - start);
        cpu_frames[loop].push_back(thread_cpu_ms() - cpu_start);
      }
      if (loop == ENGINE_CLIENT) set_shader_objects(true);
      if (loop == ENGINE && i > 0) w.engine_allocations += bench_allocation_count() - allocations_before;
    }
  }
  for (int32_t loop = 0; loop < LOOPS; ++loop) {
    if (!active[loop]) continue;
    median[loop] = median_in_place(frames[loop]);
    if (cpu != nullptr) cpu[loop] = median_in_place(cpu_frames[loop]);
  }
}

// Doubling, then bisection to the precision, one step at a time.
struct Search {
  int32_t good = 0;  // largest n within the budget so far
  int32_t bad = 0;   // smallest n over it so far, 0 while doubling
  int32_t next = FIRST_N;
  bool done = false;
  void record(bool within) {
    if (within) {
      good = next;
    } else {
      bad = next;
    }
    if (bad == 0) {
      next = good * 2;
    } else if (good == 0) {
      next = bad / 2;
      if (next < 1) done = true;
    } else if (static_cast<double>(bad - good) <= PRECISION * good) {
      done = true;
    } else {
      next = good + (bad - good) / 2;
    }
  }
};

void prepare_environment() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The software driver's rasteriser threads, as the goal is stated.
  setenv("LP_NUM_THREADS", "2", 1);
  platform::set_message_box_seam([](const char*, const char*, platform::MessageBoxIcon) {});
}

bool make_bunny(OpenGLOrlumex& screen) {
  ImageBuffer picture;
  size_image_buffer(picture, SIDE, SIDE);
  for (int32_t y = 0; y < SIDE; ++y) {
    for (int32_t x = 0; x < SIDE; ++x) {
      uint8_t* p = picture.pixels + (y * SIDE + x) * 4;
      const int32_t edge = std::min(std::min(x, SIDE - 1 - x), std::min(y, SIDE - 1 - y));
      p[0] = static_cast<uint8_t>(x * 8);
      p[1] = static_cast<uint8_t>(y * 8);
      p[2] = 200;
      p[3] = static_cast<uint8_t>(edge == 0 ? 0 : (edge < 3 ? 60 * edge : 255));
    }
  }
  const bool ok = upload_sprite(screen, SPRITE, picture, -1, false);
  release_image_buffer(picture);
  return ok;
}

// One frame of the loop at n sprites, read back before the swap.
std::vector<uint8_t> drawn_frame(World& w, int32_t loop, int32_t n) {
  w.herds[loop].resize(n);
  if (loop == PLAIN_B) w.quads.assign(static_cast<size_t>(n) * 4, TextVertex{});
  reset_2d_state(*w.screen);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  switch (loop) {
    case ENGINE:
      for (const Bunny& b : w.herds[ENGINE].bunnies()) {
        draw_sprite(SPRITE, static_cast<int32_t>(b.x), static_cast<int32_t>(b.y));
      }
      draw::foreign_gl_may_run();
      break;
    case PLAIN_A: plain_a_frame(w, false); break;
    default: plain_b_frame(w, false); break;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(WIDTH) * HEIGHT * 4);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  present_frame();
  return rgba;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_Bunnymark(benchmark::State& state) {
  const BenchTempFolder folder("kvx-bunnymark");
  prepare_environment();
  engine_globals.project_options.screen_width = WIDTH;
  engine_globals.project_options.screen_height = HEIGHT;
  engine_globals.project_options.frame_rate = 60;
  engine_startup(0, SHOW_NORMAL, application_name().data);
  if (!engine_started()) {
    state.SkipWithError("engine did not start");
    return;
  }
  World w;
  w.screen = engine_globals.screen;
  w.screen->frame_interval = 0.0;
  w.screen->frame_deadline = 0.0;
  if (!make_bunny(*w.screen)) {
    state.SkipWithError("no sprite");
    shutdown_engine();
    return;
  }
  w.texture = static_cast<GLuint>(w.screen->sprites[SPRITE].gl_texture);
  // The three loops draw the same frame, every pixel.
  const std::vector<uint8_t> engine_picture = drawn_frame(w, ENGINE, CHECKED_N);
  for (int32_t loop = PLAIN_A; loop <= PLAIN_B; ++loop) {
    const std::vector<uint8_t> picture = drawn_frame(w, loop, CHECKED_N);
    int64_t differing = 0;
    for (size_t i = 0; i < picture.size(); i += 4) {
      differing += std::memcmp(&picture[i], &engine_picture[i], 3) != 0 ? 1 : 0;
    }
    if (differing > 0) {
      char message[128];
      std::snprintf(message, sizeof message, "%s draws %lld pixels of the frame unlike the engine",
                    LOOP_NAMES[loop], static_cast<long long>(differing));
      state.SkipWithError(message);
      shutdown_engine();
      return;
    }
  }
  if (!streamed.start()) {
    state.SkipWithError("no buffer objects or shaders for the streamed loop");
    streamed.stop();
    shutdown_engine();
    return;
  }
  const int64_t streamed_differing = streamed_pixels_differing(w, STREAMED_CHECK_N);
  if (streamed_differing != 0) {
    state.SkipWithError(streamed_differing < 0 ? "the engine drew nothing"
                                               : "the streamed frame differs from the engine's");
    std::printf("streamed: %lld pixels differ from the engine's frame\n", static_cast<long long>(streamed_differing));
    streamed.stop();
    shutdown_engine();
    return;
  }
  std::vector<double> found[LOOPS];
  std::vector<double> fixed_ms[LOOPS];
  std::vector<double> fixed_cpu_ms[LOOPS];
  int64_t allocations = 0;
  for (auto _ : state) {
    for (int32_t repeat = 0; repeat < REPEATS; ++repeat) {
      // The engine (on both batch paths) and the streamed loop taking turns
      // at one count.
      const int32_t fixed_n[LOOPS] = {STREAMED_CHECK_N, 0, 0, STREAMED_CHECK_N, STREAMED_CHECK_N};
      const bool engine_and_streamed[LOOPS] = {true, false, false, true, true};
      double fixed_median[LOOPS] = {};
      double fixed_cpu[LOOPS] = {};
      median_frames_ms(w, fixed_n, engine_and_streamed, fixed_median, fixed_cpu);
      for (int32_t loop : {ENGINE, STREAMED, ENGINE_CLIENT}) {
        fixed_ms[loop].push_back(fixed_median[loop]);
        fixed_cpu_ms[loop].push_back(fixed_cpu[loop]);
      }
      Search searches[LOOPS];
      // The client-array path is timed at the fixed count only.
      searches[ENGINE_CLIENT].done = true;
      while (std::any_of(searches, searches + LOOPS, [](const Search& s) { return !s.done; })) {
        int32_t n[LOOPS];
        bool active[LOOPS];
        double median[LOOPS] = {};
        for (int32_t loop = 0; loop < LOOPS; ++loop) {
          n[loop] = searches[loop].next;
          active[loop] = !searches[loop].done;
        }
        median_frames_ms(w, n, active, median);
        for (int32_t loop = 0; loop < LOOPS; ++loop) {
          if (active[loop]) searches[loop].record(median[loop] <= BUDGET_MS);
        }
      }
      for (int32_t loop = 0; loop < LOOPS; ++loop) found[loop].push_back(searches[loop].good);
      // The engine loop alone at its own N, once more, for its allocations.
      const int32_t engine_n[LOOPS] = {searches[ENGINE].good > 0 ? searches[ENGINE].good : 1, 0, 0, 0};
      const bool engine_only[LOOPS] = {true, false, false, false};
      double ignored[LOOPS];
      median_frames_ms(w, engine_n, engine_only, ignored);
      allocations = std::max(allocations, w.engine_allocations);
    }
  }
  if (w.engine_frames_unstreamed > 0 || w.client_frames_streamed > 0) {
    state.SkipWithError("an engine loop's batch took the other path");
    streamed.stop();
    shutdown_engine();
    return;
  }
  double n[LOOPS];
  for (int32_t loop = 0; loop < LOOPS; ++loop) {
    n[loop] = median_of(found[loop]);
    if (loop != ENGINE_CLIENT) state.counters[std::string(LOOP_NAMES[loop]) + "_N"] = n[loop];
  }
  state.counters["engine_over_plain_b"] = n[PLAIN_B] > 0 ? n[ENGINE] / n[PLAIN_B] : 0.0;
  state.counters["engine_over_plain_a"] = n[PLAIN_A] > 0 ? n[ENGINE] / n[PLAIN_A] : 0.0;
  state.counters["engine_allocations_after_first"] = static_cast<double>(allocations);
  std::printf("bunnymark, largest N within %.2f ms (median of %d): engine %.0f, plain_a %.0f, plain_b %.0f\n",
              BUDGET_MS, REPEATS, n[ENGINE], n[PLAIN_A], n[PLAIN_B]);
  print_goal_at_least("bunnymark N engine / plain_b", n[PLAIN_B] > 0 ? n[ENGINE] / n[PLAIN_B] : 0.0,
                      GOAL_OVER_PLAIN_B);
  print_goal_at_least("bunnymark N engine / plain_a", n[PLAIN_A] > 0 ? n[ENGINE] / n[PLAIN_A] : 0.0,
                      GOAL_OVER_PLAIN_A);
  print_goal_at_most("bunnymark engine allocations after the first frame", static_cast<double>(allocations), 0);
  const double engine_ms = median_of(fixed_ms[ENGINE]);
  const double streamed_ms = median_of(fixed_ms[STREAMED]);
  const double client_ms = median_of(fixed_ms[ENGINE_CLIENT]);
  const double frame_ratio = streamed_ms > 0 ? engine_ms / streamed_ms : 0.0;
  const double n_ratio = n[STREAMED] > 0 ? n[ENGINE] / n[STREAMED] : 0.0;
  state.counters["engine_ms_at_2000"] = engine_ms;
  state.counters["streamed_ms_at_2000"] = streamed_ms;
  state.counters["engine_over_streamed_frame"] = frame_ratio;
  state.counters["engine_over_streamed_N"] = n_ratio;
  state.counters["engine_client_arrays_ms_at_2000"] = client_ms;
  std::printf("engine, batch through the program / through client arrays, median frame at N = %d: "
              "%.2f / %.2f ms = %.3f\n",
              STREAMED_CHECK_N, engine_ms, client_ms, client_ms > 0 ? engine_ms / client_ms : 0.0);
  std::printf("main-thread CPU per frame at N = %d: engine %.2f, engine_client_arrays %.2f, streamed %.2f ms\n",
              STREAMED_CHECK_N, median_of(fixed_cpu_ms[ENGINE]), median_of(fixed_cpu_ms[ENGINE_CLIENT]),
              median_of(fixed_cpu_ms[STREAMED]));
  std::printf("engine / streamed median frame at N = %d: %.2f / %.2f ms = %.3f (goal <= 1.0): %s\n",
              STREAMED_CHECK_N, engine_ms, streamed_ms, frame_ratio, frame_ratio <= 1.0 ? "met" : "MISSED");
  std::printf("engine / streamed N within %.2f ms: %.0f / %.0f = %.3f (goal >= 1.0): %s\n", BUDGET_MS,
              n[ENGINE], n[STREAMED], n_ratio, n_ratio >= 1.0 ? "met" : "MISSED");
  // The GL calls of one engine frame at the checked N, after one like it
  // (and after a frame of another loop, whose calls the layer cannot know).
  w.herds[ENGINE].resize(STREAMED_CHECK_N);
  engine_frame(w);
  int64_t before = draw::calls_issued();
  engine_frame(w);
  const int64_t warm_calls = draw::calls_issued() - before;
  plain_b_frame(w);
  draw::foreign_gl_may_run();
  before = draw::calls_issued();
  engine_frame(w);
  const int64_t cold_calls = draw::calls_issued() - before;
  state.counters["engine_gl_calls_a_frame"] = static_cast<double>(warm_calls);
  std::printf("engine GL calls a frame at N = %d: %lld after a frame of its own, %lld after another loop's\n",
              STREAMED_CHECK_N, static_cast<long long>(warm_calls), static_cast<long long>(cold_calls));
  streamed.stop();
  shutdown_engine();
}
BENCHMARK(BM_Bunnymark)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
