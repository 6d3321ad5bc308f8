// The end of every frame: the buffer swap, the next back buffer (background
// picture or clear) and the wait for the frame deadline on a fixed grid.
#pragma once
#include <cstdint>

#include "core/call_by_name.h"
#include "gfx2d/screen_object.h"

// The frame interval for a rate when the rate is not positive, and the rate a
// window is re-created with when the interval is not positive.
constexpr double FALLBACK_FRAME_INTERVAL_MS = 2.0;
constexpr int32_t FALLBACK_FRAME_RATE = 5;

// 1000 / frame_rate, or 2.0 when the rate is not positive.
double frame_interval_for(int32_t frame_rate);
void set_frame_interval(OpenGLOrlumex& screen, int32_t frame_rate);
// The rate a window is re-created with: 1000 / interval truncated, 5 when the
// interval is not positive.
int32_t frame_rate_for_interval(double frame_interval);

// The wait sleeps only while more than this much time is left, and wakes
// this long before the deadline; at or below the stop margin it ends.
constexpr double FRAME_SLEEP_ABOVE_MS = 7.0;
constexpr double FRAME_WAKE_EARLY_MS = 3.0;
constexpr double FRAME_STOP_AT_MS = 1.0;

enum FrameWaitAction : int32_t {
  FRAME_WAIT_SLEEP = 0,  // sleep, then pump and look again
  FRAME_WAIT_SPIN = 1,   // pump and look again at once
  FRAME_WAIT_DONE = 2,   // the frame may end
};
// What the wait does with `remaining` ms to the deadline; sleep_for gets the
// milliseconds to sleep (remaining - 3 truncated) for FRAME_WAIT_SLEEP.
FrameWaitAction frame_wait_action(double remaining, int32_t& sleep_for);

// The deadline after a frame that ended at `now`: one interval on; a frame
// up to one interval late skips a grid step; later than that restarts the
// grid from now. An interval of 0 or less keeps the deadline.
double next_frame_deadline(double deadline, double interval, double now);

// Shows the frame, prepares the next back buffer and waits for the deadline,
// pumping the messages (with the callback, through the shell's pump) while
// it waits. Always 1.
int32_t flip(OpenGLOrlumex& screen, MessageCallback callback);

// Draws the tiles of an image slot opaque from the top-left corner; an
// empty slot changes nothing.
void render_image_slot(OpenGLOrlumex& screen, int32_t slot);
// The same tiles drawn with the blending in effect and white at the drawing
// alpha (screen.alpha), the alpha test off while they draw: a picture mixed
// into what is there.
void render_image_slot_blended(OpenGLOrlumex& screen, int32_t slot);

// R | G << 8 | B << 16 clears the colour buffer now and at every flip; -1
// stops the per-frame clear.
void set_clear_colour(OpenGLOrlumex& screen, int32_t colour);
