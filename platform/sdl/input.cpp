/*
 * Translates between engine scan codes and SDL scancodes, keeps keyboard and mouse state built
 * from engine events, and reads controllers and force feedback through SDL's joystick and haptic
 * subsystems. Key state is fed by apply_input_event from taken events and by
 * apply_pending_key_events from events peeked ahead of time. taken_in_downs counts the presses
 * seen early, so that each press taps its key only once. The poll and take functions return the
 * taps, motion and wheel gathered so far and then clear them. Controllers are named by SDL
 * instance ids, and their haptic devices open lazily into one of sixteen slots; virtual joysticks
 * are named by device index instead.
 */
#include "platform/input.h"

#include <SDL.h>

#include <cstring>

#include "platform/testing/seam_hooks.h"

namespace platform {
namespace {

// The engine's scan codes (the original platform's keyboard scan codes,
// extended keys at 0x80 + their code) and the platform keys they name.
struct KeyPair {
  int32_t code;
  SDL_Scancode key;
};

// Codes are listed in increasing order; codes absent from the list have no platform key and map to
// 0.
constexpr KeyPair KEY_PAIRS[] = {
    {0x01, SDL_SCANCODE_ESCAPE},
    {0x02, SDL_SCANCODE_1},
    {0x03, SDL_SCANCODE_2},
    {0x04, SDL_SCANCODE_3},
    {0x05, SDL_SCANCODE_4},
    {0x06, SDL_SCANCODE_5},
    {0x07, SDL_SCANCODE_6},
    {0x08, SDL_SCANCODE_7},
    {0x09, SDL_SCANCODE_8},
    {0x0A, SDL_SCANCODE_9},
    {0x0B, SDL_SCANCODE_0},
    {0x0C, SDL_SCANCODE_MINUS},
    {0x0D, SDL_SCANCODE_EQUALS},
    {0x0E, SDL_SCANCODE_BACKSPACE},
    {0x0F, SDL_SCANCODE_TAB},
    {0x10, SDL_SCANCODE_Q},
    {0x11, SDL_SCANCODE_W},
    {0x12, SDL_SCANCODE_E},
    {0x13, SDL_SCANCODE_R},
    {0x14, SDL_SCANCODE_T},
    {0x15, SDL_SCANCODE_Y},
    {0x16, SDL_SCANCODE_U},
    {0x17, SDL_SCANCODE_I},
    {0x18, SDL_SCANCODE_O},
    {0x19, SDL_SCANCODE_P},
    {0x1A, SDL_SCANCODE_LEFTBRACKET},
    {0x1B, SDL_SCANCODE_RIGHTBRACKET},
    {0x1C, SDL_SCANCODE_RETURN},
    {0x1D, SDL_SCANCODE_LCTRL},
    {0x1E, SDL_SCANCODE_A},
    {0x1F, SDL_SCANCODE_S},
    {0x20, SDL_SCANCODE_D},
    {0x21, SDL_SCANCODE_F},
    {0x22, SDL_SCANCODE_G},
    {0x23, SDL_SCANCODE_H},
    {0x24, SDL_SCANCODE_J},
    {0x25, SDL_SCANCODE_K},
    {0x26, SDL_SCANCODE_L},
    {0x27, SDL_SCANCODE_SEMICOLON},
    {0x28, SDL_SCANCODE_APOSTROPHE},
    {0x29, SDL_SCANCODE_GRAVE},
    {0x2A, SDL_SCANCODE_LSHIFT},
    {0x2B, SDL_SCANCODE_BACKSLASH},
    {0x2C, SDL_SCANCODE_Z},
    {0x2D, SDL_SCANCODE_X},
    {0x2E, SDL_SCANCODE_C},
    {0x2F, SDL_SCANCODE_V},
    {0x30, SDL_SCANCODE_B},
    {0x31, SDL_SCANCODE_N},
    {0x32, SDL_SCANCODE_M},
    {0x33, SDL_SCANCODE_COMMA},
    {0x34, SDL_SCANCODE_PERIOD},
    {0x35, SDL_SCANCODE_SLASH},
    {0x36, SDL_SCANCODE_RSHIFT},
    {0x37, SDL_SCANCODE_KP_MULTIPLY},
    {0x38, SDL_SCANCODE_LALT},
    {0x39, SDL_SCANCODE_SPACE},
    {0x3A, SDL_SCANCODE_CAPSLOCK},
    {0x3B, SDL_SCANCODE_F1},
    {0x3C, SDL_SCANCODE_F2},
    {0x3D, SDL_SCANCODE_F3},
    {0x3E, SDL_SCANCODE_F4},
    {0x3F, SDL_SCANCODE_F5},
    {0x40, SDL_SCANCODE_F6},
    {0x41, SDL_SCANCODE_F7},
    {0x42, SDL_SCANCODE_F8},
    {0x43, SDL_SCANCODE_F9},
    {0x44, SDL_SCANCODE_F10},
    {0x45, SDL_SCANCODE_NUMLOCKCLEAR},
    {0x46, SDL_SCANCODE_SCROLLLOCK},
    {0x47, SDL_SCANCODE_KP_7},
    {0x48, SDL_SCANCODE_KP_8},
    {0x49, SDL_SCANCODE_KP_9},
    {0x4A, SDL_SCANCODE_KP_MINUS},
    {0x4B, SDL_SCANCODE_KP_4},
    {0x4C, SDL_SCANCODE_KP_5},
    {0x4D, SDL_SCANCODE_KP_6},
    {0x4E, SDL_SCANCODE_KP_PLUS},
    {0x4F, SDL_SCANCODE_KP_1},
    {0x50, SDL_SCANCODE_KP_2},
    {0x51, SDL_SCANCODE_KP_3},
    {0x52, SDL_SCANCODE_KP_0},
    {0x53, SDL_SCANCODE_KP_PERIOD},
    {0x56, SDL_SCANCODE_NONUSBACKSLASH},
    {0x57, SDL_SCANCODE_F11},
    {0x58, SDL_SCANCODE_F12},
    {0x64, SDL_SCANCODE_F13},
    {0x65, SDL_SCANCODE_F14},
    {0x66, SDL_SCANCODE_F15},
    {0x70, SDL_SCANCODE_INTERNATIONAL2},  // Kana
    {0x73, SDL_SCANCODE_INTERNATIONAL1},  // the extra key beside the right Shift
    {0x79, SDL_SCANCODE_INTERNATIONAL4},  // Convert
    {0x7B, SDL_SCANCODE_INTERNATIONAL5},  // No convert
    {0x7D, SDL_SCANCODE_INTERNATIONAL3},  // Yen
    {0x8D, SDL_SCANCODE_KP_EQUALS},
    {0x90, SDL_SCANCODE_AUDIOPREV},
    {0x95, SDL_SCANCODE_STOP},
    {0x99, SDL_SCANCODE_AUDIONEXT},
    {0x9C, SDL_SCANCODE_KP_ENTER},
    {0x9D, SDL_SCANCODE_RCTRL},
    {0xA0, SDL_SCANCODE_AUDIOMUTE},
    {0xA1, SDL_SCANCODE_CALCULATOR},
    {0xA2, SDL_SCANCODE_AUDIOPLAY},
    {0xA4, SDL_SCANCODE_AUDIOSTOP},
    {0xAE, SDL_SCANCODE_VOLUMEDOWN},
    {0xB0, SDL_SCANCODE_VOLUMEUP},
    {0xB2, SDL_SCANCODE_AC_HOME},
    {0xB3, SDL_SCANCODE_KP_COMMA},
    {0xB5, SDL_SCANCODE_KP_DIVIDE},
    {0xB7, SDL_SCANCODE_PRINTSCREEN},
    {0xB8, SDL_SCANCODE_RALT},
    {0xC5, SDL_SCANCODE_PAUSE},
    {0xC7, SDL_SCANCODE_HOME},
    {0xC8, SDL_SCANCODE_UP},
    {0xC9, SDL_SCANCODE_PAGEUP},
    {0xCB, SDL_SCANCODE_LEFT},
    {0xCD, SDL_SCANCODE_RIGHT},
    {0xCF, SDL_SCANCODE_END},
    {0xD0, SDL_SCANCODE_DOWN},
    {0xD1, SDL_SCANCODE_PAGEDOWN},
    {0xD2, SDL_SCANCODE_INSERT},
    {0xD3, SDL_SCANCODE_DELETE},
    {0xDB, SDL_SCANCODE_LGUI},
    {0xDC, SDL_SCANCODE_RGUI},
    {0xDD, SDL_SCANCODE_APPLICATION},
    {0xDE, SDL_SCANCODE_POWER},
    {0xDF, SDL_SCANCODE_SLEEP},
    {0xE5, SDL_SCANCODE_AC_SEARCH},
    {0xE6, SDL_SCANCODE_AC_BOOKMARKS},
    {0xE7, SDL_SCANCODE_AC_REFRESH},
    {0xE8, SDL_SCANCODE_AC_STOP},
    {0xE9, SDL_SCANCODE_AC_FORWARD},
    {0xEA, SDL_SCANCODE_AC_BACK},
    {0xEB, SDL_SCANCODE_COMPUTER},
    {0xEC, SDL_SCANCODE_MAIL},
    {0xED, SDL_SCANCODE_MEDIASELECT},
};

// The one table from scan code to platform key, and its inverse.
struct KeyTables {
  // Indexed by engine code; 0 means no platform key.
  int32_t key_of_code[KEY_CODE_COUNT];
  // Indexed by SDL scancode; 0 means no engine code. Codes fit a byte, the largest being 0xED.
  uint8_t code_of_key[SDL_NUM_SCANCODES];
};

// Built once on first use from KEY_PAIRS; t{} zero-fills, so every unlisted entry reads as 0.
const KeyTables& key_tables() {
  static const KeyTables tables = [] {
    KeyTables t{};
    for (const KeyPair& pair : KEY_PAIRS) {
      t.key_of_code[pair.code] = pair.key;
      t.code_of_key[pair.key] = static_cast<uint8_t>(pair.code);
    }
    return t;
  }();
  return tables;
}

// --- Device state built from events ---

struct InputState {
  // 0x80 while the key is held, 0 once it is released.
  uint8_t keys[KEY_CODE_COUNT];
  // Set on each press and cleared only by take_key_press, so take_key_press reports true once per
  // press, however long the key is held.
  uint8_t pressed[KEY_CODE_COUNT];
  // Keys that went down since the keyboard was last polled: a key pressed
  // and let go between two frames still reads as down on the next.
  uint8_t tapped[KEY_CODE_COUNT];
  // Presses still in the queue that were taken in (and so polled) ahead of
  // their event: taking the event does not tap the key again.
  uint16_t taken_in_downs[KEY_CODE_COUNT];
  // Window that last gained focus, or 0 after that window lost it.
  WindowId focus;
  // Bit mask of held buttons from button_bit: 1 left, 2 right, 4 middle.
  int32_t buttons;
  // Buttons that went down since take_button_taps was last asked.
  int32_t button_taps;
  // Motion and wheel summed since the last read_mouse_device or reset_mouse_motion.
  int32_t dx, dy, wheel;
  // Window of the last mouse event or warp; while it is 0, cursor_position asks the desktop
  // instead.
  WindowId mouse_window;
  int32_t mouse_x, mouse_y;
};
InputState state{};

// Unknown buttons give 0, so they leave both masks unchanged.
int32_t button_bit(int32_t engine_button) {
  switch (engine_button) {
    case MOUSE_BUTTON_LEFT:
      return 1;
    case MOUSE_BUTTON_RIGHT:
      return 2;
    case MOUSE_BUTTON_MIDDLE:
      return 4;
    default:
      return 0;
  }
}

// Null for window id 0 or while SDL video is down, so no SDL window call is made on an
// uninitialised video subsystem.
SDL_Window* find_window(WindowId window) {
  if (window == 0 || SDL_WasInit(SDL_INIT_VIDEO) == 0) return nullptr;
  return SDL_GetWindowFromID(window);
}

// --- Controllers ---

// Opened controllers keep their haptic device and its one live effect.
struct ForceSlot {
  // SDL joystick instance id, or NO_JOYSTICK when the slot is free.
  int32_t handle;
  // Null marks a free slot.
  SDL_Haptic* haptic;
  int32_t effect;  // -1: none
};
constexpr int32_t FORCE_SLOTS = 16;
// The device hooks, the controllers' force slots and the subsystem counts.
struct InputDeviceState {
  DeviceSeam input_system_seam = nullptr;
  DeviceSeam keyboard_seam = nullptr;
  ForceSlot force_slots[FORCE_SLOTS];
  // Number of open_input_system calls that started the joystick subsystem; close_input_system
  // undoes one per call.
  int32_t joystick_refs = 0;
  // Likewise for the optional haptic subsystem, which can fail to start while the joystick one
  // succeeds.
  int32_t haptic_refs = 0;
};
InputDeviceState input_devices;

// Handles are SDL instance ids; SDL returns null for an id that is not open.
SDL_Joystick* find_joystick(int32_t handle) {
  if (handle < 0 || SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return nullptr;
  return SDL_JoystickFromInstanceID(handle);
}

// Returns the occupied slot that holds this handle, or null.
ForceSlot* find_force_slot(int32_t handle) {
  // Once the haptic service has ended, the slots name nothing any more.
  if (SDL_WasInit(SDL_INIT_HAPTIC) == 0) {
    for (ForceSlot& slot : input_devices.force_slots) slot = ForceSlot{NO_JOYSTICK, nullptr, -1};
    return nullptr;
  }
  for (ForceSlot& slot : input_devices.force_slots) {
    if (slot.haptic != nullptr && slot.handle == handle) return &slot;
  }
  return nullptr;
}

// The effect and device are released only while the haptic subsystem is up; the slot is freed
// either way.
void close_force_slot(ForceSlot& slot) {
  if (slot.haptic == nullptr) return;
  if (SDL_WasInit(SDL_INIT_HAPTIC) != 0) {
    if (slot.effect >= 0) SDL_HapticDestroyEffect(slot.haptic, slot.effect);
    SDL_HapticClose(slot.haptic);
  }
  slot = ForceSlot{NO_JOYSTICK, nullptr, -1};
}

// The haptic device of a controller, opened on first use.
ForceSlot* force_slot_of(int32_t handle) {
  // Reuses this controller's slot if one is open, otherwise opens its haptic device into the first
  // free slot.
  if (ForceSlot* slot = find_force_slot(handle)) return slot;
  SDL_Joystick* joystick = find_joystick(handle);
  if (joystick == nullptr || SDL_WasInit(SDL_INIT_HAPTIC) == 0 || SDL_JoystickIsHaptic(joystick) != 1) return nullptr;
  for (ForceSlot& slot : input_devices.force_slots) {
    if (slot.haptic != nullptr) continue;
    SDL_Haptic* haptic = SDL_HapticOpenFromJoystick(joystick);
    // A failed open ends the search and returns null; when no slot is free, null is returned as
    // well.
    if (haptic == nullptr) return nullptr;
    slot = ForceSlot{handle, haptic, -1};
    return &slot;
  }
  return nullptr;
}

// Maps SDL hat bits to hundredths of a degree clockwise from up, so right-down is 135 degrees, or
// 13500. Centred or any other bit pattern gives HAT_CENTRED.
uint32_t hat_hundredths(Uint8 bits) {
  switch (bits) {
    case SDL_HAT_UP:
      return 0;
    case SDL_HAT_RIGHTUP:
      return 4500;
    case SDL_HAT_RIGHT:
      return 9000;
    case SDL_HAT_RIGHTDOWN:
      return 13500;
    case SDL_HAT_DOWN:
      return 18000;
    case SDL_HAT_LEFTDOWN:
      return 22500;
    case SDL_HAT_LEFT:
      return 27000;
    case SDL_HAT_LEFTUP:
      return 31500;
    default:
      return HAT_CENTRED;
  }
}

// Returns the opened joystick at a device index, or null when the index is out of range or that
// device is not open.
SDL_Joystick* opened_virtual(int32_t device_index) {
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0 || device_index < 0 || device_index >= SDL_NumJoysticks()) return nullptr;
  return SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device_index));
}

}  // namespace

