// The engine's own reader of RIFF WAVE sound files.
#pragma once
#include <cstdint>
#include <vector>

#include "files/file_channel.h"
#include "platform/audio.h"

constexpr const char* WAV_RIFF_ID = "RIFF";
constexpr const char* WAV_WAVE_ID = "WAVE";
constexpr const char* WAV_FORMAT_ID = "fmt ";
constexpr const char* WAV_DATA_ID = "data";
// The bytes of "fmt " that are read; any further ones are skipped.
constexpr uint32_t WAV_FORMAT_BYTES = 16;
// The format tags whose samples a sound buffer takes unchanged: PCM, and the
// extensible tag when its sub-format (at byte 24 of a "fmt " of at least 40
// bytes, after an extension size of at least 22) is PCM.
constexpr uint16_t WAV_TAG_PCM = 1;
constexpr uint16_t WAV_TAG_EXTENSIBLE = 0xFFFE;
constexpr uint32_t WAV_EXTENSIBLE_BYTES = 40;
constexpr uint16_t WAV_EXTENSION_SIZE = 22;
constexpr uint8_t WAV_PCM_SUBFORMAT[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// The most sample bytes a sound buffer can hold.
constexpr uint32_t WAV_DATA_LIMIT = 0x0FFFFFFF;

// A sound as read: its buffer format and the sample bytes really present.
struct WavSound {
  uint16_t format_tag;  // as the file says: PCM or extensible PCM
  uint16_t file_channels;
  platform::PcmFormat format;  // channels 2 when the file has more than 1
  uint32_t data_size;          // the data chunk's size as the file says
  std::vector<uint8_t> samples;
};

// Reads the sound from an open channel at its start. False for a file that
// is not a WAVE file, a header that cannot be read whole, a missing "data"
// chunk after "fmt ", more than WAV_DATA_LIMIT sample bytes, samples coded
// other than as PCM (see WAV_TAG_PCM), and the formats a sound buffer
// refuses (block align 0, bits other than 8 and 16, a block align other
// than the buffer's channels x bits / 8). The RIFF size is not used. A
// file shorter than its data chunk (a header written to a pipe says
// 0xFFFFFFFF, or a size past the end) gives the whole frames it has.
bool read_wav_sound(FileChannel& channel, WavSound& sound);
