#include "shell/window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/numeric.h"
#include "core/shell_services.h"
#include "draw/draw_layer.h"
#include "draw/run.h"
#include "files/clock.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "gfx2d/flip.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/image_slots.h"
#include "gfx2d/offscreen_surfaces.h"
#include "gfx2d/orientation.h"

namespace {

// What the window code keeps between calls.
struct WindowState {
  // Video is started once per process, the driver notice handled once per run.
  bool class_registered = false;
  bool software_notice_shown = false;
  // GL_RENDERER, fetched on first need and kept for the run.
  char renderer_name[256] = {};
  bool renderer_name_fetched = false;
};
WindowState window_state;

void log_format_int(const char* format, int32_t value) {
  char line[128];
  std::snprintf(line, sizeof line, format, static_cast<int>(value));
  append_error_log(line);
}

const char* fetch_renderer_name() {
  if (!window_state.renderer_name_fetched) {
    const char* name = platform::gl_renderer_string();
    if (name == nullptr) return "";
    std::snprintf(window_state.renderer_name, sizeof window_state.renderer_name, "%s", name);
    window_state.renderer_name_fetched = true;
  }
  return window_state.renderer_name;
}

// The notice text: the file's first 2047 bytes, or the built-in text when the
// file is empty; nothing when the file does not open.
void show_driver_notice() {
  FileChannel file;
  if (!file_channel_open_read(file, DRIVER_NOTICE_FILE)) return;
  char text[DRIVER_NOTICE_BUFFER] = {};
  int32_t size = file_channel_size(file);
  if (size > DRIVER_NOTICE_BUFFER - 1) size = DRIVER_NOTICE_BUFFER - 1;
  if (size > 0) file_channel_read(file, text, size);
  file_channel_close(file);
  const char* shown = text[0] != '\0' ? text : DRIVER_NOTICE_TEXT;
  platform::show_message_box(DRIVER_NOTICE_TITLE, eight_bit_to_utf8(shown).c_str(), platform::MESSAGE_BOX_WARNING);
}

void check_software_renderer() {
  if (window_state.software_notice_shown) return;
  if (!is_software_renderer(fetch_renderer_name())) return;
  append_error_log(LOG_SOFTWARE_RENDERER);
  window_state.software_notice_shown = true;
  show_driver_notice();
}

// A multisample attempt: a window with that many samples per pixel.
struct WindowRequest {
  const char* title;
  int32_t width;
  int32_t height;
  platform::WindowId window;
};

bool try_multisample_window(int32_t samples, void* context) {
  WindowRequest& request = *static_cast<WindowRequest*>(context);
  platform::gl_request_surface(samples);
  request.window = platform::create_window(request.title, 0, 0, request.width, request.height);
  return request.window != platform::NO_WINDOW;
}

// The context of the screen current on its window; a context that cannot be
// moved there is replaced by a new one (and its textures are lost).
bool make_context_current(OpenGLOrlumex& screen) {
  // What waits belongs to the frame being drawn: shown before the switch.
  draw::window_buffers_changing();
  if (screen.gl_context == 0) screen.gl_context = platform::gl_create_context(screen.window);
  if (screen.gl_context != 0 && platform::gl_make_current(screen.window, screen.gl_context)) return true;
  platform::gl_delete_context(screen.gl_context);
  screen.gl_context = platform::gl_create_context(screen.window);
  return screen.gl_context != 0 && platform::gl_make_current(screen.window, screen.gl_context);
}

void store_current_display_size() {
  platform::DisplayMode mode{};
  if (!platform::current_display_mode(mode)) return;
  engine_globals.project_options.desktop_width = mode.width;
  engine_globals.project_options.desktop_height = mode.height;
}

void fetch_extensions(OpenGLOrlumex& screen) {
  platform::gl_fetch_group(platform::GL_GROUP_MULTITEXTURE_BUFFERS);
  platform::gl_fetch_group(platform::GL_GROUP_SHADER_OBJECTS);
  screen.bgra_supported = platform::gl_group_available(platform::GL_GROUP_BGRA) ? 1 : 0;
  if (screen.bgra_supported) {
    append_error_log(LOG_BGRA_SUPPORTED);
  } else {
    // The whole list follows, however long it is.
    const char* list = platform::gl_extension_string();
    std::string line = LOG_BGRA_NOT_SUPPORTED_FORMAT;
    line.replace(line.find("%s"), 2, list ? list : "");
    append_error_log(line.c_str());
  }
  const GLint texture_size = draw::get_integer(GL_MAX_TEXTURE_SIZE);
  log_format_int(LOG_TEXTURE_SIZE_FORMAT, texture_size);
  append_error_log(LOG_INIT_FBO);
  load_framebuffer_functions();
}

}  // namespace