// Out-of-range codes and codes with no pair give 0.
int32_t platform_key_of_code(int32_t code) {
  if (code < 0 || code >= KEY_CODE_COUNT) return 0;
  return key_tables().key_of_code[code];
}

// Scancode 0 (SDL_SCANCODE_UNKNOWN), negatives and values past SDL's range are rejected with 0.
int32_t code_of_platform_key(int32_t platform_key) {
  if (platform_key <= 0 || platform_key >= SDL_NUM_SCANCODES) return 0;
  return key_tables().code_of_key[platform_key];
}

// Gives an empty string for codes with no platform key, otherwise SDL's name for the scancode.
const char* key_name(int32_t code) {
  const int32_t key = platform_key_of_code(code);
  if (key == 0) return "";
  return SDL_GetScancodeName(static_cast<SDL_Scancode>(key));
}

int32_t engine_mouse_button(int32_t platform_button) {
  switch (platform_button) {
    case SDL_BUTTON_LEFT:
      return MOUSE_BUTTON_LEFT;
    case SDL_BUTTON_MIDDLE:
      return MOUSE_BUTTON_MIDDLE;
    case SDL_BUTTON_RIGHT:
      return MOUSE_BUTTON_RIGHT;
    default:
      return MOUSE_BUTTON_NONE;
  }
}

