/*
 * Packs and unpacks byte buffers in one of two formats chosen by the codec's mode: LZO1X behind a
 * 4-byte little-endian unpacked size, or an LZSS scheme of flag groups and two-byte back
 * references into a 2048-byte ring. Each public entry point first clears the output, then the
 * mode's routine fills it, growing it through packed_codec_put_byte. The LZSS packer finds matches
 * through hash chains of recent positions, and the unpacker copies them out of the history ring
 * that put_byte keeps.
 */
#include "files/packed_codec.h"

#include <lzo/lzo1x.h>

#include <cstring>

#include "core/exit_release.h"

namespace {

// A match length is stored as length minus 2 in four bits, so 17 is the longest one item can say;
// under 3 bytes goes out as literals.
constexpr int32_t LZSS_MAX_MATCH = 17;
constexpr int32_t LZSS_MIN_MATCH = 3;
constexpr int32_t LZSS_SEARCH_LIMIT = 33;
// A distance is stored as distance >> 7 in four bits plus its low seven bits, so 2047 (15 * 128 +
// 127) is the farthest back.
constexpr int32_t LZSS_WINDOW = 2047;
constexpr int32_t LZSS_GROUP_ITEMS = 8;
constexpr uint32_t FIRST_OUTPUT_CAPACITY = 1032;

bool lzo_ready() {
  static const bool ready = lzo_init() == LZO_E_OK;
  return ready;
}

// The one process-wide LZO work area, released at exit.
lzo_align_t* work_area = nullptr;

void release_work_area() {
  delete[] work_area;
  work_area = nullptr;
}

lzo_align_t* lzo_work_area() {
  static const bool registered = [] {
    register_exit_release(release_work_area);
    return true;
  }();
  (void)registered;
  if (work_area == nullptr) {
    work_area = new lzo_align_t[(LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) / sizeof(lzo_align_t)];
  }
  return work_area;
}

// The six low bits of each byte give 4096 buckets: 'A' (0x41) then 'B' (0x42) land in 1 * 64 + 2 =
// 66. Different pairs share buckets, so candidates are compared byte by byte.
int32_t bucket_of(uint8_t b0, uint8_t b1) { return ((b0 & 63) << 6) | (b1 & 63); }

void clear_output(PackedDataCodec& codec) {
  codec.output.reset();
  codec.output_capacity = 0;
  codec.output_length = 0;
  codec.history_position = 0;
}

int32_t unpack_lzo(PackedDataCodec& codec, const uint8_t* input, int32_t length) {
  uint32_t unpacked = 0;
  if (!packed_lzo_stated_size(input, length, unpacked)) return 0;
  codec.output.reset(new uint8_t[unpacked == 0 ? 1 : unpacked]);  // no zeroing: LZO writes it
  codec.output_capacity = unpacked;
  uint32_t produced = 0;
  if (!packed_lzo_unpack_into(input, length, codec.output.get(), unpacked, produced)) return 0;
  codec.output_length = static_cast<int32_t>(produced);
  return codec.output_length;
}

// Stops, with what was produced, at the end marker, at the end of the input,
// or at a match that would reach before the bytes produced so far.
int32_t unpack_lzss(PackedDataCodec& codec, const uint8_t* input, int32_t length) {
  int32_t at = 0;
  while (at < length) {
    // The same cap as mode 1; a stream can say more than any media needs.
    if (codec.output_length > static_cast<int32_t>(PACKED_CODEC_MAX_UNPACKED_SIZE)) return codec.output_length;
    uint8_t flags = input[at++];
    // Flag bits are read most significant first: 0 is a literal, 1 is a two-byte match or, when
    // its first byte is 0, the end marker.
    for (int32_t bit = 0x80; bit != 0; bit >>= 1) {
      if (at >= length) return codec.output_length;
      if ((flags & bit) == 0) {
        packed_codec_put_byte(codec, input[at++]);
        continue;
      }
      uint8_t b0 = input[at];
      if (b0 == 0) return codec.output_length;
      if (at + 1 >= length) return codec.output_length;
      uint8_t b1 = input[at + 1];
      at += 2;
      // b0 = 0x23, b1 = 0x05 gives length 3 + 2 = 5 and distance 2 * 128 + 5 = 261.
      int32_t match_length = (b0 & 15) + 2;
      int32_t distance = (b0 >> 4) * 128 + b1;
      // The ring slot read lies this far back; it must have been written.
      int32_t back = distance % PACKED_CODEC_HISTORY_SIZE;
      // Distance 0 reads the slot about to be overwritten, the byte put 2048 bytes ago, so it
      // needs a full ring of output.
      if (back == 0) back = PACKED_CODEC_HISTORY_SIZE;
      if (back > codec.output_length) return codec.output_length;
      for (int32_t i = 0; i < match_length; ++i) {
        // history_position advances with each byte put, so a distance shorter than the length
        // repeats what was just written; distance 1 makes a run.
        int32_t slot = (codec.history_position - distance) & (PACKED_CODEC_HISTORY_SIZE - 1);
        packed_codec_put_byte(codec, codec.history[slot]);
      }
    }
  }
  return codec.output_length;
}

int32_t pack_lzo(PackedDataCodec& codec, const uint8_t* input, int32_t length) {
  if (!lzo_ready()) return 0;
  uint64_t room = packed_codec_lzo_bound(static_cast<uint64_t>(length));
  // The output length is returned as int32_t, so a larger bound is refused.
  if (room > 0x7FFFFFFFu) return 0;
  codec.output.reset(new uint8_t[room]);
  codec.output_capacity = static_cast<uint32_t>(room);
  uint32_t n = static_cast<uint32_t>(length);
  uint8_t* out = codec.output.get();
  out[0] = static_cast<uint8_t>(n);
  out[1] = static_cast<uint8_t>(n >> 8);
  out[2] = static_cast<uint8_t>(n >> 16);
  out[3] = static_cast<uint8_t>(n >> 24);
  lzo_uint packed = static_cast<lzo_uint>(room - 4);
  // LZO gets a non-null pointer even for empty input; the output is then the header and an empty
  // stream.
  static const uint8_t no_input = 0;
  if (lzo1x_1_compress(length > 0 ? input : &no_input, n, out + 4, &packed, lzo_work_area()) != LZO_E_OK) {
    clear_output(codec);
    return 0;
  }
  codec.output_length = static_cast<int32_t>(4 + packed);
  return codec.output_length;
}

// One group of the LZSS writer: flag byte and up to eight items.
struct LzssGroup {
  uint8_t flags = 0;
  uint8_t bytes[2 * LZSS_GROUP_ITEMS] = {};
  int32_t byte_count = 0;
  int32_t items = 0;
};

void write_group(PackedDataCodec& codec, LzssGroup& group) {
  packed_codec_put_byte(codec, group.flags);
  for (int32_t i = 0; i < group.byte_count; ++i) packed_codec_put_byte(codec, group.bytes[i]);
  group = LzssGroup();
}

int32_t pack_lzss(PackedDataCodec& codec, const uint8_t* input, int32_t length) {
  if (length < 2 || static_cast<uint32_t>(length) > PACKED_CODEC_MAX_UNPACKED_SIZE) return 0;
  for (auto& bucket : codec.hash_chains) {
    for (int32_t& slot : bucket) slot = -1;
  }
  // The prefix at the last position has no second byte; 0 stands in.
  auto second = [&](int32_t p) -> uint8_t { return p + 1 < length ? input[p + 1] : 0; };
  auto insert = [&](int32_t p) { packed_codec_hash_insert(codec.hash_chains, input[p], second(p), p); };
  auto count_equal = [&](int32_t c, int32_t p) {
    int32_t k = 0;
    while (k < LZSS_SEARCH_LIMIT && p + k < length && input[c + k] == input[p + k]) ++k;
    return k;
  };

  insert(0);
  LzssGroup group;
  group.bytes[group.byte_count++] = input[0];
  group.items = 1;
  int32_t p = 1;
  int32_t remaining = length - 1;
  while (remaining > 0) {
    int32_t window_start = p - LZSS_WINDOW > 0 ? p - LZSS_WINDOW : 0;
    int32_t best_length = 0;
    int32_t best_position = 0;
    if (p + 1 < length) {
      const int32_t* chain = codec.hash_chains[bucket_of(input[p], input[p + 1])];
      int32_t slot = 0;
      for (; slot < PACKED_CODEC_CHAIN_SLOTS; ++slot) {
        int32_t c = chain[slot];
        // Chains list the newest positions first, so the first one before the window, or an empty
        // slot (-1), ends the walk.
        if (c < window_start) break;
        // count_equal may run past p into the bytes being matched; the unpacker copies one byte at
        // a time, so such overlapping matches come back the same.
        int32_t k = count_equal(c, p);
        if (k > best_length) {
          best_length = k;
          best_position = c;
        }
        if (best_length == LZSS_SEARCH_LIMIT) break;
      }
      // All sixteen chained candidates lay in the window without reaching the limit: older
      // positions are then scanned one by one down to the window start.
      if (slot == PACKED_CODEC_CHAIN_SLOTS && best_length < LZSS_SEARCH_LIMIT) {
        for (int32_t c = chain[PACKED_CODEC_CHAIN_SLOTS - 1] - 1; c >= window_start; --c) {
          int32_t k = count_equal(c, p);
          if (k > best_length) {
            best_length = k;
            best_position = c;
            if (best_length == LZSS_SEARCH_LIMIT) break;
          }
        }
      }
    }
    if (best_length < LZSS_MIN_MATCH) {
      group.bytes[group.byte_count++] = input[p];
      insert(p);
      ++p;
      --remaining;
    } else {
      int32_t match_length = best_length > LZSS_MAX_MATCH ? LZSS_MAX_MATCH : best_length;
      // best_position is at or after window_start, so the distance is at most 2047 and fits the
      // two-byte form.
      int32_t distance = p - best_position;
      group.flags = static_cast<uint8_t>(group.flags | (0x80 >> group.items));
      // No match is shorter than 3, so the low nibble is at least 1 and b0 is never 0, the end
      // marker.
      group.bytes[group.byte_count++] = static_cast<uint8_t>((distance >> 7) * 16 + (match_length - 2));
      group.bytes[group.byte_count++] = static_cast<uint8_t>(distance % 128);
      for (int32_t i = 0; i < match_length; ++i) insert(p + i);
      p += match_length;
      remaining -= match_length;
    }
    ++group.items;
    if (remaining < 0) return 0;
    if (group.items == LZSS_GROUP_ITEMS && remaining > 0) write_group(codec, group);
  }
  // The end marker is a match item with first byte 0: its flag bit goes in the last group when
  // room is left, else in a new group with flags 0xFF. "abcabcabc" packs to flags 0x18, 'a', 'b',
  // 'c', 0x04 0x03 (length 6, distance 3), then 0.
  if (group.items < LZSS_GROUP_ITEMS) {
    group.flags = static_cast<uint8_t>(group.flags | (0x80 >> group.items));
    write_group(codec, group);
    packed_codec_put_byte(codec, 0);
  } else {
    write_group(codec, group);
    packed_codec_put_byte(codec, 0xFF);
    packed_codec_put_byte(codec, 0);
  }
  return codec.output_length;
}

}  // namespace

