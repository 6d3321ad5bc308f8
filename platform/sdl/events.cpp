/*
 * Turns SDL's native event queue into the engine's Event records, behind an engine-side queue of
 * injected events. peek_event and take_event use one source order: the injected front, then a
 * pending stop signal, then the first native event. peek_event leaves that event where it is.
 * Native quit events are skipped when reading, because stop requests come from the process
 * signals. The push_native_* builders post synthetic SDL events, which are then read like real
 * input, and set_platform_event_source can switch off stop signals and native events so that only
 * injected events are read.
 */
#include "platform/events.h"

#include <SDL.h>

#include <cstring>
#include <deque>

#include "platform/input.h"
#include "platform/process.h"

namespace platform {
namespace {

// Engine-side FIFO filled by inject_event; peek and take read its front before any other source.
std::deque<Event>& injected() {
  // Lives for the whole process: events may be injected from at-exit code.
  static std::deque<Event>* queue = new std::deque<Event>();
  return *queue;
}

// When false, peek_event and take_event ignore stop signals and the native queue, and
// peek_pending_events reports only injected events.
bool platform_source = true;

// Native events are read only while the source is enabled and SDL's event subsystem is
// initialised.
bool queue_running() { return platform_source && SDL_WasInit(SDL_INIT_EVENTS) != 0; }

// Starts from a zeroed EVENT_OTHER, so unmapped SDL types still yield a valid event holding only
// defaults.
Event convert(const SDL_Event& native) {
  Event event = make_event(EVENT_OTHER, 0);
  switch (native.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      event.type = native.type == SDL_KEYDOWN ? EVENT_KEY_DOWN : EVENT_KEY_UP;
      event.window = native.key.windowID;
      // Scancodes missing from the key table convert to code 0, which apply_input_event ignores.
      event.scan_code = code_of_platform_key(native.key.keysym.scancode);
      event.repeat = native.key.repeat != 0 ? 1 : 0;
      break;
    case SDL_TEXTINPUT:
      event.type = EVENT_TEXT;
      event.window = native.text.windowID;
      static_assert(sizeof(native.text.text) <= EVENT_TEXT_BYTES, "text fits");
      std::memcpy(event.text, native.text.text, sizeof(native.text.text));
      // The whole fixed buffer is copied, and the last byte is forced to zero in case the native
      // text filled it.
      event.text[EVENT_TEXT_BYTES - 1] = '\0';
      break;
    case SDL_MOUSEMOTION:
      event.type = EVENT_MOUSE_MOTION;
      event.window = native.motion.windowID;
      event.x = native.motion.x;
      event.y = native.motion.y;
      event.dx = native.motion.xrel;
      event.dy = native.motion.yrel;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      event.type = native.type == SDL_MOUSEBUTTONDOWN ? EVENT_MOUSE_DOWN : EVENT_MOUSE_UP;
      event.window = native.button.windowID;
      // Buttons other than left, middle and right become MOUSE_BUTTON_NONE.
      event.mouse_button = engine_mouse_button(native.button.button);
      event.x = native.button.x;
      event.y = native.button.y;
      break;
    case SDL_MOUSEWHEEL:
      event.type = EVENT_MOUSE_WHEEL;
      event.window = native.wheel.windowID;
      // Positive always means away from the user, whatever the system's
      // "natural scrolling" says.
      event.wheel = native.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -native.wheel.y : native.wheel.y;
      break;
    case SDL_WINDOWEVENT:
      // The window id is set before the inner switch, so an unlisted window sub-event stays
      // EVENT_OTHER but is tagged with its window.
      event.window = native.window.windowID;
      switch (native.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          event.type = EVENT_FOCUS_GAINED;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          event.type = EVENT_FOCUS_LOST;
          break;
        case SDL_WINDOWEVENT_CLOSE:
          event.type = EVENT_CLOSE;
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  return event;
}

// Looks at (or takes) the first native event that the engine sees; quit
// events ahead of it are dropped.
bool next_native(Event& out, bool take) {
  if (!queue_running()) return false;
  bool pumped = false;
  for (;;) {
    SDL_Event native;
    const int found = SDL_PeepEvents(&native, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    // A negative count is an SDL error and is treated as no event.
    if (found < 0) return false;
    // Pumping happens at most once per call: a queue still empty after one pump returns false
    // instead of looping.
    if (found == 0) {
      if (pumped) return false;
      SDL_PumpEvents();
      pumped = true;
      continue;
    }
    if (native.type == SDL_QUIT) {
      // Removes the quit event just peeked; it is at the head, so it is the first quit event in
      // the queue.
      SDL_PeepEvents(&native, 1, SDL_GETEVENT, SDL_QUIT, SDL_QUIT);
      continue;
    }
    // Getting by the peeked event's own type removes the head, since that event is the first of
    // its type in the queue.
    if (take) SDL_PeepEvents(&native, 1, SDL_GETEVENT, native.type, native.type);
    out = convert(native);
    return true;
  }
}

// Fails while SDL's event subsystem is down. The builders zero the event, so it is stamped with
// the current tick count here. SDL_PushEvent returns 1 only when the event was queued.
bool push(SDL_Event& native) {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return false;
  native.common.timestamp = SDL_GetTicks();
  return SDL_PushEvent(&native) == 1;
}

}  // namespace

// Zeroes every byte so that unused fields and padding are all zero, then sets mouse_button to
// MOUSE_BUTTON_NONE explicitly instead of relying on the zero fill.
Event make_event(int32_t type, uint32_t window) {
  Event event;
  std::memset(&event, 0, sizeof(event));
  event.type = type;
  event.window = window;
  event.mouse_button = MOUSE_BUTTON_NONE;
  return event;
}

// Same source order as take_event, but nothing is consumed: repeated calls return the same
// injected front, or EVENT_STOP while the signal stays pending.
bool peek_event(Event& out) {
  if (!injected().empty()) {
    out = injected().front();
    return true;
  }
  if (platform_source && stop_signal_pending()) {
    out = make_event(EVENT_STOP, 0);
    return true;
  }
  return next_native(out, false);
}

// Copies at most capacity events without removing any: injected events first, then native events
// from the head of SDL's queue, at most 64 of them, with quit events skipped. With 3 injected
// events and capacity 10, at most 7 native events follow. Stop signals are not reported here.
int32_t peek_pending_events(Event* out, int32_t capacity) {
  if (out == nullptr || capacity <= 0) return 0;
  int32_t count = 0;
  for (const Event& event : injected()) {
    if (count == capacity) return count;
    out[count++] = event;
  }
  if (!queue_running()) return count;
  SDL_PumpEvents();
  constexpr int32_t BATCH = 64;
  SDL_Event natives[BATCH];
  // On an SDL error found is negative, and the loop adds nothing.
  const int found = SDL_PeepEvents(natives, BATCH, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (int i = 0; i < found && count < capacity; ++i) {
    if (natives[i].type == SDL_QUIT) continue;
    out[count++] = convert(natives[i]);
  }
  return count;
}

// Removes and returns the next event: the injected front, then a stop signal taken through
// take_stop_signal, then the first native non-quit event.
bool take_event(Event& out) {
  if (!injected().empty()) {
    out = injected().front();
    injected().pop_front();
    return true;
  }
  if (platform_source && take_stop_signal()) {
    out = make_event(EVENT_STOP, 0);
    return true;
  }
  return next_native(out, true);
}

void inject_event(const Event& event) { injected().push_back(event); }

// Drops only injected events; SDL's own queue is left as it is.
void clear_injected_events() { injected().clear(); }

void set_platform_event_source(bool enabled) { platform_source = enabled; }

bool event_queue_init() {
  // Once per start of the media layer (which may have ended meanwhile).
  if (SDL_WasInit(SDL_INIT_EVENTS) != 0) return true;
  // Stop signals are the engine's own (platform/process.h), never a quit
  // event of the media layer's.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
}

// Pumps once and then discards every event queued in SDL, including any posted by the
// push_native_* builders; the injected queue is untouched.
void flush_native_events() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// The name is looked up among SDL's scancode names; an unknown name pushes nothing and returns
// false.
bool push_native_key(const char* key_name, bool down, uint32_t window) {
  const SDL_Scancode key = SDL_GetScancodeFromName(key_name);
  if (key == SDL_SCANCODE_UNKNOWN) return false;
  SDL_Event native;
  SDL_zero(native);
  native.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  native.key.windowID = window;
  native.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  native.key.keysym.scancode = key;
  // The keycode is filled in from the current layout, although convert reads only the scancode.
  native.key.keysym.sym = SDL_GetKeyFromScancode(key);
  return push(native);
}

// platform_button is an SDL button number narrowed to 8 bits; clicks is fixed at one.
bool push_native_mouse_button(int32_t platform_button, bool down, uint32_t window, int32_t x, int32_t y) {
  SDL_Event native;
  SDL_zero(native);
  native.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  native.button.windowID = window;
  native.button.button = static_cast<Uint8>(platform_button);
  native.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  native.button.clicks = 1;
  native.button.x = x;
  native.button.y = y;
  return push(native);
}

bool push_native_motion(uint32_t window, int32_t x, int32_t y, int32_t dx, int32_t dy) {
  SDL_Event native;
  SDL_zero(native);
  native.type = SDL_MOUSEMOTION;
  native.motion.windowID = window;
  native.motion.x = x;
  native.motion.y = y;
  native.motion.xrel = dx;
  native.motion.yrel = dy;
  return push(native);
}

// flipped marks natural scrolling, so convert negates y: pushing y = 3 with flipped set yields a
// wheel value of -3.
bool push_native_wheel(int32_t y, bool flipped, uint32_t window) {
  SDL_Event native;
  SDL_zero(native);
  native.type = SDL_MOUSEWHEEL;
  native.wheel.windowID = window;
  native.wheel.y = y;
  native.wheel.preciseY = static_cast<float>(y);
  native.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return push(native);
}

// A null string is sent as empty text, and longer text is cut by SDL_strlcpy to the buffer size
// with a terminator.
bool push_native_text(const char* utf8, uint32_t window) {
  SDL_Event native;
  SDL_zero(native);
  native.type = SDL_TEXTINPUT;
  native.text.windowID = window;
  SDL_strlcpy(native.text.text, utf8 != nullptr ? utf8 : "", sizeof(native.text.text));
  return push(native);
}

// Only the three engine window event types map; any other type returns false without pushing.
bool push_native_window_event(int32_t type, uint32_t window) {
  SDL_Event native;
  SDL_zero(native);
  native.type = SDL_WINDOWEVENT;
  native.window.windowID = window;
  switch (type) {
    case EVENT_FOCUS_GAINED:
      native.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
      break;
    case EVENT_FOCUS_LOST:
      native.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
      break;
    case EVENT_CLOSE:
      native.window.event = SDL_WINDOWEVENT_CLOSE;
      break;
    default:
      return false;
  }
  return push(native);
}

// The quit event lands in SDL's queue, but next_native and peek_pending_events skip it when
// reading.
bool push_native_quit() {
  SDL_Event native;
  SDL_zero(native);
  native.type = SDL_QUIT;
  return push(native);
}

}  // namespace platform
