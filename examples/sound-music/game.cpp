// Sound and music: a tune plays in a loop from the start; a ball bounces
// across the screen and a blip sounds at each wall, panned to that side.
// M pauses and resumes the music, Up and Down turn it up and down, Space
// plays the blip at the ball. The boxes show what is playing: the music
// box is green while the music plays, yellow while paused, red when it
// could not start. Escape ends the program.
#include <utility>

#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/last_error.h"
#include "core/string_operators.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/text_commands.h"
#include "shell/input_commands.h"
#include "shell/key_codes.h"
#include "shell/music.h"
#include "shell/present.h"
#include "shell/sound.h"

namespace {
constexpr uint32_t BLIP = 1;  // the sound slot the blip is loaded into
constexpr int32_t BACKGROUND = 0x603010;  // R | G << 8 | B << 16: dark blue
constexpr int32_t GREEN = 0x00C800;
constexpr int32_t YELLOW = 0x00C8C8;
constexpr int32_t RED = 0x0000C8;
constexpr int32_t GREY = 0x606060;
constexpr int32_t WHITE = 0xFFFFFF;
const NamedFunction NAMED_FUNCTIONS[] = {{nullptr, nullptr}};

// A key that went down since the last frame, not one held down.
bool pressed(int32_t key, bool& was_down) {
  const bool down = key_state(key) != 0;
  const bool went_down = down && !was_down;
  was_down = down;
  return went_down;
}
}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 640;
  options.screen_height = 480;
  options.fullscreen = 0;
  options.frame_rate = 60;
  EngineString name("Sound and Music");
  std::swap(application_name(), name);
}

void game_main() {
  set_background_colour(BACKGROUND);
  // Two copies of the blip, so a new one can start while the last one ends.
  load_sound("blip.wav", BLIP, 2);
  // Music is one file at a time; 1 loops it. A name not found sets error 3.
  play_music("tune.wav", 1);
  const bool music_started = last_error.error_code == 0;
  bool paused = false;
  double volume = 1.0;  // 1 is the file's own loudness, 0 silent
  int32_t channel = -1;  // the copy of the blip played last
  int32_t ball_x = 320;
  int32_t ball_dx = 5;
  bool m_down = false, up_down = false, down_down = false, space_down = false;
  for (;;) {
    if (pressed(KEY_M, m_down)) {
      paused = !paused;
      pause_music(paused ? 1 : 0);
    }
    if (pressed(KEY_UP, up_down) && volume < 1.0) volume += 0.25;
    if (pressed(KEY_DOWN, down_down) && volume > 0.0) volume -= 0.25;
    set_music_volume(volume);

    // Pan runs from -1 (left) to 1 (right): the blip comes from the ball.
    const double pan = (ball_x - 320) / 320.0;
    ball_x += ball_dx;
    if (ball_x < 10 || ball_x > 630) {
      ball_dx = -ball_dx;
      channel = play_sound(BLIP, pan, 1);  // full volume
    }
    if (pressed(KEY_SPACE, space_down)) channel = play_sound(BLIP, pan, 0.5);

    int32_t music_colour = RED;
    if (music_started && paused) music_colour = YELLOW;
    if (music_started && !paused && music_playing() != 0) music_colour = GREEN;
    print_text("music", 20, 40, 1);
    fill_rect(20, 60, 200, 40, music_colour);
    print_text("volume", 20, 120, 1);
    fill_rect(20, 140, 200, 10, GREY);
    fill_rect(20, 140, static_cast<int32_t>(200 * volume), 10, WHITE);
    // A channel names one playing copy; sound_playing is 1 until it ends.
    print_text("blip", 260, 40, 1);
    fill_rect(260, 60, 40, 40, channel >= 0 && sound_playing(channel) != 0 ? WHITE : GREY);
    fill_rect(ball_x - 8, 300, 16, 16, WHITE);
    print_text("M pauses the music, Up and Down set its volume, Space blips", 10, 450, 1);
    present_frame();
  }
}

void game_end_hook() {}
EngineString build_date_time() { return EngineString(__DATE__ "-" __TIME__); }
EngineString build_host_id() { return EngineString("00000000"); }
EngineString build_version() { return EngineString("1"); }
const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }
