/*
 * Keeps the engine's single input object in step with the platform. It opens the input system, the
 * keyboard, the mouse and up to MAX_JOYSTICKS controllers, and later releases them. A device is
 * read only while acquired, and acquire grants that only while the bound window has the keyboard
 * focus, so every read path checks the focus again first. Presses shorter than a frame are caught
 * as taps: gather_key_taps and gather_button_taps move them from the platform into held masks,
 * start_tap_frame turns the held ones into shown ones for the next frame, and poll_keyboard and
 * read_mouse fold both into what they report. Without a keyboard device, a fallback map turns scan
 * codes into virtual keys that are queried directly. Typed characters come in through
 * feed_input_event and go into a bounded 8-bit queue, which pop_typed_char drains from the front.
 */
#include "shell/input_devices.h"

#include <cstring>

#include "core/ascii_case.h"
#include "core/numeric.h"
#include "files/engine_log.h"
#include "platform/input.h"

namespace {

// The fallback's virtual keys (a German keyboard's), by scan code; every
// code not listed is KEY_MAP_NONE.
struct KeyMapEntry {
  uint8_t code;
  uint16_t virtual_key;
};

// Several scan codes in this table share one virtual key, which is why virtual_key_down walks all
// 256 map slots rather than stopping at the first match.
constexpr KeyMapEntry FALLBACK_KEY_MAP[] = {
    {0, 13},    {1, 27},    {2, 49},    {3, 50},    {4, 51},    {5, 52},    {6, 53},    {7, 54},
    {8, 55},    {9, 56},    {10, 57},   {11, 48},   {12, 219},  {13, 221},  {14, 8},    {15, 9},
    {16, 81},   {17, 87},   {18, 69},   {19, 82},   {20, 84},   {21, 90},   {22, 85},   {23, 73},
    {24, 79},   {25, 80},   {26, 186},  {27, 187},  {28, 13},   {29, 17},   {30, 65},   {31, 83},
    {32, 68},   {33, 70},   {34, 71},   {35, 72},   {36, 74},   {37, 75},   {38, 76},   {39, 192},
    {40, 222},  {41, 220},  {42, 16},   {43, 191},  {44, 89},   {45, 88},   {46, 67},   {47, 86},
    {48, 66},   {49, 78},   {50, 77},   {51, 188},  {52, 190},  {53, 189},  {54, 16},   {55, 106},
    {56, 18},   {57, 32},   {58, 0},    {59, 112},  {60, 113},  {61, 114},  {62, 115},  {63, 116},
    {64, 117},  {65, 118},  {66, 119},  {67, 120},  {68, 121},  {69, 144},  {70, 145},  {71, 103},
    {72, 104},  {73, 105},  {74, 109},  {75, 100},  {76, 101},  {77, 102},  {78, 107},  {79, 97},
    {80, 98},   {81, 99},   {82, 96},   {83, 110},  {86, 226},  {87, 122},  {88, 123},  {156, 13},
    {157, 17},  {181, 111}, {184, 18},  {199, 36},  {200, 38},  {201, 33},  {203, 37},  {205, 39},
    {207, 35},  {208, 40},  {209, 34},  {210, 45},  {211, 46},  {219, 91},  {220, 92},  {221, 93},
};

// Scan codes that type no character, and the ones that type a control
// character of their own.
constexpr int32_t SCAN_NO_CHAR[] = {29, 42, 54, 56, 58, 69, 221};
// The backspace, tab, escape, return and keypad-enter codes get special handling in the
// typed-character paths. Both shift codes are also in SCAN_NO_CHAR, and scan_code_to_char uses
// them for its capital test.
constexpr int32_t SCAN_BACKSPACE = 14;
constexpr int32_t SCAN_TAB = 15;
constexpr int32_t SCAN_ESCAPE = 1;
constexpr int32_t SCAN_RETURN = 28;
constexpr int32_t SCAN_KEYPAD_ENTER = 156;
constexpr int32_t SCAN_LEFT_SHIFT = 42;
constexpr int32_t SCAN_RIGHT_SHIFT = 54;

// A table byte with this bit set counts as down. Taps are stored as this bit alone, so they OR
// cleanly into key_states.
constexpr uint8_t KEY_DOWN_BIT = 0x80;

// Callers need at least one sample. release_input_devices and set_mouse_shown check the count
// first; the other callers rely on the count of 1 that init_input_manager sets.
MouseSample& current_sample(InputManager& input) {
  // The engine has one mouse; current_mouse is always 0.
  return input.mouse_samples.data[0];
}

// Focus means the platform's keyboard-focus window is exactly the window bound in
// init_input_devices.
bool has_focus(const InputManager& input) { return platform::keyboard_focus_window() == input.window; }

// A foreground device is taken only while the window has the focus; the
// mouse starts afresh then, so motion gathered without it is not applied.
bool acquire(InputManager& input, InputDevice& device) {
  // The flag is recomputed every time, so a device acquired earlier drops to 0 once the focus is
  // lost, and an unopened device never becomes acquired.
  device.acquired = device.open != 0 && has_focus(input) ? 1 : 0;
  return device.acquired != 0;
}

// Declared ahead because acquire_mouse, defined next, restores the level.
bool set_mouse_level(InputManager& input);

// Taking the mouse also puts its level back, which unacquiring for a
// debugger gave up.
bool acquire_mouse(InputManager& input) {
  if (!acquire(input, input.mouse_device)) return false;
  set_mouse_level(input);
  platform::reset_mouse_motion();
  // Clicks made while the window had no focus were not on the game.
  platform::take_button_taps();
  // The platform's pending clicks were just discarded, so the held mask is cleared to match; the
  // shown and reported masks are left for the frame refresh.
  input.button_taps_held = 0;
  return true;
}

// Reading a device that lost the focus fails and unacquires it.
bool device_readable(InputManager& input, InputDevice& device) {
  // This only ever clears acquired and never sets it, so a reader whose read fails must call
  // acquire or acquire_mouse itself, as poll_mouse and read_joystick do.
  if (device.acquired != 0 && !has_focus(input)) device.acquired = 0;
  return device.acquired != 0;
}

bool set_mouse_level(InputManager& input) {
  // Only MOUSE_LEVEL_EXCLUSIVE asks the platform for exclusive mode; MOUSE_LEVEL_SHARED and the
  // start value 0 both mean not exclusive.
  return platform::set_mouse_exclusive(input.window, input.mouse_cooperative_level == MOUSE_LEVEL_EXCLUSIVE);
}

// The fallback's asynchronous key query: the virtual key is down, or was
// pressed since it was last asked about.
bool virtual_key_down(const InputManager& input, uint16_t virtual_key) {
  // 0 and KEY_MAP_NONE mark scan codes with no virtual key, so such keys always read as up here.
  if (virtual_key == 0 || virtual_key == KEY_MAP_NONE) return false;
  uint8_t table[INPUT_KEY_COUNT];
  platform::read_keyboard_table(table);
  bool down = false;
  // The table is read once per call, but every scan code is checked, because several can map to
  // the same virtual key.
  for (int32_t code = 0; code < INPUT_KEY_COUNT; ++code) {
    if (input.key_map[code] != virtual_key) continue;
    // Every matching press is taken, so none is reported twice.
    const bool pressed = platform::take_key_press(code);
    if ((table[code] & KEY_DOWN_BIT) != 0 || pressed) down = true;
  }
  return down;
}

bool read_mouse_device(InputManager& input, platform::MouseDeviceState& state) {
  if (!device_readable(input, input.mouse_device)) return false;
  platform::read_mouse_device(state);
  return true;
}

bool read_joystick_device(InputManager& input, InputDevice& device, platform::JoystickDeviceState& state) {
  // The && makes the platform read happen only while the device is still acquired. A false result
  // from either step leaves the retry to the caller.
  return device_readable(input, device) && platform::read_joystick_device(device.handle, state);
}

// Cuts the wheel reading to one step per poll: a raw delta of 240 or of 1 both give 1.
int32_t sign_of(int32_t value) { return value > 0 ? 1 : (value < 0 ? -1 : 0); }

// One code point from UTF-8; false for a malformed sequence (then `used`
// bytes are skipped).
bool decode_utf8(const uint8_t* text, int32_t length, int32_t& code_point, int32_t& used) {
  // Needs length >= 1; the caller only calls it while bytes remain. Leads 0x80..0xC1 and
  // 0xF5..0xFF fall to the else branch and are skipped one byte at a time.
  const uint8_t lead = text[0];
  used = 1;
  int32_t extra = 0;
  int32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    minimum = 0x80;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    minimum = 0x800;
    code_point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    minimum = 0x10000;
    code_point = lead & 0x07;
  } else {
    return false;
  }
  for (int32_t i = 1; i <= extra; ++i) {
    // A missing byte or a non-continuation byte stops here with used = i, so the caller resumes at
    // that byte. For example, 0xC3 followed by 'A' drops only the 0xC3 and keeps the 'A'.
    if (i >= length || (text[i] & 0xC0) != 0x80) {
      used = i;
      return false;
    }
    code_point = (code_point << 6) | (text[i] & 0x3F);
  }
  used = extra + 1;
  // Rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800, so it is dropped even
  // though all three bytes are consumed.
  return code_point >= minimum;
}

