/*
 * Game-facing input commands that read the shared InputManager and screen through engine_globals.
 * They convert between frame-buffer coordinates and the game's logical, possibly turned
 * coordinates. When the input manager or screen is missing, the commands return zeros or empty
 * text, or pass values through unconverted. Joystick readings are taken fresh on each call; stick
 * pairs and the hat are turned with the screen before they are used. key_state pumps pending
 * keyboard events itself every KEY_QUERIES_PER_POLL queries.
 */
#include "shell/input_commands.h"

#include <cfloat>

#include "core/engine_globals.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_object.h"
#include "platform/input.h"
#include "shell/input_devices.h"

namespace {

// The hat positions that point somewhere, and where.
struct HatDirection {
  // Hundredths of a degree, clockwise from up: 0 is up (vertical -1) and 9000 is right (horizontal
  // 1). Any value not listed, such as a centred hat, reads as no direction.
  uint32_t hundredths;
  int32_t horizontal;
  int32_t vertical;
};
constexpr HatDirection HAT_DIRECTIONS[] = {
    {0, 0, -1},     {4500, 1, -1}, {9000, 1, 0},    {13500, 1, 1},
    {18000, 0, 1},  {22500, -1, 1}, {27000, -1, 0}, {31500, -1, -1},
};

// A real as a 32-bit float; values beyond its range become its largest.
float to_float(double value) {
  // A NaN fails both tests and passes through the cast as NaN.
  if (value > FLT_MAX) return FLT_MAX;
  if (value < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(value);
}

// The kinds mouse_axis accepts; any other kind reads 0.
constexpr int32_t MOUSE_AXIS_DX = 0;
constexpr int32_t MOUSE_AXIS_DY = 1;
constexpr int32_t MOUSE_AXIS_WHEEL = 2;
constexpr int32_t MOUSE_AXIS_LEFT = 3;
constexpr int32_t MOUSE_AXIS_RIGHT = 4;
constexpr int32_t MOUSE_AXIS_MIDDLE = 5;

// A frame-buffer movement as a movement in logical coordinates: the linear
// part of screen_to_logical.
void screen_to_logical_movement(int32_t dx, int32_t dy, int32_t& out_x, int32_t& out_y) {
  const OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) {
    out_x = dx;
    out_y = dy;
    return;
  }
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  int32_t moved_x = 0;
  int32_t moved_y = 0;
  // Subtracting the origin's image keeps only the linear part. For example, if (0,0) maps to
  // (40,30) and (5,0) maps to (50,30), the movement is (10,0).
  screen_to_logical(*screen, 0, 0, origin_x, origin_y);
  screen_to_logical(*screen, dx, dy, moved_x, moved_y);
  out_x = moved_x - origin_x;
  out_y = moved_y - origin_y;
}

void turn_vector(int32_t x, int32_t y, int32_t& out_x, int32_t& out_y) {
  if (engine_globals.screen == nullptr) {
    out_x = x;
    out_y = y;
    return;
  }
  // Without a screen the vector passes through unturned.
  logical_to_screen_vector(*engine_globals.screen, x, y, out_x, out_y);
}

// A fresh, cleared reading: a joystick without a source reads as zero.
JoystickState joystick_reading(int32_t index) {
  JoystickState state{};
  if (engine_globals.input != nullptr) read_joystick(*engine_globals.input, state, index);
  return state;
}

// The consuming read of mouse_state: the position in logical coordinates,
// clamped to the screen and written back into the sample.
void read_mouse_position(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2) {
  InputManager* input = engine_globals.input;
  // The outputs are zeroed first, so both early returns leave 0, 0, 0, 0.
  x = y = button1 = button2 = 0;
  if (input == nullptr || input->mouse_samples.count <= 0) return;
  MouseReport report{};
  read_mouse(*input, report, true);
  button1 = report.button1 != 0 ? 1 : 0;
  button2 = report.button2 != 0 ? 1 : 0;
  MouseSample& sample = input->mouse_samples.data[0];
  const OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) {
    x = sample.last_x;
    y = sample.last_y;
    return;
  }
  screen_to_logical(*screen, sample.last_x, sample.last_y, x, y);
  int32_t width = 0;
  int32_t height = 0;
  logical_screen_size(*screen, width, height);
  // The clamp is inclusive of width and height. With a logical width of 640, x = 700 becomes 640.
  if (x < 0) x = 0;
  if (x > width) x = width;
  if (y < 0) y = 0;
  if (y > height) y = height;
  // The clamped position is written back into the sample in screen coordinates, so the next read
  // starts from inside the screen.
  logical_to_screen(*screen, x, y, sample.last_x, sample.last_y);
}

}  // namespace

