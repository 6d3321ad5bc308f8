/*
 * Tests the packed data codec in its two modes: mode 0, an LZSS-style stream of flag bytes and
 * items, and PACKED_CODEC_MODE_LZO1X, which starts with a four-byte little-endian size. Each pack
 * and unpack helper builds a fresh codec with make_packed_codec, runs one call and copies the
 * codec's output buffer. Round trips cover runs, text, random and far repeats. Hand-made and
 * damaged streams check that decoding stops with what it has produced. Direct checks cover the
 * exact LZSS byte layout, the LZO1X size field and bound, reset, and the hash chain order.
 */
#include "files/packed_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// A fixed seed makes each case repeatable; alphabet limits every byte to 0..alphabet-1, so
// alphabet 3 gives only 0, 1 and 2 and highly compressible input.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed, int alphabet = 256) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % alphabet);
  return bytes;
}

std::vector<uint8_t> output_of(const PackedDataCodec& codec) {
  return {codec.output.get(), codec.output.get() + codec.output_length};
}

std::vector<uint8_t> unpack(int32_t mode, const std::vector<uint8_t>& input) {
  auto codec = make_packed_codec(mode);
  int32_t n = packed_codec_unpack(*codec, input.data(), static_cast<int32_t>(input.size()));
  // The return value must equal the stored output_length on success and on failure alike.
  EXPECT_EQ(n, codec->output_length);
  // Any result of 0 or less yields an empty vector without reading the output buffer.
  return n > 0 ? output_of(*codec) : std::vector<uint8_t>();
}

std::vector<uint8_t> pack(int32_t mode, const std::vector<uint8_t>& input) {
  auto codec = make_packed_codec(mode);
  int32_t n = packed_codec_pack(*codec, input.data(), static_cast<int32_t>(input.size()));
  EXPECT_GT(n, 0);
  return output_of(*codec);
}

struct RoundTrip {
  const char* what;
  std::vector<uint8_t> input;
};

std::vector<RoundTrip> round_trips() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "the tile board turns " + std::to_string(i % 7) + "; ";
  std::vector<uint8_t> far_repeat = random_bytes(2100, 5);
  // The only repeat in this input starts 2100 bytes back: the first 600 bytes are copied after
  // 2100 random ones.
  far_repeat.insert(far_repeat.end(), far_repeat.begin(), far_repeat.begin() + 600);
  return {
      {"two bytes", {'a', 'b'}},
      {"two equal bytes", {'z', 'z'}},
      {"run of 40", std::vector<uint8_t>(40, 'q')},
      {"text", std::vector<uint8_t>(text.begin(), text.end())},
      {"random", random_bytes(5000, 1)},
      {"small alphabet", random_bytes(20000, 2, 3)},
      {"repeat beyond the window", far_repeat},
      {"zeros", std::vector<uint8_t>(70000, 0)},
  };
}

TEST(PackedCodec, RoundTripsInBothModes) {
  for (const RoundTrip& c : round_trips()) {
    // Every case is packed and unpacked by the same mode; a mismatch names the case and the mode.
    for (int32_t mode : {0, PACKED_CODEC_MODE_LZO1X}) {
      EXPECT_EQ(unpack(mode, pack(mode, c.input)), c.input) << c.what << " mode " << mode;
    }
  }
}