int32_t choose_multisample_format(int32_t samples, SampleAttempt attempt, void* context) {
  if (samples <= 0) return 0;
  for (int32_t count = samples;; count >>= 1) {
    if (attempt(count, context)) return count;
    if (count / 2 == 0) return 0;
  }
}

FullscreenChoice choose_fullscreen_mode(int32_t width, int32_t height, const platform::DisplayMode* desktop,
                                        const platform::DisplayMode* closest) {
  if (desktop != nullptr && desktop->width == width && desktop->height == height) return FULLSCREEN_AT_DESKTOP;
  if (closest != nullptr && closest->width == width && closest->height == height) return FULLSCREEN_EXACT_MODE;
  return FULLSCREEN_NO_MODE;
}

bool is_software_renderer(const char* renderer) {
  if (renderer == nullptr) return false;
  for (const char* name : SOFTWARE_RENDERER_NAMES) {
    // Mesa appends the LLVM version: "llvmpipe (LLVM 15.0.6, 256 bits)".
    const size_t length = std::strlen(name);
    if (std::strncmp(renderer, name, length) == 0 && (renderer[length] == '\0' || renderer[length] == ' ')) {
      return true;
    }
  }
  for (const char* part : SOFTWARE_RENDERER_PARTS) {
    if (std::strstr(renderer, part) != nullptr) return true;
  }
  return false;
}

WindowPlacement centred_window_position(int32_t work_width, int32_t work_height, int32_t width, int32_t height) {
  return WindowPlacement{(work_width - width) / 2, (work_height - height) / 2};
}

std::string eight_bit_to_utf8(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p));
    } else {
      out.push_back(static_cast<char>(0xC0 | (*p >> 6)));
      out.push_back(static_cast<char>(0x80 | (*p & 0x3F)));
    }
  }
  return out;
}

int32_t has_gl_extension(const char* name) { return platform::gl_has_extension(name) ? 1 : 0; }

bool gl_entry_point_available(const char* name) {
  if (name == nullptr || *name == '\0' || !platform::gl_context_is_current()) return false;
  if (platform::is_gl_1_1_function(name)) return true;
  return platform::gl_entry_point_listed(name);
}

void reset_window_statics() {
  window_state.class_registered = false;
  window_state.software_notice_shown = false;
  window_state.renderer_name_fetched = false;
  window_state.renderer_name[0] = '\0';
}

int32_t create_gl_window(OpenGLOrlumex& screen, ModuleInstance instance, int32_t width, int32_t height,
                         int32_t bits_per_pixel, int32_t frame_rate, int32_t samples) {
  screen.frame_interval = frame_interval_for(frame_rate);
  // Started once; again only after video was ended.
  if (!window_state.class_registered || !platform::video_is_running()) {
    if (!platform::video_init()) return 0;
    window_state.class_registered = true;
  }
  screen.instance = instance;
  screen.samples = samples;
  append_error_log(LOG_INIT_VIDEO);
  store_current_display_size();

  // A format the driver cannot give makes the window fail here, so the
  // multisample search is a retry with fewer samples; the count that worked
  // is kept, so a re-created window gets the same format and the context can
  // move to it.
  WindowRequest request{WINDOW_FIRST_TITLE, width, height, platform::NO_WINDOW};
  const int32_t accepted = choose_multisample_format(samples, try_multisample_window, &request);
  if (request.window == platform::NO_WINDOW) {
    platform::gl_request_surface(0);
    request.window = platform::create_window(WINDOW_FIRST_TITLE, 0, 0, width, height);
  }
  screen.window = request.window;
  if (screen.window == platform::NO_WINDOW) return 0;

  int32_t window_width = 0;
  int32_t window_height = 0;
  platform::window_size(screen.window, window_width, window_height);
  if (width == 0) width = std::abs(window_width);
  if (height == 0) height = std::abs(window_height);
  if (bits_per_pixel == 0) {
    platform::DisplayMode mode{};
    if (platform::current_display_mode(mode)) bits_per_pixel = mode.bits_per_pixel;
  }
  screen.fullscreen = 0;
  screen.height = height;
  screen.width = width;
  screen.bits_per_pixel = bits_per_pixel;

  // Without a current context nothing can be drawn; that is a failure, not
  // a window to run in.
  if (!make_context_current(screen)) return 0;
  screen.samples = accepted;

  check_software_renderer();

  draw::clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  screen.height = height;
  screen.width = width;
  screen.bits_per_pixel = bits_per_pixel;
  screen.fullscreen = 0;

  append_error_log(LOG_TIMER_FIRST_CALL);
  screen.frame_deadline = clock_ms();
  append_error_log(LOG_FLIP_FIRST_CALL);
  if (const MessagePump first_frame = shell_services().first_frame) first_frame(screen, nullptr);

  fetch_extensions(screen);

  platform::hide_window(screen.window);
  append_error_log(LOG_2D_VIEWPORT);
  reset_2d_state(screen);
  append_error_log(LOG_GL_INIT_OK);
  return 1;
}