std::unique_ptr<PackedDataCodec> make_packed_codec(int32_t mode) {
  // Default-initialised: the chains are filled by the packer when it starts.
  std::unique_ptr<PackedDataCodec> codec(new PackedDataCodec);
  codec->output_length = 0;
  codec->history_position = 0;
  codec->mode = mode;
  codec->output_capacity = 0;
  std::memset(codec->history, 0, sizeof codec->history);
  return codec;
}

void packed_codec_reset(PackedDataCodec& codec) { clear_output(codec); }

void packed_codec_put_byte(PackedDataCodec& codec, uint8_t byte) {
  uint32_t length = static_cast<uint32_t>(codec.output_length);
  if (length == codec.output_capacity) {
    // Doubling keeps long outputs linear; the bytes are the same.
    uint32_t capacity = codec.output_capacity < FIRST_OUTPUT_CAPACITY ? FIRST_OUTPUT_CAPACITY
                                                                       : codec.output_capacity * 2;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]);
    if (length > 0) std::memcpy(grown.get(), codec.output.get(), length);
    codec.output = std::move(grown);
    codec.output_capacity = capacity;
  }
  codec.output[length] = byte;
  codec.output_length = static_cast<int32_t>(length + 1);
  codec.history[codec.history_position] = byte;
  codec.history_position = static_cast<int16_t>((codec.history_position + 1) & (PACKED_CODEC_HISTORY_SIZE - 1));
}