double normalise_axis(int32_t value) {
  // Scaling is by JOYSTICK_AXIS_FULL, and anything beyond full deflection is clamped to ±1.0.
  double v = static_cast<double>(value) / JOYSTICK_AXIS_FULL;
  if (v > 1.0) v = 1.0;
  if (v < -1.0) v = -1.0;
  return v;
}

void hat_direction(uint32_t hat, int32_t& horizontal, int32_t& vertical) {
  horizontal = 0;
  vertical = 0;
  for (const HatDirection& direction : HAT_DIRECTIONS) {
    // Only an exact match counts: 4501 reads as centred.
    if (direction.hundredths == hat) {
      horizontal = direction.horizontal;
      vertical = direction.vertical;
      return;
    }
  }
}

void joystick_hat_direction(int32_t index, int32_t& horizontal, int32_t& vertical) {
  const JoystickState state = joystick_reading(index);
  int32_t h = 0;
  int32_t v = 0;
  // Only the first hat is read.
  hat_direction(state.povs[0], h, v);
  turn_vector(h, v, horizontal, vertical);
}

int32_t key_state(uint32_t code) {
  InputManager* input = engine_globals.input;
  // The counter also advances when there is no input manager; it is reset only when it passes
  // KEY_QUERIES_PER_POLL.
  engine_globals.key_query_count += 1;
  if (engine_globals.key_query_count > KEY_QUERIES_PER_POLL) {
    engine_globals.key_query_count = 0;
    // Between frames nothing pumps: the pending events are looked at here.
    if (input != nullptr) {
      take_in_pending_key_events();
      poll_keyboard(*input);
    }
  }
  if (input == nullptr) return 0;
  // Only the low 8 bits name the key.
  const int32_t index = static_cast<int32_t>(code & 0xFFu);
  // With the keyboard device open, the key counts as down when bit 0x80 of its state is set, and
  // the report is recorded through note_key_reported. Otherwise input_key_down decides.
  if (input->keyboard_device.open != 0) {
    if ((input->key_states[index] & 0x80) == 0) return 0;
    note_key_reported(*input, index);
    return 1;
  }
  return input_key_down(*input, index) ? 1 : 0;
}

int32_t main_window_focused() {
  const WindowId window = engine_globals.main_window;
  // With no main window (id 0), the answer is 0 whatever has the focus.
  return window != 0 && platform::keyboard_focus_window() == window ? 1 : 0;
}

EngineString typed_key() {
  EngineString result;
  if (engine_globals.input == nullptr) return result;
  const int32_t c = pop_typed_char(*engine_globals.input);
  // A popped 0 means nothing was typed, and the text stays empty.
  if (c != 0) string_append_char(result, c);
  return result;
}

void mouse_state(double& x, double& y, double& button1, double& button2) {
  int32_t ix = 0, iy = 0, b1 = 0, b2 = 0;
  read_mouse_position(ix, iy, b1, b2);
  x = ix;
  y = iy;
  button1 = b1;
  button2 = b2;
}

void mouse_state_int(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2) {
  read_mouse_position(x, y, button1, button2);
}

int32_t mouse_axis(int32_t kind) {
  InputManager* input = engine_globals.input;
  if (input == nullptr || input->mouse_samples.count <= 0) return 0;
  MouseReport report{};
  read_mouse(*input, report, false);
  int32_t dx = 0;
  int32_t dy = 0;
  screen_to_logical_movement(report.dx, report.dy, dx, dy);
  switch (kind) {
    case MOUSE_AXIS_DX:
      return dx;
    case MOUSE_AXIS_DY:
      return dy;
    case MOUSE_AXIS_WHEEL:
      return report.wheel;
    case MOUSE_AXIS_LEFT:
      return report.button1 != 0 ? 1 : 0;
    case MOUSE_AXIS_RIGHT:
      return report.button2 != 0 ? 1 : 0;
    case MOUSE_AXIS_MIDDLE:
      return report.button3 != 0 ? 1 : 0;
    default:
      return 0;
  }
}

void show_mouse(double value) {
  InputManager* input = engine_globals.input;
  if (input == nullptr) return;
  const bool shown = value != 0.0;  // NaN shows
  set_mouse_shown(*input, shown);
}

