#include "gfx2d/flip.h"

#include "core/numeric.h"
#include "core/program_end.h"
#include "core/shell_services.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "files/clock.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/offscreen_surfaces.h"
#include "gfx2d/orientation.h"

namespace {

bool gl_ready() { return draw::ready(); }

// The next back buffer: the background picture of slot 0, else the clears
// the two flags ask for.
void prepare_back_buffer(OpenGLOrlumex& screen) {
  if (!gl_ready()) return;
  // With the depth test off nothing drawn from here on writes the depth
  // until the test is switched on again.
  const bool depth_test_off = gl_state_cache.entries[GL_CACHE_DEPTH_TEST] == 0;
  if (screen.image_slots[0].columns > 0) {
    if (screen.clear_depth_next_frame) {
      screen.clear_depth_next_frame = 0;
      draw::clear(GL_DEPTH_BUFFER_BIT);
      set_back_depth_known_clear(depth_test_off);
    }
    render_image_slot(screen, 0);
    return;
  }
  GLbitfield mask = 0;
  if (screen.clear_colour_each_frame) mask |= GL_COLOR_BUFFER_BIT;
  if (screen.clear_depth_next_frame) {
    screen.clear_depth_next_frame = 0;
    mask |= GL_DEPTH_BUFFER_BIT;
    set_back_depth_known_clear(depth_test_off);
  }
  if (mask != 0) draw::clear(mask);
}

// Pumps, reads the clock and sleeps or spins until the deadline is near;
// returns the last reading.
double wait_for_deadline(OpenGLOrlumex& screen, MessageCallback callback) {
  // Without the shell's pump the window cannot answer while the frame waits.
  const MessagePump pump = shell_services().pump_messages;
  const bool pumping = shell_service_given(pump != nullptr, "pump_messages");
  for (;;) {
    if (pumping) pump(screen, callback);
    const double now = clock_ms();
    // The program may have ended inside the pump: nothing is left to pace.
    if (engine_torn_down()) return now;
    int32_t sleep_for = 0;
    const FrameWaitAction action = frame_wait_action(screen.frame_deadline - now, sleep_for);
    if (action == FRAME_WAIT_DONE) return now;
    if (action == FRAME_WAIT_SLEEP) sleep_ms(sleep_for);
  }
}

constexpr int32_t slot_extent(uint8_t count) { return count < IMAGE_SLOT_SIDE ? count : IMAGE_SLOT_SIDE; }

bool slot_drawable(const OpenGLOrlumex& screen, int32_t slot) {
  return slot >= 0 && slot < IMAGE_SLOTS && screen.image_slots[slot].columns != 0 && gl_ready();
}

// The tiles from the top-left corner with the alpha test off, texturing on
// unit 0 only; the colour and blending are the caller's. Leaves no texture
// bound and the smoothing filter on the last bind.
void draw_slot_tiles(OpenGLOrlumex& screen, const ImageSlot& image) {
  gl_cache_disable(GL_CACHE_ALPHA_TEST);
  if (draw::texture_units() > 1) {
    draw::texture_enabled(1, false);
    draw::active_texture(0);
  }
  draw::texture_enabled(0, true);
  gl_state_tracking.active_sprite = 0;

  // A damaged record cannot reach past its 64 tiles.
  const int32_t columns = slot_extent(image.columns);
  const int32_t rows = slot_extent(image.rows);
  float x = 0.0f;
  for (int32_t c = 0; c < columns; ++c) {
    float y = 0.0f;
    float column_width = 0.0f;
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t t = c * IMAGE_SLOT_SIDE + r;
      const float uw = image.used_width[t];
      const float uh = image.used_height[t];
      const float tw = image.texture_width[t];
      const float th = image.texture_height[t];
      column_width = tw;
      draw::bind_texture(0, image.texture[t]);
      draw::texture_filter(image.texture[t], GL_NEAREST, GL_NEAREST);
      // A tile without a texture size has no picture part to show.
      if (tw > 0.0f && th > 0.0f) {
        const float u = uw / tw;
        const float v = uh / th;
        const QuadVertex quad[4] = {
            {x, y + uh, 0.0f, 0.0f},
            {x + uw, y + uh, u, 0.0f},
            {x + uw, y, u, v},
            {x, y, 0.0f, v},
        };
        submit_quad(quad);
      }
      y += th;
    }
    x += column_width;
  }

