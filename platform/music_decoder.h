// Music decoded by the engine itself: a demuxer and decoder for the first
// sound stream of a file of a known kind, read in pieces through the
// caller's reader, each decoded frame resampled to the device format as it
// comes. The mixer is handed only these samples.
#pragma once
#include <cstdint>

#include "platform/music_check.h"

namespace platform {

// The bytes a decoder reads. The caller keeps the context alive until the
// decoder is closed; the decoder calls it from whichever thread decodes.
struct MusicReader {
  void* context = nullptr;
  // Bytes read into out, 0 at the end, below 0 on an error.
  int32_t (*read)(void* context, uint8_t* out, int32_t n) = nullptr;
  // To an offset from the start; false when the bytes cannot seek there.
  bool (*seek)(void* context, int64_t offset) = nullptr;
  // Bytes in all; below 0 when unknown.
  int64_t size = -1;
};

struct MusicDecoder;

// Opens the bytes as the demuxer of that name reads them ("wav", "aiff",
// "flac", "ogg", "mp3", "libopenmpt") and decodes their first sound; null,
// with the reason, when they hold no sound stream that decodes within the
// bounds.
MusicDecoder* open_music_decoder(const MusicReader& reader, const char* kind, MusicRefusal& refusal);
void close_music_decoder(MusicDecoder* decoder);

// The length the container states, in ms; -1 when it states none.
int32_t music_decoder_length_ms(const MusicDecoder& decoder);

// The next frames, interleaved signed 16-bit stereo at the device rate, at
// most `frames` of them; fewer only at the end of the music (a frame of a
// rate or channel count outside the bounds, or one that no resampler takes,
// is the end too).
uint32_t decode_music(MusicDecoder& decoder, int16_t* out, uint32_t frames);
// Back to the start; false when the bytes cannot seek there.
bool rewind_music_decoder(MusicDecoder& decoder);

}  // namespace platform