// Keypad keys give a fixed character whatever the layout. Other keys take the keycode of the
// current layout, so on a QWERTY layout code 0x10 gives 'q'.
int32_t key_layout_char(int32_t code) {
  const int32_t key = platform_key_of_code(code);
  if (key == 0) return 0;
  switch (key) {
    case SDL_SCANCODE_KP_0:
      return '0';
    case SDL_SCANCODE_KP_1:
      return '1';
    case SDL_SCANCODE_KP_2:
      return '2';
    case SDL_SCANCODE_KP_3:
      return '3';
    case SDL_SCANCODE_KP_4:
      return '4';
    case SDL_SCANCODE_KP_5:
      return '5';
    case SDL_SCANCODE_KP_6:
      return '6';
    case SDL_SCANCODE_KP_7:
      return '7';
    case SDL_SCANCODE_KP_8:
      return '8';
    case SDL_SCANCODE_KP_9:
      return '9';
    case SDL_SCANCODE_KP_PERIOD:
      return '.';
    case SDL_SCANCODE_KP_MULTIPLY:
      return '*';
    case SDL_SCANCODE_KP_MINUS:
      return '-';
    case SDL_SCANCODE_KP_PLUS:
      return '+';
    case SDL_SCANCODE_KP_DIVIDE:
      return '/';
    default:
      break;
  }
  const SDL_Keycode keycode = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(key));
  // Keys without a character carry the scancode mask.
  if (keycode <= 0 || (keycode & SDLK_SCANCODE_MASK) != 0) return 0;
  return static_cast<int32_t>(keycode);
}

