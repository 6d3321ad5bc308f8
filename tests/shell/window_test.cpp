/*
 * Tests the shell's window layer in two stages. Pure helpers run with no window: frame pacing, the
 * multisample search, renderer names, centring, the full-screen mode choice, eight-bit to UTF-8
 * text and extension token matching. The GlWindowSuite fixture supplies a created, hidden window
 * in screen_ with its creation log in creation_log_, for checks on creation, extension entry
 * points, the test switch and stale ids. The driver-notice and full-screen tests create their own
 * windows after start_video_tests. Entry points in platform::gl_functions, the test switch, the
 * error log and shown_boxes are shared by the process, so tests that change them put the switch
 * back and fetch the groups again.
 */
#include "shell/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/shell_services.h"
#include "files/engine_log.h"
#include "gfx2d/flip.h"
#include "gfx2d/gl_state_cache.h"
#include "platform/gl.h"
#include "support/gl_fixture.h"

namespace {

using gl_testing::GlWindowSuite;
using gl_testing::log_lines;
using gl_testing::make_screen;
using gl_testing::read_log;
using gl_testing::shown_boxes;

// ---- Logic without a window ----

TEST(WindowLogic, FrameIntervalAndTheRateOfARecreatedWindow) {
  // The interval is in milliseconds, 1000 / rate, so 60 gives about 16.67; a rate of 0 or below
  // gives 2.0 ms, as the next two checks show.
  EXPECT_DOUBLE_EQ(frame_interval_for(60), 1000.0 / 60);
  EXPECT_DOUBLE_EQ(frame_interval_for(1), 1000.0);
  EXPECT_DOUBLE_EQ(frame_interval_for(0), 2.0);
  EXPECT_DOUBLE_EQ(frame_interval_for(-30), 2.0);
  // 1000 / (1000 / 60) is just below 60 and is truncated.
  EXPECT_EQ(frame_rate_for_interval(1000.0 / 60), 59);
  // The inverse is 1000 / interval truncated, so 20 ms gives 50; an interval of 0 or below gives
  // the rate 5.
  EXPECT_EQ(frame_rate_for_interval(20.0), 50);
  EXPECT_EQ(frame_rate_for_interval(0.0), 5);
  EXPECT_EQ(frame_rate_for_interval(-1.0), 5);
  OpenGLOrlumex screen;
  // The rate is stored as its interval in the screen: 50 gives 1000 / 50 = 20 ms.
  set_frame_interval(screen, 50);
  EXPECT_DOUBLE_EQ(screen.frame_interval, 20.0);
}

// One multisample search: the asked count, the counts the search should try in order, and the
// count it should return.
struct SampleCase {
  int32_t asked;
  int32_t driver_limit;  // the largest count the driver accepts, 0 = none
  std::vector<int32_t> tried;
  int32_t result;
};

TEST(WindowLogic, MultisampleSearchHalvesTheCount) {
  // Halving is integer division and the search stops at the first accepted count. With 6 asked and
  // limit 2, it tries 6 and 3, which are refused, then 1, which is accepted, so it returns 1. With
  // limit 0, every count is refused and the result is 0. A count of 0 or below tries nothing.
  const SampleCase cases[] = {
      {8, 0, {8, 4, 2, 1}, 0}, {8, 4, {8, 4}, 4}, {6, 0, {6, 3, 1}, 0},
      {6, 2, {6, 3, 1}, 1},    {1, 0, {1}, 0},    {1, 8, {1}, 1},
      {0, 8, {}, 0},           {-4, 8, {}, 0},
  };
  for (const SampleCase& c : cases) {
    // Records each count the search offers; it reaches the callback through the void* context
    // argument.
    struct Driver {
      int32_t limit;
      std::vector<int32_t> tried;
    } driver{c.driver_limit, {}};
    const int32_t result = choose_multisample_format(
        c.asked,
        [](int32_t samples, void* context) {
          Driver& d = *static_cast<Driver*>(context);
          d.tried.push_back(samples);
          // A limit of 0 refuses every count from 1 upward.
          return samples <= d.limit;
        },
        &driver);
    EXPECT_EQ(driver.tried, c.tried) << "asked " << c.asked;
    EXPECT_EQ(result, c.result) << "asked " << c.asked;
  }
}

TEST(WindowLogic, SoftwareRenderers) {
  const struct {
    const char* name;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"llvmpipe", true},
      {"softpipe", true},
      {"Mesa DRI Intel(R) HD Graphics 620 (KBL GT2)", false},
      {"Software Rasterizer", true},
      {"Mesa X11 Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"AMD Radeon RX 580 (polaris10, LLVM 15.0.6, DRM 3.49)", false},
      {"llvmpipeX", false},
      {"", false},
      {nullptr, false},
  };
  // A renderer name counts only as a whole word: "llvmpipe" followed by a space or alone is
  // software, "llvmpipeX" is not. Empty and null names are hardware.
  for (const auto& c : cases) EXPECT_EQ(is_software_renderer(c.name), c.software) << (c.name ? c.name : "null");
}

// Each axis is placed at (work - size) / 2 in integer division. (1025 - 640) / 2 = 192.5 becomes
// 192, and a window wider than the work area gets a negative origin: (640 - 800) / 2 = -80.
TEST(WindowLogic, CentringInTheWorkArea) {
  const struct {
    int32_t work_width, work_height, width, height, x, y;
  } cases[] = {
      {1920, 1040, 640, 480, 640, 280},
      {1025, 769, 640, 480, 192, 144},  // toward zero
      {640, 480, 800, 600, -80, -60},   // larger than the work area
  };
  for (const auto& c : cases) {
    const WindowPlacement place = centred_window_position(c.work_width, c.work_height, c.width, c.height);
    EXPECT_EQ(place.x, c.x);
    EXPECT_EQ(place.y, c.y);
  }
}

// The arguments are the asked size, the desktop mode and the nearest mode found. The desktop's
// size gives the desktop mode, and an exact size match gives that mode. Anything else gives no
// mode, including when either mode is null.
TEST(WindowLogic, FullScreenModeChoice) {
  const platform::DisplayMode desktop{1920, 1080, 60, 32};
  const platform::DisplayMode exact{800, 600, 60, 32};
  const platform::DisplayMode larger{1024, 768, 60, 32};
  EXPECT_EQ(choose_fullscreen_mode(1920, 1080, &desktop, nullptr), FULLSCREEN_AT_DESKTOP);
  EXPECT_EQ(choose_fullscreen_mode(800, 600, &desktop, &exact), FULLSCREEN_EXACT_MODE);
  // The nearest mode of another size is no mode.
  EXPECT_EQ(choose_fullscreen_mode(800, 600, &desktop, &larger), FULLSCREEN_NO_MODE);
  EXPECT_EQ(choose_fullscreen_mode(800, 600, &desktop, nullptr), FULLSCREEN_NO_MODE);
  EXPECT_EQ(choose_fullscreen_mode(800, 600, nullptr, nullptr), FULLSCREEN_NO_MODE);
}

TEST(WindowLogic, EightBitTextBecomesUtf8) {
  // Each byte is taken as a code point below 256. Bytes under 0x80 stay as they are, and the rest
  // become two UTF-8 bytes, e.g. 0xFC becomes C3 BC. Null gives an empty string.
  EXPECT_EQ(eight_bit_to_utf8("plain\n"), "plain\n");
  EXPECT_EQ(eight_bit_to_utf8("unterst\xFCtzt"), "unterst\xC3\xBCtzt");
  EXPECT_EQ(eight_bit_to_utf8("\x80\xFF"), "\xC2\x80\xC3\xBF");
  EXPECT_EQ(eight_bit_to_utf8(nullptr), "");
}

// The name must be bounded by a space or an end of the list. A longer token that starts with it or
// a token that ends with it does not match, yet the search goes on to a later whole token. An
// empty name never matches.
TEST(WindowLogic, ExtensionTokensMatchWhole) {
  const struct {
    const char* list;
    const char* name;
    bool listed;
  } cases[] = {
      {"GL_EXT_bgra", "GL_EXT_bgra", true},
      {"GL_ARB_multitexture GL_EXT_bgra", "GL_EXT_bgra", true},  // at the very end
      {"GL_EXT_bgra GL_ARB_multitexture", "GL_EXT_bgra", true},
      {"GL_EXT_bgra_extended GL_ARB_multitexture", "GL_EXT_bgra", false},  // a longer name only
      {"GL_EXT_bgra_extended GL_EXT_bgra ", "GL_EXT_bgra", true},         // a later hit counts
      {"XGL_EXT_bgra", "GL_EXT_bgra", false},
      {"", "GL_EXT_bgra", false},
      {nullptr, "GL_EXT_bgra", false},
      {"GL_EXT_bgra", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::extension_list_has_token(c.list, c.name), c.listed) << (c.list ? c.list : "null");
  }
}

TEST(WindowLogic, NoContextNoEntryPoints) {
  // With no current context, nothing is available and has_gl_extension answers 0.
  platform::gl_release_current();
  EXPECT_FALSE(gl_entry_point_available("glClear"));
  EXPECT_FALSE(gl_entry_point_available("glActiveTextureARB"));
  EXPECT_EQ(has_gl_extension("GL_ARB_multitexture"), 0);
}

TEST(WindowLogic, GlOneOneNames) {
  // The match is exact and case-sensitive, and functions added after 1.1 are excluded.
  EXPECT_TRUE(platform::is_gl_1_1_function("glAccum"));
  EXPECT_TRUE(platform::is_gl_1_1_function("glViewport"));
  EXPECT_TRUE(platform::is_gl_1_1_function("glBindTexture"));
  EXPECT_TRUE(platform::is_gl_1_1_function("glColor4ubv"));
  EXPECT_FALSE(platform::is_gl_1_1_function("glActiveTexture"));  // 1.3
  EXPECT_FALSE(platform::is_gl_1_1_function("glGenBuffers"));     // 1.5
  EXPECT_FALSE(platform::is_gl_1_1_function("glclear"));
  EXPECT_FALSE(platform::is_gl_1_1_function(""));
}

// ---- With a window ----

class Window : public GlWindowSuite {};

TEST_F(Window, CreationWritesItsLogLinesInOrder) {
  // The texture line is formatted from the context's own maximum texture size, so the expected log
  // matches any driver.
  GLint texture_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_size);
  char texture_line[64];
  std::snprintf(texture_line, sizeof texture_line, LOG_TEXTURE_SIZE_FORMAT, texture_size);
  std::vector<std::string> expected = {
      "Start new log...", "WIN32 init video", "*** OpenGL Software Emulation - update driver!",
      "get accurate timer - 1st call", "flip - 1st call", "BGRA ext supported", texture_line, "init fbo", "2D VP",
      "OGOX init [OK]",
  };
  // Any trailing line feed is dropped so each expected entry compares with one log line.
  for (std::string& line : expected) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
  }
  // The software line comes only with a software renderer (Mesa's llvmpipe
  // on every CI run).
  if (!is_software_renderer(platform::gl_renderer_string())) expected.erase(expected.begin() + 2);
  EXPECT_EQ(log_lines(creation_log_), expected);
  // Checks the format itself, not only that creation used the same one.
  EXPECT_EQ(std::string(texture_line).substr(0, 20), "Texture size limit: ");
}

