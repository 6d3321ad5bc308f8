// The music content check over an open file, for the mixer: the decoder
// the bytes call for, and a length when the decoder's answer would be wrong.
#pragma once
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>

#include "platform/music_check.h"

namespace platform {

// The music's length is the decoder's answer.
constexpr int32_t MUSIC_LENGTH_OF_DECODER = -2;

struct MusicSniff {
  Mix_MusicType type = MUS_NONE;  // MUS_NONE: the mixer's own look decides
  int32_t length_ms = MUSIC_LENGTH_OF_DECODER;
};

// False for bytes that no decoder takes, with the reason. The file is left
// at its start.
bool music_type_of(SDL_RWops& file, MusicSniff& sniff, MusicRefusal& refusal);

}  // namespace platform