// Updates held keys, presses, taps, button masks, cursor, wheel and focus from one taken event;
// other event types are ignored.
void apply_input_event(const Event& event) {
  switch (event.type) {
    case EVENT_KEY_DOWN:
      if (event.scan_code > 0 && event.scan_code < KEY_CODE_COUNT) {
        state.keys[event.scan_code] = 0x80;
        state.pressed[event.scan_code] = 1;
        // A press already counted by apply_pending_key_events uses up one early count instead of
        // tapping again. One down peeked early sets the count to 1, and taking that event brings
        // it back to 0 with no second tap.
        if (state.taken_in_downs[event.scan_code] > 0) {
          --state.taken_in_downs[event.scan_code];
        } else {
          state.tapped[event.scan_code] = 1;
        }
      }
      break;
    case EVENT_KEY_UP:
      // Release clears only the held flag; tapped stays set, so a quick press is still seen by the
      // next poll.
      if (event.scan_code > 0 && event.scan_code < KEY_CODE_COUNT) state.keys[event.scan_code] = 0;
      break;
    case EVENT_MOUSE_MOTION:
      state.dx += event.dx;
      state.dy += event.dy;
      // The position is relative to the event's window, and cursor_position converts it for other
      // windows.
      state.mouse_window = event.window;
      state.mouse_x = event.x;
      state.mouse_y = event.y;
      break;
    case EVENT_MOUSE_DOWN:
      state.buttons |= button_bit(event.mouse_button);
      state.button_taps |= button_bit(event.mouse_button);
      state.mouse_window = event.window;
      state.mouse_x = event.x;
      state.mouse_y = event.y;
      break;
    case EVENT_MOUSE_UP:
      state.buttons &= ~button_bit(event.mouse_button);
      state.mouse_window = event.window;
      state.mouse_x = event.x;
      state.mouse_y = event.y;
      break;
    case EVENT_MOUSE_WHEEL:
      state.wheel += event.wheel;
      break;
    case EVENT_FOCUS_GAINED:
      state.focus = event.window;
      break;
    case EVENT_FOCUS_LOST:
      // A focus loss reported by a window other than the focused one is ignored.
      if (state.focus == event.window) state.focus = 0;
      break;
    default:
      break;
  }
}