TEST_F(Window, CreationLeavesAHiddenWindowWithItsSizesAndPacing) {
  // Creation leaves the window hidden, under its first title, at the fixture's size, windowed and
  // without multisampling.
  EXPECT_TRUE(platform::window_exists(screen_->window));
  EXPECT_FALSE(platform::window_is_visible(screen_->window));
  EXPECT_EQ(platform::window_title(screen_->window), WINDOW_FIRST_TITLE);
  EXPECT_EQ(screen_->width, gl_testing::WINDOW_WIDTH);
  EXPECT_EQ(screen_->height, gl_testing::WINDOW_HEIGHT);
  EXPECT_EQ(screen_->fullscreen, 0);
  EXPECT_EQ(screen_->samples, 0);
  platform::DisplayMode current{};
  ASSERT_TRUE(platform::current_display_mode(current));
  EXPECT_EQ(screen_->bits_per_pixel, current.bits_per_pixel);  // 0 asked: the desktop's
  EXPECT_GT(screen_->bits_per_pixel, 0);
  EXPECT_DOUBLE_EQ(screen_->frame_interval, 1000.0 / gl_testing::FRAME_RATE);
  EXPECT_NE(screen_->gl_context, 0u);
  platform::DisplayMode mode{};
  ASSERT_TRUE(platform::current_display_mode(mode));
  // Creation records the desktop's size in the project options.
  EXPECT_EQ(engine_globals.project_options.desktop_width, mode.width);
  EXPECT_EQ(engine_globals.project_options.desktop_height, mode.height);
  EXPECT_TRUE(platform::screen_saver_blocked());
  // The context is made for drawing: depth 24 and stencil 8 at least.
  GLint depth = 0;
  GLint stencil = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  EXPECT_GE(depth, 24);
  EXPECT_GE(stencil, 8);
}

