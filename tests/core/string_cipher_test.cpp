/*
 * Checks the string cipher at three levels. The fixed initial tables are compared with pi digits
 * computed here to many words of precision. The block routines are run against key, plain and
 * cipher triples and a byte-layout check. The hex wrappers encrypt_to_hex and decrypt_from_hex are
 * tested for length, stability and round trips, and for how they treat zero bytes, empty inputs,
 * letter case, odd digits and non-hex bytes. The KeyedContext fixture creates a context before
 * each test and destroys it after, so keys are set only inside a test body.
 */
#include "core/string_cipher.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies exactly length bytes, so embedded zero bytes and high bytes show up in the comparison
// instead of ending the text.
std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

// Builds the string one byte at a time through string_append_char, so every byte of the
// std::string, zero included, lands in the EngineString and counts in its length.
EngineString bytes_string(const std::string& bytes) {
  EngineString s;
  for (char c : bytes) string_append_char(s, static_cast<uint8_t>(c));
  return s;
}

// Fixed-point number, word 0 the integer part, then 32-bit fraction words.
using BigFixed = std::vector<uint32_t>;

// Long division from word 0 toward the least significant fraction word. Each step divides the
// remainder shifted up 32 bits plus the current word, truncating below the last word. Example: {1,
// 0} divided by 2 gives {0, 0x80000000}, which is 0.5. The remainder stays below divisor, so value
// fits in 64 bits.
void divide_small(BigFixed& n, uint32_t divisor) {
  uint64_t remainder = 0;
  for (uint32_t& word : n) {
    const uint64_t value = remainder << 32 | word;
    word = static_cast<uint32_t>(value / divisor);
    remainder = value % divisor;
  }
}

// Walks from the last, least significant word up to word 0, passing a carry or borrow of one
// between words. term must be at least as long as n, and a carry or borrow out of word 0 is
// dropped.
void add_or_subtract(BigFixed& n, const BigFixed& term, bool subtract) {
  uint64_t carry = 0;
  // The i-- > 0 form visits n.size() - 1 down to 0 without the unsigned index wrapping in the
  // condition.
  for (size_t i = n.size(); i-- > 0;) {
    if (subtract) {
      // need can reach 2^32 (term word 0xFFFFFFFF plus a borrow of 1), which is why it is 64-bit.
      const uint64_t need = static_cast<uint64_t>(term[i]) + carry;
      carry = n[i] < need ? 1 : 0;
      n[i] = static_cast<uint32_t>(n[i] - need);
    } else {
      const uint64_t sum = static_cast<uint64_t>(n[i]) + term[i] + carry;
      n[i] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
  }
}

bool is_zero(const BigFixed& n) {
  for (uint32_t word : n) {
    if (word != 0) return false;
  }
  return true;
}

// multiplier x atan(1 / x) by its series.
BigFixed scaled_arctan_inverse(uint32_t x, uint32_t multiplier, size_t words) {
  // power holds multiplier / x^(2k+1), and each term is power divided by 2k+1. Odd k subtracts and
  // even k adds, giving multiplier times (1/x - 1/(3x^3) + 1/(5x^5) - ...). The loop ends once
  // power truncates to all zero words, so words sets the precision.
  BigFixed power(words, 0);
  power[0] = multiplier;
  divide_small(power, x);
  BigFixed sum = power;
  for (uint32_t k = 1; !is_zero(power); ++k) {
    // x * x must fit in 32 bits; for the largest caller, 239 * 239 = 57121.
    divide_small(power, x * x);
    BigFixed term = power;
    divide_small(term, 2 * k + 1);
    add_or_subtract(sum, term, k % 2 == 1);
  }
  return sum;
}

// Uses pi = 16 atan(1/5) - 4 atan(1/239) in fixed point. After the integer word 3, the fraction
// words must equal the P table followed by the S table, word for word.
TEST(StringCipherTables, AreTheHexDigitsOfPi) {
  const size_t table_words = BLOWFISH_P_WORDS + BLOWFISH_S_WORDS;
  const size_t words = 1 + table_words + 4;  // guard words absorb the truncation error
  BigFixed pi = scaled_arctan_inverse(5, 16, words);
  add_or_subtract(pi, scaled_arctan_inverse(239, 4, words), true);
  ASSERT_EQ(pi[0], 3u);
  for (size_t i = 0; i < table_words; ++i) {
    const uint32_t expected = pi[1 + i];
    const uint32_t actual = i < BLOWFISH_P_WORDS ? BLOWFISH_INITIAL_P[i] : BLOWFISH_INITIAL_S[i - BLOWFISH_P_WORDS];
    ASSERT_EQ(actual, expected) << "word " << i;
  }
}

// The key and both blocks are written as big-endian 64-bit integers; the high 32 bits of a block
// are its left half.
struct BlockVector {
  uint64_t key;
  uint64_t plain;
  uint64_t cipher;
};

// The cipher's published variable-key vectors (8-byte keys, big-endian blocks).
const BlockVector PUBLISHED_VECTORS[] = {
    {0x0000000000000000, 0x0000000000000000, 0x4EF997456198DD78},
    {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
    {0x3000000000000000, 0x1000000000000001, 0x7D856F9A613063F2},
    {0x1111111111111111, 0x1111111111111111, 0x2466DD878B963C9D},
    {0x0123456789ABCDEF, 0x1111111111111111, 0x61F9C3802281B096},
    {0x1111111111111111, 0x0123456789ABCDEF, 0x7D0CC630AFDA1EC7},
    {0xFEDCBA9876543210, 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
    {0x7CA110454A1A6E57, 0x01A1D6D039776742, 0x59C68245EB05282B},
    {0x0131D9619DC1376E, 0x5CD54CA83DEF57DA, 0xB1B8CC0B250F09A0},
};

// Each test gets a fresh context from blowfish_create, released in TearDown; set_key_u64 may be
// called again on the same context to rekey it.
class KeyedContext : public ::testing::Test {
 protected:
  void SetUp() override { blowfish_create(context); }
  void TearDown() override { blowfish_destroy(context); }
  void set_key_u64(uint64_t key) {
    uint8_t bytes[8];
    // Byte 0 is the most significant byte: key 0x0123456789ABCDEF gives bytes 01 23 45 67 89 AB CD
    // EF.
    for (int32_t i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(key >> (56 - 8 * i));
    blowfish_set_key(context, bytes, 8);
  }
  BlowfishContext context{};
};

// For each vector: rekey, encipher the two halves in place, compare with the cipher halves, then
// decipher back to the plain halves.
TEST_F(KeyedContext, PublishedVectorsOnWords) {
  for (const BlockVector& v : PUBLISHED_VECTORS) {
    set_key_u64(v.key);
    uint32_t left = static_cast<uint32_t>(v.plain >> 32);
    uint32_t right = static_cast<uint32_t>(v.plain);
    blowfish_encipher_block(context, left, right);
    EXPECT_EQ(left, static_cast<uint32_t>(v.cipher >> 32)) << std::hex << v.key;
    EXPECT_EQ(right, static_cast<uint32_t>(v.cipher)) << std::hex << v.key;
    blowfish_decipher_block(context, left, right);
    EXPECT_EQ(left, static_cast<uint32_t>(v.plain >> 32));
    EXPECT_EQ(right, static_cast<uint32_t>(v.plain));
  }
}

// The byte routines read each 32-bit half little-endian, with the left half first. The test checks
// a separate output buffer, the same buffer in place, and decoding back.
TEST_F(KeyedContext, BlockBytesAreLittleEndianWords) {
  const BlockVector& v = PUBLISHED_VECTORS[6];
  set_key_u64(v.key);
  const uint32_t halves[2] = {static_cast<uint32_t>(v.plain >> 32), static_cast<uint32_t>(v.plain)};
  const uint32_t cipher_halves[2] = {static_cast<uint32_t>(v.cipher >> 32), static_cast<uint32_t>(v.cipher)};
  uint8_t plain[8];
  uint8_t expected[8];
  for (int32_t i = 0; i < 8; ++i) {
    // Byte i is bits 8 * (i % 4) of half i / 4; for the left half 0x01234567 this gives bytes 67
    // 45 23 01.
    plain[i] = static_cast<uint8_t>(halves[i / 4] >> (8 * (i % 4)));
    expected[i] = static_cast<uint8_t>(cipher_halves[i / 4] >> (8 * (i % 4)));
  }
  uint8_t separate[8];
  EXPECT_EQ(blowfish_encode(context, plain, separate, 8), 8u);
  EXPECT_EQ(0, std::memcmp(separate, expected, 8));
  uint8_t in_place[8];
  std::memcpy(in_place, plain, 8);
  blowfish_encode(context, in_place, in_place, 8);
  EXPECT_EQ(0, std::memcmp(in_place, expected, 8));
  blowfish_decode(context, separate, separate, 8);
  EXPECT_EQ(0, std::memcmp(separate, plain, 8));
}

// 11 bytes are padded to two blocks, so encode returns 16. Both buffers hold 0xAA past the text,
// yet the cipher text matches, which shows the padding is zeros and not whatever the buffer held.
// Decoding then yields zeros in bytes 11 to 15.
TEST_F(KeyedContext, EncodePadsTheLastBlockWithZeros) {
  set_key_u64(0x0123456789ABCDEF);
  const uint8_t source[11] = {'p', 'a', 'd', 'd', 'e', 'd', ' ', 'b', 'l', 'o', 'k'};
  uint8_t separate[16];
  std::memset(separate, 0xAA, sizeof separate);
  EXPECT_EQ(blowfish_encode(context, source, separate, 11), 16u);
  uint8_t in_place[16];
  std::memset(in_place, 0xAA, sizeof in_place);
  std::memcpy(in_place, source, 11);
  EXPECT_EQ(blowfish_encode(context, in_place, in_place, 11), 16u);
  EXPECT_EQ(0, std::memcmp(separate, in_place, 16));
  uint8_t back[16];
  blowfish_decode(context, separate, back, 11);  // a partial count still deciphers the whole block
  EXPECT_EQ(0, std::memcmp(back, source, 11));
  for (int32_t i = 11; i < 16; ++i) EXPECT_EQ(back[i], 0) << i;
}

// Rounds up to a multiple of 8: 0 stays 0, 9 becomes 16, and 0xFFFFFFF8, the largest 32-bit
// multiple of 8, stays itself.
TEST(StringCipher, PaddedLength) {
  const uint32_t cases[][2] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {0xFFFFFFF8u, 0xFFFFFFF8u}};
  for (const auto& c : cases) EXPECT_EQ(blowfish_padded_length(c[0]), c[1]) << c[0];
}

// Pins the exact hex output for one key and text, so any change in key schedule, byte order,
// padding or digit case shows here.
TEST(StringCipher, FixedCipherText) {
  // Computed once, cross-checked by a separate implementation of the layout.
  EXPECT_EQ(text(encrypt_to_hex("korvex", "Zandoria!")), "b7ff8dd38b30f41bc4e6e4e669f40308");
}

// For 1 to 17 bytes, each started 8-byte block gives 16 lower-case hex digits; for example, 9
// bytes make 2 blocks and 32 digits. A second call gives the same digits, so nothing carries over
// between calls.
TEST(StringCipher, LengthsAreWholeBlocksAndStable) {
  const EngineString key("secret");
  for (int32_t n = 1; n <= 17; ++n) {
    const EngineString plain(std::string(static_cast<size_t>(n), 'x').c_str());
    const std::string hex = text(encrypt_to_hex(key, plain));
    EXPECT_EQ(hex.size(), static_cast<size_t>((n + 7) / 8 * 16)) << n;
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(text(encrypt_to_hex(key, plain)), hex);
  }
}

// Texts shorter than, equal to and longer than a block, and bytes above 0x7F in both key and text,
// must come back unchanged.
TEST(StringCipher, RoundTrips) {
  const EngineString key("a longer key with spaces & \xff bytes");
  const char* const texts[] = {"a", "exactly8", "nine byte", "sixteen bytes!!!", "\x01\x7f\x80\xfe\xff high bytes",
                               "Zandoria save slot 3: gold=1200; level=7"};
  for (const char* t : texts) {
    EXPECT_EQ(text(decrypt_from_hex(key, encrypt_to_hex(key, t))), t);
  }
}

// The zero byte is enciphered with the rest (12 bytes, 2 blocks, 32 digits). Decryption ends the
// result at the first zero, so the text after it is lost.
TEST(StringCipher, ZeroByteInTextCutsTheResult) {
  const EngineString plain = bytes_string(std::string("before\0after", 12));
  const EngineString hex = encrypt_to_hex("k", plain);
  EXPECT_EQ(hex.length, 32);
  EXPECT_EQ(text(decrypt_from_hex("k", hex)), "before");
}

// The key is used for its full length, not cut at a zero, and repeats cyclically. A four-byte key
// and the same bytes twice encrypt alike, and a trailing zero byte changes the output.
TEST(StringCipher, KeyBytesAreItsLengthAndCyclic) {
  EXPECT_EQ(text(encrypt_to_hex("abcd", "some text")), text(encrypt_to_hex("abcdabcd", "some text")));
  EXPECT_NE(text(encrypt_to_hex("abcd", "some text")), text(encrypt_to_hex("abc", "some text")));
  const EngineString key_with_zero = bytes_string(std::string("ab\0", 3));
  EXPECT_NE(text(encrypt_to_hex(key_with_zero, "some text")), text(encrypt_to_hex("ab", "some text")));
  EXPECT_EQ(text(decrypt_from_hex(key_with_zero, encrypt_to_hex(key_with_zero, "some text"))), "some text");
}

// An empty key or an empty text, on either side, yields an empty string.
TEST(StringCipher, EmptyKeyOrTextGivesEmpty) {
  const EngineString hex = encrypt_to_hex("key", "text");
  EXPECT_EQ(encrypt_to_hex("", "text").length, 0);
  EXPECT_EQ(encrypt_to_hex("key", "").length, 0);
  EXPECT_EQ(decrypt_from_hex("", hex).length, 0);
  EXPECT_EQ(decrypt_from_hex("key", "").length, 0);
}

// Decoding accepts A to F as well as a to f; the ASSERT makes sure the digits had letters to
// change.
TEST(StringCipher, UpperCaseDigitsReadTheSame) {
  const std::string hex = text(encrypt_to_hex("Key", "Mixed Case Digits"));
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(upper, hex);
  EXPECT_EQ(text(decrypt_from_hex("Key", upper.c_str())), "Mixed Case Digits");
}

// A trailing lone digit does not complete a byte and is dropped.
TEST(StringCipher, OddDigitIsIgnored) {
  const std::string hex = text(encrypt_to_hex("Key", "odd"));
  EXPECT_EQ(text(decrypt_from_hex("Key", (hex + "7").c_str())), "odd");
}

TEST(StringCipher, PartialBlockIsDecipheredWholeAndCutAtTen) {
  // 18 digits: o = 9, n = 10, two blocks deciphered; the result ends at byte 10 at the latest.
  const std::string hex = text(encrypt_to_hex("Key", "ABCDEFGH")) + "41";
  // The two extra digits give a ninth byte 0x41, deciphered as a block with left half 0x41 and
  // right half 0. The expected tail is that block's output, read little-endian from the left half,
  // at most two bytes and stopping at a zero.
  uint32_t left = 0x41;
  uint32_t right = 0;
  BlowfishContext context;
  blowfish_create(context);
  blowfish_set_key(context, reinterpret_cast<const uint8_t*>("Key"), 3);
  blowfish_decipher_block(context, left, right);
  blowfish_destroy(context);
  std::string expected = "ABCDEFGH";
  for (int32_t i = 0; i < 2 && static_cast<uint8_t>(left >> (8 * i)) != 0; ++i) {
    expected += static_cast<char>(left >> (8 * i));
  }
  EXPECT_EQ(text(decrypt_from_hex("Key", hex.c_str())), expected);
}

TEST(StringCipher, OtherBytesCountByTheDigitArithmetic) {
  // High digits rewritten as ' '..'/' (at most '9': c x 16) or as bytes from
  // 0x80 up (taken unsigned: c x 16 - 112), both modulo 256; same cipher bytes.
  const std::string hex = text(encrypt_to_hex("Key", "not hex at all"));
  // Only the high digit of each byte is rewritten, with the form alternating by byte.
  std::string rewritten = hex;
  for (size_t k = 0; 2 * k < hex.size(); ++k) {
    const uint32_t nibble = static_cast<uint32_t>(std::stoi(hex.substr(2 * k, 1), nullptr, 16));
    // Example, nibble 3 in an odd byte: 0x80 + 10 = 0x8A = 138, and 138 * 16 - 112 = 2096 = 48
    // modulo 256, which is 3 * 16. In an even byte, 0x23 = 35 and 35 * 16 = 560 = 48 modulo 256.
    rewritten[2 * k] = static_cast<char>(k % 2 == 0 ? 0x20 + nibble : 0x80 + ((nibble + 7) & 15));
  }
  EXPECT_EQ(text(decrypt_from_hex("Key", bytes_string(rewritten))), "not hex at all");
  // Garbage of every byte value, odd length: some text, never out of bounds.
  std::string garbage;
  // All byte values except zero, 255 characters: 127 digit pairs plus one odd digit.
  for (int32_t c = 1; c < 256; ++c) garbage += static_cast<char>(c);
  // The bound is 127 + 127 % 8 = 134 bytes.
  EXPECT_LE(decrypt_from_hex("Key", bytes_string(garbage)).length, 127 + 127 % 8);
}

}  // namespace