// Applies key and focus state from events that are still queued, such as those from
// peek_pending_events, without consuming them. Mouse and wheel events are skipped here, so their
// sums grow only when those events are taken.
void apply_pending_key_events(const Event* events, int32_t count) {
  uint16_t downs[KEY_CODE_COUNT] = {};
  for (int32_t i = 0; i < count; ++i) {
    const Event& event = events[i];
    switch (event.type) {
      case EVENT_KEY_DOWN:
        if (event.scan_code > 0 && event.scan_code < KEY_CODE_COUNT) {
          state.keys[event.scan_code] = 0x80;
          // The same queue is looked at again until the pump takes it:
          // only presses not taken in before tap the key.
          if (++downs[event.scan_code] > state.taken_in_downs[event.scan_code]) {
            // With two downs of one key queued and one of them taken in before, the first makes
            // downs 1, which is not above 1, so no tap. The second makes 2, so taken_in_downs
            // becomes 2 and the key taps.
            state.taken_in_downs[event.scan_code] = downs[event.scan_code];
            state.tapped[event.scan_code] = 1;
          }
        }
        break;
      case EVENT_KEY_UP:
      case EVENT_FOCUS_GAINED:
      case EVENT_FOCUS_LOST:
        apply_input_event(event);
        break;
      default:
        break;
    }
  }
}

// Zeroes all keyboard and mouse state, including the early press counts; controllers and force
// slots are untouched.
void reset_input_state() { state = InputState{}; }

