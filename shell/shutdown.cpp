#include "shell/shutdown.h"

#include <cstdio>

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/program_end.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files/media_pack.h"
#include "files/program_folder.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "net/net_commands.h"
#include "platform/window.h"
#include "shell/input_devices.h"
#include "shell/music.h"
#include "shell/sound.h"
#include "shell/window.h"

namespace {

void log_shutdown_start() { append_error_log(LOG_SHUTDOWN_START); }

// Files the game names relative to its folder are closed (and written back
// at exit) there, wherever the game moved to.
void make_executable_folder_current_step() { make_executable_folder_current(); }

void release_input() {
  if (engine_globals.input == nullptr) return;
  release_input_devices(*engine_globals.input);
  delete engine_globals.input;
  engine_globals.input = nullptr;
}

void delete_screen() {
  if (engine_globals.screen == nullptr) return;
  destroy_screen_object(engine_globals.screen);  // the GL context goes with it
  engine_globals.screen = nullptr;
}

// After the screen object: its GL deletions find no current context and
// are skipped.
void delete_engine3d() {
  if (engine_globals.engine3d == nullptr) return;
  delete engine_globals.engine3d;
  engine_globals.engine3d = nullptr;
}

void release_resolvers() {
  // The temporary-file resolver first, then the memory resolver; each
  // releases its extraction before it is freed.
  MediaPackResolver** fields[2] = {&engine_globals.temp_file_resolver, &engine_globals.memory_resolver};
  for (MediaPackResolver** field : fields) {
    if (*field == nullptr) continue;
    destroy_media_pack_resolver(*field);
    *field = nullptr;
  }
}

void destroy_main_window() {
  if (engine_globals.main_window == 0) return;
  // The screen object destroyed it already; a stale id is a no-op.
  platform::destroy_window(engine_globals.main_window);
  engine_globals.main_window = 0;
}

void log_shutdown_done() { append_error_log(LOG_SHUTDOWN_DONE); }

// The teardown after the quit callback, in order. Each subsystem that
// start-up creates adds its step in its place here: the music stop after the
// start line, the network game and the socket layer after the file
// channels, the sound slots and device after the input, the 3D engine after
// the screen object.
constexpr TeardownStep SHUTDOWN_STEPS[] = {
    {"log start", log_shutdown_start},
    {"stop music", stop_music_step},
    {"executable folder current", make_executable_folder_current_step},
    {"close file channels", close_all_file_channels},
    {"network game", stop_network_game},
    {"socket layer", release_network_sockets},
    {"input", release_input},
    {"sound slots", destroy_sound_slots},
    {"sound device", release_sound_device_step},
    {"screen object", delete_screen},
    {"3D engine", delete_engine3d},
    {"media-pack resolvers", release_resolvers},
    {"main window", destroy_main_window},
    {"log done", log_shutdown_done},
    {nullptr, nullptr},
};

void log_number(int64_t value) {
  char line[32];
  std::snprintf(line, sizeof line, LOG_END_REPORT_NUMBER_FORMAT, static_cast<int>(value));
  append_error_log(line);
}

}  // namespace

void write_end_report() {
  append_error_log(LOG_END_REPORT);
  log_number(last_error.error_code);
  // In 64 bits: the smallest line number has no predecessor in 32.
  const int64_t line_before = static_cast<int64_t>(last_error.error_line) - 1;
  char line[32];
  std::snprintf(line, sizeof line, "%lld\n", static_cast<long long>(line_before));
  append_error_log(line);
  log_number(last_error.current_line);
  log_number(engine_globals.source_marker);
}

void tear_down_engine() {
  if (engine_globals.screen == nullptr) return;
  for (const TeardownStep* step = SHUTDOWN_STEPS; step->run != nullptr; ++step) step->run();
  platform::video_quit();
  reset_window_statics();
}

const TeardownStep* shutdown_steps() { return SHUTDOWN_STEPS; }
