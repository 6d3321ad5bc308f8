// Frame pacing of flip on a driven clock, and the back-buffer work of flip,
// render_image_slot and set_clear_colour on a real GL context.
#include "gfx2d/flip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "gfx2d/gl_state_cache.h"
#include "support/gl_fixture.h"
#include "shell/shell_fixture.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::capability_is;
using gl_testing::colour_is;
using gl_testing::integers_are;

using shell_test::driven_clock;
using shell_test::driven_ms;

// --- The wait and the deadline as tables ----------------------------------

TEST(FrameWait, RemainingTimeTable) {
  // From the table: more than 7 ms left sleeps for the remaining time less 3, rounded down (16.6
  // gives 13); from 7 down to just above 1 it spins; 1 ms or less, a negative time or NaN means
  // done, with a sleep of 0.
  const struct {
    double remaining;
    FrameWaitAction action;
    int32_t sleep;
  } cases[] = {
      {7.0, FRAME_WAIT_SPIN, 0},   {7.5, FRAME_WAIT_SLEEP, 4},   {7.0001, FRAME_WAIT_SLEEP, 4},
      {16.6, FRAME_WAIT_SLEEP, 13}, {1.5, FRAME_WAIT_SPIN, 0},   {1.0, FRAME_WAIT_DONE, 0},
      {0.0, FRAME_WAIT_DONE, 0},   {-40.0, FRAME_WAIT_DONE, 0},
      {std::numeric_limits<double>::quiet_NaN(), FRAME_WAIT_DONE, 0},
  };
  for (const auto& c : cases) {
    // Starting at -1 proves the call writes a sleep of 0 for spin and done too.
    int32_t sleep = -1;
    EXPECT_EQ(frame_wait_action(c.remaining, sleep), c.action) << c.remaining;
    EXPECT_EQ(sleep, c.sleep) << c.remaining;
  }
}

// The deadline passed in is always 100; the comments on the cases trace each answer, and a zero or
// negative interval returns that deadline unchanged.
TEST(FrameWait, DeadlineTable) {
  const double interval = 10.0;
  const struct {
    double now;
    double interval;
    double next;
  } cases[] = {
      {99.0, interval, 110.0},   // on time: one grid step
      {110.0, interval, 110.0},  // exactly at the next grid point
      {115.0, interval, 120.0},  // 1.5 intervals late: one step skipped
      {120.0, interval, 120.0},
      {130.0, interval, 140.0},  // 3 intervals late: the grid restarts at now
      {99.0, 0.0, 100.0},        // no interval: the deadline stays
      {500.0, -1.0, 100.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(next_frame_deadline(100.0, c.interval, c.now), c.next) << c.now << " " << c.interval;
  }
}

// --- flip on the driven clock, without a context ---------------------------

class FlipPacing : public shell_test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    // A 16 ms frame interval for every pacing test.
    screen_.frame_interval = 16.0;
  }
  // The clock starts at `start` ms and moves by 0.25 ms at each reading.
  void start_at(double start_ms, double remaining) {
    // The clock takes microseconds, so 1000 ms becomes 1,000,000, and each reading moves it by
    // 250.
    shell_test::drive_clock(static_cast<int64_t>(start_ms * 1000.0), 250);
    screen_.frame_deadline = start_ms + remaining;
  }
  OpenGLOrlumex screen_;
};

// The sleeps match the wait table: 7.5 ms left sleeps 4, 30 ms sleeps 27, and 7 or 1 ms never
// sleep.
TEST_F(FlipPacing, SleepsToThreeMillisecondsBeforeTheDeadlineThenSpins) {
  const struct {
    double remaining;
    std::vector<uint32_t> sleeps;
  } cases[] = {
      {7.0, {}}, {7.5, {4}}, {1.0, {}}, {30.0, {27}},
  };
  for (const auto& c : cases) {
    start_at(1000.0, c.remaining);
    const double deadline = screen_.frame_deadline;
    EXPECT_EQ(flip(screen_, nullptr), 1);
    EXPECT_EQ(driven_clock().sleeps, c.sleeps) << c.remaining;
    // It ended within the last millisecond before the deadline.
    EXPECT_LE(deadline - driven_ms(), 1.0 + 0.25) << c.remaining;
    EXPECT_GE(deadline - driven_ms(), -0.25) << c.remaining;
    // On time, the next deadline is exactly one interval after the old one.
    EXPECT_DOUBLE_EQ(screen_.frame_deadline, deadline + 16.0);
  }
}

