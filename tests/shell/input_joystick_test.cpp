// Game controllers: the reading rules (normalising, turning, hats, the
// digital joystick) and real enumeration over the platform's virtual
// controllers.
#include <limits>
#include <string>
#include <vector>

#include "tests/shell/input_fixture.h"

namespace input_test {
namespace {

// Values are divided by 32767 and clamped, so -32768 and anything beyond ±32767 give exactly ±1.
// EXPECT_EQ can compare exactly because the result is the same division.
TEST(JoystickRules, AxesNormaliseToMinusOneToOne) {
  struct Case {
    int32_t value;
    double expected;
  };
  for (const Case& c : {Case{-32768, -1.0}, Case{32768, 1.0}, Case{32767, 1.0}, Case{16384, 16384 / 32767.0},
                        Case{0, 0.0}, Case{-1, -1 / 32767.0}, Case{100000, 1.0}, Case{-100000, -1.0}}) {
    EXPECT_EQ(normalise_axis(c.value), c.expected) << c.value;
  }
}

// Only the eight multiples of 4500 from 0 to 31500 give a direction, with 0 meaning up (vertical
// -1). Any other value, even 4501 or 36000, centres both outputs, and the outputs start at 9 to
// prove they are written.
TEST(JoystickRules, OnlyTheEightExactHatValuesPointSomewhere) {
  struct Case {
    uint32_t hat;
    int32_t horizontal, vertical;
  };
  const Case cases[] = {
      {0, 0, -1},    {4500, 1, -1},  {9000, 1, 0},   {13500, 1, 1}, {18000, 0, 1},      {22500, -1, 1},
      {27000, -1, 0}, {31500, -1, -1}, {1000, 0, 0},  {4501, 0, 0},  {0xFFFFFFFFu, 0, 0}, {36000, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t h = 9, v = 9;
    hat_direction(c.hat, h, v);
    EXPECT_EQ(h, c.horizontal) << c.hat;
    EXPECT_EQ(v, c.vertical) << c.hat;
  }
}

// Virtual controllers attached before the devices are opened.
class Controllers : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    // The test is skipped when the platform has no controller service, and system_open_ records
    // whether there is a service to close.
    if (!platform::open_input_system()) GTEST_SKIP() << "no controller service";
    system_open_ = true;
  }
  void TearDown() override {
    // The devices are released before the virtual controllers they opened are detached, in reverse
    // order of attaching.
    release_input_devices(input());
    for (auto it = attached_.rbegin(); it != attached_.rend(); ++it) platform::detach_virtual_joystick(*it);
    if (system_open_) platform::close_input_system();
    ScreenFixture::TearDown();
  }
  // Returns the platform's index for the new controller and remembers it for TearDown.
  int32_t attach(const char* name, int32_t axes, int32_t buttons, int32_t hats) {
    const int32_t index = platform::attach_virtual_joystick(name, axes, buttons, hats);
    EXPECT_GE(index, 0);
    attached_.push_back(index);
    return index;
  }
  // The devices opened on the focused test window.
  void open() {
    init_input_devices(input(), TEST_WINDOW, true);
    focus(TEST_WINDOW);
  }

