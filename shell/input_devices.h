// The input object: keyboard, mouse, game controllers, force feedback and
// the typed-character queue. One per process, reached through
// engine_globals.input; everything runs on the main thread.
//
// Life cycle, as start-up, the frame loop and shutdown use it:
//   engine_globals.input = new InputManager;
//   init_input_manager(*engine_globals.input);
//   init_input_devices(*engine_globals.input, main_window, exclusive_mouse);
//   ... every event the pump takes: feed_input_event(event);
//   ... every frame: input_refresh(*engine_globals.input);
//   release_input_devices(*engine_globals.input);
//   delete engine_globals.input; engine_globals.input = nullptr;
#pragma once
#include <cstdint>

#include "core/engine_globals.h"
#include "core/grow_list.h"
#include "platform/events.h"

constexpr const char* INPUT_LOG_NO_INPUT = "No DX_Input\n";
constexpr const char* INPUT_LOG_KEYBOARD_NOT_ACQUIRED = "can't aquire keyboard - first try\n";
constexpr const char* INPUT_LOG_MOUSE_NOT_ACQUIRED = "can't aquire mouse - first try\n";
constexpr const char* INPUT_LOG_NO_MOUSE = "No DX_Mouse\n";

constexpr int32_t INPUT_KEY_COUNT = 256;
constexpr int32_t MAX_JOYSTICKS = 10;
constexpr int32_t JOYSTICK_NAME_SIZE = 522;
constexpr int32_t TYPED_CHAR_LIMIT = 16;
constexpr int32_t MOUSE_SAMPLE_ROOM = 4;
// A virtual key that is never down: scan codes the fallback map lacks.
constexpr uint16_t KEY_MAP_NONE = 255;

// Mouse cooperative levels: exclusive or shared, both only while the window
// has the focus.
constexpr int32_t MOUSE_LEVEL_EXCLUSIVE = 5;
constexpr int32_t MOUSE_LEVEL_SHARED = 6;

// Mouse buttons in a poll's mask.
constexpr int32_t MOUSE_MASK_LEFT = 1;
constexpr int32_t MOUSE_MASK_RIGHT = 2;
constexpr int32_t MOUSE_MASK_MIDDLE = 4;

// The screen point the hidden cursor is put back to while no mouse device
// measures the motion.
constexpr int32_t CURSOR_PARK_X = 200;
constexpr int32_t CURSOR_PARK_Y = 200;

struct MouseSample {
  int32_t x, y;            // position; in relative mode moved by the polls
  int32_t last_x, last_y;  // position at the last consuming read
  int32_t wheel;           // wheel steps since the last consuming read
};
constexpr MouseSample MOUSE_SAMPLE_INITIAL = {0, 0, 100, 100, 0};

struct MouseReport {
  int16_t button1, button2, button3;  // left, right, middle: 0 or 1
  int16_t dx, dy;                     // movement since the last consuming read
  int16_t wheel;                      // wheel steps since the last consuming read
};

// A controller's reading (80 bytes): six axes, two sliders, four hats in
// hundredths of a degree (0xFFFFFFFF centred), 32 button bytes (0 or 0x80).
struct JoystickState {
  int32_t x, y, z;
  int32_t rx, ry, rz;
  int32_t sliders[2];
  uint32_t povs[4];
  uint8_t buttons[32];
};
static_assert(sizeof(JoystickState) == 80, "a controller reading is 80 bytes");

// One opened device. A foreground device reads only while it is acquired,
// and it is acquired only while its window has the keyboard focus.
struct InputDevice {
  int32_t open;      // 0: no device
  int32_t handle;    // controllers: the platform's handle
  int32_t acquired;
};

struct InputManager {
  GrowList<uint8_t> typed_chars{GROW_LIST_STEP, GROW_LIST_FIRST_CAPACITY};
  GrowList<MouseSample> mouse_samples{1, MOUSE_SAMPLE_ROOM};
  int32_t current_mouse = 0;
  int32_t direct_input = 0;  // 1: the platform's input system is open
  InputDevice keyboard_device{};
  InputDevice mouse_device{};
  InputDevice joystick_devices[MAX_JOYSTICKS]{};
  char joystick_names[MAX_JOYSTICKS][JOYSTICK_NAME_SIZE]{};
  uint8_t key_states[INPUT_KEY_COUNT]{};
  WindowId window = 0;
  uint8_t cursor_visible = 0;
  int32_t mouse_cooperative_level = 0;
  int32_t joystick_count = 0;
  uint16_t key_map[INPUT_KEY_COUNT]{};
  // Presses shorter than a frame (taps), so that each reaches the readers
  // of the frame after it. Held: pressed since the last frame refresh and
  // never found down by a poll or read; shown: held at the refresh and up
  // there, so down through the frame it starts. A key key_state reported
  // is held no more (a loop waiting for it to come up ends); a button a read
  // reported is not carried into the next frame. exit_key_taps: every key
  // pressed before the refresh, for the exit keys.
  uint8_t key_taps_held[INPUT_KEY_COUNT]{};
  uint8_t key_taps_shown[INPUT_KEY_COUNT]{};
  uint8_t exit_key_taps[INPUT_KEY_COUNT]{};
  uint8_t key_taps_pressed[INPUT_KEY_COUNT]{};
  int32_t button_taps_held = 0;
  int32_t button_taps_shown = 0;
  int32_t buttons_reported = 0;
};

