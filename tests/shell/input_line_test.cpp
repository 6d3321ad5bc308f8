// The text prompt in a real window (SDL's offscreen driver): the line typed
// through injected events, and what each presented frame shows.
#include "shell/input_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx2d/fonts.h"
#include "gfx2d/screen_grabs.h"
#include "gfx2d/text_commands.h"
#include "platform/gl.h"
#include "tests/shell/shell_fixture.h"

namespace {

using shell_test::driven_clock;
using shell_test::DrivenClock;

constexpr int32_t SCAN_RETURN = 28;
constexpr int32_t SCAN_BACKSPACE = 14;

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
constexpr Rgb LEFT_COLOUR = {0, 0, 255};
constexpr Rgb RIGHT_COLOUR = {0, 255, 0};
constexpr Rgb WIPE_COLOUR = {255, 0, 0};

// What one presented frame showed: the cursor cell and the frozen picture.
struct FrameSample {
  bool cursor_cell_marked = false;  // a pixel in the cell off the picture
  bool picture_kept = false;        // the grabbed halves outside the text
  int32_t rightmost_text_column = -1;
};

// The prompt's frames are seen from the clock: the first reading after
// present_frame stamped a new frame time comes once that frame is drawn.
struct FrameWatch {
  double seen_frame_ms = -1.0;
  int32_t frames = 0;
  int32_t return_at_frame = 0;  // 0: never
  int32_t window_height = 0;
  int32_t window_width = 0;
  int32_t cursor_x = 0, cursor_y = 0, cell_w = 0, cell_h = 0;
  std::vector<FrameSample> samples;
};
FrameWatch& watch() {
  static FrameWatch w;
  return w;
}

Rgb pixel_at(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, int32_t x, int32_t y) {
  const size_t at = (static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  return Rgb{rgba[at], rgba[at + 1], rgba[at + 2]};
}

Rgb picture_at(int32_t x, int32_t width) { return x < width / 2 ? LEFT_COLOUR : RIGHT_COLOUR; }

FrameSample sample_frame() {
  FrameWatch& w = watch();
  std::vector<uint8_t> rgba(static_cast<size_t>(w.window_width * w.window_height) * 4);
  glReadPixels(0, 0, w.window_width, w.window_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  FrameSample s;
  for (int32_t y = w.cursor_y; y < w.cursor_y + w.cell_h; ++y) {
    for (int32_t x = w.cursor_x; x < w.cursor_x + w.cell_w; ++x) {
      if (!(pixel_at(rgba, w.window_width, w.window_height, x, y) == LEFT_COLOUR)) s.cursor_cell_marked = true;
    }
  }
  // Rows below the text line are the frozen picture alone.
  s.picture_kept = true;
  for (int32_t y = w.cursor_y + w.cell_h; y < w.window_height; ++y) {
    for (int32_t x = 0; x < w.window_width; ++x) {
      if (!(pixel_at(rgba, w.window_width, w.window_height, x, y) == picture_at(x, w.window_width))) {
        s.picture_kept = false;
      }
    }
  }
  for (int32_t y = w.cursor_y; y < w.cursor_y + w.cell_h; ++y) {
    for (int32_t x = 0; x < w.window_width / 2; ++x) {
      if (!(pixel_at(rgba, w.window_width, w.window_height, x, y) == LEFT_COLOUR) && x > s.rightmost_text_column) {
        s.rightmost_text_column = x;
      }
    }
  }
  // Wiped, so the next frame shows only what the prompt drew into it.
  glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(WIPE_COLOUR.r / 255.0f, WIPE_COLOUR.g / 255.0f, WIPE_COLOUR.b / 255.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glPopAttrib();
  return s;
}

int64_t watching_clock() {
  DrivenClock& c = driven_clock();
  ++c.readings;
  const int64_t reading = c.now_us;
  c.now_us += c.step_us;
  FrameWatch& w = watch();
  if (engine_globals.last_frame_ms != w.seen_frame_ms) {
    w.seen_frame_ms = engine_globals.last_frame_ms;
    ++w.frames;
    w.samples.push_back(sample_frame());
    if (w.frames == w.return_at_frame) {
      platform::Event event = platform::make_event(platform::EVENT_KEY_DOWN, engine_globals.main_window);
      event.scan_code = SCAN_RETURN;
      platform::inject_event(event);
    }
  }
  return reading + 1000000;
}

class InputLine : public shell_test::ShellWindowFixture {
 protected:
  void SetUp() override {
    ShellWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    install_builtin_font(*screen_, 0);
    engine_globals.current_font = 0;
    screen_->clear_colour_each_frame = 0;
    paint_halves();
    watch() = FrameWatch{};
  }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    ShellWindowFixture::TearDown();
  }

  // The screen the prompt freezes: blue left half, green right half.
  void paint_halves() {
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(window_width_ / 2, 0, window_width_ - window_width_ / 2, window_height_);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }

  void type_text(const char* utf8) {
    platform::Event event = platform::make_event(platform::EVENT_TEXT, window_);
    std::strncpy(event.text, utf8, platform::EVENT_TEXT_BYTES - 1);
    platform::inject_event(event);
  }
  void type_key(int32_t code) { inject(platform::EVENT_KEY_DOWN, window_, code); }

  // Frames seen from the clock, Return typed once the frame numbered so is
  // drawn; the cursor cell is the one after `after` fixed cells at (2, 2).
  void watch_frames(int32_t return_at_frame, int32_t after) {
    int32_t cell_w = 0, cell_h = 0;
    get_font_size_int(cell_w, cell_h);
    ASSERT_GT(cell_w, 0);
    FrameWatch& w = watch();
    w.return_at_frame = return_at_frame;
    w.seen_frame_ms = engine_globals.last_frame_ms;
    w.window_width = window_width_;
    w.window_height = window_height_;
    w.cell_w = cell_w;
    w.cell_h = cell_h;
    w.cursor_x = 2 + after * cell_w;
    w.cursor_y = 2;
    ASSERT_LE(w.cursor_x + cell_w, window_width_ / 2);
    platform::set_clock_seam(watching_clock);
  }
};

TEST_F(InputLine, TypedKeysEditTheLine) {
  struct Case {
    const char* start;
    std::vector<const char*> typed;  // "\b" is the backspace key
    std::string line;
  };
  const Case cases[] = {
      {"", {"1", "2", "\b", "3"}, "13"},
      {"ab", {"c"}, "abc"},
      {"", {"\b", "\b", "a"}, "a"},  // nothing to cut on an empty line
      {"xy", {"\b", "\b", "\b", "z"}, "z"},
      {"", {"\xC3\xA9", " ", "~"}, "\xE9 ~"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    for (const char* t : c.typed) {
      if (std::strcmp(t, "\b") == 0) {
        type_key(SCAN_BACKSPACE);
      } else {
        type_text(t);
      }
    }
    type_key(SCAN_RETURN);
    EngineString text(c.start);
    input_line(text, 2, 2, 0);
    EXPECT_EQ(std::string(text.c_str(), static_cast<size_t>(text.length)), c.line) << c.start;
    EXPECT_EQ(screen_->image_slots[INPUT_LINE_SLOT].columns, 0);
  }
}

TEST_F(InputLine, TheWrappersConvertTheLineAndLeaveLaterKeysQueued) {
  for (const char* t : {"1", "2"}) type_text(t);
  type_key(SCAN_BACKSPACE);
  type_text("3");
  type_key(SCAN_RETURN);
  type_text("9");
  int32_t number = -1;
  EXPECT_EQ(input_line_int(number, 0, 0, 1), 13);
  EXPECT_EQ(number, 13);
  // What came after Return is the game's to read.
  EXPECT_EQ(pop_typed_char(*engine_globals.input), '9');

  for (const char* t : {"-", "2", ".", "5"}) type_text(t);
  type_key(SCAN_RETURN);
  double real = 0.0;
  EXPECT_EQ(input_line_float(real, 0, 0, 0), -2.5);
  EXPECT_EQ(real, -2.5);
}

TEST_F(InputLine, APromptEmptiesSlotThreeEvenWhenItHeldAPicture) {
  grab_screen_to_slot(*screen_, INPUT_LINE_SLOT);
  ASSERT_GT(screen_->image_slots[INPUT_LINE_SLOT].columns, 0);
  type_key(SCAN_RETURN);
  EngineString text;
  input_line(text, 0, 0, 0);
  EXPECT_EQ(screen_->image_slots[INPUT_LINE_SLOT].columns, 0);
  EXPECT_EQ(screen_->image_slots[INPUT_LINE_SLOT].texture[0], 0u);
}

TEST_F(InputLine, TheCursorShowsFromTheTwentyFirstIdlePassForTwentyOnePasses) {
  // Frame 1 is the first frame, frame p + 1 that of pass p.
  watch_frames(46, 0);
  EngineString text;
  input_line(text, 2, 2, 0);
  const std::vector<FrameSample>& samples = watch().samples;
  ASSERT_GE(samples.size(), 45u);
  for (size_t frame = 1; frame <= 45; ++frame) {
    const int32_t pass = static_cast<int32_t>(frame) - 1;
    const bool shown = pass >= 21 && pass <= 41;
    EXPECT_EQ(samples[frame - 1].cursor_cell_marked, shown) << "pass " << pass;
    EXPECT_TRUE(samples[frame - 1].picture_kept) << "pass " << pass;
  }
  EXPECT_EQ(text.length, 0);  // the cursor is no part of the line
}

TEST_F(InputLine, TheCursorFollowsTheTextAndTypingKeepsTheIdleCount) {
  // "ab" typed in passes 1 and 2: they are no idle passes, so the cursor
  // comes at pass 23, one cell further for each character.
  type_text("a");
  type_text("b");
  watch_frames(26, 2);
  EngineString text;
  input_line(text, 2, 2, 0);
  const std::vector<FrameSample>& samples = watch().samples;
  ASSERT_GE(samples.size(), 25u);
  EXPECT_FALSE(samples[22].cursor_cell_marked);  // pass 22
  EXPECT_TRUE(samples[23].cursor_cell_marked);   // pass 23
  EXPECT_STREQ(text.c_str(), "ab");
}

TEST_F(InputLine, TheFirstFrameUsesFixedCellsAndLaterOnesTheKerning) {
  int32_t cell_w = 0, cell_h = 0;
  get_font_size_int(cell_w, cell_h);
  // A glyph narrower than its cell, so kerned text is shorter.
  screen_->glyphs[0][int{'i'}].width = static_cast<uint8_t>(cell_w / 2);
  watch_frames(4, 0);
  EngineString text("iiii");
  input_line(text, 2, 2, 1);
  const std::vector<FrameSample>& samples = watch().samples;
  ASSERT_GE(samples.size(), 3u);
  // Four fixed cells reach into the fourth; kerned glyphs end sooner.
  EXPECT_GT(samples[0].rightmost_text_column, 2 + 3 * cell_w);
  EXPECT_LT(samples[1].rightmost_text_column, samples[0].rightmost_text_column);
  EXPECT_EQ(samples[2].rightmost_text_column, samples[1].rightmost_text_column);
}

}  // namespace
