/*
 * Implements Blowfish and wraps it as encryption of a text into hexadecimal and back. A context's
 * tables are allocated by blowfish_create, filled by blowfish_set_key, read by the block functions
 * and freed by blowfish_destroy. Each text function runs that whole sequence per call, so no key
 * state outlives a call. On decryption, the zero bytes that pad the last block are dropped by
 * cutting the text at its first zero byte.
 */
#include "core/string_cipher.h"

#include <cstring>
#include <vector>

#include "core/text_library.h"

namespace {

// Blowfish's F: the bytes of x, high byte first, index boxes 0 to 3, and every sum wraps modulo
// 2^32.
uint32_t round_function(const uint32_t* s, uint32_t x) {
  return ((s[x >> 24] + s[256 + ((x >> 16) & 255)]) ^ s[512 + ((x >> 8) & 255)]) + s[768 + (x & 255)];
}

// Byte 0 is the least significant whatever the host's byte order, so bytes 01 02 03 04 load as
// 0x04030201.
uint32_t load_le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void store_le32(uint8_t* bytes, uint32_t value) {
  bytes[0] = static_cast<uint8_t>(value);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value >> 16);
  bytes[3] = static_cast<uint8_t>(value >> 24);
}

void encipher_in_place(const BlowfishContext& context, uint8_t* block) {
  uint32_t left = load_le32(block);
  uint32_t right = load_le32(block + 4);
  blowfish_encipher_block(context, left, right);
  store_le32(block, left);
  store_le32(block + 4, right);
}

void decipher_in_place(const BlowfishContext& context, uint8_t* block) {
  uint32_t left = load_le32(block);
  uint32_t right = load_le32(block + 4);
  blowfish_decipher_block(context, left, right);
  store_le32(block, left);
  store_le32(block + 4, right);
}

// A lower-cased byte of the cipher text, unsigned.
uint32_t lowered(char c) {
  const uint32_t value = static_cast<uint8_t>(c);
  return (value >= 'A' && value <= 'Z') ? value + 32 : value;
}

// Any byte is accepted. A high digit 'a' gives 97 * 16 - 112 = 1440, which is 160 modulo 256. A
// low digit 'f' gives 102 - 87 = 15, so "af" gives 175.
uint8_t cipher_byte(char high, char low) {
  const uint32_t c1 = lowered(high);
  const uint32_t c2 = lowered(low);
  const uint32_t high_part = c1 <= '9' ? c1 * 16 : c1 * 16 - 112;
  const uint32_t low_part = c2 <= '9' ? c2 - 48 : c2 - 87;
  return static_cast<uint8_t>(high_part + low_part);  // both modulo 256
}

}  // namespace

void blowfish_create(BlowfishContext& context) {
  context.p_array = new uint32_t[BLOWFISH_P_WORDS];
  context.s_boxes = new uint32_t[BLOWFISH_S_WORDS];
}

void blowfish_destroy(BlowfishContext& context) {
  delete[] context.p_array;
  delete[] context.s_boxes;
  context.p_array = nullptr;
  context.s_boxes = nullptr;
}

// Both tables restart from the initial values, so a second key does not mix with the first. With
// key bytes k0 k1 k2, P word 0 takes k0 k1 k2 k0 and word 1 takes k1 k2 k0 k1.
void blowfish_set_key(BlowfishContext& context, const uint8_t* key, int32_t key_length) {
  std::memcpy(context.p_array, BLOWFISH_INITIAL_P, sizeof(BLOWFISH_INITIAL_P));
  std::memcpy(context.s_boxes, BLOWFISH_INITIAL_S, sizeof(BLOWFISH_INITIAL_S));
  if (key != nullptr && key_length > 0) {
    int32_t next = 0;
    for (int32_t i = 0; i < BLOWFISH_P_WORDS; ++i) {
      uint32_t word = 0;
      for (int32_t k = 0; k < 4; ++k) {
        word = word << 8 | key[next];
        next = next + 1 == key_length ? 0 : next + 1;
      }
      context.p_array[i] ^= word;
    }
  }
  // One block, started at zero, is enciphered again and again, and each result overwrites the next
  // two words. Later encipherments already use the overwritten words: 9 steps fill P, then 512
  // fill S.
  uint32_t left = 0;
  uint32_t right = 0;
  for (int32_t i = 0; i < BLOWFISH_P_WORDS; i += 2) {
    blowfish_encipher_block(context, left, right);
    context.p_array[i] = left;
    context.p_array[i + 1] = right;
  }
  for (int32_t i = 0; i < BLOWFISH_S_WORDS; i += 2) {
    blowfish_encipher_block(context, left, right);
    context.s_boxes[i] = left;
    context.s_boxes[i + 1] = right;
  }
}