 private:
  bool system_open_ = false;
  std::vector<int32_t> attached_;
};

TEST_F(Controllers, ReadAxesButtonsAndHats) {
  const int32_t pad = attach("Pad One", 6, 12, 1);
  open();
  ASSERT_EQ(joystick_count(), 1.0);
  // The name text joins the controller's name twice with a comma. Empty slots and negative indices
  // give an empty string.
  EXPECT_EQ(std::string(joystick_name_text(0).c_str()), "Pad One, Pad One");
  EXPECT_EQ(std::string(joystick_name_text(1).c_str()), "");
  EXPECT_EQ(std::string(joystick_name_text(-1).c_str()), "");

  // Axes 0 to 5 feed x, y, z, rx, ry and rz in that order, as the reads below show.
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 0, -32768));
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 1, 16384));
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 2, 32767));
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 3, 100));
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 4, -200));
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 5, -16384));
  ASSERT_TRUE(platform::set_virtual_joystick_button(pad, 3, true));
  ASSERT_TRUE(platform::set_virtual_joystick_hat(pad, 0, 1 | 2));  // up and right

  EXPECT_EQ(joystick_x(0), -1.0);
  EXPECT_EQ(joystick_y(0), 16384 / 32767.0);
  EXPECT_EQ(joystick_z(0), 1.0);
  EXPECT_EQ(joystick_rx(0), 100 / 32767.0);
  EXPECT_EQ(joystick_ry(0), -200 / 32767.0);
  EXPECT_EQ(joystick_rz(0), -16384 / 32767.0);
  // A pressed button reads 0x80. Button indices 32 and above, including 0xFFFFFFFF, read 0.
  EXPECT_EQ(joystick_button(0, 3), 0x80);
  EXPECT_EQ(joystick_button(0, 2), 0);
  EXPECT_EQ(joystick_button(0, 32), 0);
  EXPECT_EQ(joystick_button(0, 0xFFFFFFFFu), 0);
  // Up-and-right gives hat_x 1 and hat_y -1, because up is negative on the y axis.
  EXPECT_EQ(joystick_hat_x(0), 1.0);
  EXPECT_EQ(joystick_hat_y(0), -1.0);

  JoystickState state{};
  ASSERT_EQ(read_joystick(input(), state, 0), 1);
  // The raw state keeps the hat as an angle: up-right is 4500.
  EXPECT_EQ(state.povs[0], 4500u);
  // Hats the controller lacks read as centred.
  for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(state.povs[i], 0xFFFFFFFFu);
  ASSERT_TRUE(platform::set_virtual_joystick_hat(pad, 0, 0));
  EXPECT_EQ(joystick_hat_x(0), 0.0);
  EXPECT_EQ(joystick_hat_y(0), 0.0);
  ASSERT_EQ(read_joystick(input(), state, 0), 1);
  EXPECT_EQ(state.povs[0], 0xFFFFFFFFu);

  // Without a device in the slot, or outside the slots, nothing is read.
  for (int32_t index : {1, 9, 10, 12, -1}) {
    state.x = 77;
    EXPECT_EQ(read_joystick(input(), state, index), 0) << index;
    EXPECT_EQ(state.x, 77);
    EXPECT_EQ(joystick_x(index), 0.0);
  }
}

// Orientation turns stick and hat vectors in quarter turns. For orientation 1, (a, b) becomes (-b,
// a), so x = half becomes y = half and ry = -quarter becomes rx = quarter. Orientation 2 negates
// both, and orientation 3 gives (b, -a).
TEST_F(Controllers, SticksAndHatsTurnWithTheScreen) {
  const int32_t pad = attach("Pad", 6, 2, 1);
  open();
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 0, 16384));
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 1, 0));
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 3, 0));
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 4, -8192));
  ASSERT_TRUE(platform::set_virtual_joystick_hat(pad, 0, 2));  // right
  const double half = 16384 / 32767.0;
  const double quarter = 8192 / 32767.0;
  struct Case {
    int32_t orientation;
    double x, y, rx, ry;
    double hat_x, hat_y;
  };
  const Case cases[] = {
      {0, half, 0, 0, -quarter, 1, 0},
      {1, 0, half, quarter, 0, 0, 1},
      {2, -half, 0, 0, quarter, -1, 0},
      {3, 0, -half, -quarter, 0, 0, -1},
  };
  for (const Case& c : cases) {
    screen().orientation = c.orientation;
    EXPECT_EQ(joystick_x(0), c.x) << c.orientation;
    EXPECT_EQ(joystick_y(0), c.y) << c.orientation;
    EXPECT_EQ(joystick_rx(0), c.rx) << c.orientation;
    EXPECT_EQ(joystick_ry(0), c.ry) << c.orientation;
    EXPECT_EQ(joystick_hat_x(0), c.hat_x) << c.orientation;
    EXPECT_EQ(joystick_hat_y(0), c.hat_y) << c.orientation;
  }
}

