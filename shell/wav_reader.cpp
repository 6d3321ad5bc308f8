#include "shell/wav_reader.h"

#include <cstring>
#include <string>

#include "files/load_report.h"

namespace {

uint16_t u16_at(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | static_cast<uint16_t>(bytes[1]) << 8);
}

uint32_t u32_at(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The reader keeps its own 64-bit position: chunk sizes are 32-bit and
// unsigned, and adding them to the channel's 32-bit field could wrap.
struct WavCursor {
  FileChannel& channel;
  int64_t position;
  int64_t size;

  // Exactly n bytes or false: a memory file's short read is a cut header.
  bool read(uint8_t* destination, int64_t n) {
    if (n < 0 || position + n > size) return false;
    if (!file_channel_read(channel, destination, static_cast<int32_t>(n))) return false;
    position += n;
    return true;
  }

  // Skips n bytes and the pad byte of an odd chunk.
  bool skip(int64_t n, bool odd) {
    const int64_t target = position + n + (odd ? 1 : 0);
    if (target > INT32_MAX) return false;
    if (!file_channel_seek(channel, static_cast<int32_t>(target), ChannelSeek::FROM_START)) return false;
    position = target;
    return true;
  }

  // Reads chunk headers until one has the id; false when a header cannot
  // be read.
  bool find_chunk(const char* id, uint32_t& chunk_size) {
    for (;;) {
      uint8_t header[8];
      if (!read(header, 8)) return false;
      chunk_size = u32_at(header + 4);
      if (std::memcmp(header, id, 4) == 0) return true;
      if (!skip(chunk_size, (chunk_size & 1u) != 0)) return false;
    }
  }
};

bool refuse(LoadCause cause, const std::string& word) {
  note_load_failure(LOAD_READER_WAV, cause, word);
  return false;
}

}  // namespace

bool read_wav_sound(FileChannel& channel, WavSound& sound) {
  if (!file_channel_is_open(channel)) return false;
  WavCursor cursor{channel, 0, static_cast<int64_t>(static_cast<uint32_t>(file_channel_size(channel)))};
  uint8_t riff[12];
  if (!cursor.read(riff, 12) || std::memcmp(riff, WAV_RIFF_ID, 4) != 0 || std::memcmp(riff + 8, WAV_WAVE_ID, 4) != 0) {
    return refuse(LoadCause::NOT_A_FORMAT, "no RIFF WAVE header");
  }

  uint32_t format_size = 0;
  if (!cursor.find_chunk(WAV_FORMAT_ID, format_size)) return false;
  uint8_t format[WAV_EXTENSIBLE_BYTES];
  if (!cursor.read(format, WAV_FORMAT_BYTES)) return false;
  uint32_t format_read = WAV_FORMAT_BYTES;
  sound.format_tag = u16_at(format);
  if (sound.format_tag == WAV_TAG_EXTENSIBLE) {
    // Only the extension tells what the samples are; without it they are
    // nothing a buffer can play.
    if (format_size < WAV_EXTENSIBLE_BYTES) return false;
    if (!cursor.read(format + WAV_FORMAT_BYTES, WAV_EXTENSIBLE_BYTES - WAV_FORMAT_BYTES)) return false;
    format_read = WAV_EXTENSIBLE_BYTES;
    if (u16_at(format + 16) < WAV_EXTENSION_SIZE) return false;
    if (std::memcmp(format + 24, WAV_PCM_SUBFORMAT, sizeof WAV_PCM_SUBFORMAT) != 0) {
      return refuse(LoadCause::NOT_A_FORMAT, "samples not PCM");
    }
  } else if (sound.format_tag != WAV_TAG_PCM) {
    // The samples are handed over unchanged: any other coding would play as
    // noise.
    return refuse(LoadCause::NOT_A_FORMAT, "samples not PCM");
  }
  if (format_size > format_read && !cursor.skip(format_size - format_read, (format_size & 1u) != 0)) {
    return false;
  }

  sound.file_channels = u16_at(format + 2);
  const uint32_t rate = u32_at(format + 4);
  const uint16_t block_align = u16_at(format + 12);
  const uint16_t bits = u16_at(format + 14);
  const int32_t channels = sound.file_channels > 1 ? 2 : 1;
  // What a sound buffer refuses: the device would not create it. The word
  // says which: a file of more than two channels keeps its own block align,
  // which fits no buffer.
  if (bits != 8 && bits != 16) return refuse(LoadCause::NOT_A_FORMAT, "samples not of 8 or 16 bits");
  if (block_align == 0 || block_align != channels * bits / 8) {
    if (sound.file_channels > 2 && block_align == sound.file_channels * bits / 8) {
      return refuse(LoadCause::NOT_A_FORMAT, std::to_string(sound.file_channels) + " channels, more than 2");
    }
    // A buffer plays a file of no channels as mono; one whose blocks fit no
    // mono buffer is named for what is wrong with it, its channel count.
    if (sound.file_channels == 0) return refuse(LoadCause::NOT_A_FORMAT, "0 channels");
    return refuse(LoadCause::NOT_A_FORMAT, "block align " + std::to_string(block_align) + " for " +
                                               std::to_string(sound.file_channels) +
                                               (sound.file_channels == 1 ? " channel of " : " channels of ") +
                                               std::to_string(bits) + " bits");
  }
  if (rate == 0 || rate > static_cast<uint32_t>(INT32_MAX)) return false;
  sound.format.rate = static_cast<int32_t>(rate);
  sound.format.channels = channels;
  sound.format.bits = bits;
  sound.format.block_align = block_align;

  uint32_t data_size = 0;
  if (!cursor.find_chunk(WAV_DATA_ID, data_size)) return false;
  sound.data_size = data_size;
  // A header written to a pipe cannot be filled in afterwards: its data
  // size is a placeholder or a guess past the end, and the samples are what
  // the file holds, in whole frames.
  const int64_t present = cursor.size - cursor.position;
  int64_t take = data_size;
  if (present < take) {
    take = present < 0 ? 0 : present;
    take -= take % block_align;
  }
  if (take > WAV_DATA_LIMIT) return refuse(LoadCause::TOO_LARGE, "data chunk of " + std::to_string(take) + " bytes");
  sound.samples.assign(static_cast<size_t>(take), 0);
  if (take > 0 && !cursor.read(sound.samples.data(), take)) return false;
  return true;
}
