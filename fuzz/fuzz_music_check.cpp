// The music content check over the fuzzer's bytes: the look at FLAC, MIDI,
// RMID, Ogg, WAV, AIFF and MP3 headers the mixer takes before its decoders.
#include <cstddef>
#include <cstdint>

#include "platform/music_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MusicRefusal refusal;
  platform::check_music_bytes(data, size, refusal);
  return 0;
}