TEST_F(FlipPacing, ExactlyOneMillisecondLeftReadsTheClockOnce) {
  // With 1 ms left the first reading already says done, so flip neither sleeps nor spins.
  start_at(500.0, 1.0);
  flip(screen_, nullptr);
  EXPECT_EQ(driven_clock().readings, 1);
}

TEST_F(FlipPacing, LateFramesSkipAStepOrRestartTheGrid) {
  // The old deadline is 976, so one skipped step gives 976 + 32 = 1008.
  start_at(1000.0, -1.5 * 16.0);  // 1.5 intervals late
  const double old_deadline = screen_.frame_deadline;
  flip(screen_, nullptr);
  EXPECT_DOUBLE_EQ(screen_.frame_deadline, old_deadline + 32.0);

  // At 48 ms late the grid restarts at now: 1000 + 16.
  start_at(1000.0, -3.0 * 16.0);  // 3 intervals late
  flip(screen_, nullptr);
  EXPECT_DOUBLE_EQ(screen_.frame_deadline, 1000.0 + 16.0);
  EXPECT_TRUE(driven_clock().sleeps.empty());
}

// With no interval, the deadline of 1000 stays and is never ahead of the clock, so three flips
// never wait.
TEST_F(FlipPacing, NoIntervalKeepsTheDeadlineAndNeverWaits) {
  start_at(1000.0, 0.0);
  screen_.frame_interval = 0.0;
  for (int i = 0; i < 3; ++i) flip(screen_, nullptr);
  EXPECT_DOUBLE_EQ(screen_.frame_deadline, 1000.0);
  EXPECT_TRUE(driven_clock().sleeps.empty());
}

int pumped_events = 0;
// Returns a double, the type flip takes for its event callback.
double count_event() { return ++pumped_events; }

TEST_F(FlipPacing, PumpsWithTheCallbackWhileWaiting) {
  // 12 ms left gives a single 9 ms sleep, three short of the deadline.
  start_at(1000.0, 12.0);
  // One event waits now; another arrives during the sleep.
  platform::inject_event(platform::make_event(platform::EVENT_OTHER, 0));
  // The sleep moves the clock forward by its length and adds a second event, so pumping must also
  // happen after the sleep for both events to be counted.
  platform::set_sleep_seam([](uint32_t ms) {
    driven_clock().sleeps.push_back(ms);
    driven_clock().now_us += static_cast<int64_t>(ms) * 1000;
    platform::inject_event(platform::make_event(platform::EVENT_OTHER, 0));
  });
  pumped_events = 0;
  flip(screen_, count_event);
  EXPECT_EQ(driven_clock().sleeps, std::vector<uint32_t>{9});
  EXPECT_EQ(pumped_events, 2);
}

// --- The back buffer, on a GL context -------------------------------------

class FlipGl : public gl_testing::GlWindowSuite {
 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    // A zero deadline and interval let flip return without waiting, and reset_2d_state gives each
    // test the same drawing state.
    screen_->frame_deadline = 0.0;  // never waits
    screen_->frame_interval = 0.0;
    reset_2d_state(*screen_);
  }
  // Coordinates count from the bottom-left corner of the frame buffer.
  static std::vector<uint8_t> pixel(int32_t x, int32_t y) {
    uint8_t rgba[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
  }
};