TEST_F(Window, ExtensionEntryPointsFollowTheExtensionString) {
  // No group may be switched off, or the checks below would see nulls.
  ASSERT_EQ(platform::gl_test_switch(), platform::GL_GROUP_NONE);
  EXPECT_EQ(has_gl_extension("GL_ARB_multitexture"), 1);
  // A prefix of an extension name is not a listed extension.
  EXPECT_EQ(has_gl_extension("GL_ARB_multi"), 0);
  EXPECT_NE(platform::gl_functions.glActiveTextureARB, nullptr);
  EXPECT_NE(platform::gl_functions.glGenBuffersARB, nullptr);
  EXPECT_NE(platform::gl_functions.glCreateProgramObjectARB, nullptr);
  EXPECT_NE(platform::gl_functions.glVertexAttrib1fARB, nullptr);
  EXPECT_NE(platform::gl_functions.glGetHandleARB, nullptr);
  EXPECT_NE(platform::gl_functions.glGenFramebuffersEXT, nullptr);
  EXPECT_EQ(screen_->bgra_supported, 1);
  EXPECT_TRUE(gl_entry_point_available("glClear"));
  EXPECT_TRUE(gl_entry_point_available("glActiveTextureARB"));
  EXPECT_TRUE(gl_entry_point_available("glGenFramebuffersEXT"));
  // Names the driver would answer for but the engine decides as missing.
  EXPECT_FALSE(gl_entry_point_available("glGenBuffers"));
  EXPECT_FALSE(gl_entry_point_available("glNoSuchFunctionARB"));
  EXPECT_FALSE(gl_entry_point_available("glactivetexturearb"));
  EXPECT_FALSE(gl_entry_point_available(""));
}