// Takes in the keys pressed since the last look: each is held until a poll
// finds it down.
void gather_key_taps(InputManager& input) {
  uint8_t taps[INPUT_KEY_COUNT];
  platform::take_key_taps(taps);
  for (int32_t code = 0; code < INPUT_KEY_COUNT; ++code) {
    if (taps[code] == 0) continue;
    // A tap sets two bytes. The held byte is cleared once a poll sees the key down or key_state
    // reports it. The pressed byte lasts until the next refresh, where it becomes exit_key_taps.
    input.key_taps_held[code] = KEY_DOWN_BIT;
    input.key_taps_pressed[code] = KEY_DOWN_BIT;
  }
}

// Takes in the buttons clicked since the last look, not reported yet.
void gather_button_taps(InputManager& input) {
  const int32_t taps = platform::take_button_taps();
  input.button_taps_held |= taps;
  // A new click clears its reported bit, so a second click in a frame where an earlier one was
  // already reported is still carried into the next frame.
  input.buttons_reported &= ~taps;
}

// The buttons a read reports: those down, and the clicks held and shown; a
// click found down is held no more.
int32_t buttons_with_taps(InputManager& input, int32_t down) {
  gather_button_taps(input);
  // Example: a left click pressed and released between two reads sets held bit 1. With down 0 the
  // mask is 1, and bit 1 stays held until a read sees the button down or the next refresh.
  const int32_t mask = down | input.button_taps_held | input.button_taps_shown;
  input.buttons_reported |= mask;
  input.button_taps_held &= ~down;
  input.button_taps_shown &= ~down;
  return mask;
}

