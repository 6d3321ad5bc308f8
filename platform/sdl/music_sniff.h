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
// The demuxer of tracker modules, for the modules the check knows.
constexpr const char* MUSIC_MODULE_KIND = "libopenmpt";

struct MusicSniff {
  const char* kind = nullptr;  // the demuxer's name; null for MIDI
  bool midi_file = false;
  // MIDI: what the synthesizer is sent, as the engine reads the tune.
  MidiTune midi;
  int32_t length_ms = MUSIC_LENGTH_OF_DECODER;
  // The bytes the decoder is shown: from `start` to `end` (-1: the file's
  // end), tags outside them; and the metadata within them it may read.
  int64_t start = 0;
  int64_t end = -1;
  int64_t metadata_bytes = 0;
};

// False for bytes that no decoder takes, with the reason. The file is left
// at its start.
bool music_type_of(SDL_RWops& file, MusicSniff& sniff, MusicRefusal& refusal);
// A decoder's reader over the bytes of the file the sniff shows; the file
// must outlive the decoder.
struct MusicWindow {
  SDL_RWops* file = nullptr;
  int64_t start = 0;
  int64_t end = 0;
  int64_t at = 0;  // from start
  // Ogg: the links of a chain, each a part of its own. The pages are
  // walked as the decoder reads them; the link ends at the first page that
  // begins a stream after one that does not.
  bool ogg = false;
  int64_t first_start = 0;
  int64_t link_end = -1;  // -1: not found yet
  int64_t walk = 0;       // the next page to walk
  bool walked_data = false;
  bool walk_done = false;
};
MusicReader music_reader_of(SDL_RWops& file, const MusicSniff& sniff, MusicWindow& window);

}  // namespace platform