WindowId keyboard_focus_window() { return state.focus; }

// Copies only the held state; taps are neither read nor cleared.
void read_keyboard_table(uint8_t table[KEY_CODE_COUNT]) { std::memcpy(table, state.keys, KEY_CODE_COUNT); }

// Keys that are held, or were tapped since the last poll, read 0x80. The taps are then cleared,
// and take_key_taps clears the same set.
void poll_keyboard_table(uint8_t table[KEY_CODE_COUNT]) {
  for (int32_t code = 0; code < KEY_CODE_COUNT; ++code) {
    table[code] = state.tapped[code] != 0 ? 0x80 : state.keys[code];
  }
  std::memset(state.tapped, 0, sizeof state.tapped);
}

// Reports only taps, without held keys, and clears them as poll_keyboard_table does.
void take_key_taps(uint8_t taps[KEY_CODE_COUNT]) {
  for (int32_t code = 0; code < KEY_CODE_COUNT; ++code) taps[code] = state.tapped[code] != 0 ? 0x80 : 0;
  std::memset(state.tapped, 0, sizeof state.tapped);
}

bool take_key_press(int32_t code) {
  if (code < 0 || code >= KEY_CODE_COUNT) return false;
  const bool pressed = state.pressed[code] != 0;
  state.pressed[code] = 0;
  return pressed;
}

// Returns the summed motion and wheel with the held buttons, then zeroes the sums, so each read
// gives the change since the previous one.
void read_mouse_device(MouseDeviceState& device) {
  device = MouseDeviceState{state.dx, state.dy, state.wheel, state.buttons};
  reset_mouse_motion();
}

void reset_mouse_motion() {
  state.dx = 0;
  state.dy = 0;
  state.wheel = 0;
}

int32_t mouse_buttons_down() { return state.buttons; }

int32_t take_button_taps() {
  const int32_t taps = state.button_taps;
  state.button_taps = 0;
  return taps;
}

void cursor_position(WindowId window, int32_t& x, int32_t& y) {
  x = state.mouse_x;
  y = state.mouse_y;
  // Before any mouse event the desktop cursor tells where the mouse is.
  if (state.mouse_window == 0) {
    if (SDL_Window* w = find_window(window)) {
      int gx = 0, gy = 0, wx = 0, wy = 0;
      SDL_GetGlobalMouseState(&gx, &gy);
      SDL_GetWindowPosition(w, &wx, &wy);
      // Converts the desktop position to window coordinates by subtracting the window origin;
      // without a window, the stored values stay.
      x = gx - wx;
      y = gy - wy;
    }
    return;
  }
  // Events of another window are relative to that one: move them over.
  if (state.mouse_window != 0 && state.mouse_window != window) {
    SDL_Window* from = find_window(state.mouse_window);
    SDL_Window* to = find_window(window);
    if (from != nullptr && to != nullptr) {
      int fx = 0, fy = 0, tx = 0, ty = 0;
      SDL_GetWindowPosition(from, &fx, &fy);
      SDL_GetWindowPosition(to, &tx, &ty);
      // For an event at 10,10 in a window at 100,100, asked for by a window at 300,50, the result
      // is 10+100-300 = -190 and 10+100-50 = 60.
      x += fx - tx;
      y += fy - ty;
    }
  }
}

// Stores the target at once, so cursor_position reports it before any motion event arrives; SDL
// warps only when the window exists.
void warp_cursor(WindowId window, int32_t x, int32_t y) {
  state.mouse_window = window;
  state.mouse_x = x;
  state.mouse_y = y;
  if (SDL_Window* w = find_window(window)) SDL_WarpMouseInWindow(w, x, y);
}

void global_cursor_position(int32_t& x, int32_t& y) {
  int gx = 0, gy = 0;
  // Both coordinates are 0 while video is down.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_GetGlobalMouseState(&gx, &gy);
  x = gx;
  y = gy;
}

bool warp_global_cursor(int32_t x, int32_t y) {
  return SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_WarpMouseGlobal(x, y) == 0;
}

void show_system_cursor(bool shown) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  // The default cursor is restored before showing, replacing any cursor set earlier.
  if (shown) SDL_SetCursor(SDL_GetDefaultCursor());
  SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
}

bool set_mouse_exclusive(WindowId window, bool exclusive) {
  if (find_window(window) == nullptr) return false;
  // SDL's relative mode is not tied to a window; the window only has to exist.
  return SDL_SetRelativeMouseMode(exclusive ? SDL_TRUE : SDL_FALSE) == 0;
}