// A frame refresh: the taps held in the frame gone by that are up now are
// shown through the new one; older ones are forgotten. Without the focus
// the devices keep what they have.
void start_tap_frame(InputManager& input) {
  if (!has_focus(input)) return;
  if (input.keyboard_device.open != 0 && acquire(input, input.keyboard_device)) {
    gather_key_taps(input);
    uint8_t live[INPUT_KEY_COUNT];
    platform::read_keyboard_table(live);
    for (int32_t code = 0; code < INPUT_KEY_COUNT; ++code) {
      // exit_key_taps is copied before the pressed byte is cleared, so input_key_down sees every
      // key pressed during the frame gone by.
      input.exit_key_taps[code] = input.key_taps_pressed[code];
      // A tap whose key is still down is not shown, because the live table already reports that
      // key.
      input.key_taps_shown[code] = static_cast<uint8_t>(input.key_taps_held[code] & ~live[code]);
      input.key_taps_held[code] = 0;
      input.key_taps_pressed[code] = 0;
    }
  }
  gather_button_taps(input);
  // Only clicks that are neither down now nor already reported in the frame gone by are shown
  // through the new frame.
  input.button_taps_shown = input.button_taps_held & ~platform::mouse_buttons_down() & ~input.buttons_reported;
  input.button_taps_held = 0;
  input.buttons_reported = 0;
}

}  // namespace

void init_input_manager(InputManager& input) {
  // Assigning a fresh object resets every field, device records included, before the sample list
  // gets its room.
  input = InputManager();
  reserve(input.mouse_samples, MOUSE_SAMPLE_ROOM);
  // Every reserved slot gets the start sample, but only the first is counted; any_mouse_button and
  // input_poll_devices make one read per counted sample.
  for (int32_t i = 0; i < input.mouse_samples.capacity; ++i) input.mouse_samples.data[i] = MOUSE_SAMPLE_INITIAL;
  input.mouse_samples.count = 1;
}

void build_key_map(InputManager& input, bool has_keyboard_device) {
  if (has_keyboard_device) {
    // With a keyboard device, key_states is indexed by scan code directly, so the map is the
    // identity.
    for (int32_t code = 0; code < INPUT_KEY_COUNT; ++code) input.key_map[code] = static_cast<uint16_t>(code);
    return;
  }
  // Clearing the device record sends input_key_down and poll_keyboard down their virtual-key
  // paths.
  input.keyboard_device = InputDevice{};
  for (uint16_t& entry : input.key_map) entry = KEY_MAP_NONE;
  for (const KeyMapEntry& entry : FALLBACK_KEY_MAP) input.key_map[entry.code] = entry.virtual_key;
}