// The object in its start state: empty queue, one mouse sample (room for 4,
// each 0, 0, 100, 100, 0), no devices, no window, cursor hidden.
void init_input_manager(InputManager& input);
// Opens the input system and the devices, bound to the window.
void init_input_devices(InputManager& input, WindowId window, bool exclusive_mouse);
void build_key_map(InputManager& input, bool has_keyboard_device);
// Copies the keyboard into key_states, only while `window` has the focus:
// the keys down, and the taps held and shown that key_state has not
// reported yet. Between frames it forgets no tap.
void poll_keyboard(InputManager& input);
// key_state reported the key down: a re-poll need not hold its tap.
void note_key_reported(InputManager& input, int32_t code);
// The key state and focus of the events still waiting for the pump, taken
// in ahead of it (they stay queued for the pump and its hook), so a program
// that polls keys without presenting frames sees them change.
void take_in_pending_key_events();
// Returns the button mask (MOUSE_MASK_*); x, y in/out; wheel out.
int32_t poll_mouse(InputManager& input, int32_t& x, int32_t& y, int32_t& wheel);
void read_mouse(InputManager& input, MouseReport& report, bool consume);
int32_t any_mouse_button(InputManager& input);
void select_mouse(InputManager& input, int32_t index);
int32_t mouse_count(const InputManager& input);
// 1 when the index has a device (state filled), 0 otherwise (state untouched).
int32_t read_joystick(InputManager& input, JoystickState& state, int32_t index);
int32_t joystick_total(const InputManager& input);
// destination: at least JOYSTICK_NAME_SIZE bytes.
void joystick_name(const InputManager& input, char* destination, int32_t index);
void joystick_force_feedback(InputManager& input, int32_t index, int32_t iterations, float duration_ms, float x,
                             float y);
int32_t pop_typed_char(InputManager& input);
int32_t pop_typed_char_flag(InputManager& input);
int8_t scan_code_to_char(InputManager& input, int32_t code);
// Hands the mouse back, shows the arrow cursor and closes every device.
void release_input_devices(InputManager& input);

// The mouse shown (shared, arrow cursor, absolute positions) or hidden
// (exclusive, no cursor, relative motion): show_mouse, the start-up mouse
// mode and the screen-mode change use it.
void set_mouse_shown(InputManager& input, bool shown);
// Lets go of the mouse (for a debugger); the next read takes it again.
void unacquire_mouse(InputManager& input);

// Whether a key is down as the last poll left the table (with a keyboard
// device) or now (without one); not a counted key query. The exit keys use it.
bool input_key_down(InputManager& input, int32_t code);

// The per-frame refresh: key_query_count := 0, a new frame for the taps
// (those of the frame gone by stay down through this one; the older ones are
// forgotten), poll_keyboard, and one consuming read_mouse per mouse sample
// (empties the pending motion).
void input_refresh(InputManager& input);
// The same without resetting key_query_count.
void input_poll_devices(InputManager& input);

// Feeds one event the pump has taken into the input state: the keyboard
// table, the mouse, the focus and the typed characters. Call it for every
// event taken, before acting on the event itself.
void feed_input_event(const platform::Event& event);

// Queues one typed character into engine_globals.input: NUL and control
// characters other than 8, 9 and 10 are dropped, '\r' becomes '\n', and a
// character past the 16th pending one is dropped.
void push_typed_char(uint8_t character);

// The 8-bit characters an event types: the text's characters (UTF-8 turned
// into 8-bit; characters above 255 dropped), or for a key press of Return,
// keypad Enter, Backspace, Tab or Escape its control character. Returns how
// many were written (at most capacity).
int32_t typed_chars_of_event(const platform::Event& event, uint8_t* out, int32_t capacity);
