// The program entry and start-up with a real window and GL context (SDL's
// offscreen driver), ended through the exit seam.
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/program_end.h"
#include "files/engine_log.h"
#include "files/running_programs.h"
#include "files/platform_info.h"
#include "files/scratch_folder.h"
#include "gfx3d/engine3d.h"
#include "net/net_commands.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/window.h"
#include "shell/file_dialog.h"
#include "shell/input_devices.h"
#include "shell/message_pump.h"
#include "shell/set_screen.h"
#include "shell/shutdown.h"
#include "shell/sound.h"
#include "shell/window.h"
#include "support/program_end_fixture.h"
#include "support/test_files.h"

namespace {

// The wanted entries compared against these lines, such as the exepath line, carry their trailing
// newline, so whole log lines are matched exactly as the shared helper returns them with true
// passed.
std::vector<std::string> lines_of(const std::string& text) { return shell_testing::lines_of(text, true); }

::testing::AssertionResult in_order(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
  // Counts how many wanted lines have been matched so far, in their given order.
  size_t at = 0;
  // Greedy subsequence match: a log line advances only when it equals the next wanted line, so any
  // extra lines in between are allowed. For example, lines {A, X, B} against wanted {A, B} end
  // with at = 2; lines {B, A} end with at = 1, because B came before A.
  for (const std::string& line : lines) {
    if (at < wanted.size() && line == wanted[at]) ++at;
  }
  // An empty wanted list succeeds at once.
  if (at == wanted.size()) return ::testing::AssertionSuccess();
  // Here at is below wanted.size(), so wanted[at] is valid: it is the first wanted line not seen
  // after its predecessor.
  return ::testing::AssertionFailure() << "missing or out of order: " << wanted[at];
}

// The running program's folder, from the platform's executable path cut at the last '/'.
std::string executable_folder() {
  std::string path;
  platform::executable_path(path);
  // If there is no '/', find_last_of gives npos and substr keeps the whole path.
  return path.substr(0, path.find_last_of('/'));
}

// Adds a scratch folder with a log to the program-end fixture, plus a small window and a name with
// an 8-bit character for the start-up tests.
class Startup : public testing_support::ProgramEndFixture {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last; the scratch folder sits inside that
    // span.
    ProgramEndFixture::SetUp();
    scratch_.SetUp();
    // The last argument 0 keeps a video driver already set in the environment; only an unset one
    // becomes offscreen.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Message boxes go to a lambda that does nothing, so none is shown while the tests run.
    platform::set_message_box_seam([](const char*, const char*, platform::MessageBoxIcon) {});
    ProjectOptions& options = engine_globals.project_options;
    // 96 x 64 at 60 frames a second; EngineStartupLeavesARunningEngine checks the width of 96 on
    // the started screen.
    options.screen_width = 96;
    options.screen_height = 64;
    options.frame_rate = 60;
    // The byte 0xE9 shows that the window title gets it as UTF-8 (C3 A9), while the caption keeps
    // the 8-bit byte.
    string_assign_cstr(application_name(), "Startup \xE9");  // 8-bit e acute
  }
  void TearDown() override {
    // A test that stopped before the end tears the engine down here.
    reset_program_end_guards();
    shutdown_engine();
    // Cleared so that later tests get the real message box path.
    platform::set_message_box_seam(nullptr);
    // Torn down in the reverse order of SetUp.
    scratch_.TearDown();
    ProgramEndFixture::TearDown();
  }
  std::string log() const { return scratch_.log(); }

  // Lets the fixture own a ScratchWithLog as a member. The empty TestBody fills in the test body
  // it must define, and the using-declarations make log, SetUp and TearDown public members of this
  // struct.
  struct Scratch : scratch::ScratchWithLog {
    void TestBody() override {}
    using ScratchWithLog::log;
    using ScratchWithLog::SetUp;
    using ScratchWithLog::TearDown;
  } scratch_;
};