void init_input_devices(InputManager& input, WindowId window, bool exclusive_mouse) {
  input.current_mouse = 0;
  input.direct_input = platform::open_input_system() ? 1 : 0;
  if (input.direct_input == 0) append_error_log(INPUT_LOG_NO_INPUT);

  input.window = window;
  MouseSample& sample = current_sample(input);
  int32_t cursor_x = 0;
  int32_t cursor_y = 0;
  platform::cursor_position(window, cursor_x, cursor_y);
  // The current and the last position both start at the window cursor, so the first read reports
  // no movement.
  sample.x = sample.last_x = cursor_x;
  sample.y = sample.last_y = cursor_y;
  std::memset(input.key_states, 0, sizeof(input.key_states));

  if (input.direct_input == 0) {
    // No controllers without the input system: the platform has no second
    // joystick service to fall back on.
    input.joystick_count = 0;
    input.joystick_devices[0] = InputDevice{};
    input.joystick_devices[1] = InputDevice{};
    build_key_map(input, false);
    return;
  }

  if (platform::open_keyboard_device()) {
    // The device is marked open before acquiring. If acquire fails, it stays open, and
    // poll_keyboard tries to acquire it again on each poll.
    input.keyboard_device = InputDevice{1, 0, 0};
    if (!acquire(input, input.keyboard_device)) append_error_log(INPUT_LOG_KEYBOARD_NOT_ACQUIRED);
  }
  build_key_map(input, input.keyboard_device.open != 0);
  input.cursor_visible = 0;

  if (exclusive_mouse) {
    input.mouse_device = InputDevice{1, 0, 0};
    input.mouse_cooperative_level = MOUSE_LEVEL_EXCLUSIVE;
    // Failure is logged only when the level was set but the mouse could not be acquired.
    if (set_mouse_level(input) && !acquire_mouse(input)) {
      append_error_log(INPUT_LOG_MOUSE_NOT_ACQUIRED);
      append_error_log(INPUT_LOG_NO_MOUSE);
    }
  } else {
    if (input.mouse_device.open != 0) {
      input.mouse_device.acquired = 0;
      input.mouse_cooperative_level = MOUSE_LEVEL_SHARED;
      set_mouse_level(input);
      acquire_mouse(input);
    }
    // cursor_visible was just set to 0, so the cursor is always put at the game's last position
    // before it is shown.
    if (input.cursor_visible == 0) platform::warp_cursor(window, sample.last_x, sample.last_y);
    platform::show_system_cursor(true);
    input.cursor_visible = 1;
  }

  // Controllers in the platform's order, at most MAX_JOYSTICKS of them.
  int32_t count = 0;
  const int32_t attached = platform::joystick_device_count();
  // Indices that fail to open or lack two axes are skipped without using a slot, so the kept
  // controllers fill the slots from 0 with no gaps.
  for (int32_t index = 0; index < attached && count < MAX_JOYSTICKS; ++index) {
    const int32_t handle = platform::open_joystick(index);
    if (handle == platform::NO_JOYSTICK) continue;
    // A controller without both an X and a Y axis takes no dead zone there
    // and is not kept; it is closed so the next one can take the slot.
    if (platform::joystick_axis_count(handle) < 2) {
      platform::close_joystick(handle);
      continue;
    }
    InputDevice& device = input.joystick_devices[count];
    device = InputDevice{1, handle, 0};
    acquire(input, device);
    // The name is copied once, at open time; joystick_name later reads only this copy.
    platform::joystick_device_name(handle, input.joystick_names[count], JOYSTICK_NAME_SIZE);
    ++count;
  }
  input.joystick_count = count;
}