// One feature group to switch off, with an entry point that must then read as unavailable.
struct SwitchCase {
  platform::GlFeatureGroup group;
  const char* entry_point;  // one of the group's, null for BGRA
};

// For each group, the switch is set and every group is fetched again. Only that group's pointers
// are null and the rest stay set, while 1.1 functions such as glDrawArrays stay available. The
// switch is put back to NONE and every group is fetched at the end, so later tests see the full
// set.
TEST_F(Window, TheTestSwitchNullsOneGroupAfterTheFetch) {
  const SwitchCase cases[] = {
      {platform::GL_GROUP_MULTITEXTURE_BUFFERS, "glBindBufferARB"},
      {platform::GL_GROUP_SHADER_OBJECTS, "glUseProgramObjectARB"},
      {platform::GL_GROUP_FRAMEBUFFER_OBJECTS, "glBindFramebufferEXT"},
      {platform::GL_GROUP_BGRA, nullptr},
  };
  const auto fetch_all = [] {
    for (int32_t g = 0; g < platform::GL_GROUP_COUNT; ++g) platform::gl_fetch_group(static_cast<platform::GlFeatureGroup>(g));
  };
  for (const SwitchCase& c : cases) {
    platform::set_gl_test_switch(c.group);
    fetch_all();
    const platform::GlExtensionFunctions& f = platform::gl_functions;
    // Each flag is true when its group is not the one switched off.
    const bool multitexture = c.group != platform::GL_GROUP_MULTITEXTURE_BUFFERS;
    const bool shaders = c.group != platform::GL_GROUP_SHADER_OBJECTS;
    const bool framebuffers = c.group != platform::GL_GROUP_FRAMEBUFFER_OBJECTS;
    EXPECT_EQ(f.glActiveTextureARB != nullptr, multitexture);
    EXPECT_EQ(f.glGetBufferParameterivARB != nullptr, multitexture);
    EXPECT_EQ(f.glCreateProgramObjectARB != nullptr, shaders);
    EXPECT_EQ(f.glVertexAttrib1fARB != nullptr, shaders);
    EXPECT_EQ(f.glGetHandleARB != nullptr, shaders);
    EXPECT_EQ(f.glGenFramebuffersEXT != nullptr, framebuffers);
    EXPECT_EQ(f.glGetFramebufferAttachmentParameterivEXT != nullptr, framebuffers);
    // BGRA has no entry point, so its group is checked through gl_group_available.
    EXPECT_EQ(platform::gl_group_available(platform::GL_GROUP_BGRA), c.group != platform::GL_GROUP_BGRA);
    if (c.entry_point != nullptr) {
      EXPECT_FALSE(gl_entry_point_available(c.entry_point)) << c.entry_point;
    }
    EXPECT_TRUE(gl_entry_point_available("glDrawArrays"));
  }
  platform::set_gl_test_switch(platform::GL_GROUP_NONE);
  fetch_all();
  EXPECT_TRUE(gl_entry_point_available("glBindBufferARB"));
  EXPECT_NE(platform::gl_functions.glBindBufferARB, nullptr);
}

