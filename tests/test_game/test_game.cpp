// A small game for the tests of a real window: started through the real
// program entry, it presents frames in a loop and reports on the standard
// output what reaches it (keys, the wheel, pause and resume, its folder).
//
//   kvx_test_game [--no-escape] [--debug] [--stores INI LINES]   the game;
//                                            with --stores it changes the
//                                            INI file's [Run] State and the
//                                            line file's line 0 to "running"
//   kvx_test_game --font-report             reports font 0 and the first
//                                            frame after start-up, then ends
//   kvx_test_game --focus-window SECONDS    a plain second window that
//                                            stays open that long
//   kvx_test_game --prompt                  asks for a number with the text
//                                            prompt over a blue and green
//                                            screen, reports it and what
//                                            the prompt's frames showed:
//                                            each text read with the
//                                            built-in font's glyphs
//   kvx_test_game --dialog FOLDER           shows a save dialog twice from
//                                            FOLDER and reports both answers
//   kvx_test_game --pick MODEL              draws the model in slot 1 each
//                                            frame and reports whether the
//                                            pointer picks it, as the tile
//                                            game picks its tiles
//   kvx_test_game --fatal KIND [--line N] [--file PATH]
//                                            after a frame, announces source
//                                            line N and makes the fatal error
//                                            KIND: index, assertion, data,
//                                            channel, short-read (of PATH)
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/assertions.h"
#include "core/command_line.h"
#include "core/data_list.h"
#include "core/engine_array.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/program_end.h"
#include "files/channel_commands.h"
#include "files/clock.h"
#include "files/ini_store.h"
#include "files/line_store.h"
#include "draw/draw_layer.h"
#include "gfx2d/fonts.h"
#include "gfx2d/primitives.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/text_commands.h"
#include "gfx3d/object_loading.h"
#include "gfx3d/scene_commands.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/events.h"
#include "platform/files.h"
#include "platform/gl.h"
#include "platform/input.h"
#include "platform/window.h"
#include "shell/file_dialog.h"
#include "shell/input_commands.h"
#include "shell/input_line.h"
#include "shell/key_codes.h"
#include "shell/present.h"
#include "shell/startup.h"

namespace {

constexpr const char* TEST_GAME_NAME = "Korvex Test Game";
constexpr const char* FOCUS_WINDOW_TITLE = "Korvex Focus Window";
constexpr int32_t MOUSE_AXIS_WHEEL = 2;

bool no_escape = false;
bool debug = false;
const char* ini_file = nullptr;
const char* line_file = nullptr;
bool font_report = false;
bool prompt_mode = false;
bool dialog_mode = false;
const char* dialog_folder = nullptr;
const char* pick_model = nullptr;
const char* fatal_kind = nullptr;
int32_t fatal_line = 0;
const char* fatal_file = "";

// The prompt's screen: the left half blue, the right half green, the line
// typed at (PROMPT_X, PROMPT_Y).
constexpr int32_t PROMPT_BLUE = 0xFF0000;
constexpr int32_t PROMPT_GREEN = 0x00FF00;
constexpr int32_t PROMPT_X = 10;
constexpr int32_t PROMPT_Y = 10;
constexpr int32_t PROMPT_CELLS = 6;
constexpr int32_t PICK_SLOT = 1;

// What the prompt's frames held.
struct PromptView {
  bool frozen_seen = false;  // both halves where they were grabbed
  // Each text read over them, without the cursor, when it changed.
  std::string texts;
  std::string last;
};
PromptView prompt_view;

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
      std::to_string(screen.glyphs[0][int{'A'}].width) + " current " + std::to_string(engine_globals.current_font));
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

bool back_pixel_is(int32_t x, int32_t y, int32_t colour) {
  const OpenGLOrlumex& screen = *engine_globals.screen;
  uint8_t rgba[4] = {0, 0, 0, 0};
  // Through the draw layer: what waits to be drawn is drawn first.
  draw::read_pixels(x, screen.height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return rgba[0] == (colour & 255) && rgba[1] == ((colour >> 8) & 255) && rgba[2] == ((colour >> 16) & 255);
}

// A pixel of the built-in font's glyph in its 8 x 8 cell: lit, its
// outline (the lit pixels' neighbours, column 7 left out) or neither.
enum class Cell { LIT, OUTLINE, CLEAR };
Cell builtin_cell(uint32_t bits, int32_t px, int32_t py) {
  const auto lit = [bits](int32_t x, int32_t y) {
    return x >= 1 && x <= 5 && y >= 1 && y <= 6 && ((bits >> (5 * (y - 1) + (x - 1))) & 1u) != 0;
  };
  if (lit(px, py)) return Cell::LIT;
  if (px < BUILTIN_CELL - 1 && (lit(px - 1, py) || lit(px + 1, py) || lit(px, py - 1) || lit(px, py + 1))) {
    return Cell::OUTLINE;
  }
  return Cell::CLEAR;
}

// The characters of the built-in font in the cells from (x, y) on, over the
// background colour, as the back buffer holds them: '?' for a cell that
// shows no glyph of it.
std::string read_cells(const OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t cells, int32_t background) {
  const int32_t width = cells * BUILTIN_CELL;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * BUILTIN_CELL * 4);
  draw::read_pixels(x, screen.height - y - BUILTIN_CELL, width, BUILTIN_CELL, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  const auto seen = [&](int32_t px, int32_t py) {
    const uint8_t* c = &rgba[(static_cast<size_t>(BUILTIN_CELL - 1 - py) * width + px) * 4];
    if (c[0] == (background & 255) && c[1] == ((background >> 8) & 255) && c[2] == ((background >> 16) & 255)) {
      return Cell::CLEAR;
    }
    return c[0] <= 2 * BUILTIN_OUTLINE && c[1] <= 2 * BUILTIN_OUTLINE && c[2] <= 2 * BUILTIN_OUTLINE ? Cell::OUTLINE
                                                                                                    : Cell::LIT;
  };
  std::string text;
  for (int32_t cell = 0; cell < cells; ++cell) {
    char found = '?';
    for (int32_t t = 0; t < BUILTIN_GLYPH_COUNT && found == '?'; ++t) {
      bool same = true;
      for (int32_t py = 0; py < BUILTIN_CELL && same; ++py) {
        for (int32_t px = 0; px < BUILTIN_CELL && same; ++px) {
          same = seen(cell * BUILTIN_CELL + px, py) == builtin_cell(BUILTIN_FONT_GLYPHS[t], px, py);
        }
      }
      if (same) found = static_cast<char>(BUILTIN_FIRST_CODE + t);
    }
    text += found;
  }
  return text;
}

// The prompt's frames, looked at from the clock: present_frame reads it
// once the frame is drawn and before it is shown, when the back buffer holds
// the frame; other readings find it cleared for the next one, blue only.
std::thread::id main_thread;
int64_t watching_clock() {
  const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (std::this_thread::get_id() != main_thread || engine_globals.screen == nullptr ||
      !platform::gl_context_is_current()) {
    return now;
  }
  const OpenGLOrlumex& screen = *engine_globals.screen;
  const bool frozen = back_pixel_is(screen.width / 4, screen.height - 20, PROMPT_BLUE) &&
                      back_pixel_is(screen.width * 3 / 4, screen.height / 2, PROMPT_GREEN);
  if (!frozen) return now;
  prompt_view.frozen_seen = true;
  std::string text = read_cells(screen, PROMPT_X, PROMPT_Y, PROMPT_CELLS, PROMPT_BLUE);
  while (!text.empty() && (text.back() == ' ' || text.back() == INPUT_LINE_CURSOR[0])) text.pop_back();
  if (!text.empty() && text != prompt_view.last) {
    if (!prompt_view.texts.empty()) prompt_view.texts += ",";
    prompt_view.texts += text;
    prompt_view.last = text;
  }
  return now;
}

// Two save dialogs, each answered by the driver.
void run_dialogs() {
  for (int32_t frame = 0; frame < 3; ++frame) present_frame();
  say("game: ready");
  if (!platform::set_current_folder(dialog_folder)) say("game: no folder");
  for (int32_t i = 0; i < 2; ++i) {
    const EngineString chosen = file_dialog(0, EngineString("Text|*.txt|All|*.*"));
    say(std::string("game: dialog ") + chosen.c_str());
  }
}

// The number prompt over a screen of two halves.
void run_prompt() {
  OpenGLOrlumex& screen = *engine_globals.screen;
  // The glyphs read back are the built-in font's.
  install_builtin_font(screen, 0);
  set_current_font(0);
  set_background_colour(PROMPT_BLUE);
  for (int32_t frame = 0; frame < 3; ++frame) present_frame();
  say("game: ready");
  render_filled_rect(screen, screen.width / 2, 0, screen.width - screen.width / 2, screen.height, PROMPT_GREEN);
  main_thread = std::this_thread::get_id();
  platform::set_clock_seam(watching_clock);
  int32_t number = -1;
  input_line_int(number, PROMPT_X, PROMPT_Y, 0);
  platform::set_clock_seam(nullptr);
  say("game: prompt " + std::to_string(number) + " frozen " + std::to_string(prompt_view.frozen_seen ? 1 : 0) +
      " text " + prompt_view.texts + " slot3 " +
      std::to_string(screen.image_slots[INPUT_LINE_SLOT].columns));
}

// One frame of the pick mode: the tile drawn under a camera straight above
// it, the pointer's ray from the ground as the tile game casts it.
void pick_frame(int32_t& last_state) {
  start_3d_scene(1, 1000, 45);
  set_camera_up(0, 1, 0);
  set_camera(0, 0, 4, 0, 0, 0);
  set_light(1, 0, 0, 0, 0, 0, 0, 0, 0);
  set_light(0, 255, 2, 3, 10, -2, -3, -10, 360);
  draw_object(PICK_SLOT, 0);
  double x = 0, y = 0, b1 = 0, b2 = 0;
  mouse_state(x, y, b1, b2);
  double near_x = 0, near_y = 0, near_z = 0, far_x = 0, far_y = 0, far_z = 0;
  screen_to_world(x, y, 0, near_x, near_y, near_z);
  screen_to_world(x, y, -1, far_x, far_y, far_z);
  const double divisor = near_z - far_z;
  double ground_x = 0, ground_y = 0;
  if (divisor != 0) {
    const double t = near_z / divisor;
    ground_x = near_x - (near_x - far_x) * t;
    ground_y = near_y - (near_y - far_y) * t;
  }
  scale_transform(1, 1, 1);
  const double d = ray_object_distance(PICK_SLOT, 0, ground_x, ground_y, 0, near_x, near_y, near_z);
  end_3d_scene();
  const int32_t state = d != 0 ? 1 : 0;
  if (state != last_state) say(state != 0 ? "game: pick hit" : "game: pick miss");
  last_state = state;
}

// One fatal error of each kind the language has; the game must not go on.
void make_fatal_error() {
  present_frame();
  say("game: ready");
  if (fatal_line != 0) set_source_position(0, fatal_line);
  const std::string kind = fatal_kind;
  if (kind == "index") {
    static EngineArray a{};
    array_dim_int(a, 2, 0, 0, 0);
    *array_at<int32_t>(a, 3) = 1;
  } else if (kind == "assertion") {
    assert_value(0);
  } else if (kind == "data") {
    static const DataItem ITEMS[] = {{1.0, nullptr}};
    static DataBlock block = {ITEMS, 1, 0};
    restore_data(&block);
    int32_t value = 0;
    read_data_int(value);
    read_data_int(value);
  } else if (kind == "channel") {
    int32_t value = 0;
    channel_read_i32(9, value);
  } else if (kind == "short-read") {
    int32_t value = 0;
    channel_open(0, EngineString(fatal_file), 1);
    channel_read_i32(0, value);
  }
  say("game: went on");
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
  // The wheel is read from the mouse device; picking needs the pointer's
  // own position.
  options.exclusive_mouse = pick_model != nullptr ? 0 : 1;
  options.multisample = 0;
  options.frame_rate = 60;
  EngineString name(TEST_GAME_NAME);
  std::swap(application_name(), name);
}

void game_main() {
  if (fatal_kind != nullptr) make_fatal_error();
  if (font_report) report_font();
  if (prompt_mode) run_prompt();
  if (dialog_mode) run_dialogs();
  if (pick_model != nullptr) load_object(EngineString(pick_model), PICK_SLOT);
  int32_t pick_state = -1;
  if (no_escape) set_escape_ends_program(0.0);
  std::string folder;
  platform::current_folder(folder);
  say("game: folder " + folder);
  say(std::string("game: escape_ends_program ") + std::to_string(get_escape_ends_program()));
  // Written back only by the program's end.
  if (ini_file != nullptr) {
    ini_open(EngineString(ini_file));
    ini_set(EngineString("Run"), EngineString("State"), EngineString("running"));
    line_file_put_string(EngineString(line_file), 0.0, EngineString("running"));
  }
  bool a_was_down = false;
  bool was_focused = false;
  for (int32_t frame = 0;; ++frame) {
    if (pick_model != nullptr) pick_frame(pick_state);
    present_frame();
    if (frame == 2 && !prompt_mode && !dialog_mode) say("game: ready");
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

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-escape") == 0) no_escape = true;
    if (std::strcmp(argv[i], "--debug") == 0) debug = true;
    if (std::strcmp(argv[i], "--stores") == 0 && i + 2 < argc) {
      ini_file = argv[i + 1];
      line_file = argv[i + 2];
    }
    if (std::strcmp(argv[i], "--font-report") == 0) font_report = true;
    if (std::strcmp(argv[i], "--prompt") == 0) prompt_mode = true;
    if (std::strcmp(argv[i], "--dialog") == 0 && i + 1 < argc) {
      dialog_mode = true;
      dialog_folder = argv[i + 1];
    }
    if (std::strcmp(argv[i], "--pick") == 0 && i + 1 < argc) pick_model = argv[i + 1];
    if (std::strcmp(argv[i], "--fatal") == 0 && i + 1 < argc) fatal_kind = argv[i + 1];
    if (std::strcmp(argv[i], "--line") == 0 && i + 1 < argc) fatal_line = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) fatal_file = argv[i + 1];
    if (std::strcmp(argv[i], "--focus-window") == 0 && i + 1 < argc) {
      return run_focus_window(static_cast<int32_t>(std::atoi(argv[i + 1])));
    }
  }
  return win_main(0, 0, nullptr, SHOW_NORMAL);
}