void poll_keyboard(InputManager& input) {
  if (!has_focus(input)) return;  // the table keeps its last contents
  if (input.keyboard_device.open != 0) {
    if (!acquire(input, input.keyboard_device)) return;
    gather_key_taps(input);
    uint8_t live[INPUT_KEY_COUNT];
    platform::read_keyboard_table(live);
    for (int32_t code = 0; code < INPUT_KEY_COUNT; ++code) {
      // Example: a key tapped and released before this poll has live 0 and held 0x80, so it reads
      // down now. Its held bit stays until a poll finds the key down or key_state reports it.
      input.key_states[code] = static_cast<uint8_t>(live[code] | input.key_taps_held[code] | input.key_taps_shown[code]);
      // Once a key is physically down, its tap no longer needs to be held, because the live bit
      // already reports it.
      input.key_taps_held[code] &= static_cast<uint8_t>(~live[code]);
      input.key_taps_shown[code] &= static_cast<uint8_t>(~live[code]);
    }
    return;
  }
  // The keyboard state by virtual key, as the fallback map names the keys.
  uint8_t table[INPUT_KEY_COUNT];
  platform::poll_keyboard_table(table);
  // Cleared first because only keys found down are set below. The slots here are virtual keys, not
  // scan codes.
  std::memset(input.key_states, 0, sizeof(input.key_states));
  for (int32_t code = 0; code < INPUT_KEY_COUNT; ++code) {
    const uint16_t virtual_key = input.key_map[code];
    if ((table[code] & KEY_DOWN_BIT) != 0 && virtual_key != 0 && virtual_key < INPUT_KEY_COUNT) {
      // Two scan codes that share one virtual key both set the same slot.
      input.key_states[virtual_key] = KEY_DOWN_BIT;
    }
  }
}

void note_key_reported(InputManager& input, int32_t code) {
  // Only the low byte indexes the tables, so any code lands in one of the 256 slots.
  input.key_taps_held[code & 0xFF] = 0;
  input.key_taps_shown[code & 0xFF] = 0;
}

void take_in_pending_key_events() {
  constexpr int32_t PENDING_ROOM = 256;
  platform::Event pending[PENDING_ROOM];
  // At most PENDING_ROOM waiting events are looked at; any beyond that are not taken in by this
  // call.
  const int32_t count = platform::peek_pending_events(pending, PENDING_ROOM);
  platform::apply_pending_key_events(pending, count);
}

int32_t poll_mouse(InputManager& input, int32_t& x, int32_t& y, int32_t& wheel) {
  // wheel is always written. x and y come in as the starting point and move only on a successful
  // read.
  wheel = 0;
  int32_t mask = 0;
  if (input.mouse_device.open != 0) {
    platform::MouseDeviceState state{};
    bool read = read_mouse_device(input, state);
    if (!read) {
      // After a failed read, the mouse is acquired again and the read retried. If acquiring fails,
      // the level is set again, one more acquire is tried, and the poll reports no buttons and
      // leaves x and y unmoved.
      if (!acquire_mouse(input)) {
        set_mouse_level(input);
        acquire_mouse(input);
        return 0;
      }
      read = read_mouse_device(input, state);
    }
    if (read) {
      wheel = sign_of(state.wheel);
      if (input.cursor_visible != 0) {
        platform::cursor_position(input.window, x, y);
      } else {
        // In relative mode the device deltas are added to the running position the caller passed
        // in.
        x += state.dx;
        y += state.dy;
      }
      mask = buttons_with_taps(input, state.buttons) & (MOUSE_MASK_LEFT | MOUSE_MASK_RIGHT | MOUSE_MASK_MIDDLE);
    }
  } else {
    if (input.cursor_visible != 0) {
      platform::cursor_position(input.window, x, y);
    } else {
      int32_t screen_x = 0;
      int32_t screen_y = 0;
      platform::global_cursor_position(screen_x, screen_y);
      if (platform::warp_global_cursor(CURSOR_PARK_X, CURSOR_PARK_Y)) {
        // Example: a cursor found at 230, 195 moves the position by 30, -5. Parking it back at
        // 200, 200 means the next poll measures only new motion.
        x += screen_x - CURSOR_PARK_X;
        y += screen_y - CURSOR_PARK_Y;
      } else {
        // Where the cursor cannot be parked, its offset from the park point
        // would be added again at every poll; the events' motion is used.
        platform::MouseDeviceState state{};
        platform::read_mouse_device(state);
        x += state.dx;
        y += state.dy;
      }
    }
    mask = buttons_with_taps(input, platform::mouse_buttons_down()) &
           (MOUSE_MASK_LEFT | MOUSE_MASK_RIGHT | MOUSE_MASK_MIDDLE);
  }
  // Clamping at zero keeps accumulated relative motion from going negative. The upper caps equal
  // the size itself, so x may reach width.
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  // Without the window's rectangle only the lower bounds hold.
  int32_t width = 0;
  int32_t height = 0;
  if (platform::window_outer_size(input.window, width, height)) {
    if (x > width) x = width;
    if (y > height) y = height;
  }
  return mask;
}

