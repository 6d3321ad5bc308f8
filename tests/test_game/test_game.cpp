// A small game for the tests of a real window: started through the real
// program entry, it presents frames in a loop and reports on the standard
// output what reaches it (keys, the wheel, pause and resume, its folder).
//
//   kvx_test_game [--no-escape] [--debug]   the game
//   kvx_test_game --font-report             reports font 0 and the first
//                                            frame after start-up, then ends
//   kvx_test_game --focus-window SECONDS    a plain second window that
//                                            stays open that long
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/command_line.h"
#include "core/game_unit.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/text_commands.h"
#include "files/clock.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/input.h"
#include "platform/window.h"
#include "shell/engine_globals.h"
#include "shell/input_commands.h"
#include "shell/present.h"
#include "shell/program_end.h"
#include "shell/screen_object.h"
#include "shell/startup.h"

namespace {

constexpr const char* TEST_GAME_NAME = "Korvex Test Game";
constexpr const char* FOCUS_WINDOW_TITLE = "Korvex Focus Window";
constexpr int32_t KEY_A = 30;
constexpr int32_t MOUSE_AXIS_WHEEL = 2;

bool no_escape = false;
bool debug = false;
bool font_report = false;

void say(const std::string& text) {
  const std::string line = text + "\n";
  platform::write_stdout(line.c_str(), line.size());
}

// What start-up left in font 0, and the first frame's colour.
void report_font() {
  const OpenGLOrlumex& screen = *engine_globals.screen;
  const SpriteRecord& font = screen.sprites[FONT_SPRITE_BASE];
  say("game: pixel " + std::to_string(get_pixel(5, 5)));
  say("game: font " + std::to_string(font.image_width) + "x" + std::to_string(font.image_height) + " A " +
      std::to_string(screen.glyphs[0]['A'].width) + " current " + std::to_string(engine_globals.current_font));
  print_text(EngineString("A"), 0.0, 0.0, 1);
  say("game: text width " + std::to_string(text_width(EngineString("AA"), 1)));
  end_program();
}

double on_pause() {
  say("game: pause");
  return 0.0;
}
double on_resume() {
  say("game: resume");
  return 0.0;
}
double on_quit() {
  say("game: quit");
  return 0.0;
}

const NamedFunction NAMED_FUNCTIONS[] = {
    {on_pause, "KVX_ON_PAUSE"},
    {on_resume, "KVX_ON_RESUME"},
    {on_quit, "KVX_ON_QUIT"},
    {nullptr, nullptr},
};

// A plain window that takes the focus from the game for a while.
int run_focus_window(int32_t seconds) {
  if (!platform::video_init()) return 2;
  const platform::WindowId window = platform::create_window(FOCUS_WINDOW_TITLE, 0, 0, 160, 120);
  if (window == platform::NO_WINDOW) return 2;
  platform::show_window(window);
  platform::raise_window(window);
  say("focus window: open");
  const double end = clock_ms() + seconds * 1000.0;
  platform::Event event;
  while (clock_ms() < end) {
    while (platform::take_event(event)) {
    }
    sleep_ms(10);
  }
  platform::destroy_window(window);
  platform::video_quit();
  return 0;
}

}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 320;
  options.screen_height = 240;
  options.fullscreen = 0;
  options.debug_mode = debug ? 1 : 0;
  options.exclusive_mouse = 1;  // the wheel is read from the mouse device
  options.multisample = 0;
  options.frame_rate = 60;
  EngineString name(TEST_GAME_NAME);
  std::swap(application_name(), name);
}

void game_main() {
  if (font_report) report_font();
  if (no_escape) set_escape_ends_program(0.0);
  std::string folder;
  platform::current_folder(folder);
  say("game: folder " + folder);
  say(std::string("game: escape_ends_program ") + std::to_string(get_escape_ends_program()));
  bool a_was_down = false;
  bool was_focused = false;
  for (int32_t frame = 0;; ++frame) {
    present_frame();
    if (frame == 2) say("game: ready");
    const bool focused = platform::keyboard_focus_window() == engine_globals.main_window;
    if (focused != was_focused) say(focused ? "game: focused" : "game: unfocused");
    was_focused = focused;
    const bool a_down = key_state(KEY_A) != 0;
    if (a_down && !a_was_down) say("game: key A");
    a_was_down = a_down;
    const int32_t wheel = mouse_axis(MOUSE_AXIS_WHEEL);
    if (wheel != 0) say("game: wheel " + std::to_string(wheel));
    // The wheel is gathered until a consuming read.
    double x = 0, y = 0, b1 = 0, b2 = 0;
    mouse_state(x, y, b1, b2);
  }
}

void game_end_hook() {}
EngineString build_date_time() { return EngineString("Jan  1 2026-00:00:00"); }
EngineString build_host_id() { return EngineString("00000000"); }
EngineString build_version() { return EngineString("000.000"); }
const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }

// The media layer and the GL driver keep a few blocks of their own past
// SDL_Quit (read only when the leak checker is linked in).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:_dri.so\n";
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-escape") == 0) no_escape = true;
    if (std::strcmp(argv[i], "--debug") == 0) debug = true;
    if (std::strcmp(argv[i], "--font-report") == 0) font_report = true;
    if (std::strcmp(argv[i], "--focus-window") == 0 && i + 1 < argc) {
      return run_focus_window(static_cast<int32_t>(std::atoi(argv[i + 1])));
    }
  }
  return win_main(0, 0, nullptr, SHOW_NORMAL);
}