TEST_F(Window, WithoutBgraTheLogCarriesTheExtensionList) {
  // The switch is cleared right after the second window is made, so only that window's creation
  // sees BGRA as missing.
  platform::set_gl_test_switch(platform::GL_GROUP_BGRA);
  start_new_error_log();
  gl_testing::ScreenPtr second(make_screen(16, 16, 0));
  platform::set_gl_test_switch(platform::GL_GROUP_NONE);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->bgra_supported, 0);
  // Without BGRA the log carries the full extension string on its own line after the notice.
  const std::string expected = std::string("BGRA ext NOT supported\n") + platform::gl_extension_string() + "\n";
  EXPECT_NE(read_log().find(expected), std::string::npos);
  second.reset();
  // The entry points are the process's; give the suite's window them back.
  ASSERT_TRUE(platform::gl_make_current(screen_->window, screen_->gl_context));
  // Fetches every group with the suite's context current again.
  for (int32_t g = 0; g < platform::GL_GROUP_COUNT; ++g) platform::gl_fetch_group(static_cast<platform::GlFeatureGroup>(g));
}

TEST_F(Window, AMissingSizeComesFromTheCreatedWindow) {
  // A width of 0 is taken from the size of the window actually created, while the given height of
  // 12 is kept.
  gl_testing::ScreenPtr second(make_screen(0, 12, 0));
  ASSERT_NE(second, nullptr);
  int32_t w = 0;
  int32_t h = 0;
  ASSERT_TRUE(platform::window_size(second->window, w, h));
  EXPECT_GT(second->width, 0);
  EXPECT_EQ(second->width, w);
  EXPECT_EQ(second->height, 12);
}

TEST_F(Window, StaleWindowIdsAreNoOps) {
  // Once destroyed, the id is stale. A second destroy, show, title and full-screen calls on it do
  // nothing, queries report false or empty, and the suite's window is untouched.
  const platform::WindowId stale = platform::create_window("stale", 0, 0, 8, 8);
  ASSERT_NE(stale, platform::NO_WINDOW);
  platform::destroy_window(stale);
  platform::destroy_window(stale);
  platform::show_window(stale);
  platform::set_window_title(stale, "x");
  platform::set_window_fullscreen_desktop(stale);
  EXPECT_FALSE(platform::window_exists(stale));
  EXPECT_EQ(platform::window_title(stale), "");
  int32_t w = -1;
  int32_t h = -1;
  EXPECT_FALSE(platform::window_size(stale, w, h));
  EXPECT_FALSE(platform::gl_make_current(stale, screen_->gl_context));
  EXPECT_TRUE(platform::window_exists(screen_->window));
}

// ---- The driver notice: its own windows, one per case ----

struct NoticeCase {
  // Name of the case for failure messages.
  const char* name;
  const char* file;  // content of "opengldriver.txt", null = no file
  bool shown;
  std::string text;  // expected box text (UTF-8)
};