void read_mouse(InputManager& input, MouseReport& report, bool consume) {
  MouseSample& sample = current_sample(input);
  int32_t x = 0;
  int32_t y = 0;
  int32_t wheel = 0;
  int32_t mask = 0;
  // Absolute mode starts from last_x and last_y because the platform gives the position outright.
  // Relative mode starts from the running x and y, which are saved back even when the read does
  // not consume.
  const bool absolute = input.cursor_visible != 0;
  if (absolute) {
    x = sample.last_x;
    y = sample.last_y;
    mask = poll_mouse(input, x, y, wheel);
  } else {
    x = sample.x;
    y = sample.y;
    mask = poll_mouse(input, x, y, wheel);
    sample.x = x;
    sample.y = y;
  }
  // Wheel steps pile up across non-consuming reads and are cleared only by a consuming one.
  const int32_t wheel_total = sample.wheel + wheel;
  report.button1 = (mask & MOUSE_MASK_LEFT) != 0 ? 1 : 0;
  report.button2 = (mask & MOUSE_MASK_RIGHT) != 0 ? 1 : 0;
  report.button3 = (mask & MOUSE_MASK_MIDDLE) != 0 ? 1 : 0;
  // Measured from last_x, so repeated non-consuming reads report the growing distance since the
  // last consuming read.
  report.dx = static_cast<int16_t>(x - sample.last_x);
  report.dy = static_cast<int16_t>(y - sample.last_y);
  report.wheel = static_cast<int16_t>(wheel_total);
  if (!consume) {
    sample.wheel = wheel_total;
    return;
  }
  if (absolute) {
    sample.x = sample.last_x = x;
    sample.y = sample.last_y = y;
  } else {
    // In relative mode, x and y were already saved above, so only the last position catches up.
    sample.last_x = sample.x;
    sample.last_y = sample.y;
  }
  sample.wheel = 0;
}

int32_t any_mouse_button(InputManager& input) {
  MouseReport report{};
  // The consuming reads empty the pending motion and wheel first. The final non-consuming read
  // gives the report whose buttons are tested.
  for (int32_t i = 0; i < input.mouse_samples.count; ++i) read_mouse(input, report, true);
  read_mouse(input, report, false);
  return report.button1 != 0 || report.button2 != 0 || report.button3 != 0 ? 1 : 0;
}

void select_mouse(InputManager& input, int32_t) { input.current_mouse = 0; }

int32_t mouse_count(const InputManager&) { return 1; }

int32_t read_joystick(InputManager& input, JoystickState& state, int32_t index) {
  if (index < 0 || index >= MAX_JOYSTICKS) return 0;
  InputDevice& device = input.joystick_devices[index];
  // Without a device there is nothing to read: the platform has no second
  // joystick service.
  if (device.open == 0) return 0;
  platform::JoystickDeviceState raw{};
  if (!read_joystick_device(input, device, raw)) {
    // The device is acquired once more and the read retried. If the second read also fails, the
    // result is an all-zero reading.
    acquire(input, device);
    if (!read_joystick_device(input, device, raw)) {
      state = JoystickState{};
      return 1;
    }
  }
  // Platform axes 0..7 fill the six axes and two sliders in this order; the four hats and the
  // button bytes are copied as they are.
  state.x = raw.axes[0];
  state.y = raw.axes[1];
  state.z = raw.axes[2];
  state.rx = raw.axes[3];
  state.ry = raw.axes[4];
  state.rz = raw.axes[5];
  state.sliders[0] = raw.axes[6];
  state.sliders[1] = raw.axes[7];
  for (int32_t i = 0; i < 4; ++i) state.povs[i] = raw.hats[i];
  std::memcpy(state.buttons, raw.buttons, sizeof(state.buttons));
  return 1;
}

int32_t joystick_total(const InputManager& input) { return input.joystick_count; }

void joystick_name(const InputManager& input, char* destination, int32_t index) {
  if (destination == nullptr) return;
  // An empty string is written first, so an out-of-range index still leaves a terminated result.
  destination[0] = '\0';
  if (index < 0 || index >= input.joystick_count || index >= MAX_JOYSTICKS) return;
  const char* name = input.joystick_names[index];
  // The copy stops at JOYSTICK_NAME_SIZE - 1 bytes, so the terminator fits in a destination of
  // JOYSTICK_NAME_SIZE bytes.
  const size_t length = strnlen(name, JOYSTICK_NAME_SIZE - 1);
  std::memcpy(destination, name, length);
  destination[length] = '\0';
}