void set_mouse_position(int32_t x, int32_t y) {
  InputManager* input = engine_globals.input;
  if (input == nullptr || input->mouse_samples.count <= 0) return;
  int32_t sx = x;
  int32_t sy = y;
  // Both the current and the last position are set to the converted point.
  if (engine_globals.screen != nullptr) logical_to_screen(*engine_globals.screen, x, y, sx, sy);
  MouseSample& sample = input->mouse_samples.data[0];
  sample.x = sample.last_x = sx;
  sample.y = sample.last_y = sy;
}

// Always one mouse, whatever use_mouse is given.
int32_t mouse_devices() { return 1; }

void use_mouse(int32_t index) {
  if (engine_globals.input != nullptr) select_mouse(*engine_globals.input, index);
}

double joystick_count() {
  return engine_globals.input != nullptr ? static_cast<double>(joystick_total(*engine_globals.input)) : 0.0;
}

EngineString joystick_name_text(int32_t index) {
  EngineString result;
  if (engine_globals.input == nullptr) return result;
  char name[JOYSTICK_NAME_SIZE];
  joystick_name(*engine_globals.input, name, index);
  string_assign_cstr(result, name);
  return result;
}

int32_t joystick_button(int32_t index, uint32_t button) {
  // A button above JOYSTICK_LAST_BUTTON reads 0 without a reading; the unsigned type rules out
  // negatives.
  if (button > JOYSTICK_LAST_BUTTON) return 0;
  return joystick_reading(index).buttons[button];
}

namespace {

// One axis of a stick pair, the pair turned for the screen first.
enum class StickAxis { FIRST, SECOND };
double turned_axis(int32_t first, int32_t second, StickAxis axis) {
  int32_t turned_first = 0, turned_second = 0;
  turn_vector(first, second, turned_first, turned_second);
  // The pair is turned before one side is picked, so on a quarter-turned screen joystick_x can
  // take its value from the stick's y.
  return normalise_axis(axis == StickAxis::FIRST ? turned_first : turned_second);
}

}  // namespace

double joystick_x(int32_t index) {
  const JoystickState s = joystick_reading(index);
  return turned_axis(s.x, s.y, StickAxis::FIRST);
}

double joystick_y(int32_t index) {
  const JoystickState s = joystick_reading(index);
  return turned_axis(s.x, s.y, StickAxis::SECOND);
}

// z and rz have no partner axis and are not turned.
double joystick_z(int32_t index) { return normalise_axis(joystick_reading(index).z); }

double joystick_rx(int32_t index) {
  const JoystickState s = joystick_reading(index);
  return turned_axis(s.rx, s.ry, StickAxis::FIRST);
}

double joystick_ry(int32_t index) {
  const JoystickState s = joystick_reading(index);
  return turned_axis(s.rx, s.ry, StickAxis::SECOND);
}

double joystick_rz(int32_t index) { return normalise_axis(joystick_reading(index).rz); }

double joystick_hat_x(int32_t index) {
  int32_t h = 0, v = 0;
  joystick_hat_direction(index, h, v);
  // The value is -1, 0 or 1, turned with the screen.
  return h;
}

double joystick_hat_y(int32_t index) {
  int32_t h = 0, v = 0;
  joystick_hat_direction(index, h, v);
  return v;
}

void joystick_digital_int(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2) {
  const JoystickState s = joystick_reading(0);
  // Only joystick 0 is read. Any value strictly between -JOYSTICK_DIGITAL_STEP and
  // JOYSTICK_DIGITAL_STEP gives 0.
  x = s.x / JOYSTICK_DIGITAL_STEP;  // truncated toward zero
  y = s.y / JOYSTICK_DIGITAL_STEP;
  // Only the first two buttons are reported.
  button1 = s.buttons[0];
  button2 = s.buttons[1];
}

void joystick_digital(double& x, double& y, double& button1, double& button2) {
  int32_t ix = 0, iy = 0, b1 = 0, b2 = 0;
  joystick_digital_int(ix, iy, b1, b2);
  x = ix;
  y = iy;
  button1 = b1;
  button2 = b2;
}

void joystick_force(int32_t index, double duration_ms, double x, double y) {
  if (engine_globals.input == nullptr) return;
  // to_float clamps each real to the float range, so a huge duration or force becomes FLT_MAX
  // rather than infinity.
  joystick_force_feedback(*engine_globals.input, index, 1, to_float(duration_ms), to_float(x), to_float(y));
}