int32_t enter_fullscreen(OpenGLOrlumex& screen) {
  // A new size or mode may give the window new buffers.
  draw::window_buffers_changing();
  platform::DisplayMode desktop{};
  const bool has_desktop = platform::desktop_display_mode(desktop);
  platform::DisplayMode mode{};
  const bool has_closest = platform::closest_display_mode(screen.width, screen.height, mode);
  const FullscreenChoice choice = choose_fullscreen_mode(screen.width, screen.height, has_desktop ? &desktop : nullptr,
                                                         has_closest ? &mode : nullptr);
  if (choice == FULLSCREEN_NO_MODE) {
    append_error_log(LOG_NO_FULLSCREEN);
    enter_windowed(screen);
    return 0;
  }

  const platform::WindowId old_window = screen.window;
  const std::string title = platform::window_title(old_window);
  const int32_t frame_rate = frame_rate_for_interval(screen.frame_interval);
  if (!create_gl_window(screen, screen.instance, screen.width, screen.height, screen.bits_per_pixel, frame_rate,
                        screen.samples)) {
    // The old window stays the screen's, with the context back on it.
    if (screen.window != old_window) platform::destroy_window(screen.window);
    screen.window = old_window;
    if (screen.gl_context != 0) platform::gl_make_current(old_window, screen.gl_context);
    return 0;
  }

  platform::set_window_title(screen.window, title.c_str());
  platform::destroy_window(old_window);
  set_viewport(screen, 0, 0, 0, 0);
  const bool entered = choice == FULLSCREEN_AT_DESKTOP ? platform::set_window_fullscreen_desktop(screen.window)
                                                       : platform::set_window_fullscreen_mode(screen.window, mode);
  if (!entered) {
    append_error_log(LOG_NO_FULLSCREEN);
    enter_windowed(screen);
    return 0;
  }
  platform::show_window(screen.window);
  platform::raise_window(screen.window);
  screen.fullscreen = 1;
  // What reads the desktop size from now on sees the full-screen mode.
  store_current_display_size();
  return 1;
}

int32_t enter_windowed(OpenGLOrlumex& screen) {
  draw::window_buffers_changing();
  if (screen.fullscreen) platform::set_window_windowed(screen.window);
  platform::set_window_bordered(screen.window, true);

  platform::ScreenRect work{0, 0, 0, 0};
  if (!platform::usable_display_bounds(screen.window, work)) {
    platform::DisplayMode desktop{};
    if (platform::desktop_display_mode(desktop)) work = platform::ScreenRect{0, 0, desktop.width, desktop.height};
  }
  const WindowPlacement place = centred_window_position(work.width, work.height, screen.width, screen.height);
  // Leaving full screen puts size and position back explicitly.
  platform::set_window_size(screen.window, screen.width, screen.height);
  platform::set_window_position(screen.window, place.x, place.y);
  platform::show_window(screen.window);
  platform::raise_window(screen.window);

  set_viewport(screen, 0, 0, 0, 0);
  screen.fullscreen = 0;
  return 1;
}

int32_t set_screen_mode(OpenGLOrlumex& screen, int32_t width, int32_t height, int32_t bits_per_pixel,
                        int32_t fullscreen) {
  if (width != 0) screen.width = width;
  if (height != 0) screen.height = height;
  if (bits_per_pixel != 0) screen.bits_per_pixel = bits_per_pixel;
  return fullscreen ? enter_fullscreen(screen) : enter_windowed(screen);
}

int32_t destroy_gl_window(OpenGLOrlumex& screen) {
  draw::window_buffers_changing();
  // Textures, alpha masks and tiles go while the context is current.
  free_all_images(screen);
  draw::drop_run();
  enter_windowed(screen);
  // The context leaves the thread but lives on; its owner deletes it.
  platform::gl_release_current();
  platform::destroy_window(screen.window);
  screen.window = platform::NO_WINDOW;
  screen.width = 0;
  screen.height = 0;
  return 0;
}

void close_screen_window(OpenGLOrlumex& screen) {
  release_offscreen_surfaces(screen);
  destroy_gl_window(screen);
  if (screen.gl_context != 0) {
    platform::gl_delete_context(screen.gl_context);
    screen.gl_context = 0;
  }
}

void destroy_screen_object(OpenGLOrlumex* screen) {
  if (screen == nullptr) return;
  close_screen_window(*screen);
  delete screen;
}

int32_t leave_fullscreen_hidden(OpenGLOrlumex& screen) {
  if (screen.fullscreen) platform::set_window_windowed(screen.window);
  platform::hide_window(screen.window);
  screen.fullscreen = 0;
  const MessagePump pump = shell_services().pump_messages;
  if (shell_service_given(pump != nullptr, "pump_messages")) pump(screen, nullptr);
  return 1;
}
