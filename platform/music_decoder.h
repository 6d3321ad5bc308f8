// Music decoded by the engine itself: a demuxer and decoder for the first
// sound stream of a file of a known kind, read in pieces through the
// caller's reader, each decoded frame resampled to the device format as it
// comes. The mixer is handed only these samples.
#pragma once
#include <atomic>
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
  // Bytes the check measured and let through that a demuxer reads before
  // the first sound (metadata): added to the budget at the open.
  int64_t metadata_bytes = 0;
  // Bytes in parts, each opened as a stream of its own (the links of a
  // chained Ogg file): on to the next part, with its metadata, false when
  // there is none; back to the first. Null: one part.
  bool (*next_part)(void* context, int64_t& metadata_bytes) = nullptr;
  void (*first_part)(void* context) = nullptr;
};

// Bytes a decoder may read without making a sound: at the open (beside
// the metadata the check let through) and between frames. Past it the
// music ends there; at the open it is refused. The largest FLAC frame
// (65535 samples of 8 channels of 32 bits) fits.
constexpr int64_t MUSIC_SILENT_BYTES_MOST = int64_t{2} << 20;
// Each change of a frame's rate, channels or format builds a resampler,
// whose cost grows with the rate: a build costs the rate's multiple of
// the device's (at least 1), out of credit that one unit comes back to per
// MUSIC_BUILD_CREDIT_FRAMES frames of sound made, at most
// MUSIC_BUILD_CREDIT_MOST held. A build without the credit ends the music.
constexpr int32_t MUSIC_BUILD_CREDIT_MOST = 40;
constexpr int32_t MUSIC_BUILD_CREDIT_FRAMES = 256;
constexpr const char* MUSIC_SILENT_TEXT = "music of more than 2 MiB without a sound";
constexpr const char* MUSIC_BUILDS_TEXT = "music whose frames change their format faster than they make sound";

struct MusicDecoder;

// Opens the bytes as the demuxer of that name reads them ("wav", "aiff",
// "flac", "ogg", "mp3", "libopenmpt") and decodes their first sound; null,
// with the reason, when they hold no sound stream that decodes within the
// bounds.
MusicDecoder* open_music_decoder(const MusicReader& reader, const char* kind, MusicRefusal& refusal);
void close_music_decoder(MusicDecoder* decoder);
// From any thread: every read and decoding step of the decoder ends at
// once, and it makes no more sound.
void stop_music_decoder(MusicDecoder& decoder);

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
