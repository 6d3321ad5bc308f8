// Video: the windows of the engine (named by small integer ids), display
// modes, the desktop size, the screen saver and the message box.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// A window's id; 0 is no window. Every call looks the id up again, so an id
// whose window is gone is a harmless no-op (or a false / empty answer).
using WindowId = uint32_t;
constexpr WindowId NO_WINDOW = 0;

// The application name the window system files the engine's windows under.
constexpr const char* WINDOW_CLASS_NAME = "Korvex";

// Starts video; while it runs, later calls only return true. A driver that
// shows nothing (offscreen, dummy) counts only when SDL_VIDEODRIVER names
// it: otherwise no usable display is a failure, its reason one of these.
// While video runs, the stop signals are caught (platform/process.h).
bool video_init();
constexpr const char* NO_DISPLAY_SET_REASON = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
constexpr const char* NO_DISPLAY_OPENS_REASON = "no display: the one DISPLAY or WAYLAND_DISPLAY names cannot be opened";
bool video_is_running();
// The reason of the last failure of this group, for the log.
std::string video_error();
// Ends video and everything else of the media layer; after the last
// teardown step.
void video_quit();
// The blocks the media layer holds right now (its own count), so that a
// test can see what a whole run leaves behind.
int32_t media_layer_allocations();

struct DisplayMode {
  int32_t width;
  int32_t height;
  int32_t refresh_rate;    // Hz, 0 when unknown
  int32_t bits_per_pixel;  // storage bits of a pixel (32 for 8-bit RGB)
};
struct ScreenRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

// The desktop's mode of the first display.
bool desktop_display_mode(DisplayMode& mode);
// The mode the first display runs in now (a full-screen mode while one is set).
bool current_display_mode(DisplayMode& mode);
// The display's mode nearest to the size (at least that size); false when
// there is none.
bool closest_display_mode(int32_t width, int32_t height, DisplayMode& mode);
// The usable area (without panels) of the display the window is on; the
// first display for a stale id.
bool usable_display_bounds(WindowId window, ScreenRect& bounds);

// A hidden window with a title (UTF-8), its client area width x height at
// (x, y), ready for a GL context of the surface asked for with
// gl_request_surface. 0 on failure. The screen saver is blocked while any
// window made here exists.
WindowId create_window(const char* title, int32_t x, int32_t y, int32_t width, int32_t height);
void destroy_window(WindowId window);
bool window_exists(WindowId window);

void set_window_title(WindowId window, const char* title);
// The title as UTF-8; empty for a stale id.
std::string window_title(WindowId window);
void show_window(WindowId window);
void hide_window(WindowId window);
bool window_is_visible(WindowId window);
// Brings the window to the front with the input focus.
void raise_window(WindowId window);
void set_window_position(WindowId window, int32_t x, int32_t y);
bool window_position(WindowId window, int32_t& x, int32_t& y);
void set_window_size(WindowId window, int32_t width, int32_t height);
// The client area's size; false for a stale id.
bool window_size(WindowId window, int32_t& width, int32_t& height);
void set_window_bordered(WindowId window, bool bordered);

// Full screen at the desktop's own mode (no mode change).
bool set_window_fullscreen_desktop(WindowId window);
// Full screen in exactly that display mode.
bool set_window_fullscreen_mode(WindowId window, const DisplayMode& mode);
// Back to a window; the desktop's mode returns with it.
void set_window_windowed(WindowId window);
bool window_is_fullscreen(WindowId window);

bool screen_saver_blocked();

enum MessageBoxIcon : int32_t {
  MESSAGE_BOX_ERROR = 0,
  MESSAGE_BOX_WARNING = 1,  // the exclamation icon
  MESSAGE_BOX_INFORMATION = 2,
};
// A modal message box without an owner window; title and text are UTF-8.
void show_message_box(const char* title, const char* text, MessageBoxIcon icon);
// Test seam: receives the box in place of showing it. Null restores the
// real box.
using MessageBoxSeam = void (*)(const char* title, const char* text, MessageBoxIcon icon);
void set_message_box_seam(MessageBoxSeam seam);

}  // namespace platform
