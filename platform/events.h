// Window and input events, as the engine sees them.
//
// The message pump works on these records. Every pending event counts: the
// pump peeks at the next one (and calls the game's message hook), takes it,
// hands it to feed_input_event (shell/input_devices.h), which keeps the key
// table, the typed characters and the mouse up to date, and then acts on the
// window events itself (close, focus).
//
// The platform's quit event is never reported: it is dropped here, as the
// original platform's pump never takes its quit message. A stop signal
// (platform/process.h) is reported, as EVENT_STOP.
#pragma once
#include <cstdint>

namespace platform {

enum EventType : int32_t {
  EVENT_NONE = 0,
  EVENT_KEY_DOWN = 1,       // scan_code, repeat
  EVENT_KEY_UP = 2,         // scan_code
  EVENT_TEXT = 3,           // text: UTF-8 bytes of the characters typed
  EVENT_MOUSE_MOTION = 4,   // x, y (window position), dx, dy (relative)
  EVENT_MOUSE_DOWN = 5,     // mouse_button, x, y
  EVENT_MOUSE_UP = 6,       // mouse_button, x, y
  EVENT_MOUSE_WHEEL = 7,    // wheel: notches, positive away from the user
  EVENT_FOCUS_GAINED = 8,   // the window got the keyboard focus
  EVENT_FOCUS_LOST = 9,     // the window lost the keyboard focus
  EVENT_CLOSE = 10,         // the user asked to close the window
  EVENT_OTHER = 11,         // anything else (still one pending event)
  EVENT_STOP = 12,          // the process was asked to stop (SIGINT, SIGTERM)
};

// The engine's mouse buttons, in its own order.
constexpr int32_t MOUSE_BUTTON_LEFT = 0;
constexpr int32_t MOUSE_BUTTON_RIGHT = 1;
constexpr int32_t MOUSE_BUTTON_MIDDLE = 2;
constexpr int32_t MOUSE_BUTTON_NONE = -1;  // a button the engine does not read

constexpr int32_t EVENT_TEXT_BYTES = 32;  // NUL included

struct Event {
  int32_t type;          // EventType
  uint32_t window;       // window id, 0 when the event names none
  int32_t scan_code;     // key events: the engine's scan code, 0 = no such key
  int32_t repeat;        // key down: 1 when it is the keyboard's auto-repeat
  int32_t mouse_button;  // MOUSE_BUTTON_*
  int32_t x, y;          // mouse position in the window's client area
  int32_t dx, dy;        // mouse motion since the previous motion event
  int32_t wheel;         // wheel notches
  char text[EVENT_TEXT_BYTES];  // NUL-terminated UTF-8
};

// An event with every field 0 / empty of the given type.
Event make_event(int32_t type, uint32_t window);

// The next pending event without removing it; false when none is pending.
// Injected events come first, then the platform's own queue.
bool peek_event(Event& out);
// Copies up to capacity pending events, in the order they will be taken,
// into out without removing any (the platform's queue is filled from the
// system first); returns how many were copied.
int32_t peek_pending_events(Event* out, int32_t capacity);
// Removes the next pending event into out; false when none is pending.
bool take_event(Event& out);

// The event seam: queues an event as if the platform had delivered it (it is
// peeked, taken and processed like any other).
void inject_event(const Event& event);
void clear_injected_events();
// Tests without a platform queue: false makes peek and take see the
// injected events only. Default true.
void set_platform_event_source(bool enabled);

// Tests: the platform's own queue without video, and native events put into
// it, in the platform's own terms, so that they come back through the same
// conversion as real ones.
bool event_queue_init();
void flush_native_events();
// key_name: the platform's key name ("Escape", "Left Ctrl", "Keypad Enter").
bool push_native_key(const char* key_name, bool down, uint32_t window);
// platform_button: 1 left, 2 middle, 3 right.
bool push_native_mouse_button(int32_t platform_button, bool down, uint32_t window, int32_t x, int32_t y);
bool push_native_motion(uint32_t window, int32_t x, int32_t y, int32_t dx, int32_t dy);
bool push_native_wheel(int32_t y, bool flipped, uint32_t window);
bool push_native_text(const char* utf8, uint32_t window);
bool push_native_window_event(int32_t type, uint32_t window);  // EVENT_FOCUS_*, EVENT_CLOSE
bool push_native_quit();

}  // namespace platform