void blowfish_encipher_block(const BlowfishContext& context, uint32_t& left, uint32_t& right) {
  const uint32_t* p = context.p_array;
  const uint32_t* s = context.s_boxes;
  uint32_t l = left;
  uint32_t r = right;
  // Two rounds per step, so the halves swap by renaming, not by moves.
  for (int32_t i = 0; i < BLOWFISH_ROUNDS; i += 2) {
    l ^= p[i];
    r ^= round_function(s, l);
    r ^= p[i + 1];
    l ^= round_function(s, r);
  }
  // The crossed assignment undoes the last round's swap before the final two P words are mixed in.
  right = l ^ p[16];
  left = r ^ p[17];
}

void blowfish_decipher_block(const BlowfishContext& context, uint32_t& left, uint32_t& right) {
  const uint32_t* p = context.p_array;
  const uint32_t* s = context.s_boxes;
  uint32_t l = left;
  uint32_t r = right;
  // Decipherment uses the P words in reverse, 17 down to 0.
  for (int32_t i = BLOWFISH_ROUNDS + 1; i > 1; i -= 2) {
    l ^= p[i];
    r ^= round_function(s, l);
    r ^= p[i - 1];
    l ^= round_function(s, r);
  }
  right = l ^ p[1];
  left = r ^ p[0];
}

uint32_t blowfish_padded_length(uint32_t n) { return (n + 7u) & ~7u; }

uint32_t blowfish_encode(const BlowfishContext& context, const uint8_t* source, uint8_t* destination,
                         uint32_t count) {
  const uint32_t padded = blowfish_padded_length(count);
  // In place, the copy below is skipped, so the bytes past count are zeroed here. The buffer must
  // hold the padded length.
  if (source == destination) {
    std::memset(destination + count, 0, padded - count);
  }
  for (uint32_t i = 0; i < padded; i += BLOWFISH_BLOCK_BYTES) {
    uint8_t* block = destination + i;
    if (source != destination) {
      // Each block offset is below count, so left_over is at least 1 and only the last block takes
      // fewer than 8 bytes.
      const uint32_t left_over = count - i;
      const uint32_t taken = left_over < BLOWFISH_BLOCK_BYTES ? left_over : BLOWFISH_BLOCK_BYTES;
      std::memcpy(block, source + i, taken);
      std::memset(block + taken, 0, BLOWFISH_BLOCK_BYTES - taken);
    }
    encipher_in_place(context, block);
  }
  return padded;
}

void blowfish_decode(const BlowfishContext& context, const uint8_t* source, uint8_t* destination, uint32_t count) {
  // Because i is 64-bit, it cannot wrap to 0 when it steps past a count near the 32-bit limit.
  for (uint64_t i = 0; i < count; i += BLOWFISH_BLOCK_BYTES) {
    uint8_t* block = destination + i;
    if (source != destination) std::memcpy(block, source + i, BLOWFISH_BLOCK_BYTES);
    decipher_in_place(context, block);
  }
}

EngineString encrypt_to_hex(EngineString key, EngineString text) {
  if (key.length <= 0 || text.length <= 0) return EngineString();
  const uint32_t count = static_cast<uint32_t>(text.length);
  std::vector<uint8_t> cipher(static_cast<size_t>(blowfish_padded_length(count)));
  BlowfishContext context;
  blowfish_create(context);
  blowfish_set_key(context, reinterpret_cast<const uint8_t*>(key.data), key.length);
  const uint32_t padded = blowfish_encode(context, reinterpret_cast<const uint8_t*>(text.data), cipher.data(), count);
  blowfish_destroy(context);
  return hex_encode(cipher.data(), static_cast<int32_t>(padded), 0);
}

EngineString decrypt_from_hex(EngineString key, EngineString hex) {
  if (key.length <= 0 || hex.length <= 0) return EngineString();
  // o cipher bytes, n deciphered bytes; n can exceed o by up to 7, so the
  // buffer holds n rounded up to whole blocks and the final zero byte.
  const uint64_t cipher_count = static_cast<uint64_t>(hex.length) / 2;
  // Example: 20 digits give 10 cipher bytes, count 12 and padded 16. The zeroed buffer then has 17
  // bytes, and the blocks at offsets 0 and 8 are deciphered.
  const uint64_t count = cipher_count + cipher_count % 8;
  const uint64_t padded = (count + 7) / 8 * 8;
  std::vector<uint8_t> plain(static_cast<size_t>(padded + 1), 0);
  for (uint64_t k = 0; k < cipher_count; ++k) {
    plain[k] = cipher_byte(hex.data[2 * k], hex.data[2 * k + 1]);
  }
  BlowfishContext context;
  blowfish_create(context);
  blowfish_set_key(context, reinterpret_cast<const uint8_t*>(key.data), key.length);
  blowfish_decode(context, plain.data(), plain.data(), static_cast<uint32_t>(count));
  blowfish_destroy(context);
  // This zero caps the result at count bytes, whatever the deciphering wrote.
  plain[count] = 0;
  EngineString result;
  string_init_cstr(result, reinterpret_cast<const char*>(plain.data()));
  return result;
}