// reset_window_statics lets each case start as a fresh run. No file shows no box, and an empty
// file shows the built-in DRIVER_NOTICE_TEXT. The file's own text is converted from eight-bit to
// UTF-8, and a 3000-byte file is cut to 2047 characters.
TEST(DriverNotice, ShownOncePerRunFromTheFileOfTheCurrentFolder) {
  gl_testing::start_video_tests();
  const std::string long_text(3000, 'x');
  const NoticeCase cases[] = {
      {"no file", nullptr, false, ""},
      {"empty file", "", true, eight_bit_to_utf8(DRIVER_NOTICE_TEXT)},
      {"own text", "Caf\xE9 driver", true, "Caf\xC3\xA9 driver"},
      {"long file", long_text.c_str(), true, std::string(2047, 'x')},
  };
  namespace fs = std::filesystem;
  // The file is looked for in the current folder, which a guard puts back.
  struct FolderGuard {
    // The guard puts back the previous folder and removes the temporary one even when an ASSERT
    // leaves the test early. The error_code overloads keep the destructor from throwing.
    fs::path previous = fs::current_path();
    // A random suffix keeps the folder name apart from other runs.
    fs::path folder = fs::temp_directory_path() / ("kvx-notice-" + std::to_string(std::random_device()()));
    ~FolderGuard() {
      std::error_code ignored;
      fs::current_path(previous, ignored);
      fs::remove_all(folder, ignored);
    }
  } guard;
  const fs::path& folder = guard.folder;
  fs::create_directories(folder);
  fs::current_path(folder);
  for (const NoticeCase& c : cases) {
    std::error_code ignored;
    // Removes the previous case's file so "no file" really has none.
    fs::remove(folder / DRIVER_NOTICE_FILE, ignored);
    // Binary mode writes the eight-bit bytes unchanged.
    if (c.file != nullptr) std::ofstream(folder / DRIVER_NOTICE_FILE, std::ios::binary) << c.file;
    reset_window_statics();
    shown_boxes().clear();
    start_new_error_log();
    gl_testing::ScreenPtr screen(make_screen(16, 16, 0));
    ASSERT_NE(screen, nullptr) << c.name;
    // A hardware renderer shows no notice, so the remaining cases cannot be checked.
    if (!is_software_renderer(platform::gl_renderer_string())) GTEST_SKIP() << "a hardware renderer shows no notice";
    EXPECT_NE(read_log().find(LOG_SOFTWARE_RENDERER), std::string::npos) << c.name;
    ASSERT_EQ(shown_boxes().size(), c.shown ? 1u : 0u) << c.name;
    if (c.shown) {
      EXPECT_EQ(shown_boxes()[0].title, DRIVER_NOTICE_TITLE);
      EXPECT_EQ(shown_boxes()[0].text, c.text) << c.name;
      EXPECT_EQ(shown_boxes()[0].icon, platform::MESSAGE_BOX_WARNING);
    }
    // A second window in the same run shows nothing and logs nothing.
    shown_boxes().clear();
    start_new_error_log();
    gl_testing::ScreenPtr again(make_screen(16, 16, 0));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(shown_boxes().empty()) << c.name;
    EXPECT_EQ(read_log().find(LOG_SOFTWARE_RENDERER), std::string::npos) << c.name;
  }
}

// ---- Full screen: a window of its own ----

