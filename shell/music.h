// Music: one file at a time on the mixer's music stream, once or looping.
// Looping is not left to the decoder: the restart step, run by every frame
// and every pass of the waits, plays it again from the start when its
// restart time has come.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// Music shorter than this (or of a length the decoder reports as this or
// less) is restarted this often.
constexpr int32_t MUSIC_SHORTEST_MS = 500;
// The command a failed load names in the engine log, and the word on music
// the mixer does not decode.
constexpr const char* PLAY_MUSIC_COMMAND = "play_music";
constexpr const char* MUSIC_NOT_DECODED_TEXT = "the mixer does not decode it";
// The line a MIDI tune that plays without some of its System Exclusive
// messages logs: the command, the file, the count dropped.
constexpr const char* MUSIC_SYSEX_DROPPED_FORMAT =
    "%s \"%s\": %u System Exclusive messages past 65536 bytes in all dropped\n";
// The volume scale of the music commands (1.0 = MUSIC_VOLUME_NORMAL) and
// the mixer's.
constexpr int32_t MUSIC_VOLUME_NORMAL = 1000;
constexpr int32_t MUSIC_MIXER_VOLUME_MAX = 128;

// The game's commands.
void play_music(const EngineString& name, int32_t loop);
int32_t stop_music();
void set_music_volume(double volume);
int32_t music_playing();
void pause_music(int32_t flag);
// A callback's shape; the arguments are ignored.
void restart_music(int32_t a, int32_t b, int32_t c, int32_t d);
// The resolved name of the current music; released at exit.
EngineString& music_path();
void release_music_path();

// The restart step: when looping music's stream has ended, at least
// MUSIC_SHORTEST_MS after it started, or its restart time has come, the time
// moves on by the music's length (at least MUSIC_SHORTEST_MS); music that
// has ended plays again from the start, music still sounding is left to end.
// Also refreshes the sound focus mute.
void restart_music_if_due();

// Teardown: the music stopped as stop_music does.
void stop_music_step();

// The mixer volume for a music volume of 0 to 1000: v x 128 / 1000, 0 to 128.
int32_t music_mixer_volume(int32_t volume);
