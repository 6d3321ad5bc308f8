// The music content check over an open file, for the mixer: the decoder
// the bytes call for, and a length when the decoder's answer would be wrong.
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/music_check.h"
#include "platform/music_decoder.h"

namespace platform {

// The music's length is the decoder's answer.
constexpr int32_t MUSIC_LENGTH_OF_DECODER = -2;
// The demuxer of tracker modules, for bytes of no other kind.
constexpr const char* MUSIC_MODULE_KIND = "libopenmpt";

struct MusicSniff {
  const char* kind = nullptr;  // the demuxer's name; null for MIDI
  bool midi_file = false;
  // MIDI: what the synthesizer is sent, as the engine reads the tune.
  MidiTune midi;
  int32_t length_ms = MUSIC_LENGTH_OF_DECODER;
};

// False for bytes that no decoder takes, with the reason. The file is left
// at its start.
bool music_type_of(SDL_RWops& file, MusicSniff& sniff, MusicRefusal& refusal);
// A decoder's reader over the file, which must outlive the decoder.
MusicReader music_reader_of(SDL_RWops& file);

}  // namespace platform
