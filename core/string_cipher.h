// The string cipher: texts encrypted with a key into lower-case hexadecimal
// text and back, over the 64-bit-block, 16-round Feistel cipher.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

constexpr int32_t BLOWFISH_P_WORDS = 18;
constexpr int32_t BLOWFISH_S_WORDS = 1024;
constexpr int32_t BLOWFISH_ROUNDS = 16;
constexpr uint32_t BLOWFISH_BLOCK_BYTES = 8;

// The standard initial tables (hexadecimal digits of pi).
extern const uint32_t BLOWFISH_INITIAL_P[BLOWFISH_P_WORDS];
extern const uint32_t BLOWFISH_INITIAL_S[BLOWFISH_S_WORDS];  // box 0 in words 0-255, box 1 in 256-511 ...

// Key state of one encryption or decryption; both arrays are owned.
struct BlowfishContext {
  uint32_t* p_array;  // 18 words
  uint32_t* s_boxes;  // 1024 words, the four boxes one after the other
};

// Allocates both arrays; their contents are undefined until a key schedule.
void blowfish_create(BlowfishContext& context);
// Releases both arrays and leaves the pointers null.
void blowfish_destroy(BlowfishContext& context);
// The standard key schedule; key bytes are taken cyclically in big-endian
// groups of four. A key of length 0 or less (or a null key) mixes in no key
// bytes, which keys the same as the single byte 0.
void blowfish_set_key(BlowfishContext& context, const uint8_t* key, int32_t key_length);
void blowfish_encipher_block(const BlowfishContext& context, uint32_t& left, uint32_t& right);
void blowfish_decipher_block(const BlowfishContext& context, uint32_t& left, uint32_t& right);

// n rounded up to a multiple of 8; n itself when it is one. Defined for n up
// to 0xFFFFFFF8.
uint32_t blowfish_padded_length(uint32_t n);
// Enciphers count bytes in 8-byte blocks (left half bytes 0-3, right half
// bytes 4-7, each little-endian); the last block is padded with zero bytes.
// Source and destination are the same buffer or do not overlap; the
// destination holds the padded count, which is returned.
uint32_t blowfish_encode(const BlowfishContext& context, const uint8_t* source, uint8_t* destination, uint32_t count);
// Deciphers whole 8-byte blocks whose offset is below count; both buffers
// hold count rounded up to a multiple of 8.
void blowfish_decode(const BlowfishContext& context, const uint8_t* source, uint8_t* destination, uint32_t count);

// The lower-case hexadecimal cipher text of the text's bytes under the key's
// bytes: 16 digits per started 8 bytes. An empty key or text gives "".
EngineString encrypt_to_hex(EngineString key, EngineString text);
// The plain text read back from a cipher text, cut at its first zero byte.
// Never fails: an empty key gives ""; a last odd digit is ignored; digits may
// be of either case. Bytes are taken unsigned; any other byte c counts by the
// same arithmetic as the digits (high part c * 16 up to '9' and c * 16 - 112
// above it, low part c - 48 up to '9' and c - 87 above it, modulo 256), so a
// text not made under the same key gives whatever bytes precede a zero byte.
EngineString decrypt_from_hex(EngineString key, EngineString hex);
