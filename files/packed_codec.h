// The packed-data codec: mode 1 is a 32-bit unpacked size followed by an
// LZO1X stream (every media-pack entry); any other mode is the engine's own
// LZSS format with a 2048-byte history ring.
#pragma once
#include <cstdint>
#include <memory>

constexpr int32_t PACKED_CODEC_MODE_LZO1X = 1;
constexpr int32_t PACKED_CODEC_HASH_BUCKETS = 4096;
constexpr int32_t PACKED_CODEC_CHAIN_SLOTS = 16;
constexpr int32_t PACKED_CODEC_HISTORY_SIZE = 2048;
// Mode 1: a stated unpacked size above this, or above what the stream could
// produce, is a failed unpack.
constexpr uint32_t PACKED_CODEC_MAX_UNPACKED_SIZE = 256u * 1024u * 1024u;
// LZO1X never turns one input byte into more than this many output bytes.
constexpr uint32_t PACKED_CODEC_LZO_MAX_EXPANSION = 256;

// A working record for one task; 256 KiB of hash chains, so make it on the
// heap (make_packed_codec).
struct PackedDataCodec {
  int32_t hash_chains[PACKED_CODEC_HASH_BUCKETS][PACKED_CODEC_CHAIN_SLOTS];
  std::unique_ptr<uint8_t[]> output;  // owned while held; a caller keeps it by moving it out
  int32_t output_length;
  uint8_t history[PACKED_CODEC_HISTORY_SIZE];
  int16_t history_position;
  int32_t mode;
  uint32_t output_capacity;  // bytes allocated in output
};

// A fresh codec: no output, the given mode.
std::unique_ptr<PackedDataCodec> make_packed_codec(int32_t mode);

void packed_codec_reset(PackedDataCodec& codec);
void packed_codec_put_byte(PackedDataCodec& codec, uint8_t byte);
// output_length after unpacking; 0 for a rejected mode 1 buffer.
int32_t packed_codec_unpack(PackedDataCodec& codec, const uint8_t* input, int32_t length);
// output_length after packing; 0 on failure (LZSS needs 2 bytes or more).
int32_t packed_codec_pack(PackedDataCodec& codec, const uint8_t* input, int32_t length);
void packed_codec_hash_insert(int32_t (&hash_chains)[PACKED_CODEC_HASH_BUCKETS][PACKED_CODEC_CHAIN_SLOTS],
                              uint8_t b0, uint8_t b1, int32_t position);

// Mode 1 for a caller that owns the output: the container's stated unpacked
// size (false when unpack would refuse it; only the first 4 bytes of input
// are read), then the stream unpacked into destination, which holds capacity
// bytes (false for a damaged stream).
bool packed_lzo_stated_size(const uint8_t* input, int32_t length, uint32_t& unpacked);
bool packed_lzo_unpack_into(const uint8_t* input, int32_t length, uint8_t* destination, uint32_t capacity,
                            uint32_t& produced);

// The output room mode 1 packing needs for an input of n bytes: the size
// field and LZO's documented worst case.
uint64_t packed_codec_lzo_bound(uint64_t n);
