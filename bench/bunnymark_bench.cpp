// Bunnymark: how many 32 x 32 sprites with alpha edges bounce in a 640 x 480
// window (SDL's offscreen driver, the software GL driver with two threads)
// while the median frame, swap and glFinish included, stays within 16.67 ms.
//
// Three loops are searched alike in the same run, their frames taking turns:
//   engine   draw_sprite for every sprite, then present_frame (the frame
//            interval set to 0, so flip never waits);
//   plain_a  per sprite the GL calls of a single sprite draw (the texture
//            bound, wrapped and filtered, an immediate-mode quad), then a
//            swap and a clear;
//   plain_b  one bind and one vertex-array draw of all quads in the batch's
//            vertex format, then a swap and a clear.
// N doubles from 64 while the median (of 60 frames after 5 warm-up frames)
// keeps within the budget, then is bisected to 2 %. Three repeats; the
// medians are printed with the ratios engine / plain_b and engine / plain_a
// and the allocations of the engine loop after its first frame, each
// against its goal. Before the search, one frame of 300 sprites drawn by
// each plain loop must match the engine's, every pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_support.h"
#include "core/command_line.h"
#include "files/clock.h"
#include "gfx2d/batch.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/texture_upload.h"
#include "platform/gl.h"
#include "platform/window.h"
#include "shell/engine_globals.h"
#include "shell/present.h"
#include "shell/program_end.h"
#include "shell/screen_object.h"
#include "shell/startup.h"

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

enum Loop { ENGINE = 0, PLAIN_A = 1, PLAIN_B = 2, LOOPS = 3 };
const char* const LOOP_NAMES[LOOPS] = {"engine", "plain_a", "plain_b"};

struct World {
  OpenGLOrlumex* screen = nullptr;
  GLuint texture = 0;
  Herd herds[LOOPS];
  std::vector<TextVertex> quads;  // plain_b's array, sized before measuring
  int64_t engine_allocations = 0;
};

void plain_frame_end(World& w) {
  platform::gl_swap_window(w.screen->window);
  glClear(GL_COLOR_BUFFER_BIT);
}

void engine_frame(World& w) {
  for (const Bunny& b : w.herds[ENGINE].bunnies()) draw_sprite(SPRITE, static_cast<int32_t>(b.x), static_cast<int32_t>(b.y));
  present_frame();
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

// The median frames of the loops still searched, each at its own count.
// Their frames take turns, so all three meet the same load on the machine.
void median_frames_ms(World& w, const int32_t n[LOOPS], const bool active[LOOPS], double median[LOOPS]) {
  std::vector<double> frames[LOOPS];
  for (int32_t loop = 0; loop < LOOPS; ++loop) {
    if (!active[loop]) continue;
    w.herds[loop].resize(n[loop]);
    frames[loop].reserve(MEASURED_FRAMES);
  }
  if (active[PLAIN_B]) w.quads.assign(static_cast<size_t>(n[PLAIN_B]) * 4, TextVertex{});
  reset_2d_state(*w.screen);
  w.engine_allocations = 0;
  for (int32_t i = 0; i < WARM_UP_FRAMES + MEASURED_FRAMES; ++i) {
    for (int32_t loop = 0; loop < LOOPS; ++loop) {
      if (!active[loop]) continue;
      const int64_t allocations_before = bench_allocation_count();
      const double start = clock_ms();
      w.herds[loop].move();
      switch (loop) {
        case ENGINE: engine_frame(w); break;
        case PLAIN_A: plain_a_frame(w); break;
        default: plain_b_frame(w); break;
      }
      glFinish();
      if (i >= WARM_UP_FRAMES) frames[loop].push_back(clock_ms() - start);
      if (loop == ENGINE && i > 0) w.engine_allocations += bench_allocation_count() - allocations_before;
    }
  }
  for (int32_t loop = 0; loop < LOOPS; ++loop) {
    if (!active[loop]) continue;
    std::vector<double>& f = frames[loop];
    std::nth_element(f.begin(), f.begin() + f.size() / 2, f.end());
    median[loop] = f[f.size() / 2];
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
  const std::filesystem::path folder = private_temp_folder("kvx-bunnymark");
  setenv("TMPDIR", folder.c_str(), 1);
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
      flush_2d_batch();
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
  for (int32_t loop = PLAIN_A; loop < LOOPS; ++loop) {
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
  std::vector<double> found[LOOPS];
  int64_t allocations = 0;
  for (auto _ : state) {
    for (int32_t repeat = 0; repeat < REPEATS; ++repeat) {
      Search searches[LOOPS];
      while (!searches[ENGINE].done || !searches[PLAIN_A].done || !searches[PLAIN_B].done) {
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
      const int32_t engine_n[LOOPS] = {searches[ENGINE].good > 0 ? searches[ENGINE].good : 1, 0, 0};
      const bool engine_only[LOOPS] = {true, false, false};
      double ignored[LOOPS];
      median_frames_ms(w, engine_n, engine_only, ignored);
      allocations = std::max(allocations, w.engine_allocations);
    }
  }
  double n[LOOPS];
  for (int32_t loop = 0; loop < LOOPS; ++loop) {
    n[loop] = median_of(found[loop]);
    state.counters[std::string(LOOP_NAMES[loop]) + "_N"] = n[loop];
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
  shutdown_engine();
}
BENCHMARK(BM_Bunnymark)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