TEST_F(Controllers, DigitalJoystickReadsControllerZero) {
  const int32_t pad = attach("Pad", 2, 2, 0);
  open();
  struct Case {
    int32_t x, y;
    int32_t digital_x, digital_y;
  };
  // An axis counts only from a magnitude of 30000: 29999 gives 0, while ±30000 and beyond give ±1.
  for (const Case& c : {Case{29999, -29999, 0, 0}, Case{-30000, 30000, -1, 1}, Case{32767, -32768, 1, -1}}) {
    ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 0, c.x));
    ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 1, c.y));
    int32_t x = 9, y = 9, b1 = 9, b2 = 9;
    joystick_digital_int(x, y, b1, b2);
    EXPECT_EQ(x, c.digital_x) << c.x;
    EXPECT_EQ(y, c.digital_y) << c.y;
    EXPECT_EQ(b1, 0);
    EXPECT_EQ(b2, 0);
  }
  // b1 reads button 0 and b2 reads button 1, with a pressed button reporting 128.
  ASSERT_TRUE(platform::set_virtual_joystick_button(pad, 1, true));
  double x = 0, y = 0, b1 = 0, b2 = 0;
  joystick_digital(x, y, b1, b2);
  EXPECT_EQ(b1, 0.0);
  EXPECT_EQ(b2, 128.0);
}

TEST_F(Controllers, ARejectedControllerIsClosedAndTheNextTakesItsSlot) {
  const int32_t one_axis = attach("Wheel", 1, 4, 0);
  const int32_t pad = attach("Pad", 2, 4, 0);
  open();
  // The one-axis controller is rejected and closed, so the pad takes slot 0 and is the only one
  // counted.
  ASSERT_EQ(joystick_total(input()), 1);
  EXPECT_EQ(std::string(joystick_name_text(0).c_str()), "Pad, Pad");
  EXPECT_FALSE(platform::joystick_device_is_open(one_axis));
  EXPECT_TRUE(platform::joystick_device_is_open(pad));
  release_input_devices(input());
  EXPECT_FALSE(platform::joystick_device_is_open(pad));
}

TEST_F(Controllers, TheEleventhControllerIsNotOpened) {
  std::vector<int32_t> pads;
  for (int32_t i = 0; i < 11; ++i) pads.push_back(attach("Pad", 2, 1, 0));
  open();
  // There are ten slots, so the eleventh controller attached is never opened.
  EXPECT_EQ(joystick_total(input()), 10);
  for (int32_t i = 0; i < 10; ++i) EXPECT_TRUE(platform::joystick_device_is_open(pads[i])) << i;
  EXPECT_FALSE(platform::joystick_device_is_open(pads[10]));
}

TEST_F(Controllers, WithoutTheFocusAControllerReadsAllZero) {
  const int32_t pad = attach("Pad", 2, 2, 1);
  open();
  ASSERT_TRUE(platform::set_virtual_joystick_axis(pad, 0, 20000));
  ASSERT_TRUE(platform::set_virtual_joystick_button(pad, 0, true));
  focus(TEST_WINDOW, false);
  JoystickState state{};
  state.x = 5;
  // Without focus the read still succeeds but zeroes the whole state. The hat then reads 0 rather
  // than the 0xFFFFFFFF used for centred.
  EXPECT_EQ(read_joystick(input(), state, 0), 1);
  EXPECT_EQ(state.x, 0);
  EXPECT_EQ(state.buttons[0], 0);
  EXPECT_EQ(state.povs[0], 0u);
  focus(TEST_WINDOW);
  // Once the focus returns, the values set while it was away are read.
  EXPECT_EQ(joystick_x(0), 20000 / 32767.0);
  EXPECT_EQ(joystick_button(0, 0), 0x80);
}

TEST_F(Controllers, ForceOnAControllerWithoutFeedbackDoesNothing) {
  attach("Pad", 2, 2, 0);
  open();
  // None of these calls may fail or change anything: a controller without feedback, an empty slot,
  // a negative index, and huge or NaN values.
  joystick_force(0, 500.0, 2.0, -0.5);
  joystick_force(3, 500.0, 1.0, 1.0);
  joystick_force(-1, 1e300, std::numeric_limits<double>::quiet_NaN(), 1.0);
  EXPECT_EQ(joystick_total(input()), 1);
  EXPECT_EQ(joystick_button(0, 0), 0);
}

}  // namespace
}  // namespace input_test
