// The packed game: after its first frame it plays its WAV sound and asks for
// an Ogg and a MIDI tune and a video, writes on the standard output what each
// gave, then
// presents frames until the sound has been mixed to its end and ends.
#include <string>
#include <utility>

#include "core/command_line.h"
#include "core/console.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/last_error.h"
#include "core/program_end.h"
#include "shell/music.h"
#include "shell/present.h"
#include "shell/sound.h"
#include "shell/video.h"

namespace {
constexpr uint32_t BEEP = 1;
// 0.2 s of sound at 60 frames a second: far fewer frames than this.
constexpr int32_t FRAMES_MOST = 600;
const NamedFunction NAMED_FUNCTIONS[] = {{nullptr, nullptr}};

void say(const std::string& line) { write_stdout(EngineString((line + "\n").c_str())); }
}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 320;
  options.screen_height = 240;
  options.fullscreen = 0;
  options.frame_rate = 60;
  EngineString name("Packed Game");
  std::swap(application_name(), name);
}

void game_main() {
  load_sound("beep.wav", BEEP, 1);
  say("sound loaded " + std::to_string(last_error.error_code));
  present_frame();
  const int32_t channel = play_sound(BEEP, 0, 1);
  say("sound channel " + std::to_string(channel) + " playing " + std::to_string(sound_playing(channel)));
  play_music("tune.ogg", 0);
  say("ogg error " + std::to_string(last_error.error_code));
  play_music("tune.mid", 0);
  say("midi error " + std::to_string(last_error.error_code));
  say("video " + std::to_string(play_video_once("clip.mp4")));
  int32_t frames = 0;
  while (sound_playing(channel) != 0 && frames < FRAMES_MOST) {
    present_frame();
    ++frames;
  }
  say(std::string("sound ended ") + (sound_playing(channel) == 0 ? "yes" : "no"));
  end_program();
}

void game_end_hook() {}
EngineString build_date_time() { return EngineString(__DATE__ "-" __TIME__); }
EngineString build_host_id() { return EngineString("00000000"); }
EngineString build_version() { return EngineString("1"); }
const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }
