// The mouse: relative and absolute reads, the wheel's sign, the button
// order, the clamp to the window and to the screen in every orientation.
#include <string>

#include "platform/window.h"
#include "tests/shell/input_fixture.h"

namespace input_test {
namespace {

using MouseReads = InputFixture;

TEST_F(MouseReads, StartsWithOneSampleAndRoomForFour) {
  EXPECT_EQ(input().mouse_samples.count, 1);
  EXPECT_EQ(input().mouse_samples.capacity, 4);
  for (int32_t i = 0; i < 4; ++i) {
    const MouseSample& s = input().mouse_samples.data[i];
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.last_x, 100);
    EXPECT_EQ(s.last_y, 100);
    EXPECT_EQ(s.wheel, 0);
  }
  EXPECT_EQ(input().typed_chars.count, 0);
  EXPECT_EQ(input().joystick_count, 0);
  EXPECT_EQ(input().cursor_visible, 0);
}

TEST_F(MouseReads, RelativeMotionMovesThePositionAndAConsumingReadResetsIt) {
  open_devices();
  sample() = MouseSample{50, 60, 50, 60, 0};
  motion(7, -5);
  motion(3, 0);
  MouseReport report{};
  read_mouse(input(), report, false);
  EXPECT_EQ(report.dx, 10);
  EXPECT_EQ(report.dy, -5);
  // Not consumed: the next read still measures from the same point.
  read_mouse(input(), report, true);
  EXPECT_EQ(report.dx, 10);
  EXPECT_EQ(report.dy, -5);
  EXPECT_EQ(sample().last_x, 60);
  EXPECT_EQ(sample().last_y, 55);
  read_mouse(input(), report, true);
  EXPECT_EQ(report.dx, 0);
  EXPECT_EQ(report.dy, 0);
  EXPECT_EQ(report.wheel, 0);
}

TEST_F(MouseReads, NegativePositionsStopAtZero) {
  open_devices();
  sample() = MouseSample{5, 5, 5, 5, 0};
  motion(-100, -7);
  MouseReport report{};
  read_mouse(input(), report, true);
  EXPECT_EQ(sample().x, 0);
  EXPECT_EQ(sample().y, 0);
  EXPECT_EQ(report.dx, -5);
  EXPECT_EQ(report.dy, -5);
}

TEST_F(MouseReads, EachPollAddsTheWheelsSignOnly) {
  open_devices();
  wheel(3);
  EXPECT_EQ(mouse_axis(2), 1);
  wheel(1);
  wheel(4);
  EXPECT_EQ(mouse_axis(2), 2);
  EXPECT_EQ(mouse_axis(2), 2);  // nothing new
  wheel(-2);
  EXPECT_EQ(mouse_axis(2), 1);
  MouseReport report{};
  read_mouse(input(), report, true);
  EXPECT_EQ(report.wheel, 1);
  EXPECT_EQ(mouse_axis(2), 0);
  wheel(-5);
  EXPECT_EQ(mouse_axis(2), -1);
}

TEST_F(MouseReads, ButtonsComeInTheEnginesOrder) {
  open_devices();
  // The platform numbers left 1, middle 2, right 3.
  EXPECT_EQ(platform::engine_mouse_button(1), platform::MOUSE_BUTTON_LEFT);
  EXPECT_EQ(platform::engine_mouse_button(2), platform::MOUSE_BUTTON_MIDDLE);
  EXPECT_EQ(platform::engine_mouse_button(3), platform::MOUSE_BUTTON_RIGHT);
  EXPECT_EQ(platform::engine_mouse_button(4), platform::MOUSE_BUTTON_NONE);

  ASSERT_TRUE(platform::event_queue_init());
  platform::flush_native_events();
  platform::set_platform_event_source(true);
  struct Case {
    int32_t platform_button;
    int32_t kind;  // mouse_axis kind that reads it
  };
  for (const Case& c : {Case{1, 3}, Case{3, 4}, Case{2, 5}}) {
    ASSERT_TRUE(platform::push_native_mouse_button(c.platform_button, true, TEST_WINDOW, 10, 10));
    platform::Event event{};
    while (platform::take_event(event)) feed(event);
    for (int32_t kind = 3; kind <= 5; ++kind) {
      EXPECT_EQ(mouse_axis(kind), kind == c.kind ? 1 : 0) << c.platform_button << " kind " << kind;
    }
    EXPECT_EQ(any_mouse_button(input()), 1);
    ASSERT_TRUE(platform::push_native_mouse_button(c.platform_button, false, TEST_WINDOW, 10, 10));
    while (platform::take_event(event)) feed(event);
    EXPECT_EQ(any_mouse_button(input()), 0);
  }
  EXPECT_EQ(mouse_axis(9), 0);
  EXPECT_EQ(mouse_axis(-1), 0);
}

// A click shorter than a frame (down and up before any read) reaches every
// reader of the frame after it, as a held button does, in both mouse modes.
// A click a reader saw is not carried into the next frame; one no reader
// asked about before the frame's refresh is down through the frame it
// starts. A press a read found down is the button's own state: up once let
// go.
using MouseTaps = ScreenFixture;

TEST_F(MouseTaps, AClickShorterThanAFrameReachesEveryReaderOfTheFrameAfterIt) {
  struct Button {
    int32_t engine_button;
    int32_t kind;  // mouse_axis kind that reads it
  };
  for (const bool exclusive : {true, false}) {
    open_devices(exclusive);
    for (const Button b : {Button{platform::MOUSE_BUTTON_LEFT, 3}, Button{platform::MOUSE_BUTTON_RIGHT, 4},
                           Button{platform::MOUSE_BUTTON_MIDDLE, 5}}) {
      SCOPED_TRACE(std::string(exclusive ? "exclusive " : "shared ") + std::to_string(b.kind));
      input_refresh(input());
      button(b.engine_button, true, 10, 10);
      button(b.engine_button, false, 10, 10);
      for (int32_t reader = 0; reader < 3; ++reader) {
        double x = 0, y = 0, b1 = 0, b2 = 0;
        mouse_state(x, y, b1, b2);
        EXPECT_EQ(b1, b.kind == 3 ? 1.0 : 0.0);
        EXPECT_EQ(b2, b.kind == 4 ? 1.0 : 0.0);
        for (int32_t kind = 3; kind <= 5; ++kind) EXPECT_EQ(mouse_axis(kind), kind == b.kind ? 1 : 0) << kind;
        EXPECT_EQ(any_mouse_button(input()), 1);
      }
      input_refresh(input());
      EXPECT_EQ(any_mouse_button(input()), 0);

      button(b.engine_button, true, 10, 10);
      button(b.engine_button, false, 10, 10);
      input_refresh(input());
      EXPECT_EQ(mouse_axis(b.kind), 1);
      EXPECT_EQ(any_mouse_button(input()), 1);
      input_refresh(input());
      EXPECT_EQ(mouse_axis(b.kind), 0);

      button(b.engine_button, true, 10, 10);
      EXPECT_EQ(mouse_axis(b.kind), 1);
      button(b.engine_button, false, 10, 10);
      EXPECT_EQ(mouse_axis(b.kind), 0);
      input_refresh(input());
      EXPECT_EQ(any_mouse_button(input()), 0);
    }
    release_input_devices(input());
    init_input_manager(input());
  }
}

TEST_F(MouseReads, NativeWheelUpIsPositiveEvenWhenFlipped) {
  ASSERT_TRUE(platform::event_queue_init());
  platform::flush_native_events();
  platform::set_platform_event_source(true);
  ASSERT_TRUE(platform::push_native_wheel(2, false, TEST_WINDOW));
  ASSERT_TRUE(platform::push_native_wheel(-2, true, TEST_WINDOW));
  ASSERT_TRUE(platform::push_native_wheel(-1, false, TEST_WINDOW));
  platform::Event event{};
  for (int32_t expected : {2, 2, -1}) {
    ASSERT_TRUE(platform::take_event(event));
    EXPECT_EQ(event.type, platform::EVENT_MOUSE_WHEEL);
    EXPECT_EQ(event.wheel, expected);
  }
}

TEST_F(MouseReads, WithoutTheFocusTheMouseDoesNotMove) {
  open_devices();
  sample() = MouseSample{50, 50, 50, 50, 0};
  focus(TEST_WINDOW, false);
  motion(20, 20);
  button(platform::MOUSE_BUTTON_LEFT, true);
  MouseReport report{};
  read_mouse(input(), report, true);
  EXPECT_EQ(report.dx, 0);
  EXPECT_EQ(report.button1, 0);
  // Back in focus it starts afresh: the motion made meanwhile is dropped.
  focus(TEST_WINDOW);
  read_mouse(input(), report, true);
  EXPECT_EQ(report.dx, 0);
  EXPECT_EQ(report.button1, 1);
  motion(4, 0);
  read_mouse(input(), report, true);
  EXPECT_EQ(report.dx, 4);
}

// Clicks made while the window had no focus were not on the game: taking
// the mouse again drops them; a click after that is seen.
TEST_F(MouseReads, ClicksWithoutTheFocusAreDroppedWhenTheMouseIsTakenAgain) {
  open_devices();
  MouseReport report{};
  focus(TEST_WINDOW, false);
  read_mouse(input(), report, true);  // lets the mouse go
  button(platform::MOUSE_BUTTON_LEFT, true);
  button(platform::MOUSE_BUTTON_LEFT, false);
  focus(TEST_WINDOW);
  read_mouse(input(), report, true);
  EXPECT_EQ(input().mouse_device.acquired, 1);
  EXPECT_EQ(report.button1, 0);
  input_refresh(input());
  read_mouse(input(), report, true);
  EXPECT_EQ(report.button1, 0);
  button(platform::MOUSE_BUTTON_LEFT, true);
  button(platform::MOUSE_BUTTON_LEFT, false);
  read_mouse(input(), report, true);
  EXPECT_EQ(report.button1, 1);
}

TEST_F(MouseReads, AfterLettingGoTheNextReadTakesTheMouseAgain) {
  open_devices();
  unacquire_mouse(input());
  EXPECT_EQ(input().mouse_device.acquired, 0);
  motion(9, 9);  // made while a debugger had the mouse
  MouseReport report{};
  read_mouse(input(), report, true);
  EXPECT_EQ(input().mouse_device.acquired, 1);
  EXPECT_EQ(report.dx, 0);
  motion(2, 3);
  read_mouse(input(), report, true);
  EXPECT_EQ(report.dx, 2);
  EXPECT_EQ(report.dy, 3);
}

TEST_F(MouseReads, SharedModeReadsTheCursorPosition) {
  open_devices(false);
  EXPECT_EQ(input().mouse_device.open, 0);
  EXPECT_EQ(input().cursor_visible, 1);
  sample() = MouseSample{0, 0, 100, 100, 0};
  motion(0, 0, 300, 200);
  button(platform::MOUSE_BUTTON_RIGHT, true, 300, 200);
  MouseReport report{};
  read_mouse(input(), report, true);
  EXPECT_EQ(report.dx, 200);
  EXPECT_EQ(report.dy, 100);
  EXPECT_EQ(report.button2, 1);
  EXPECT_EQ(sample().x, 300);
  EXPECT_EQ(sample().last_y, 200);
  // The wheel moves only a mouse device.
  wheel(1);
  read_mouse(input(), report, true);
  EXPECT_EQ(report.wheel, 0);
  EXPECT_EQ(report.dx, 0);
}

TEST_F(MouseReads, ShowAndHideSwitchTheMode) {
  open_devices();
  show_mouse(1.0);
  EXPECT_EQ(input().cursor_visible, 1);
  EXPECT_EQ(input().mouse_cooperative_level, MOUSE_LEVEL_SHARED);
  show_mouse(0.0);
  EXPECT_EQ(input().cursor_visible, 0);
  EXPECT_EQ(input().mouse_cooperative_level, MOUSE_LEVEL_EXCLUSIVE);
  // Hidden: relative motion again, still read from the device.
  sample() = MouseSample{10, 10, 10, 10, 0};
  motion(5, 6);
  MouseReport report{};
  read_mouse(input(), report, true);
  EXPECT_EQ(report.dx, 5);
  EXPECT_EQ(report.dy, 6);
}

TEST_F(MouseReads, EveryIndexSelectsTheOneMouse) {
  for (int32_t index : {-1, 0, 3, 5}) {
    use_mouse(index);
    EXPECT_EQ(input().current_mouse, 0);
  }
  EXPECT_EQ(mouse_devices(), 1);
  EXPECT_EQ(mouse_count(input()), 1);
}

TEST_F(MouseReads, PositionsStopAtTheWindowsOuterSize) {
  if (!platform::video_init()) GTEST_SKIP() << "no video";
  const WindowId window = platform::create_window("input", 0, 0, 320, 200);
  if (window == 0) GTEST_SKIP() << "no window";
  int32_t width = 0, height = 0;
  ASSERT_TRUE(platform::window_outer_size(window, width, height));
  EXPECT_GE(width, 320);
  EXPECT_GE(height, 200);
  init_input_devices(input(), window, true);
  focus(window);
  int32_t x = 10, y = 10, wheel_steps = 0;
  poll_mouse(input(), x, y, wheel_steps);  // takes the device
  motion(5000, 7000);
  poll_mouse(input(), x, y, wheel_steps);
  EXPECT_EQ(x, width);
  EXPECT_EQ(y, height);
  release_input_devices(input());
  platform::destroy_window(window);
  // A stale window keeps only the lower bounds.
  init_input_manager(input());
  init_input_devices(input(), window, true);
  focus(window);
  x = y = 10;
  poll_mouse(input(), x, y, wheel_steps);
  motion(5000, -7000);
  poll_mouse(input(), x, y, wheel_steps);
  EXPECT_EQ(x, 5010);
  EXPECT_EQ(y, 0);
  platform::video_quit();
}

// mouse_state in each orientation of a 640 x 480 screen: the poll keeps
// the frame-buffer point at 0 or more, then the logical point is clamped to
// the (turned) screen, inclusive, and written back.
struct ClampCase {
  int32_t orientation;
  int32_t screen_x, screen_y;    // where the mouse sample stands
  int32_t logical_x, logical_y;  // what mouse_state reports
};
constexpr ClampCase CLAMP_CASES[] = {
    {0, 10, 20, 10, 20},    {0, 5000, 6000, 640, 480},  {0, -30, 100, 0, 100},
    {1, 10, 20, 20, 629},   {1, 5000, 6000, 480, 0},    {1, -30, 100, 100, 639},
    {2, 10, 20, 629, 459},  {2, 5000, 6000, 0, 0},      {2, -30, 100, 639, 379},
    {3, 10, 20, 459, 10},   {3, 5000, 6000, 0, 640},    {3, -30, 100, 379, 0},
    {0, 640, 480, 640, 480}, {1, 0, 0, 0, 639},
};

class MouseClamp : public ScreenFixture, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(MouseClamp, MouseStateClampsInLogicalCoordinates) {
  const ClampCase& c = GetParam();
  open_devices();
  screen().orientation = c.orientation;
  sample() = MouseSample{c.screen_x, c.screen_y, c.screen_x, c.screen_y, 0};
  double x = -1, y = -1, b1 = -1, b2 = -1;
  mouse_state(x, y, b1, b2);
  EXPECT_EQ(x, c.logical_x);
  EXPECT_EQ(y, c.logical_y);
  EXPECT_EQ(b1, 0);
  EXPECT_EQ(b2, 0);
  // The clamped point went back into the sample; another read agrees.
  int32_t ix = -1, iy = -1, ib1 = -1, ib2 = -1;
  mouse_state_int(ix, iy, ib1, ib2);
  EXPECT_EQ(ix, c.logical_x);
  EXPECT_EQ(iy, c.logical_y);
}

std::string clamp_case_name(const ::testing::TestParamInfo<ClampCase>& info) {
  const ClampCase& c = info.param;
  auto number = [](int32_t v) { return (v < 0 ? "minus" : "") + std::to_string(v < 0 ? -v : v); };
  return "orientation" + std::to_string(c.orientation) + "_at_" + number(c.screen_x) + "_" + number(c.screen_y);
}

INSTANTIATE_TEST_SUITE_P(EveryOrientation, MouseClamp, ::testing::ValuesIn(CLAMP_CASES), clamp_case_name);

using MouseOrientation = ScreenFixture;

TEST_F(MouseOrientation, SetPositionThenStateGivesThePointBack) {
  open_devices();
  for (int32_t orientation = 0; orientation < 4; ++orientation) {
    screen().orientation = orientation;
    set_mouse_position(10, 20);
    EXPECT_EQ(sample().x, sample().last_x);
    int32_t x = 0, y = 0, b1 = 0, b2 = 0;
    mouse_state_int(x, y, b1, b2);
    EXPECT_EQ(x, 10) << orientation;
    EXPECT_EQ(y, 20) << orientation;
  }
}

TEST_F(MouseOrientation, MovementTurnsAsTheScreenDoes) {
  open_devices();
  struct Case {
    int32_t orientation;
    int32_t dx, dy;
  };
  // A frame-buffer movement of (5, 2) in logical terms.
  for (const Case& c : {Case{0, 5, 2}, Case{1, 2, -5}, Case{2, -5, -2}, Case{3, -2, 5}}) {
    screen().orientation = c.orientation;
    sample() = MouseSample{100, 100, 100, 100, 0};
    motion(5, 2);
    EXPECT_EQ(mouse_axis(0), c.dx) << c.orientation;
    EXPECT_EQ(mouse_axis(1), c.dy) << c.orientation;
    MouseReport report{};
    read_mouse(input(), report, true);
  }
}

}  // namespace
}  // namespace input_test