TEST_F(FlipGl, ClearColourClearsNowAndMinusOneStopsClearing) {
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The low byte is red, so 0x0000FF clears to red at once, over the blue set just before.
  set_clear_colour(*screen_, 0x0000FF);  // red
  EXPECT_EQ(pixel(3, 3), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(screen_->clear_colour_each_frame, 1);

  // With -1 the per-frame clear stops, but neither the GL clear colour, still red, nor the pixels
  // change.
  set_clear_colour(*screen_, -1);
  EXPECT_EQ(screen_->clear_colour_each_frame, 0);
  GLfloat colour[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
  EXPECT_EQ(colour[0], 1.0f);  // the GL clear colour is left alone
  EXPECT_EQ(pixel(3, 3), (std::vector<uint8_t>{255, 0, 0, 255}));
  // Puts back a clear to black each frame for the tests that follow.
  set_clear_colour(*screen_, 0);
}

TEST_F(FlipGl, FlipClearsTheDepthFlagAndLeavesTheWholeBackBufferViewport) {
  screen_->clear_depth_next_frame = 1;
  // A narrowed viewport shows that flip resets both the GL viewport and its copy in the screen to
  // the full window.
  screen_->viewport[2] = 5;
  flip(*screen_, nullptr);
  EXPECT_EQ(screen_->clear_depth_next_frame, 0);
  EXPECT_TRUE(integers_are(GL_VIEWPORT, {0, 0, gl_testing::WINDOW_WIDTH, gl_testing::WINDOW_HEIGHT}));
  EXPECT_EQ(screen_->viewport[2], gl_testing::WINDOW_WIDTH);
}

TEST_F(FlipGl, EmptySlotLeavesTheDrawingStateAlone) {
  gl_cache_enable(GL_CACHE_BLEND);
  screen_->alpha = 0.25f;
  draw::colour(0.5f, 0.5f, 0.5f, 0.5f);
  // Slot 1 holds no texture, so blending, alpha and colour must come through unchanged.
  render_image_slot(*screen_, 1);
  EXPECT_TRUE(capability_is(GL_BLEND, true));
  EXPECT_EQ(screen_->alpha, 0.25f);
  EXPECT_TRUE(colour_is(0.5f, 0.5f, 0.5f, 0.5f));
  gl_cache_disable(GL_CACHE_BLEND);
}

TEST_F(FlipGl, SlotTilesAreDrawnOpaqueFromTheTopLeft) {
  // One 8 x 8 texture, its 6 x 4 used part red.
  std::vector<uint8_t> texels(8 * 8 * 4, 0);
  for (int32_t row = 0; row < 8; ++row) {
    for (int32_t col = 0; col < 8; ++col) {
      uint8_t* p = &texels[static_cast<size_t>((row * 8 + col) * 4)];
      const bool used = col < 6 && row < 4;
      p[0] = used ? 255 : 0;
      p[3] = 255;
    }
  }
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  // Slot 2 gets one 1 x 1 grid of tiles: the 8 x 8 texture, of which 6 x 4 texels are used.
  ImageSlot& slot = screen_->image_slots[2];
  slot = ImageSlot{};
  slot.texture[0] = texture;
  slot.texture_width[0] = 8;
  slot.texture_height[0] = 8;
  slot.used_width[0] = 6;
  slot.used_height[0] = 4;
  slot.columns = 1;
  slot.rows = 1;

  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_cache_enable(GL_CACHE_BLEND);
  screen_->alpha = 0.5f;
  // Blending on and alpha 0.5 beforehand; drawing the slot leaves blending off and alpha at 1, so
  // the tile lands fully opaque.
  render_image_slot(*screen_, 2);

  // The frame buffer's rows count from the bottom.
  const int32_t top = gl_testing::WINDOW_HEIGHT - 1;
  // The used part's corners (0,0) and (5,3) from the top left are red; just past it, column 6 and
  // row 4, the black clear shows.
  EXPECT_EQ(pixel(0, top), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(5, top - 3), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(6, top), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(0, top - 4), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_TRUE(capability_is(GL_BLEND, false));
  EXPECT_EQ(screen_->alpha, 1.0f);

  // Empties the slot before the texture is deleted, so no later test finds its name there.
  slot = ImageSlot{};
  glDeleteTextures(1, &texture);
}

}  // namespace