TEST(PackedCodec, LzssStreamShape) {
  // 40 equal bytes: one literal, then matches of at most 17 bytes.
  std::vector<uint8_t> stream = pack(0, std::vector<uint8_t>(40, 'q'));
  ASSERT_GE(stream.size(), 2u);
  uint8_t flags = stream[0];
  EXPECT_EQ(flags & 0x80, 0);
  EXPECT_EQ(stream[1], 'q');
  size_t at = 2;
  int32_t produced = 1;
  // Flag bits are read from 0x80 down, and a set bit marks a match item of two bytes. Length is
  // the low nibble plus 2, so at most 17. For 40 bytes: 1 literal, then matches such as 17 + 17 +
  // 5, which give 40.
  for (int32_t bit = 0x40; bit != 0 && produced < 40; bit >>= 1) {
    ASSERT_NE(flags & bit, 0);
    int32_t length = (stream[at] & 15) + 2;
    EXPECT_LE(length, 17);
    produced += length;
    at += 2;
  }
  EXPECT_EQ(produced, 40);

  // Eight items that fill the last group exactly end with 0xFF and 0.
  std::vector<uint8_t> eight = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  std::vector<uint8_t> full = pack(0, eight);
  // Eight literals use all eight bits of flag byte 0x00, so 1 + 8 bytes. The end marker needs a
  // new group, flag 0xFF followed by 0x00, for 11 bytes in all.
  ASSERT_EQ(full.size(), 11u);
  EXPECT_EQ(full[0], 0x00);
  EXPECT_EQ(full[9], 0xFF);
  EXPECT_EQ(full[10], 0x00);
  // Fewer items: the end marker is the next item of the last group.
  std::vector<uint8_t> three = pack(0, {'a', 'b', 'c'});
  // The three literals leave bits 0x80, 0x40 and 0x20 clear. Bit 0x10 marks the fourth item, the
  // 0x00 end marker.
  EXPECT_EQ(three, (std::vector<uint8_t>{0x10, 'a', 'b', 'c', 0x00}));
}

// Hand-made LZSS streams, damaged ones included: decoding stops with what
// was produced and reads nothing outside the input or the produced bytes.
TEST(PackedCodec, LzssStreams) {
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    std::string produced;
  };
  const Case cases[] = {
      {"end marker first", {0x80, 0x00}, ""},
      {"overlapping match repeats", {0x60, 'x', 0x03, 0x01, 0x00}, "xxxxxx"},
      {"end marker without its second byte", {0x40, 'x', 0x00}, "x"},
      {"runs out inside a group", {0x00, 'a', 'b'}, "ab"},
      {"match cut off after its first byte", {0x40, 'a', 0x03}, "a"},
      {"match before the first byte", {0x80, 0x03, 0x01}, ""},
      {"match further back than produced", {0x40, 'a', 0x13, 0x05}, "a"},
      {"distance 0 reaches a slot never written", {0x40, 'a', 0x03, 0x00}, "a"},
      {"no end marker", {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, "abcdefgh"},
  };
  // Only the produced text is compared here; the unpack helper also checks that the return value
  // matches output_length.
  for (const Case& c : cases) {
    std::vector<uint8_t> out = unpack(0, c.stream);
    EXPECT_EQ(std::string(out.begin(), out.end()), c.produced) << c.what;
  }
}

// One codec decodes twice, so its ring keeps bytes from the first run. The second stream's match
// reaches past its single literal and must not use them, so the result is 1 byte.
TEST(PackedCodec, LzssStaleRingBytesAreNeverRead) {
  auto codec = make_packed_codec(0);
  std::vector<uint8_t> first = pack(0, random_bytes(3000, 9));
  ASSERT_GT(packed_codec_unpack(*codec, first.data(), static_cast<int32_t>(first.size())), 0);
  // The ring still holds the last run's bytes; a match into them stops.
  const uint8_t second[] = {0x40, 'a', 0x73, 0x10};
  EXPECT_EQ(packed_codec_unpack(*codec, second, sizeof second), 1);
}