void joystick_force_feedback(InputManager& input, int32_t index, int32_t iterations, float duration_ms, float x,
                             float y) {
  if (index < 0 || index >= MAX_JOYSTICKS) return;
  InputDevice& device = input.joystick_devices[index];
  if (device.open == 0) return;
  acquire(input, device);
  if (!platform::joystick_has_force_feedback(device.handle)) return;
  // Any effect already on the device is reset before the new one plays.
  platform::reset_force_feedback(device.handle);
  // x and y are held to -1 .. 1 first. Example: x 0.5 and y 2 give cx 0.5 and cy 1, a direction of
  // 16383, 32767, and a magnitude of (0.25 + 1) * 5000 = 6250.
  const double cx = x > 1.0f ? 1.0 : (x < -1.0f ? -1.0 : static_cast<double>(x));
  const double cy = y > 1.0f ? 1.0 : (y < -1.0f ? -1.0 : static_cast<double>(y));
  // Milliseconds become microseconds, truncated: 2.5 ms gives 2500.
  const uint32_t duration_us = static_cast<uint32_t>(truncate_to_int32(static_cast<double>(duration_ms) * 1000.0));
  const int32_t direction_x = truncate_to_int32(cx * 32767.0);
  const int32_t direction_y = truncate_to_int32(cy * 32767.0);
  const int32_t magnitude = truncate_to_int32((cx * cx + cy * cy) * 10000.0 * 0.5);
  platform::play_constant_force(device.handle, iterations, duration_us, direction_x, direction_y, magnitude);
}

int32_t pop_typed_char(InputManager& input) {
  ByteList& queue = input.typed_chars;
  if (queue.count <= 0) return 0;
  const uint8_t c = queue.data[0];
  // The front byte is removed by shifting the rest down by one.
  std::memmove(queue.data, queue.data + 1, static_cast<size_t>(queue.count - 1));
  --queue.count;
  // '\r' is turned into '\n' here as well. The signed cast makes bytes 128..255 come back
  // negative: 0xE9 returns -23.
  return static_cast<int8_t>(c == '\r' ? '\n' : c);
}

// Drops the front character and reports only whether there was one.
int32_t pop_typed_char_flag(InputManager& input) {
  ByteList& queue = input.typed_chars;
  if (queue.count <= 0) return 0;
  std::memmove(queue.data, queue.data + 1, static_cast<size_t>(queue.count - 1));
  --queue.count;
  return 1;
}

int8_t scan_code_to_char(InputManager& input, int32_t code) {
  // Scan codes in SCAN_NO_CHAR return 0 before the layout is asked.
  for (int32_t none : SCAN_NO_CHAR) {
    if (code == none) return 0;
  }
  if (code == SCAN_BACKSPACE) return 8;
  if (code == SCAN_RETURN || code == SCAN_KEYPAD_ENTER) return 10;
  int32_t c = platform::key_layout_char(code);
  // The layout gives the unshifted character; a held Shift makes a letter
  // a capital.
  if (input_key_down(input, SCAN_LEFT_SHIFT) || input_key_down(input, SCAN_RIGHT_SHIFT)) c = upper_ascii(c);
  // Values outside a byte give 0, and so do control codes other than 8 and 10. For example, a
  // layout answer of 9 gives 0 here.
  if (c > 255 || c < 0) return 0;
  if (c >= 1 && c <= 31 && c != 8 && c != 10) return 0;
  return static_cast<int8_t>(static_cast<uint8_t>(c));
}

void release_input_devices(InputManager& input) {
  // The sample is looked up only while one exists, because the cursor is warped to its last
  // position below.
  MouseSample* sample = input.mouse_samples.count > 0 ? &current_sample(input) : nullptr;
  if (input.mouse_device.open != 0) {
    // The mouse goes back to the system in shared mode.
    input.mouse_device.acquired = 0;
    input.mouse_cooperative_level = MOUSE_LEVEL_SHARED;
    set_mouse_level(input);
    // The mouse is set back to shared and acquired once more before its record is cleared.
    acquire_mouse(input);
  }
  if (input.cursor_visible == 0 && sample != nullptr) platform::warp_cursor(input.window, sample->last_x, sample->last_y);
  platform::show_system_cursor(true);
  input.cursor_visible = 1;
  input.mouse_device = InputDevice{};
  input.keyboard_device = InputDevice{};
  for (InputDevice& device : input.joystick_devices) {
    // Only kept controllers are closed here; the ones skipped at start-up were closed then.
    if (device.open != 0) platform::close_joystick(device.handle);
    device = InputDevice{};
  }
  input.joystick_count = 0;
  if (input.direct_input != 0) platform::close_input_system();
  input.direct_input = 0;
  clear(input.mouse_samples, true);
  clear(input.typed_chars, true);
}

