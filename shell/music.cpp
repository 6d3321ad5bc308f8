/*
 * Plays one music file at a time on the mixer and loops it by hand. play_music resolves the name
 * through the media pack, loads it, logs failures and sets engine_globals.music_restart_ms.
 * restart_music_if_due, run often by the frame and the waits, compares that time with the clock
 * and plays the stream again. A negative restart time marks looping music as paused. pause_music
 * keeps both times shifted by the paused span so the loop timing survives a pause.
 */
#include "shell/music.h"

#include <cstdio>

#include "core/call_by_name.h"
#include "core/engine_globals.h"
#include "core/exit_release.h"
#include "core/last_error.h"
#include "core/numeric.h"
#include "files/clock.h"
#include "files/engine_log.h"
#include "files/load_report.h"
#include "files/media_pack.h"
#include "platform/audio.h"
#include "shell/input_devices.h"
#include "shell/sound.h"

namespace {

// Clock time when looping music was paused; on resume, the time since then is added to both the
// restart time and the start time.
double music_pause_ms = 0.0;
// When looping music last started from its start (moved on by pauses).
double music_started_ms = 0.0;

platform::AudioMixer& mixer() { return platform::audio_mixer(); }

// The length the restart uses: asked a second time when the first answer
// is long enough to count, else the shortest restart. raw gets the first answer.
double length_used(platform::MusicId music, int32_t& raw) {
  raw = mixer().music_length_ms(music);
  if (raw > MUSIC_SHORTEST_MS - 1) return mixer().music_length_ms(music);
  return MUSIC_SHORTEST_MS;
}

// NOT_DECODED falls through to NOT_A_FORMAT, so every refusal kind maps to some load cause.
LoadCause music_refusal_cause(platform::MusicRefusalKind kind) {
  switch (kind) {
    case platform::MusicRefusalKind::DAMAGED:
      return LoadCause::DAMAGED;
    case platform::MusicRefusalKind::TOO_LARGE:
      return LoadCause::TOO_LARGE;
    case platform::MusicRefusalKind::NOT_FOUND:
      return LoadCause::NOT_FOUND;
    case platform::MusicRefusalKind::NOT_DECODED:
      break;
  }
  return LoadCause::NOT_A_FORMAT;
}

void set_mouse(bool shown) {
  if (engine_globals.input != nullptr) set_mouse_shown(*engine_globals.input, shown);
}

}  // namespace

// The product is formed in 64 bits so large volumes cannot overflow. Examples: 500 gives
// 500*128/1000 = 64, 2000 gives 256 and is clamped to 128, and a negative volume gives 0.
int32_t music_mixer_volume(int32_t volume) {
  int64_t value = static_cast<int64_t>(volume) * MUSIC_MIXER_VOLUME_MAX / MUSIC_VOLUME_NORMAL;
  if (value < 0) value = 0;
  if (value > MUSIC_MIXER_VOLUME_MAX) value = MUSIC_MIXER_VOLUME_MAX;
  return static_cast<int32_t>(value);
}

// The string is heap-created on the first call, and that call also registers release_music_path
// for exit.
EngineString& music_path() {
  static EngineString* path = [] {
    register_exit_release(release_music_path);
    return new EngineString();
  }();
  return *path;
}

void release_music_path() { string_release(music_path()); }

int32_t stop_music() {
  // -1 means no volume has been set, so the next set_music_volume call is not skipped by its
  // equality check; a restart time of 0 means no loop is pending.
  engine_globals.music_volume = -1.0;
  engine_globals.music_restart_ms = 0.0;
  if (engine_globals.music_window != 0) {
    mixer().stop_music(engine_globals.music_window);
    mixer().free_music(engine_globals.music_window);
  }
  engine_globals.music_window = 0;
  return 0;
}

void stop_music_step() { stop_music(); }

