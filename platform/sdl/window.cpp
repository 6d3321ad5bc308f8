#include "platform/window.h"

#include <SDL.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "platform/library.h"
#include "platform/process.h"
#include "platform/testing/seam_hooks.h"

namespace platform {
namespace {

// What the window layer keeps between calls.
struct VideoState {
  // -1 not started (or ended), 0 the last start failed, 1 running.
  int32_t state = -1;
  bool gl_library_loaded = false;
  int32_t live_windows = 0;
  MessageBoxSeam message_box_seam = nullptr;
};
VideoState video;

SDL_Window* find_window(WindowId window) {
  if (window == NO_WINDOW || video.state != 1) return nullptr;
  return SDL_GetWindowFromID(window);
}

DisplayMode mode_from(const SDL_DisplayMode& mode) {
  return DisplayMode{mode.w, mode.h, mode.refresh_rate, static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format)) * 8};
}

// Parts of the paths of the GL driver's libraries (the dispatch libraries,
// the vendor's and the driver proper).
const char* const GL_DRIVER_PATH_PARTS[] = {"libEGL", "libGL", "/dri/", "libgallium"};

// The media layer's drivers that show nothing to anyone.
constexpr const char* INVISIBLE_DRIVERS[] = {"offscreen", "dummy", "evdev"};

bool is_set(const char* variable) {
  const char* value = SDL_getenv(variable);
  return value != nullptr && value[0] != '\0';
}

// Whether SDL_VIDEODRIVER (one name or a comma-separated list) names the
// driver.
bool driver_was_asked_for(const char* driver) {
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  if (asked == nullptr) return false;
  const size_t length = std::strlen(driver);
  for (const char* p = asked;;) {
    const char* end = std::strchr(p, ',');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == length && SDL_strncasecmp(p, driver, n) == 0) return true;
    if (end == nullptr) return false;
    p = end + 1;
  }
}

// A window on an invisible driver that nobody asked for would run unseen
// and could not be closed: that is no display.
bool display_is_usable() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  for (const char* invisible : INVISIBLE_DRIVERS) {
    if (SDL_strcasecmp(driver, invisible) == 0) return driver_was_asked_for(driver);
  }
  return true;
}

const char* missing_display_reason() {
  return is_set("DISPLAY") || is_set("WAYLAND_DISPLAY") ? NO_DISPLAY_OPENS_REASON : NO_DISPLAY_SET_REASON;
}

}  // namespace

bool video_init() {
  if (video.state == 1) return true;
  // The window system files the windows under the engine's own name.
  SDL_SetHint("SDL_VIDEO_X11_WMCLASS", WINDOW_CLASS_NAME);
  SDL_SetHint("SDL_APP_NAME", WINDOW_CLASS_NAME);
  // Stop signals are the engine's own, never a quit event of the media layer.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  video.state = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 ? 1 : 0;
  if (video.state == 1 && !display_is_usable()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video.state = 0;
    SDL_SetError("%s", missing_display_reason());
  } else if (video.state == 0 && SDL_GetHint(SDL_HINT_VIDEODRIVER) == nullptr && !is_set("DISPLAY") &&
             !is_set("WAYLAND_DISPLAY")) {
    SDL_SetError("%s", NO_DISPLAY_SET_REASON);
  }
  if (video.state == 1) catch_stop_signals();
  // The GL library stays loaded until video ends: unloaded with the last
  // window, it would take every context with it, while a context must
  // outlive its window (it moves to the next one).
  if (video.state == 1) video.gl_library_loaded = SDL_GL_LoadLibrary(nullptr) == 0;
  return video.state == 1;
}

bool video_is_running() { return video.state == 1; }

std::string video_error() { return SDL_GetError(); }

void video_quit() {
  // Every context has gone with the screen object by now; the library taken
  // at start is given back before the media layer ends. The driver itself
  // stays mapped for the process: unmapped, it would lose the blocks it
  // keeps for itself once per start, and its frames to the leak checker.
  pin_loaded_libraries(std::vector<std::string>(std::begin(GL_DRIVER_PATH_PARTS), std::end(GL_DRIVER_PATH_PARTS)));
  if (video.gl_library_loaded) SDL_GL_UnloadLibrary();
  video.gl_library_loaded = false;
  SDL_Quit();
  release_stop_signals();
  video.state = -1;
  video.live_windows = 0;
}

int32_t media_layer_allocations() { return SDL_GetNumAllocations(); }

bool desktop_display_mode(DisplayMode& mode) {
  if (video.state != 1) return false;
  SDL_DisplayMode found{};
  if (SDL_GetDesktopDisplayMode(0, &found) != 0) return false;
  mode = mode_from(found);
  return true;
}

bool current_display_mode(DisplayMode& mode) {
  if (video.state != 1) return false;
  SDL_DisplayMode found{};
  if (SDL_GetCurrentDisplayMode(0, &found) != 0) return false;
  mode = mode_from(found);
  return true;
}

bool closest_display_mode(int32_t width, int32_t height, DisplayMode& mode) {
  if (video.state != 1) return false;
  SDL_DisplayMode wanted{};
  wanted.w = width;
  wanted.h = height;
  SDL_DisplayMode found{};
  if (SDL_GetClosestDisplayMode(0, &wanted, &found) == nullptr) return false;
  mode = mode_from(found);
  return true;
}

bool usable_display_bounds(WindowId window, ScreenRect& bounds) {
  if (video.state != 1) return false;
  int display = 0;
  if (SDL_Window* w = find_window(window)) {
    display = SDL_GetWindowDisplayIndex(w);
    if (display < 0) display = 0;
  }
  SDL_Rect rect{};
  if (SDL_GetDisplayUsableBounds(display, &rect) != 0) return false;
  bounds = ScreenRect{rect.x, rect.y, rect.w, rect.h};
  return true;
}

WindowId create_window(const char* title, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (video.state != 1) return NO_WINDOW;
  SDL_Window* w = SDL_CreateWindow(title ? title : "", x, y, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (w == nullptr) return NO_WINDOW;
  // The screen saver and monitor power-off stay off while a window exists.
  if (video.live_windows++ == 0) SDL_DisableScreenSaver();
  return SDL_GetWindowID(w);
}

void destroy_window(WindowId window) {
  SDL_Window* w = find_window(window);
  if (w == nullptr) return;
  SDL_DestroyWindow(w);
  if (video.live_windows > 0 && --video.live_windows == 0) SDL_EnableScreenSaver();
}

bool window_exists(WindowId window) { return find_window(window) != nullptr; }

void set_window_title(WindowId window, const char* title) {
  if (SDL_Window* w = find_window(window)) SDL_SetWindowTitle(w, title ? title : "");
}

std::string window_title(WindowId window) {
  SDL_Window* w = find_window(window);
  return w ? std::string(SDL_GetWindowTitle(w)) : std::string();
}

void show_window(WindowId window) {
  if (SDL_Window* w = find_window(window)) SDL_ShowWindow(w);
}

void hide_window(WindowId window) {
  if (SDL_Window* w = find_window(window)) SDL_HideWindow(w);
}

bool window_is_visible(WindowId window) {
  SDL_Window* w = find_window(window);
  return w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) != 0;
}

void raise_window(WindowId window) {
  if (SDL_Window* w = find_window(window)) SDL_RaiseWindow(w);
}

void set_window_position(WindowId window, int32_t x, int32_t y) {
  if (SDL_Window* w = find_window(window)) SDL_SetWindowPosition(w, x, y);
}

bool window_position(WindowId window, int32_t& x, int32_t& y) {
  SDL_Window* w = find_window(window);
  if (w == nullptr) return false;
  int wx = 0;
  int wy = 0;
  SDL_GetWindowPosition(w, &wx, &wy);
  x = wx;
  y = wy;
  return true;
}

void set_window_size(WindowId window, int32_t width, int32_t height) {
  if (SDL_Window* w = find_window(window)) SDL_SetWindowSize(w, width, height);
}

bool window_size(WindowId window, int32_t& width, int32_t& height) {
  SDL_Window* w = find_window(window);
  if (w == nullptr) return false;
  int ww = 0;
  int wh = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  width = ww;
  height = wh;
  return true;
}

void set_window_bordered(WindowId window, bool bordered) {
  if (SDL_Window* w = find_window(window)) SDL_SetWindowBordered(w, bordered ? SDL_TRUE : SDL_FALSE);
}

bool set_window_fullscreen_desktop(WindowId window) {
  SDL_Window* w = find_window(window);
  return w != nullptr && SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
}

bool set_window_fullscreen_mode(WindowId window, const DisplayMode& mode) {
  SDL_Window* w = find_window(window);
  if (w == nullptr) return false;
  SDL_DisplayMode wanted{};
  wanted.w = mode.width;
  wanted.h = mode.height;
  wanted.refresh_rate = mode.refresh_rate;
  if (SDL_SetWindowDisplayMode(w, &wanted) != 0) return false;
  return SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN) == 0;
}

void set_window_windowed(WindowId window) {
  if (SDL_Window* w = find_window(window)) SDL_SetWindowFullscreen(w, 0);
}

bool window_is_fullscreen(WindowId window) {
  SDL_Window* w = find_window(window);
  return w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool screen_saver_blocked() { return video.state == 1 && SDL_IsScreenSaverEnabled() == SDL_FALSE; }

void show_message_box(const char* title, const char* text, MessageBoxIcon icon) {
  if (video.message_box_seam) {
    video.message_box_seam(title, text, icon);
    return;
  }
  Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
  if (icon == MESSAGE_BOX_ERROR) flags = SDL_MESSAGEBOX_ERROR;
  if (icon == MESSAGE_BOX_WARNING) flags = SDL_MESSAGEBOX_WARNING;
  SDL_ShowSimpleMessageBox(flags, title ? title : "", text ? text : "", nullptr);
}

MessageBoxSeam& seam_hooks::message_box = video.message_box_seam;

}  // namespace platform
