// Music over the fuzzer's bytes as the mixer would be handed it: the check
// of FLAC, MIDI, RMID, Ogg, WAV, AIFF and MP3 headers, then every sample the
// engine decodes from them (a few seconds at most), or the MIDI events it
// sends the synthesizer.
#include <cstddef>
#include <cstdint>

#include "platform/audio.h"
#include "platform/music_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::MusicRefusal refusal;
  platform::MusicDecoded decoded;
  platform::decode_music_bytes(data, size, 4 * static_cast<uint64_t>(platform::AUDIO_RATE), decoded, refusal);
  return 0;
}