  bind_sprite_texture(screen, -1, -1, 0, nullptr);
  apply_smoothing_filter(screen);
}

}  // namespace

double frame_interval_for(int32_t frame_rate) {
  return frame_rate > 0 ? 1000.0 / frame_rate : FALLBACK_FRAME_INTERVAL_MS;
}

void set_frame_interval(OpenGLOrlumex& screen, int32_t frame_rate) { screen.frame_interval = frame_interval_for(frame_rate); }

int32_t frame_rate_for_interval(double frame_interval) {
  return frame_interval > 0.0 ? truncate_to_int32(1000.0 / frame_interval) : FALLBACK_FRAME_RATE;
}

FrameWaitAction frame_wait_action(double remaining, int32_t& sleep_for) {
  sleep_for = 0;
  if (remaining > FRAME_SLEEP_ABOVE_MS) {
    sleep_for = truncate_to_int32(remaining - FRAME_WAKE_EARLY_MS);
    return FRAME_WAIT_SLEEP;
  }
  if (remaining > FRAME_STOP_AT_MS) return FRAME_WAIT_SPIN;
  return FRAME_WAIT_DONE;
}

double next_frame_deadline(double deadline, double interval, double now) {
  if (interval <= 0.0) return deadline;
  double next = deadline + interval;
  if (now > next) next += interval;
  if (now > next) next = now + interval;
  return next;
}

int32_t flip(OpenGLOrlumex& screen, MessageCallback callback) {
  // A surface still open is finished before the swap; either way the
  // whole-back-buffer 2D viewport and projection are in place afterwards.
  end_offscreen_surface(screen);
  draw::swap(screen.window);
  // A swap leaves the depth buffer undefined until it is cleared again.
  set_back_depth_known_clear(false);
  prepare_back_buffer(screen);
  const double now = wait_for_deadline(screen, callback);
  if (engine_torn_down()) return 1;
  screen.frame_deadline = next_frame_deadline(screen.frame_deadline, screen.frame_interval, now);
  return 1;
}

void render_image_slot(OpenGLOrlumex& screen, int32_t slot) {
  if (!slot_drawable(screen, slot)) return;
  draw::begin_2d_draw();
  gl_cache_disable(GL_CACHE_BLEND);
  screen.alpha = 1.0f;
  draw::colour(1.0f, 1.0f, 1.0f, 1.0f);
  draw_slot_tiles(screen, screen.image_slots[slot]);
  gl_cache_disable(GL_CACHE_BLEND);
  screen.alpha = 1.0f;
  draw::colour(1.0f, 1.0f, 1.0f, 1.0f);
  set_alpha_test_threshold(screen, screen.alpha_ref);
}

void render_image_slot_blended(OpenGLOrlumex& screen, int32_t slot) {
  if (!slot_drawable(screen, slot)) return;
  draw::begin_2d_draw();
  draw::colour(1.0f, 1.0f, 1.0f, screen.alpha);
  draw_slot_tiles(screen, screen.image_slots[slot]);
  set_alpha_test_threshold(screen, screen.alpha_ref);
}

void set_clear_colour(OpenGLOrlumex& screen, int32_t colour) {
  if (colour == -1) {
    screen.clear_colour_each_frame = 0;
    return;
  }
  screen.clear_colour_each_frame = 1;
  if (!gl_ready()) return;
  draw::clear_colour(static_cast<float>(colour & 255) / 255.0f, static_cast<float>((colour >> 8) & 255) / 255.0f,
                     static_cast<float>((colour >> 16) & 255) / 255.0f, 1.0f);
  draw::clear(GL_COLOR_BUFFER_BIT);
}