// Client size plus the frame on each side: 800x600 with top 30 and left, bottom and right 8 gives
// 816x638.
bool window_outer_size(WindowId window, int32_t& width, int32_t& height) {
  SDL_Window* w = find_window(window);
  if (w == nullptr) return false;
  int cw = 0, ch = 0;
  SDL_GetWindowSize(w, &cw, &ch);
  int top = 0, left = 0, bottom = 0, right = 0;
  // A window without a frame (or a driver that cannot tell) has none.
  if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  width = cw + left + right;
  height = ch + top + bottom;
  return true;
}

// These references alias the fields, so setting seam_hooks::input_system changes what
// open_input_system calls.
DeviceSeam& seam_hooks::input_system = input_devices.input_system_seam;
DeviceSeam& seam_hooks::keyboard_device = input_devices.keyboard_seam;

bool open_input_system() {
  // A set hook that returns false fails the open before SDL is touched.
  if (input_devices.input_system_seam != nullptr && !input_devices.input_system_seam()) return false;
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  // Controllers are read on demand, never through the event queue.
  SDL_JoystickEventState(SDL_IGNORE);
  ++input_devices.joystick_refs;
  // Force feedback is optional: without it no controller has the capability.
  if (SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) ++input_devices.haptic_refs;
  return true;
}

