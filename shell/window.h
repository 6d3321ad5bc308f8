// The main window and its OpenGL context: creation, full screen and windowed
// mode, the extension entry points and the software-renderer notice.
#pragma once
#include <cstdint>
#include <string>

#include "core/call_by_name.h"
#include "gfx2d/screen_object.h"
#include "platform/window.h"

// Engine-log lines of window creation and the display modes.
constexpr const char* LOG_INIT_VIDEO = "WIN32 init video\n";
constexpr const char* LOG_SOFTWARE_RENDERER = "*** OpenGL Software Emulation - update driver!\n";
constexpr const char* LOG_TIMER_FIRST_CALL = "get accurate timer - 1st call\n";
constexpr const char* LOG_FLIP_FIRST_CALL = "flip - 1st call\n";
constexpr const char* LOG_BGRA_SUPPORTED = "BGRA ext supported\n";
constexpr const char* LOG_BGRA_NOT_SUPPORTED_FORMAT = "BGRA ext NOT supported\n%s\n";
constexpr const char* LOG_TEXTURE_SIZE_FORMAT = "Texture size limit: %d\n";
constexpr const char* LOG_INIT_FBO = "init fbo\n";
constexpr const char* LOG_2D_VIEWPORT = "2D VP\n";
constexpr const char* LOG_GL_INIT_OK = "OGOX init [OK]\n";
constexpr const char* LOG_NO_FULLSCREEN = "No Fullscreen Mode available\n";

// The first title of every window the engine creates.
constexpr const char* WINDOW_FIRST_TITLE = "Korvex";

// The driver notice, shown once per run when only a software renderer is
// found and this file exists in the current folder.
constexpr const char* DRIVER_NOTICE_FILE = "opengldriver.txt";
constexpr const char* DRIVER_NOTICE_TITLE = "No OpenGL Hardware Drivers";
constexpr int32_t DRIVER_NOTICE_BUFFER = 2048;
// 8-bit text (0xFC is the u with diaeresis).
constexpr const char* DRIVER_NOTICE_TEXT =
    "Please update your GFX adapter's driver\nso it can render OpenGL by HARDWARE\n\n\n"
    "Bitte aktualisieren Sie Ihren\nGrafkkartentreiber, damit er OpenGL\nper HARDWARE unterst\xFC"
    "tzt!";

// Renderer names that mean a software rasteriser: exact names, then parts.
constexpr const char* SOFTWARE_RENDERER_NAMES[] = {"llvmpipe", "softpipe"};
constexpr const char* SOFTWARE_RENDERER_PARTS[] = {"Software Rasterizer", "swrast"};

// Window creation presents its first frame through the shell services'
// first_frame and leaving full screen pumps once through pump_messages: the
// message pump sits above this file.

// 1 when the window and a current context exist (the window hidden), 0 on
// failure (screen.window is 0 when no window could be made).
int32_t create_gl_window(OpenGLOrlumex& screen, ModuleInstance instance, int32_t width, int32_t height,
                         int32_t bits_per_pixel, int32_t frame_rate, int32_t samples);
// 1 in full screen; 0 when the mode does not exist (then windowed) or the new
// window cannot be made (then the old window stays).
int32_t enter_fullscreen(OpenGLOrlumex& screen);
// Always 1.
int32_t enter_windowed(OpenGLOrlumex& screen);
// Non-zero sizes and depth replace the stored ones; then full screen or windowed.
int32_t set_screen_mode(OpenGLOrlumex& screen, int32_t width, int32_t height, int32_t bits_per_pixel,
                        int32_t fullscreen);
// Frees the image slots, leaves full screen, releases the context from the
// thread and destroys the window. Always 0.
int32_t destroy_gl_window(OpenGLOrlumex& screen);
// What the shell made in the screen object, before the object goes: its
// surfaces released and its window torn down while the context is current,
// then the context deleted.
void close_screen_window(OpenGLOrlumex& screen);
// close_screen_window, then the object itself (null: nothing).
void destroy_screen_object(OpenGLOrlumex* screen);
// Leaves full screen and hides the window. Always 1.
int32_t leave_fullscreen_hidden(OpenGLOrlumex& screen);

// 1 when the current context lists the extension as a whole token.
int32_t has_gl_extension(const char* name);

// The multisample search: tries samples, then halves it (8, 4, 2, 1) until an
// attempt succeeds; returns the count that did, 0 when none did or samples
// is not positive.
using SampleAttempt = bool (*)(int32_t samples, void* context);
int32_t choose_multisample_format(int32_t samples, SampleAttempt attempt, void* context);

// How full screen is entered for a size: the desktop's own size is the
// desktop full-screen mode; any other size needs a display mode of exactly
// that size (a nearest mode of another size is no mode).
enum FullscreenChoice : int32_t {
  FULLSCREEN_AT_DESKTOP = 0,
  FULLSCREEN_EXACT_MODE = 1,
  FULLSCREEN_NO_MODE = 2,
};
// desktop and closest are null when the display reports none.
FullscreenChoice choose_fullscreen_mode(int32_t width, int32_t height, const platform::DisplayMode* desktop,
                                        const platform::DisplayMode* closest);

// Whether a GL_RENDERER name means a software rasteriser.
bool is_software_renderer(const char* renderer);

// Top-left corner that centres a width x height client area in the work area
// (offsets from the screen origin, as the window placement uses them).
struct WindowPlacement {
  int32_t x;
  int32_t y;
};
WindowPlacement centred_window_position(int32_t work_width, int32_t work_height, int32_t width, int32_t height);

// The engine's 8-bit text (codes 0..255 as the first 256 code points) as
// UTF-8, for titles and message boxes.
std::string eight_bit_to_utf8(const char* text);

// The "GLEXT:" decision: with a current context, true for an OpenGL 1.1
// function and for an extension entry point whose extensions are listed and
// whose group the test switch leaves on; false for anything else.
bool gl_entry_point_available(const char* name);

// Forgets that video was started and that the driver notice was handled,
// for a fresh start after video_quit (and for tests).
void reset_window_statics();