TEST(FullScreen, ATextureSurvivesEnteringFullScreenWithMultisampling) {
  gl_testing::start_video_tests();
  platform::DisplayMode desktop{};
  // Eight samples are asked, and the search may settle on fewer.
  gl_testing::ScreenPtr screen(make_screen(32, 32, 8));
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(platform::desktop_display_mode(desktop));
  // The multisample count that worked is kept for the re-created window.
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  // The kept count matches what the context reports.
  EXPECT_EQ(screen->samples, samples);
  const int32_t kept_samples = screen->samples;

  // A 2x2 RGBA texture with four distinct texels, so a lost or reordered upload shows on readback.
  const uint8_t texels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 255};
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
  // These ids let the test check that entering full screen replaces the window but keeps the
  // context, which is what lets the texture survive.
  const platform::GlContextId context = screen->gl_context;
  const platform::WindowId old_window = screen->window;
  platform::set_window_title(old_window, "Game");

  // The desktop's own size enters the desktop full-screen mode.
  screen->width = desktop.width;
  screen->height = desktop.height;
  start_new_error_log();
  // A result of 1 means success: the old window is gone, and a visible new one keeps its title,
  // context and sample count.
  ASSERT_EQ(enter_fullscreen(*screen), 1);
  EXPECT_EQ(screen->fullscreen, 1);
  EXPECT_NE(screen->window, old_window);
  EXPECT_FALSE(platform::window_exists(old_window));
  EXPECT_EQ(platform::window_title(screen->window), "Game");
  EXPECT_TRUE(platform::window_is_visible(screen->window));
  EXPECT_EQ(screen->gl_context, context);
  EXPECT_EQ(screen->samples, kept_samples);
  // Re-created for the rate 1000 / interval truncated: 59 for 60.
  EXPECT_DOUBLE_EQ(screen->frame_interval, 1000.0 / 59);
  EXPECT_NE(read_log().find("OGOX init [OK]"), std::string::npos);
  // The viewport's width and height follow the desktop size.
  EXPECT_EQ(screen->viewport[2], desktop.width);
  EXPECT_EQ(screen->viewport[3], desktop.height);

  ASSERT_EQ(glIsTexture(texture), GL_TRUE);
  uint8_t back[4 * 4] = {};
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
  // The texture reads back byte for byte as uploaded.
  EXPECT_EQ(std::vector<uint8_t>(back, back + 16), std::vector<uint8_t>(texels, texels + 16));

  // Back to a window: size and position put back explicitly.
  screen->width = 40;
  screen->height = 30;
  // Leaving full screen sizes the window to the stored 40 by 30, and the texture is still there.
  EXPECT_EQ(enter_windowed(*screen), 1);
  EXPECT_EQ(screen->fullscreen, 0);
  EXPECT_FALSE(platform::window_is_fullscreen(screen->window));
  int32_t w = 0;
  int32_t h = 0;
  ASSERT_TRUE(platform::window_size(screen->window, w, h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(glIsTexture(texture), GL_TRUE);
  glDeleteTextures(1, &texture);
}

TEST(FullScreen, ScreenModeSizesAndHiding) {
  gl_testing::start_video_tests();
  gl_testing::ScreenPtr screen(make_screen(24, 20, 0));
  ASSERT_NE(screen, nullptr);
  // Zero sizes and depth keep the stored ones.
  const int32_t depth = screen->bits_per_pixel;
  // Zero width, height and depth keep the stored ones, and the call shows the window.
  EXPECT_EQ(set_screen_mode(*screen, 0, 0, 0, 0), 1);
  EXPECT_EQ(screen->width, 24);
  EXPECT_EQ(screen->height, 20);
  EXPECT_EQ(screen->bits_per_pixel, depth);
  EXPECT_TRUE(platform::window_is_visible(screen->window));
  // Only the given width changes, and the height 0 keeps 20.
  EXPECT_EQ(set_screen_mode(*screen, 30, 0, 0, 0), 1);
  EXPECT_EQ(screen->width, 30);
  EXPECT_EQ(screen->height, 20);
  // The shell's pump runs once when hiding.
  static int32_t pumps = 0;
  pumps = 0;
  const ShellServices saved = shell_services();
  ShellServices counting = saved;
  // Hiding pumps the shell's messages with no callback.
  counting.pump_messages = [](OpenGLOrlumex&, MessageCallback callback) {
    EXPECT_EQ(callback, nullptr);
    ++pumps;
    return 1;
  };
  install_shell_services(counting);
  EXPECT_EQ(leave_fullscreen_hidden(*screen), 1);
  // The real services are put back before the checks, so a failed check cannot leave the counting
  // pump installed.
  install_shell_services(saved);
  EXPECT_EQ(pumps, 1);
  // Hiding leaves the window invisible and not full screen.
  EXPECT_FALSE(platform::window_is_visible(screen->window));
  EXPECT_EQ(screen->fullscreen, 0);
}

}  // namespace
