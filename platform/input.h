// Input devices: the keyboard and mouse as built from the events the pump
// processes, the system cursor, game controllers and force feedback.
//
// Keys are the engine's scan codes (Escape 1, the digit row 2 to 11, A 30,
// up 200, Insert 210 ...), mapped to and from the platform's keys by one
// 256-entry table here. Mouse buttons are in the engine's order (left,
// right, middle, see events.h).
#pragma once
#include <cstdint>

#include "platform/events.h"

namespace platform {

using WindowId = uint32_t;

constexpr int32_t KEY_CODE_COUNT = 256;

// --- The key table -------------------------------------------------------

// The platform key (SDL scancode number) of an engine scan code; 0 when the
// code names no key. Codes outside 0 to 255 name none.
int32_t platform_key_of_code(int32_t code);
// The engine scan code of a platform key; 0 when the engine has none for it.
int32_t code_of_platform_key(int32_t platform_key);
// The platform's name of the key with that scan code ("Escape", "A",
// "Up" ...); "" when the code names no key.
const char* key_name(int32_t code);
// The engine mouse button (MOUSE_BUTTON_*) of a platform mouse button
// (1 left, 2 middle, 3 right, 4 and 5 the side buttons).
int32_t engine_mouse_button(int32_t platform_button);

// The character the key gives in the current keyboard layout without
// modifiers, as a code point; 0 when it gives none.
int32_t key_layout_char(int32_t code);

// --- Device state built from events --------------------------------------

// Updates the keyboard table, the mouse (position, motion, wheel, buttons)
// and the keyboard focus from one processed event.
void apply_input_event(const Event& event);
// Takes in only the key table and the focus of the events that are still
// pending, in their order (each is applied in full once it is taken): a key
// press is not recorded for take_key_press, and a press the next poll sees
// here is not seen again when its event is taken.
void apply_pending_key_events(const Event* events, int32_t count);
// Forgets every key, button, motion, wheel and the focus (tests).
void reset_input_state();

// The window that has the keyboard focus, as the processed events tell;
// 0 when none does.
WindowId keyboard_focus_window();

// The 256-byte keyboard table: bit 7 set = the key is down.
void read_keyboard_table(uint8_t table[KEY_CODE_COUNT]);
// As read_keyboard_table, with every key that went down since the last poll
// marked down too, even if it is up again; the poll then forgets them.
void poll_keyboard_table(uint8_t table[KEY_CODE_COUNT]);
// Whether the key was pressed since the last call for it (and clears that).
bool take_key_press(int32_t code);
// The keys that went down since the last poll or take (bit 7 set), even if
// they are up again; they are then forgotten, as by poll_keyboard_table.
void take_key_taps(uint8_t taps[KEY_CODE_COUNT]);

struct MouseDeviceState {
  int32_t dx, dy;   // motion since the last read
  int32_t wheel;    // wheel notches since the last read
  int32_t buttons;  // bit 1 left, 2 right, 4 middle
};
// Motion and wheel since the previous read (then reset), and the buttons.
void read_mouse_device(MouseDeviceState& state);
// Drops the motion and wheel gathered so far.
void reset_mouse_motion();
// Bit 1 left, 2 right, 4 middle: the buttons down now.
int32_t mouse_buttons_down();
// The buttons that went down since the last call, even if they are up
// again (then forgotten): a click shorter than a read's interval.
int32_t take_button_taps();

// The mouse position in the window's client area (as the latest events put
// it, or as warp_cursor set it); it may lie outside the area.
void cursor_position(WindowId window, int32_t& x, int32_t& y);
// Moves the system cursor to a point of the window's client area.
void warp_cursor(WindowId window, int32_t x, int32_t y);
// The cursor on the whole desktop, and moving it there.
void global_cursor_position(int32_t& x, int32_t& y);
// False when the platform cannot move the cursor there.
bool warp_global_cursor(int32_t x, int32_t y);
// The standard arrow cursor, or no cursor.
void show_system_cursor(bool shown);
// Exclusive: the mouse is captured and reports relative motion only (the
// platform's relative mouse mode); false when the platform cannot.
bool set_mouse_exclusive(WindowId window, bool exclusive);
// The size of the window's outer rectangle (frame included); false for a
// stale id.
bool window_outer_size(WindowId window, int32_t& width, int32_t& height);

// Seams for the devices the engine opens. Null restores the real answer
// (true: the platform always has them once the input system is open).
using DeviceSeam = bool (*)();
void set_input_system_seam(DeviceSeam seam);
void set_keyboard_device_seam(DeviceSeam seam);
// Whether the keyboard can be opened as a device (else the engine reads keys
// through its virtual-key fallback).
bool open_keyboard_device();

// --- Input system and game controllers -----------------------------------

// Opens the controller and force-feedback services; false when the
// controllers cannot be had. Reference counted with close_input_system.
bool open_input_system();
void close_input_system();

constexpr int32_t NO_JOYSTICK = -1;
constexpr int32_t JOYSTICK_AXES = 8;     // X Y Z Rx Ry Rz and two sliders
constexpr int32_t JOYSTICK_HATS = 4;
constexpr int32_t JOYSTICK_BUTTONS = 32;
constexpr uint32_t HAT_CENTRED = 0xFFFFFFFFu;
constexpr uint8_t JOYSTICK_BUTTON_DOWN = 0x80;

struct JoystickDeviceState {
  int32_t axes[JOYSTICK_AXES];      // -32768 .. 32767, 0 for axes it lacks
  uint32_t hats[JOYSTICK_HATS];     // hundredths of a degree clockwise from
                                    // forward; HAT_CENTRED when centred/absent
  uint8_t buttons[JOYSTICK_BUTTONS];  // 0 or JOYSTICK_BUTTON_DOWN
};

// Attached controllers, in the platform's order.
int32_t joystick_device_count();
// Opens one; its handle, or NO_JOYSTICK.
int32_t open_joystick(int32_t device_index);
void close_joystick(int32_t handle);
int32_t joystick_axis_count(int32_t handle);
// "name, product name" of the device, NUL-terminated within size bytes.
void joystick_device_name(int32_t handle, char* out, int32_t size);
// A fresh reading; false when the device is gone.
bool read_joystick_device(int32_t handle, JoystickDeviceState& state);
// Whether a device index is opened by anyone (tests).
bool joystick_device_is_open(int32_t device_index);

bool joystick_has_force_feedback(int32_t handle);
// Stops every effect of the device.
void reset_force_feedback(int32_t handle);
// Plays a constant force; the device's previous effect is destroyed first.
// Direction and magnitude in the engine's units (direction components
// -32767..32767, magnitude 0..10000), the duration in microseconds.
bool play_constant_force(int32_t handle, int32_t iterations, uint32_t duration_us, int32_t direction_x,
                         int32_t direction_y, int32_t magnitude);

// Tests: a virtual controller (no device needed). Its device index, or -1.
int32_t attach_virtual_joystick(const char* name, int32_t axes, int32_t buttons, int32_t hats);
void detach_virtual_joystick(int32_t device_index);
// Sets a value of an opened virtual controller; false when not opened.
bool set_virtual_joystick_axis(int32_t device_index, int32_t axis, int32_t value);
bool set_virtual_joystick_button(int32_t device_index, int32_t button, bool down);
// hat: the platform's hat bits (1 up, 2 right, 4 down, 8 left).
bool set_virtual_joystick_hat(int32_t device_index, int32_t hat, int32_t bits);

}  // namespace platform