// Each force slot is closed before the last joystick reference goes, so no haptic device outlives
// the joysticks.
void close_input_system() {
  if (input_devices.joystick_refs <= 0) return;
  --input_devices.joystick_refs;
  if (input_devices.joystick_refs == 0) {
    for (ForceSlot& slot : input_devices.force_slots) close_force_slot(slot);
  }
  // After the media layer has ended as a whole there is nothing to close.
  if (input_devices.haptic_refs > 0) {
    --input_devices.haptic_refs;
    if (SDL_WasInit(SDL_INIT_HAPTIC) != 0) SDL_QuitSubSystem(SDL_INIT_HAPTIC);
  }
  // Each call quits the joystick subsystem once, matching one successful init in
  // open_input_system; SDL counts inits per subsystem.
  if (SDL_WasInit(SDL_INIT_JOYSTICK) != 0) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// Without a hook, the keyboard always opens.
bool open_keyboard_device() { return input_devices.keyboard_seam == nullptr || input_devices.keyboard_seam(); }

int32_t joystick_device_count() {
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return 0;
  // A negative count from SDL is an error and is reported as 0.
  const int count = SDL_NumJoysticks();
  return count > 0 ? count : 0;
}

// Returns the SDL instance id, which the other joystick calls take as their handle; a negative id
// closes the joystick again and gives NO_JOYSTICK.
int32_t open_joystick(int32_t device_index) {
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return NO_JOYSTICK;
  SDL_Joystick* joystick = SDL_JoystickOpen(device_index);
  if (joystick == nullptr) return NO_JOYSTICK;
  const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
  if (id < 0) {
    SDL_JoystickClose(joystick);
    return NO_JOYSTICK;
  }
  return id;
}

// The force slot is closed first, since its haptic device was opened from this joystick.
void close_joystick(int32_t handle) {
  if (ForceSlot* slot = find_force_slot(handle)) close_force_slot(*slot);
  if (SDL_Joystick* joystick = find_joystick(handle)) SDL_JoystickClose(joystick);
}

int32_t joystick_axis_count(int32_t handle) {
  SDL_Joystick* joystick = find_joystick(handle);
  if (joystick == nullptr) return 0;
  const int axes = SDL_JoystickNumAxes(joystick);
  return axes > 0 ? axes : 0;
}

void joystick_device_name(int32_t handle, char* out, int32_t size) {
  if (out == nullptr || size <= 0) return;
  out[0] = '\0';
  SDL_Joystick* joystick = find_joystick(handle);
  if (joystick == nullptr) return;
  const char* name = SDL_JoystickName(joystick);
  if (name == nullptr) name = "";
  // The platform knows one name for both the instance and the product.
  SDL_snprintf(out, static_cast<size_t>(size), "%s, %s", name, name);
}

bool read_joystick_device(int32_t handle, JoystickDeviceState& device) {
  SDL_Joystick* joystick = find_joystick(handle);
  if (joystick == nullptr || SDL_JoystickGetAttached(joystick) != SDL_TRUE) return false;
  // Joystick events are ignored, so the state is refreshed here by hand before it is read.
  SDL_JoystickUpdate();
  // Axes and buttons the device lacks stay zero, and hats past its count read centred.
  device = JoystickDeviceState{};
  const int axes = SDL_JoystickNumAxes(joystick);
  for (int i = 0; i < axes && i < JOYSTICK_AXES; ++i) device.axes[i] = SDL_JoystickGetAxis(joystick, i);
  const int hats = SDL_JoystickNumHats(joystick);
  for (int i = 0; i < JOYSTICK_HATS; ++i) {
    device.hats[i] = i < hats ? hat_hundredths(SDL_JoystickGetHat(joystick, i)) : HAT_CENTRED;
  }
  const int buttons = SDL_JoystickNumButtons(joystick);
  for (int i = 0; i < buttons && i < JOYSTICK_BUTTONS; ++i) {
    device.buttons[i] = SDL_JoystickGetButton(joystick, i) != 0 ? JOYSTICK_BUTTON_DOWN : 0;
  }
  return true;
}

bool joystick_device_is_open(int32_t device_index) { return opened_virtual(device_index) != nullptr; }

// Opens the haptic device on first query; only support for constant force counts.
bool joystick_has_force_feedback(int32_t handle) {
  ForceSlot* slot = force_slot_of(handle);
  return slot != nullptr && (SDL_HapticQuery(slot->haptic) & SDL_HAPTIC_CONSTANT) != 0;
}

// Does nothing for a controller whose haptic device has not been opened yet.
void reset_force_feedback(int32_t handle) {
  if (ForceSlot* slot = find_force_slot(handle)) SDL_HapticStopAll(slot->haptic);
}

bool play_constant_force(int32_t handle, int32_t iterations, uint32_t duration_us, int32_t direction_x,
                         int32_t direction_y, int32_t magnitude) {
  ForceSlot* slot = force_slot_of(handle);
  if (slot == nullptr) return false;
  // Each call makes a new effect; the previous one goes first, or the device
  // runs out of effect slots.
  if (slot->effect >= 0) {
    SDL_HapticDestroyEffect(slot->haptic, slot->effect);
    slot->effect = -1;
  }
  SDL_HapticEffect effect;
  SDL_memset(&effect, 0, sizeof(effect));
  effect.type = SDL_HAPTIC_CONSTANT;
  effect.constant.direction.type = SDL_HAPTIC_CARTESIAN;
  effect.constant.direction.dir[0] = direction_x;
  effect.constant.direction.dir[1] = direction_y;
  // The length is in milliseconds, truncated: 250000 us gives 250.
  effect.constant.length = duration_us / 1000;
  // The engine's magnitudes run to 10000, the platform's to 32767.
  const int64_t level = static_cast<int64_t>(magnitude) * 32767 / 10000;
  // Magnitude 5000 gives 16383, while 20000 would give 65534 and is clamped to 32767.
  effect.constant.level = static_cast<Sint16>(level > 32767 ? 32767 : (level < -32767 ? -32767 : level));
  const int id = SDL_HapticNewEffect(slot->haptic, &effect);
  if (id < 0) return false;
  slot->effect = id;
  // Zero or negative iterations play once.
  return SDL_HapticRunEffect(slot->haptic, id, static_cast<Uint32>(iterations > 0 ? iterations : 1)) == 0;
}

// Returns SDL's device index for the new virtual joystick, or -1; the axis, button and hat counts
// are narrowed to 16 bits.
int32_t attach_virtual_joystick(const char* name, int32_t axes, int32_t buttons, int32_t hats) {
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return -1;
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = static_cast<Uint16>(axes);
  desc.nbuttons = static_cast<Uint16>(buttons);
  desc.nhats = static_cast<Uint16>(hats);
  desc.name = name;
  return SDL_JoystickAttachVirtualEx(&desc);
}

// Takes the device index returned by attach_virtual_joystick.
void detach_virtual_joystick(int32_t device_index) {
  if (SDL_WasInit(SDL_INIT_JOYSTICK) != 0) SDL_JoystickDetachVirtual(device_index);
}

// Works only once the virtual device at that index is open; the value is narrowed to 16 bits.
bool set_virtual_joystick_axis(int32_t device_index, int32_t axis, int32_t value) {
  SDL_Joystick* joystick = opened_virtual(device_index);
  return joystick != nullptr && SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<Sint16>(value)) == 0;
}

bool set_virtual_joystick_button(int32_t device_index, int32_t button, bool down) {
  SDL_Joystick* joystick = opened_virtual(device_index);
  return joystick != nullptr && SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0) == 0;
}

// bits are SDL hat bits, which read_joystick_device maps back to hundredths of a degree.
bool set_virtual_joystick_hat(int32_t device_index, int32_t hat, int32_t bits) {
  SDL_Joystick* joystick = opened_virtual(device_index);
  return joystick != nullptr && SDL_JoystickSetVirtualHat(joystick, hat, static_cast<Uint8>(bits)) == 0;
}

}  // namespace platform
