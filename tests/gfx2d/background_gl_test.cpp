// The background commands on a real context: loading into slot 0 and its
// failures, grabbing the screen, and the cross-fade's frames watched through
// a driven clock that reads the back buffer just before each frame is shown.
#include "gfx2d/background_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/last_error.h"
#include "draw_fixture.h"
#include "files/clock.h"
#include "draw/draw_layer.h"
#include "gfx2d/image_slots.h"
#include "gfx2d/orientation.h"
#include "gfx2d/sprite_commands.h"
#include "picture_fixtures.h"
#include "platform/clock.h"

namespace {

using namespace draw_testing;
using picture_testing::BmpPicture;
using picture_testing::encode_bmp;
using picture_testing::PictureFiles;

constexpr int32_t RED = 0x0000FF;
constexpr int32_t BLUE = 0xFF0000;
constexpr int32_t PROBE_X = 80;
constexpr int32_t PROBE_Y = 60;

std::string write_picture(const PictureFiles& files, const std::string& name, uint32_t bgr) {
  BmpPicture bmp;
  bmp.width = SCREEN_WIDTH;
  bmp.height = SCREEN_HEIGHT;
  // The encoder takes 0xRRGGBB.
  const uint32_t rrggbb = (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
  bmp.values.assign(static_cast<size_t>(SCREEN_WIDTH) * SCREEN_HEIGHT, rrggbb);
  return files.write(name, encode_bmp(bmp));
}

// The driven clock: every reading moves time on by a millisecond, sleeps move
// it by their length; while watching, each reading also takes the probe pixel
// of the back buffer.
struct WatchedClock {
  int64_t now_us = 0;
  bool watching = false;
  std::vector<Rgba> seen;
};
WatchedClock& watched() {
  static WatchedClock clock;
  return clock;
}

Rgba probe_back_buffer() {
  Rgba p{};
  glReadBuffer(GL_BACK);
  glReadPixels(PROBE_X, SCREEN_HEIGHT - 1 - PROBE_Y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  return p;
}

bool mixed(const Rgba& p) { return p[0] > 0 && p[0] < 255 && p[2] > 0 && p[2] < 255; }
bool black(const Rgba& p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }

// The frames drawn, as the readings saw them: a run of equal readings that
// are not black is one frame (every shown frame is followed by the next back
// buffer's clear).
std::vector<Rgba> drawn_frames(const std::vector<Rgba>& seen) {
  std::vector<Rgba> frames;
  bool in_run = false;
  for (const Rgba& p : seen) {
    if (black(p)) {
      in_run = false;
      continue;
    }
    if (!in_run || frames.back() != p) frames.push_back(p);
    in_run = true;
  }
  return frames;
}

class Background : public DrawSuite<platform::GL_GROUP_NONE> {
 protected:
  void SetUp() override {
    DrawSuite::SetUp();
    saved_clock_ = clock_state;
    watched() = WatchedClock{};
    platform::set_clock_seam([] {
      WatchedClock& c = watched();
      if (c.watching) c.seen.push_back(probe_back_buffer());
      const int64_t reading = c.now_us;
      c.now_us += 1000;
      return reading + 1000000;
    });
    platform::set_sleep_seam([](uint32_t ms) { watched().now_us += static_cast<int64_t>(ms) * 1000; });
    clock_state = ClockState{1, 1000000.0, 1000.0};
    screen().frame_interval = 10.0;
    screen().frame_deadline = 0.0;
    old_file_ = write_picture(files_, "red.bmp", RED);
    new_file_ = write_picture(files_, "blue.bmp", BLUE);
    last_error.error_code = -1;
  }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    platform::set_sleep_seam(nullptr);
    clock_state = saved_clock_;
    for (int32_t slot = 0; slot < IMAGE_SLOTS; ++slot) free_image_slot(screen(), slot);
    set_clear_colour(screen(), 0);
    DrawSuite::TearDown();
  }

  // Fills the screen with the colour as the picture the fade starts from.
  void show(int32_t colour) {
    fill_rect(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, colour);
    draw::foreign_gl_may_run();
  }
  std::vector<Rgba> fade(const std::string& name, int32_t duration) {
    watched().watching = true;
    fade_in_background(EngineString(name.c_str()), duration);
    watched().watching = false;
    return drawn_frames(watched().seen);
  }
  void expect_faded_to_blue() {
    EXPECT_EQ(last_error.error_code, 0);
    EXPECT_GT(screen().image_slots[0].columns, 0);
    EXPECT_EQ(screen().image_slots[1].columns, 0);
    EXPECT_EQ(screen().image_slots[2].columns, 0);
    // The next back buffer starts from the new background.
    EXPECT_EQ(frame().rgb_at(PROBE_X, PROBE_Y), BLUE);
  }

  ClockState saved_clock_{};
  PictureFiles files_;
  std::string old_file_;
  std::string new_file_;
};

// --- load_background and grab_background ---------------------------------

TEST_F(Background, LoadShowsThePictureAndAFailureEmptiesTheSlotClearsToBlackAndSetsError3) {
  const std::string not_a_picture = files_.write("notes.bmp", picture_testing::Bytes{'h', 'e', 'l', 'l', 'o'});
  struct Case {
    const char* what;
    std::string name;
    int32_t error;
    bool kept;
    int32_t shown;
  };
  const Case cases[] = {
      {"picture", new_file_, 0, true, BLUE},
      {"missing", (files_.root() / "missing.bmp").string(), 3, false, 0},
      {"not a picture", not_a_picture, 3, false, 0},
  };
  for (const Case& c : cases) {
    load_background(EngineString(old_file_.c_str()));
    ASSERT_GT(screen().image_slots[0].columns, 0);
    set_clear_colour(screen(), -1);
    show(RED);
    last_error.error_code = -1;
    load_background(EngineString(c.name.c_str()));
    EXPECT_EQ(last_error.error_code, c.error) << c.what;
    EXPECT_EQ(screen().image_slots[0].columns > 0, c.kept) << c.what;
    EXPECT_EQ(frame().rgb_at(PROBE_X, PROBE_Y), c.shown) << c.what;
    if (!c.kept) {
      EXPECT_EQ(screen().clear_colour_each_frame, 1) << c.what;
    }
  }
}

TEST_F(Background, GrabKeepsTheScreenAsTheBackgroundInEveryOrientation) {
  for (int32_t orientation = 0; orientation < 4; ++orientation) {
    SCOPED_TRACE(orientation);
    screen().orientation = orientation;
    reset_2d_state(screen());
    int32_t width = 0;
    int32_t height = 0;
    logical_screen_size(screen(), width, height);
    fill_rect(0, 0, width, height, RED);
    fill_rect(10, 20, 30, 40, BLUE);
    draw::foreign_gl_may_run();
    grab_background();
    ASSERT_GT(screen().image_slots[0].columns, 0);
    fill_rect(0, 0, width, height, 0);
    render_image_slot(screen(), 0);
    const Frame f = frame();
    const auto logical = [&](int32_t x, int32_t y) {
      int32_t px = 0;
      int32_t py = 0;
      logical_to_screen(screen(), x, y, px, py);
      return f.rgb_at(px, py);
    };
    EXPECT_EQ(logical(5, 5), RED);
    EXPECT_EQ(logical(10, 20), BLUE);
    EXPECT_EQ(logical(39, 59), BLUE);
    EXPECT_EQ(logical(40, 60), RED);
    EXPECT_EQ(logical(width - 1, height - 1), RED);
  }
}

// --- fade_in_background ---------------------------------------------------

TEST_F(Background, MiddleFramesMixTheOldScreenIntoTheNewPicture) {
  show(RED);
  // Frames every 10 ms over 400: weights near 0 and near 1 come up.
  const std::vector<Rgba> frames = fade(new_file_, 400);
  ASSERT_GE(frames.size(), 20u);
  // The first frame weighs the old picture 0.9 and the new 0.1.
  EXPECT_NEAR(frames.front()[0], 230, 2);
  EXPECT_NEAR(frames.front()[2], 25, 2);
  // The last is the new picture alone.
  EXPECT_EQ(frames.back(), rgb(BLUE));
  for (size_t k = 0; k + 1 < frames.size(); ++k) {
    const Rgba& p = frames[k];
    EXPECT_TRUE(mixed(p)) << k << ": " << int{p[0]} << ", " << int{p[2]};
    EXPECT_EQ(p[1], 0) << k;
    // The weights add up to one, and the old picture's falls frame by frame
    // (the second frame's weight is the time left, which may pass 0.9).
    EXPECT_NEAR(p[0] + p[2], 255, 3) << k;
    if (k > 1) {
      EXPECT_LT(p[0], frames[k - 1][0]) << k;
    }
  }
  expect_faded_to_blue();
}

TEST_F(Background, NoDurationShowsOneMixedFrameThenTheNewPicture) {
  for (int32_t duration : {0, -250}) {
    watched().seen.clear();
    show(RED);
    const std::vector<Rgba> frames = fade(new_file_, duration);
    ASSERT_EQ(frames.size(), 2u) << duration;
    EXPECT_NEAR(frames[0][0], 230, 2) << duration;
    EXPECT_NEAR(frames[0][2], 25, 2) << duration;
    EXPECT_EQ(frames[1], rgb(BLUE)) << duration;
    expect_faded_to_blue();
  }
}

TEST_F(Background, AFadeFromAnUnresolvedNameFailsAsLoadDoes) {
  load_background(EngineString(old_file_.c_str()));
  set_clear_colour(screen(), -1);
  show(RED);
  // No frame is run.
  EXPECT_TRUE(fade((files_.root() / "missing.bmp").string(), 100).empty());
  EXPECT_TRUE(watched().seen.empty());
  EXPECT_EQ(last_error.error_code, 3);
  EXPECT_EQ(screen().image_slots[0].columns, 0);
  EXPECT_EQ(frame().rgb_at(PROBE_X, PROBE_Y), 0);
}

TEST_F(Background, AnUnreadablePictureFadesToBlack) {
  const std::string not_a_picture = files_.write("notes.bmp", picture_testing::Bytes{'h', 'e', 'l', 'l', 'o'});
  show(RED);
  fade(not_a_picture, 50);
  // The game is told the picture did not load.
  EXPECT_EQ(last_error.error_code, 3);
  EXPECT_EQ(screen().image_slots[1].columns, 0);
  EXPECT_EQ(screen().image_slots[2].columns, 0);
  EXPECT_EQ(frame().rgb_at(PROBE_X, PROBE_Y), 0);
}

}  // namespace