int32_t packed_codec_unpack(PackedDataCodec& codec, const uint8_t* input, int32_t length) {
  clear_output(codec);
  if (length <= 0 || input == nullptr) return 0;
  if (codec.mode == PACKED_CODEC_MODE_LZO1X) return unpack_lzo(codec, input, length);
  return unpack_lzss(codec, input, length);
}

int32_t packed_codec_pack(PackedDataCodec& codec, const uint8_t* input, int32_t length) {
  clear_output(codec);
  if (length < 0 || (length > 0 && input == nullptr)) return 0;
  if (codec.mode == PACKED_CODEC_MODE_LZO1X) return pack_lzo(codec, input, length);
  return pack_lzss(codec, input, length);
}

void packed_codec_hash_insert(int32_t (&hash_chains)[PACKED_CODEC_HASH_BUCKETS][PACKED_CODEC_CHAIN_SLOTS],
                              uint8_t b0, uint8_t b1, int32_t position) {
  int32_t* chain = hash_chains[bucket_of(b0, b1)];
  // Shifts the chain one slot so the new position sits at 0 and the oldest of the sixteen drops
  // off.
  std::memmove(chain + 1, chain, sizeof(int32_t) * (PACKED_CODEC_CHAIN_SLOTS - 1));
  chain[0] = position;
}