void play_music(const EngineString& name, int32_t loop) {
  begin_load_report();
  set_last_error(ERROR_SUCCESS_CODE);
  stop_music();
  EngineString& path = music_path();
  string_assign(path, name);
  char resolved[MEDIA_PATH_LIMIT];
  MediaPackResolver* resolver = engine_globals.temp_file_resolver;
  const char* text = name.data != nullptr ? name.data : "";
  // When the name cannot be resolved, the path keeps the unresolved name and nothing is loaded.
  if (resolver == nullptr || resolve_media_file(*resolver, text, resolved, 0) == 0) {
    log_load_failure(PLAY_MUSIC_COMMAND, text);
    set_last_error(ERROR_NO_SUCH_FILE);
    return;
  }
  string_assign_cstr(path, resolved);

  // Cursor visibility is saved before hiding the mouse so that the later set_mouse(cursor_visible)
  // restores it.
  const bool cursor_visible = engine_globals.input != nullptr && engine_globals.input->cursor_visible != 0;
  set_mouse(false);
  // Bytes that no decoder takes give no music and fail as a missing file
  // does: a silent "playing" would hide them.
  engine_globals.music_window = mixer().load_music(path.data);
  const platform::MusicId music = engine_globals.music_window;
  if (music == 0) {
    if (mixer().device_open()) {
      const platform::MusicRefusal refusal = mixer().last_music_refusal();
      // Not a regular file: not found, as every other loader says.
      if (refusal.kind != platform::MusicRefusalKind::NOT_FOUND) {
        note_load_failure(LOAD_READER_MUSIC, music_refusal_cause(refusal.kind),
                          refusal.word != nullptr ? refusal.word : MUSIC_NOT_DECODED_TEXT);
      }
      log_load_failure(PLAY_MUSIC_COMMAND, text);
    } else {
      log_load_failure(PLAY_MUSIC_COMMAND, text, LoadCause::NO_DEVICE);
    }
  } else if (const uint32_t dropped = mixer().last_music_sysex_dropped()) {
    char line[MEDIA_PATH_LIMIT + 160];
    std::snprintf(line, sizeof line, MUSIC_SYSEX_DROPPED_FORMAT, PLAY_MUSIC_COMMAND, log_name(text).c_str(), dropped);
    append_error_log(line);
  }
  int32_t raw = 0;
  // The length is asked for even when loading failed; the restart time then stays 0 because music
  // is 0.
  const double length = length_used(music, raw);
  music_started_ms = clock_ms();
  // Example: started at 10000 ms with a stated length of 3000 gives a restart at 13000. A stated
  // length under 500 gives 10500.
  engine_globals.music_restart_ms = loop != 0 && music != 0 ? music_started_ms + length : 0.0;
  if (music != 0) {
    mixer().seek_music_start(music);
    mixer().play_music(music);
  }
  // The mixer opens no window, so the main window keeps the focus here.
  set_mouse(cursor_visible);
  // stop_music left the volume at -1, so 1.0 always passes the equality check and reaches the
  // mixer as 1000, which maps to 128.
  set_music_volume(1.0);
  update_pause_state(0);
  if (engine_globals.input != nullptr && engine_globals.input->cursor_visible == 0) {
    set_mouse(true);
    set_mouse(false);
  }
  // A failed load ends with ERROR_NO_SUCH_FILE whatever cause was logged above.
  if (music == 0) set_last_error(ERROR_NO_SUCH_FILE);
}

void set_music_volume(double volume) {
  // The volume is stored even without music, but it only reaches the mixer when a stream exists.
  if (volume == engine_globals.music_volume) return;
  engine_globals.music_volume = volume;
  if (engine_globals.music_window == 0) return;
  // Example: 0.25 becomes 250 and then 250*128/1000 = 32 on the mixer's scale.
  const int32_t level = truncate_to_int32(volume * MUSIC_VOLUME_NORMAL);
  mixer().set_music_volume(engine_globals.music_window, music_mixer_volume(level));
}

int32_t music_playing() {
  if (engine_globals.music_window == 0) return 0;
  // Looping music counts as playing between the stream's end and its restart. Paused looping music
  // has a negative restart time, so it falls through to the mixer's answer.
  if (engine_globals.music_restart_ms > 0.0) return 1;
  return mixer().music_playing(engine_globals.music_window) ? 1 : 0;
}

void pause_music(int32_t flag) {
  const platform::MusicId music = engine_globals.music_window;
  if (music == 0) return;
  // The sign of music_restart_ms records the pause. Example: a restart due at 13000, paused at
  // 11000 and resumed at 15000, becomes 13000 + 4000 = 17000, and the start time also moves on by
  // 4000. Only looping music gets this; music that plays once is only paused and resumed in the
  // mixer. A second pause finds the time already negative and keeps the first pause instant.
  if (flag != 0) {
    if (engine_globals.music_restart_ms > 0.0) {
      engine_globals.music_restart_ms = -engine_globals.music_restart_ms;
      music_pause_ms = clock_ms();
    }
    mixer().pause_music(music);
  } else {
    if (engine_globals.music_restart_ms < 0.0) {
      engine_globals.music_restart_ms = -engine_globals.music_restart_ms + (clock_ms() - music_pause_ms);
      music_started_ms += clock_ms() - music_pause_ms;
    }
    mixer().resume_music(music);
  }
}

// Replays from the start whether or not the music loops, and leaves the restart time unchanged.
void restart_music(int32_t, int32_t, int32_t, int32_t) {
  const platform::MusicId music = engine_globals.music_window;
  if (music == 0) return;
  mixer().seek_music_start(music);
  mixer().play_music(music);
}

void restart_music_if_due() {
  // The sound focus is refreshed on every call, even with no looping music.
  refresh_sound_focus();
  // Zero (no loop), negative (paused) and NaN all stop here.
  if (!(engine_globals.music_restart_ms > 0.0)) return;
  const platform::MusicId music = engine_globals.music_window;
  const double now = clock_ms();
  // A loop restarts where the stream ends: a stated length, which the
  // library may only guess (chained or joined streams), neither cuts the
  // music nor leaves silence after it; never within the shortest restart.
  const bool sounding = music != 0 && mixer().music_playing(music);
  // Example: started at 10000, with the stream silent from 10200; it counts as ended only from
  // 10500 on.
  const bool ended = music != 0 && !sounding && now >= music_started_ms + MUSIC_SHORTEST_MS;
  if (now < engine_globals.music_restart_ms && !ended) return;
  int32_t raw = 0;
  const double length = length_used(music, raw);
  // The restart time moves on even while the stream still sounds. Example: a stated 3000 reached
  // at 13000 with the stream still playing gives 16000, and the ended test can fire sooner once
  // the stream stops.
  engine_globals.music_restart_ms = now + length;
  if (music == 0 || sounding) return;
  music_started_ms = now;
  mixer().play_music(music);
  mixer().seek_music_start(music);
  mixer().play_music(music);
}
