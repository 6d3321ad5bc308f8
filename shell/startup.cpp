/*
 * Starts the engine in a fixed order and provides the program's entry points. engine_startup
 * clears the started flag and opens a new error log. It then builds the clock, screen object, GL
 * window, network, 3D engine, input manager and devices. Next it makes the executable's folder
 * current with media-pack resolvers, draws a black first frame and sets up font 0, and finally
 * binds declared functions and starts sound. Most stages log a line before running, so the log's
 * last line shows where start-up stopped. It returns early only when the window cannot be made,
 * leaving engine_started false; win_main runs game_main only after a finished start.
 */
#include "shell/startup.h"

#include <string>

#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/last_error.h"
#include "core/math_random.h"
#include "core/numeric.h"
#include "core/program_end.h"
#include "files/clock.h"
#include "files/declared_functions.h"
#include "files/engine_log.h"
#include "files/media_pack.h"
#include "files/platform_info.h"
#include "files/program_folder.h"
#include "gfx2d/flip.h"
#include "gfx2d/fonts.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/text_commands.h"
#include "gfx3d/engine3d.h"
#include "net/net_commands.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/process.h"
#include "platform/window.h"
#include "shell/input_devices.h"
#include "shell/layer_hooks.h"
#include "shell/message_pump.h"
#include "shell/present.h"
#include "shell/sound.h"
#include "shell/window.h"

namespace {

// Set false on entry to engine_startup and true only at its last step; engine_started reads it.
bool started = false;

// Replaces only the first "%s" of format with text, and returns a format without one unchanged; "a
// %s b %s" with "x" gives "a x b %s".
std::string line_with_text(const char* format, const char* text) {
  std::string line = format;
  const size_t at = line.find("%s");
  if (at != std::string::npos) line.replace(at, 2, text);
  return line;
}

void log_with_text(const char* format, const char* text) { append_error_log(line_with_text(format, text).c_str()); }

// Turns every backslash of the executable path into '/'.
EngineString executable_path_with_slashes() {
  EngineString path = executable_path_text();
  for (int32_t i = 0; i < path.length; ++i) {
    if (path.data[i] == '\\') path.data[i] = '/';
  }
  return path;
}

// Steps 14 to 16: the executable's folder current, both resolvers pointed
// at the pack appended to the executable.
void enter_executable_folder() {
  append_error_log(LOG_STARTUP_EXECUTABLE);
  const EngineString folder = executable_folder_of(executable_path_with_slashes().data);
  append_error_log(LOG_STARTUP_CHANGE_FOLDER);
  platform::set_current_folder(folder.data);
  log_with_text(LOG_STARTUP_FOLDER_FORMAT, folder.data);

  engine_globals.temp_file_resolver = create_media_pack_resolver();
  engine_globals.memory_resolver = create_media_pack_resolver();
  // The pack is read from the executable file itself, so the same path is passed for both pack
  // paths.
  const EngineString pack = executable_path_with_slashes();
  set_media_pack_paths(pack, pack);
  // Otherwise every packed file would only be "not found", and nothing
  // would name the pack.
  const std::string damage = media_pack_damage(pack.data);
  if (!damage.empty()) {
    const std::string format = LOG_STARTUP_PACK_DAMAGED_FORMAT;
    // Fills the format's two "%s" in order: the printable pack name, then the damage text; the
    // format must hold both. With name "run.exe" and damage "bad" the line reads cannot read the
    // media pack of "run.exe": bad.
    const size_t first = format.find("%s");
    const size_t second = format.find("%s", first + 2);
    const std::string line = format.substr(0, first) + printable_name(pack.data) +
                             format.substr(first + 2, second - first - 2) + damage + format.substr(second + 2);
    append_error_log(line.c_str());
  }
}

// Tries DEFAULT_FONT_FILES in order through the memory resolver and loads only the first that
// resolves into font 0; when none does, font 0 keeps the built-in font. Needs memory_resolver set
// first.
void load_default_font() {
  for (const char* name : DEFAULT_FONT_FILES) {
    char resolved[MEDIA_PATH_LIMIT];
    if (resolve_media_file(*engine_globals.memory_resolver, name, resolved, 1) != 0) {
      load_font(EngineString(resolved), 0);
      break;
    }
  }
  set_current_font(0);
}

// Sets the last, previous and start times from a single clock reading, so all three begin equal.
void take_frame_clocks() {
  const double now = clock_ms();
  engine_globals.last_frame_ms = now;
  engine_globals.previous_frame_ms = now;
  engine_globals.start_ms = now;
}

}  // namespace

// Examples: "C:/game/run.exe" cuts at 7 to "C:/game"; "/run" cuts at 0, moved to 1, giving "/";
// "run.exe" has no separator and stays whole.
EngineString executable_folder_of(const char* path) {
  EngineString folder(path);
  int32_t cut = -1;
  for (int32_t i = 0; i < folder.length; ++i) {
    if (folder.data[i] == '/' || folder.data[i] == '\\') cut = i;
  }
  // Cutting at a leading separator would leave no folder at all.
  if (cut == 0) cut = 1;
  if (cut > 0) string_assign_cstr(folder, std::string(folder.data, static_cast<size_t>(cut)).c_str());
  return folder;
}

bool engine_started() { return started; }

int32_t engine_startup(ModuleInstance instance, int32_t show, const char* application_name) {
  // Reset first, so a call that fails reads as not started even after an earlier success.
  started = false;
  const ProjectOptions& options = engine_globals.project_options;
  install_shell_hooks();

  start_new_error_log();
  engine_globals.auto_pause = 1;

  append_error_log(LOG_STARTUP_TIMER);
  init_clock();

  append_error_log(LOG_STARTUP_SCREEN);
  engine_globals.screen = new OpenGLOrlumex;
  append_error_log(LOG_STARTUP_SCREEN_DONE);
  OpenGLOrlumex& screen = *engine_globals.screen;

  // The software GL driver frees and faults its heap every frame otherwise.
  platform::keep_large_freed_blocks();
  if (!create_gl_window(screen, instance, options.screen_width, options.screen_height, 0, options.frame_rate,
                        options.multisample)) {
    // Where the user looks as well as in the log.
    const std::string line = line_with_text(LOG_STARTUP_WINDOW_FAILED_FORMAT, platform::video_error().c_str());
    append_error_log(line.c_str());
    platform::write_stderr(line.data(), line.size());
    return 0;
  }

  engine_globals.main_window = screen.window;
  platform::set_window_title(engine_globals.main_window, eight_bit_to_utf8(application_name).c_str());
  append_error_log(LOG_STARTUP_CAPTION);
  string_assign_cstr(window_caption(), application_name);

  // The time window creation took since the clock's first reading.
  isaac_seed(static_cast<uint32_t>(truncate_to_int32(clock_since_start())));

  start_network();

  // The constructor records itself in the screen object too.
  engine_globals.engine3d = new Orlumex3D(&screen);

  append_error_log(LOG_STARTUP_INPUT);
  engine_globals.input = new InputManager;
  init_input_manager(*engine_globals.input);

  append_error_log(LOG_STARTUP_WINDOW_MODE);
  if (options.fullscreen != 0) {
    enter_fullscreen(screen);
  } else {
    enter_windowed(screen);
  }
  // Read again after the mode switch, so later steps use the window screen now holds.
  engine_globals.main_window = screen.window;

  append_error_log(LOG_STARTUP_INPUT_DEVICES);
  init_input_devices(*engine_globals.input, engine_globals.main_window, options.exclusive_mouse != 0);

  append_error_log(LOG_STARTUP_POINTERS);
  engine_globals.current_font = 0;
  engine_globals.input->window = screen.window;

  // Must precede load_default_font, which dereferences the memory resolver set here.
  enter_executable_folder();
  take_frame_clocks();

  // A black first frame, and font 0: built in, then the default font file
  // when one is found.
  set_background_colour(0);
  flip(screen, nullptr);
  reset_2d_state(screen);
  install_builtin_font(screen, 0);
  load_default_font();

  engine_globals.paused = 0;
  // Taken again so the time spent on the first frame and fonts is not counted.
  take_frame_clocks();

  // A hidden start leaves fullscreen and hides the window after the first frame was drawn.
  if (show == SHOW_HIDDEN) {
    leave_fullscreen_hidden(screen);
    platform::hide_window(engine_globals.main_window);
  }

  // The cursor is hidden exactly when the mouse is exclusive.
  set_mouse_shown(*engine_globals.input, options.exclusive_mouse == 0);

  bind_all_declared_functions();

  start_sound(engine_globals.main_window, screen.window);
  set_gl_entry_probe(gl_entry_point_available);

  append_error_log(LOG_STARTUP_DONE);
  started = true;
  return 0;
}

int32_t win_main(ModuleInstance instance, ModuleInstance, const char*, int32_t show) {
  string_release(command_line());
  set_command_line(platform::process_command_line().c_str());
  set_project_options();
  engine_startup(instance, show, application_name().data);
  // Cleared after start-up, whatever its outcome, so the game begins with no error recorded.
  last_error = LastErrorState{0, 0, 0};
  if (!engine_started()) {
    // Nothing after the screen object exists: no game can run on it.
    end_program_with_exit_code(STARTUP_FAILED_EXIT_CODE);
    // Reached only when the program's end is intercepted.
    return STARTUP_FAILED_EXIT_CODE;
  }
  game_main();
  end_program();
  return 0;
}

// Unlike win_main, keeps the command line as it is, shows the window normally and returns 1
// whether or not start-up finished.
int32_t start_engine_only(ModuleInstance instance, uint32_t, void*) {
  set_project_options();
  engine_startup(instance, SHOW_NORMAL, application_name().data);
  last_error = LastErrorState{0, 0, 0};
  return 1;
}