bool packed_lzo_stated_size(const uint8_t* input, int32_t length, uint32_t& unpacked) {
  unpacked = 0;
  if (input == nullptr || length < 4 || !lzo_ready()) return false;
  const uint32_t stated = static_cast<uint32_t>(input[0]) | static_cast<uint32_t>(input[1]) << 8 |
                          static_cast<uint32_t>(input[2]) << 16 | static_cast<uint32_t>(input[3]) << 24;
  const uint64_t stream = static_cast<uint64_t>(length) - 4;
  // A 10-byte input carries a 6-byte stream, so at most 6 * 256 = 1536 may be stated; the 64-bit
  // product cannot overflow.
  if (stated > PACKED_CODEC_MAX_UNPACKED_SIZE || stated > stream * PACKED_CODEC_LZO_MAX_EXPANSION) return false;
  unpacked = stated;
  return true;
}

bool packed_lzo_unpack_into(const uint8_t* input, int32_t length, uint8_t* destination, uint32_t capacity,
                            uint32_t& produced) {
  produced = 0;
  if (input == nullptr || destination == nullptr || length < 4 || !lzo_ready()) return false;
  lzo_uint out = capacity;
  const int result = lzo1x_decompress_safe(input + 4, static_cast<lzo_uint>(length - 4), destination, &out, nullptr);
  // out goes in holding the capacity and comes back holding the length written; a length above the
  // capacity is refused as well.
  if (result != LZO_E_OK || out > capacity) return false;
  produced = static_cast<uint32_t>(out);
  return true;
}

uint64_t packed_codec_lzo_bound(uint64_t n) { return 4 + n + n / 16 + 64 + 3; }