void unacquire_mouse(InputManager& input) {
  if (input.mouse_device.open == 0) return;
  input.mouse_device.acquired = 0;
  // Only the exclusive mode is dropped. mouse_cooperative_level is kept, so the acquire_mouse
  // after the next failed read restores it.
  platform::set_mouse_exclusive(input.window, false);
}

void set_mouse_shown(InputManager& input, bool shown) {
  if (input.mouse_device.open != 0) {
    input.mouse_device.acquired = 0;
    input.mouse_cooperative_level = shown ? MOUSE_LEVEL_SHARED : MOUSE_LEVEL_EXCLUSIVE;
    set_mouse_level(input);
    acquire_mouse(input);
  }
  if (shown) {
    // The cursor is moved only when coming from hidden, and then to the game's last position.
    if (input.cursor_visible == 0 && input.mouse_samples.count > 0) {
      const MouseSample& sample = current_sample(input);
      platform::warp_cursor(input.window, sample.last_x, sample.last_y);
    }
    platform::show_system_cursor(true);
  } else {
    platform::show_system_cursor(false);
  }
  input.cursor_visible = shown ? 1 : 0;
}

bool input_key_down(InputManager& input, int32_t code) {
  const int32_t index = code & 0xFF;
  if (input.keyboard_device.open != 0) {
    // exit_key_taps keeps every key pressed during the frame gone by reading as down for the whole
    // frame, even if it was released before the poll.
    return ((input.key_states[index] | input.exit_key_taps[index]) & KEY_DOWN_BIT) != 0;
  }
  // Without a keyboard device, each call asks the platform now and takes that key's pending
  // presses.
  return virtual_key_down(input, input.key_map[index]);
}

void input_poll_devices(InputManager& input) {
  poll_keyboard(input);
  MouseReport report{};
  // One consuming read per counted sample empties the pending motion and the wheel count.
  for (int32_t i = 0; i < input.mouse_samples.count; ++i) read_mouse(input, report, true);
}

void input_refresh(InputManager& input) {
  engine_globals.key_query_count = 0;
  start_tap_frame(input);
  input_poll_devices(input);
}

void feed_input_event(const platform::Event& event) {
  platform::apply_input_event(event);
  // The platform state is updated even without an input object; only the typed characters need
  // one.
  if (engine_globals.input == nullptr) return;
  uint8_t chars[platform::EVENT_TEXT_BYTES];
  const int32_t count = typed_chars_of_event(event, chars, platform::EVENT_TEXT_BYTES);
  for (int32_t i = 0; i < count; ++i) push_typed_char(chars[i]);
}

void push_typed_char(uint8_t character) {
  InputManager* input = engine_globals.input;
  if (input == nullptr || character == 0) return;
  // Example: '\r' becomes '\n' and is kept, 27 is dropped by the control-character test, and a
  // 17th pending character is dropped.
  if (character == '\r') character = '\n';
  if (character < 32 && character != 8 && character != 9 && character != '\n') return;
  if (input->typed_chars.count >= TYPED_CHAR_LIMIT) return;
  append(input->typed_chars, character);
}

int32_t typed_chars_of_event(const platform::Event& event, uint8_t* out, int32_t capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  if (event.type == platform::EVENT_KEY_DOWN) {
    uint8_t c = 0;
    // Only these five scan codes type a character from a key press; any other key-down event gives
    // none.
    switch (event.scan_code) {
      case SCAN_RETURN:
      case SCAN_KEYPAD_ENTER:
        c = '\r';
        break;
      case SCAN_BACKSPACE:
        c = 8;
        break;
      case SCAN_TAB:
        c = 9;
        break;
      case SCAN_ESCAPE:
        c = 27;
        break;
      default:
        return 0;
    }
    out[0] = c;
    return 1;
  }
  if (event.type != platform::EVENT_TEXT) return 0;
  const uint8_t* text = reinterpret_cast<const uint8_t*>(event.text);
  // The length is capped at EVENT_TEXT_BYTES, so the scan stops there even without a terminator.
  const int32_t length = static_cast<int32_t>(strnlen(event.text, platform::EVENT_TEXT_BYTES));
  int32_t count = 0;
  for (int32_t at = 0; at < length && count < capacity;) {
    int32_t code_point = 0;
    int32_t used = 1;
    // Malformed bytes and characters the 8-bit text has no code for are
    // dropped.
    if (decode_utf8(text + at, length - at, code_point, used) && code_point <= 255) {
      out[count++] = static_cast<uint8_t>(code_point);
    }
    // used is at least 1 on every path through decode_utf8, so the loop always advances.
    at += used;
  }
  return count;
}