TEST(PackedCodec, DamagedModeOneBuffers) {
  std::vector<uint8_t> good = pack(PACKED_CODEC_MODE_LZO1X, random_bytes(4000, 3, 4));
  struct Case {
    const char* what;
    std::vector<uint8_t> buffer;
  };
  std::vector<uint8_t> too_small = good;
  too_small[0] = 0x10;
  too_small[1] = too_small[2] = too_small[3] = 0;
  std::vector<uint8_t> damaged = good;
  // The change starts at index 4, so the size field stays intact while the stream after it is
  // damaged.
  for (size_t i = 4; i < damaged.size(); i += 3) damaged[i] ^= 0x5A;
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  // These four little-endian bytes state 0x7FFFFFFF bytes.
  std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0x7F, 0x11, 0x00, 0x00};
  std::vector<uint8_t> beyond_the_input = {0x00, 0x00, 0x10, 0x00, 0x11, 0x00, 0x00};
  const Case cases[] = {
      {"stated size too small", too_small},
      {"damaged stream", damaged},
      {"stream cut short", cut},
      {"size field only", {0x04, 0x00, 0x00, 0x00}},
      {"shorter than the size field", {0x04, 0x00}},
      {"stated size over the cap", huge},
      {"stated size beyond what the stream can make", beyond_the_input},
  };
  // Every damaged buffer must make unpack return 0 and leave output_length at 0.
  for (const Case& c : cases) {
    auto codec = make_packed_codec(PACKED_CODEC_MODE_LZO1X);
    EXPECT_EQ(packed_codec_unpack(*codec, c.buffer.data(), static_cast<int32_t>(c.buffer.size())), 0) << c.what;
    EXPECT_EQ(codec->output_length, 0) << c.what;
  }
}

TEST(PackedCodec, ModeOnePacksIncompressibleInputWithinItsBound) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{17}, size_t{65536}, size_t{300001}}) {
    std::vector<uint8_t> input = random_bytes(n, static_cast<uint32_t>(n));
    auto codec = make_packed_codec(PACKED_CODEC_MODE_LZO1X);
    int32_t packed = packed_codec_pack(*codec, input.data(), static_cast<int32_t>(n));
    // Even empty input must produce more than the 4-byte size field.
    ASSERT_GT(packed, 4) << n;
    EXPECT_LE(static_cast<uint64_t>(packed), packed_codec_lzo_bound(n));
    EXPECT_EQ(unpack(PACKED_CODEC_MODE_LZO1X, output_of(*codec)), input) << n;
  }
}

// The stated size is four little-endian bytes; past 16 MiB the last counts.
TEST(PackedCodec, ModeOneStatesASizePast16MiBInAllFourBytes) {
  // The size is 16 MiB + 3 = 0x01000003, which is written 03 00 00 01. Alphabet 16 keeps the input
  // compressible.
  std::vector<uint8_t> input = random_bytes(16u * 1024u * 1024u + 3u, 11, 16);
  std::vector<uint8_t> packed = pack(PACKED_CODEC_MODE_LZO1X, input);
  ASSERT_GE(packed.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(packed.begin(), packed.begin() + 4), (std::vector<uint8_t>{0x03, 0x00, 0x00, 0x01}));
  EXPECT_TRUE(unpack(PACKED_CODEC_MODE_LZO1X, packed) == input);
}

TEST(PackedCodec, ResetKeepsModeAndLzssNeedsTwoBytes) {
  auto codec = make_packed_codec(7);
  const uint8_t one = 'a';
  // One byte packs to nothing (0), two bytes succeed. Reset then clears output and output_length
  // but leaves mode at 7.
  EXPECT_EQ(packed_codec_pack(*codec, &one, 1), 0);
  const uint8_t two[] = {'a', 'b'};
  EXPECT_GT(packed_codec_pack(*codec, two, 2), 0);
  packed_codec_reset(*codec);
  EXPECT_EQ(codec->mode, 7);
  EXPECT_EQ(codec->output, nullptr);
  EXPECT_EQ(codec->output_length, 0);
}

TEST(PackedCodec, HashInsertKeepsTheSixteenNewest) {
  auto codec = make_packed_codec(0);
  for (auto& bucket : codec->hash_chains) {
    for (int32_t& slot : bucket) slot = -1;
  }
  // The same byte pair is inserted at positions 0..19, so all twenty land in one chain.
  for (int32_t p = 0; p < 20; ++p) packed_codec_hash_insert(codec->hash_chains, 'A', 'B', p);
  // The bucket index takes the low 6 bits of each byte, first byte high.
  const int32_t* chain = codec->hash_chains[(('A' & 63) << 6) | ('B' & 63)];
  // The newest entry comes first: slot k holds 19 - k, and positions 0..3 have been dropped.
  for (int32_t slot = 0; slot < PACKED_CODEC_CHAIN_SLOTS; ++slot) EXPECT_EQ(chain[slot], 19 - slot);
}

}  // namespace