// Both '/' and '\\' count as separators. For example, "a/b\\c.exe" has its last separator, a
// backslash, at index 3, giving "a/b". A name with no separator stays whole, a root-level file
// keeps "/", and an empty path stays empty.
TEST(ExecutableFolder, CutAtTheLastSeparator) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/opt/game/zandoria", "/opt/game"}, {"a/b\\c.exe", "a/b"}, {"C:\\Games\\z.exe", "C:\\Games"},
      {"zandoria", "zandoria"},            {"/zandoria", "/"},    {"", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(executable_folder_of(c.path).data, c.folder) << c.path;
}

TEST_F(Startup, WinMainStartsRunsTheGameAndEndsWithTheWholeLog) {
  // Standard output is captured so the test can check that the exit line is the only thing
  // printed.
  testing::internal::CaptureStdout();
  EXPECT_EQ(win_main(0, 0, nullptr, SHOW_NORMAL), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  // The exit seam recorded exactly one end, with code 0.
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
  // The engine's command line is the process's own.
  EXPECT_EQ(std::string(command_line().data), platform::process_command_line());

  const std::vector<std::string> lines = lines_of(log());
  ASSERT_FALSE(lines.empty());
  // The whole log is kept: it runs from the start text to the shutdown-done line.
  EXPECT_EQ(lines.front(), ERROR_LOG_START_TEXT);
  EXPECT_EQ(lines.back(), LOG_SHUTDOWN_DONE);
  // Start-up steps in log order; other lines may come between them.
  EXPECT_TRUE(in_order(lines, {ERROR_LOG_START_TEXT, LOG_STARTUP_TIMER, LOG_STARTUP_SCREEN, LOG_STARTUP_SCREEN_DONE,
                               LOG_INIT_VIDEO, LOG_GL_INIT_OK, LOG_STARTUP_CAPTION, NET_STARTUP_LOG_TEXT, LOG_STARTUP_INPUT,
                               LOG_STARTUP_WINDOW_MODE, LOG_STARTUP_INPUT_DEVICES, LOG_STARTUP_POINTERS,
                               LOG_STARTUP_EXECUTABLE, LOG_STARTUP_CHANGE_FOLDER,
                               "exepath=curdir= " + executable_folder() + "\n", LOG_STARTUP_DONE,
                               LOG_SHUTDOWN_START, LOG_SHUTDOWN_DONE}));
  // Start-up changed the working folder to the program's folder.
  std::string folder;
  platform::current_folder(folder);
  EXPECT_EQ(folder, executable_folder());
  // Every global the run created is cleared again after shutdown.
  EXPECT_EQ(engine_globals.screen, nullptr);
  EXPECT_EQ(engine_globals.engine3d, nullptr);
  EXPECT_EQ(engine_globals.input, nullptr);
  EXPECT_EQ(engine_globals.memory_resolver, nullptr);
  EXPECT_EQ(engine_globals.net_game, nullptr);
  EXPECT_EQ(engine_globals.sound_slots, nullptr);
  EXPECT_EQ(engine_globals.sound_device, nullptr);
  EXPECT_EQ(engine_globals.main_window, 0u);
  EXPECT_FALSE(platform::video_is_running());
}

// The second run counts: the first may take what the media layer keeps for
// the whole process.
TEST_F(Startup, AWholeRunLeavesNothingOfTheMediaLayerBehind) {
  // Video is stopped first, so the first counted run starts from a stopped video subsystem.
  platform::video_quit();
  int32_t before = 0;
  for (int run = 0; run < 2; ++run) {
    // Taken again at the start of each run, so the final comparison uses the second run's starting
    // count and leaves out what the first run kept for the process.
    before = platform::media_layer_allocations();
    // Cleared before each run so that win_main may end the program again.
    reset_program_end_guards();
    testing::internal::CaptureStdout();
    EXPECT_EQ(win_main(0, 0, nullptr, SHOW_NORMAL), 0);
    testing::internal::GetCapturedStdout();
  }
  EXPECT_EQ(platform::media_layer_allocations(), before);
}

TEST_F(Startup, EngineStartupLeavesARunningEngine) {
  // With no probe installed, the GLEXT queries below go to the started context.
  set_gl_entry_probe(nullptr);
  engine_startup(0, SHOW_NORMAL, application_name().data);
  ASSERT_TRUE(engine_started());
  // The game asks the driver of the started context about entry points.
  EXPECT_STREQ(system_info(EngineString("GLEXT:glActiveTextureARB")).data, "1");
  EXPECT_STREQ(system_info(EngineString("GLEXT:glNoSuchFunctionARB")).data, "0");
  // One screen object is shared by the main window, input, the 3D engine and start-up's globals.
  OpenGLOrlumex* screen = engine_globals.screen;
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(engine_globals.main_window, screen->window);
  EXPECT_EQ(engine_globals.input->window, screen->window);
  // The window title is the application name with 0xE9 turned into UTF-8.
  EXPECT_EQ(platform::window_title(screen->window), "Startup \xC3\xA9");
  EXPECT_STREQ(window_caption().data, "Startup \xE9");
  EXPECT_EQ(engine_globals.paused, 0);
  EXPECT_EQ(engine_globals.auto_pause, 1);
  EXPECT_EQ(engine_globals.current_font, 0);
  // The frame clocks both start at the start time.
  EXPECT_EQ(engine_globals.last_frame_ms, engine_globals.start_ms);
  EXPECT_EQ(engine_globals.previous_frame_ms, engine_globals.start_ms);
  EXPECT_NE(engine_globals.temp_file_resolver, nullptr);
  EXPECT_NE(engine_globals.memory_resolver, nullptr);
  // Two distinct resolvers: one for temporary files and one for memory.
  EXPECT_NE(engine_globals.temp_file_resolver, engine_globals.memory_resolver);
  EXPECT_NE(engine_globals.net_game, nullptr);
  ASSERT_NE(engine_globals.engine3d, nullptr);
  EXPECT_EQ(engine_globals.engine3d->screen, screen);
  EXPECT_EQ(screen->scene, engine_globals.engine3d);
  // The 3D engine comes up with its full set of object slots.
  EXPECT_EQ(engine_globals.engine3d->object_slots.count, OBJECT_SLOT_COUNT);
  EXPECT_NE(engine_globals.sound_slots, nullptr);
  EXPECT_NE(engine_globals.sound_device, nullptr);
  EXPECT_TRUE(platform::window_is_visible(screen->window));
  EXPECT_EQ(screen->width, 96);
  EXPECT_EQ(engine_globals.input->cursor_visible, 1);  // exclusive_mouse 0 shows the arrow
}

// SHOW_HIDDEN keeps the window unshown, and exclusive_mouse 1 hides the cursor.
TEST_F(Startup, HiddenShowCommandLeavesTheWindowHidden) {
  engine_globals.project_options.exclusive_mouse = 1;
  engine_startup(0, SHOW_HIDDEN, application_name().data);
  ASSERT_TRUE(engine_started());
  EXPECT_FALSE(platform::window_is_visible(engine_globals.main_window));
  EXPECT_EQ(engine_globals.input->cursor_visible, 0);
}

TEST_F(Startup, SetScreenHandsTheNewWindowToEveryone) {
  engine_startup(0, SHOW_NORMAL, application_name().data);
  ASSERT_TRUE(engine_started());
  platform::DisplayMode desktop{};
  ASSERT_TRUE(platform::desktop_display_mode(desktop));
  const WindowId before = engine_globals.main_window;
  const double frames_before = engine_globals.last_frame_ms;

  // Full screen at desktop size creates a new window, which must reach every holder of the old
  // one.
  set_screen(desktop.width, desktop.height, 1);

  const WindowId now = engine_globals.screen->window;
  EXPECT_NE(now, before);
  EXPECT_EQ(engine_globals.main_window, now);
  EXPECT_EQ(engine_globals.input->window, now);
  EXPECT_EQ(engine_globals.project_options.fullscreen, 1);
  EXPECT_EQ(engine_globals.project_options.screen_width, desktop.width);
  // Frames were presented while the screen was being changed, which moved the frame clock forward.
  EXPECT_GT(engine_globals.last_frame_ms, frames_before);  // frames were presented
  // No exit was recorded while the screen was being changed.
  EXPECT_TRUE(exit_codes().empty());

  // Back to windowed mode at 120 x 80; the window size is checked directly below.
  set_screen(120, 80, 0);
  EXPECT_EQ(engine_globals.screen->fullscreen, 0);
  EXPECT_EQ(engine_globals.main_window, engine_globals.screen->window);
  int32_t width = 0, height = 0;
  EXPECT_TRUE(platform::window_size(engine_globals.main_window, width, height));
  EXPECT_EQ(width, 120);
  EXPECT_EQ(height, 80);
}

// What the dialog found while it was open.
struct DialogView {
  // The defaults differ from what the seam records in these tests (visible false, full screen 0),
  // so a match shows the seam ran.
  bool window_visible = true;
  int32_t fullscreen = -1;
  int32_t calls = 0;
};
// A global, so that watching_dialog, a plain function handed to the seam, can write it.
DialogView dialog_view;

// Counts each call, records whether the main window is visible and whether the screen is full
// screen, then answers a path with backslashes and reports success.
bool watching_dialog(bool, const std::vector<platform::FileFilter>&, const std::string&, std::string& answer) {
  ++dialog_view.calls;
  dialog_view.window_visible = platform::window_is_visible(engine_globals.main_window);
  dialog_view.fullscreen = engine_globals.screen->fullscreen;
  // file_dialog hands this answer back with '/' in place of '\\', as the expected
  // "C:/Saves/one.sav" shows.
  answer = "C:\\Saves\\one.sav";
  return true;
}

TEST_F(Startup, TheFileDialogHidesTheWindowAndComesBackInTheProgramsMode) {
  engine_startup(0, SHOW_NORMAL, application_name().data);
  ASSERT_TRUE(engine_started());
  platform::DisplayMode desktop{};
  ASSERT_TRUE(platform::desktop_display_mode(desktop));
  platform::set_file_dialog_seam(watching_dialog);
  dialog_view = DialogView{};

  // Windowed now, but the options ask for full screen: full screen after.
  ProjectOptions& options = engine_globals.project_options;
  // The options ask for full screen at desktop size while the window is still windowed, so the
  // mode after the dialog comes from the options and not from the mode it had before.
  options.fullscreen = 1;
  options.screen_width = desktop.width;
  options.screen_height = desktop.height;
  const WindowId before = engine_globals.main_window;
  const double frames_before = engine_globals.last_frame_ms;
  EXPECT_STREQ(file_dialog(1, EngineString("Saves|*.sav")).c_str(), "C:/Saves/one.sav");
  EXPECT_EQ(dialog_view.calls, 1);
  // While the dialog was open, the window was hidden and not full screen.
  EXPECT_FALSE(dialog_view.window_visible);
  EXPECT_EQ(dialog_view.fullscreen, 0);
  OpenGLOrlumex& screen = *engine_globals.screen;
  EXPECT_EQ(screen.fullscreen, 1);
  // Going back to full screen made a new window, which was handed to the screen, the main window,
  // input and the sound device.
  EXPECT_NE(screen.window, before);
  EXPECT_EQ(engine_globals.main_window, screen.window);
  EXPECT_EQ(engine_globals.input->window, screen.window);
  ASSERT_NE(engine_globals.sound_device, nullptr);
  EXPECT_EQ(engine_globals.sound_device->window, screen.window);
  EXPECT_GT(engine_globals.last_frame_ms, frames_before);  // frames were presented

  // Full screen now, windowed by the options: windowed after.
  dialog_view = DialogView{};
  options.fullscreen = 0;
  // The second call passes 0 and an empty filter; it still returns the seam's answer.
  EXPECT_STREQ(file_dialog(0, EngineString("")).c_str(), "C:/Saves/one.sav");
  EXPECT_EQ(dialog_view.fullscreen, 0);
  EXPECT_FALSE(dialog_view.window_visible);
  EXPECT_EQ(engine_globals.screen->fullscreen, 0);
  // The window is shown again after the dialog closes.
  EXPECT_TRUE(platform::window_is_visible(engine_globals.main_window));
  EXPECT_EQ(engine_globals.main_window, engine_globals.screen->window);
  EXPECT_TRUE(exit_codes().empty());
  platform::set_file_dialog_seam(nullptr);
}

// A program started from a full-screen game gets the desktop: the game is
// windowed before the program starts, whether it waits, does not, or the
// program is not there.
TEST_F(Startup, RunningAProgramFromFullScreenLeavesFullScreenFirst) {
  engine_startup(0, SHOW_NORMAL, application_name().data);
  ASSERT_TRUE(engine_started());
  platform::DisplayMode desktop{};
  ASSERT_TRUE(platform::desktop_display_mode(desktop));
  const struct {
    const char* what;
    const char* command_line;
    double wait;
    double started;
  } cases[] = {
      {"waited for", "/bin/true", 1, 1},
      {"not waited for", "/bin/true", 0, 1},
      {"missing", "/no/such/program/here", 1, 0},
  };
  // Each case starts from full screen, so the check after the call shows that run_program left it.
  for (const auto& c : cases) {
    set_screen(desktop.width, desktop.height, 1);
    ASSERT_EQ(engine_globals.screen->fullscreen, 1) << c.what;
    ASSERT_TRUE(platform::window_is_fullscreen(engine_globals.main_window)) << c.what;
    double exit_code = -1;
    // run_program reports 1 when the program started and 0 when it is missing; in both cases the
    // game was windowed.
    EXPECT_EQ(run_program(EngineString(c.command_line), c.wait, 1, exit_code), c.started) << c.what;
    EXPECT_EQ(engine_globals.screen->fullscreen, 0) << c.what;
    EXPECT_FALSE(platform::window_is_fullscreen(engine_globals.main_window)) << c.what;
    EXPECT_TRUE(platform::window_is_visible(engine_globals.main_window)) << c.what;
  }
  EXPECT_TRUE(exit_codes().empty());
}

TEST_F(Startup, FailedWindowRunsNoGameAndEndsWithCodeOne) {
  // The current driver is saved so it can be restored after the bad driver is set.
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  const std::string saved = driver ? driver : "";
  // Video is stopped and the window statics are reset, so the next start tries the bad driver and
  // does not reuse an open one.
  platform::video_quit();
  reset_window_statics();
  // The last argument 1 overwrites any driver already set.
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int32_t result = win_main(0, 0, nullptr, SHOW_NORMAL);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  setenv("SDL_VIDEODRIVER", saved.c_str(), 1);

  // A failed window ends the run with STARTUP_FAILED_EXIT_CODE, which the exit seam also recorded.
  EXPECT_EQ(result, STARTUP_FAILED_EXIT_CODE);
  EXPECT_EQ(out, EXIT_LINE);
  EXPECT_EQ(exit_codes(), std::vector<int>{STARTUP_FAILED_EXIT_CODE});
  const std::string text = log();
  // Only the text before %s is matched, because the filled-in part depends on the driver's error.
  const std::string failure = LOG_STARTUP_WINDOW_FAILED_FORMAT;
  EXPECT_NE(text.find(failure.substr(0, failure.find("%s"))), std::string::npos) << text;
  // The same line on standard error, where the user looks.
  const size_t at = text.find(failure.substr(0, failure.find("%s")));
  ASSERT_NE(at, std::string::npos);
  // Standard error holds exactly that log line, including its newline.
  EXPECT_EQ(err, text.substr(at, text.find('\n', at) + 1 - at));
  // Start-up stopped before input and never logged that it was done, yet shutdown still ran to its
  // last line.
  EXPECT_EQ(text.find(LOG_STARTUP_DONE), std::string::npos);
  EXPECT_EQ(text.find(LOG_STARTUP_INPUT), std::string::npos);
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), LOG_SHUTDOWN_DONE);
  EXPECT_EQ(engine_globals.screen, nullptr);
}

}  // namespace
