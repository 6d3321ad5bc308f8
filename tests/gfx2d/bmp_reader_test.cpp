// The BMP reader over files written byte by byte: every depth, both header
// kinds, run-length streams, bit-field masks, row order, strides, the colour
// key, refusals and hostile headers.
#include <gtest/gtest.h>

#include <climits>

#include "files/load_report.h"
#include "gfx2d/image_buffer.h"
#include "picture_fixtures.h"

namespace {

using namespace picture_testing;

constexpr int32_t NO_KEY = -1;

class BmpReader : public PictureFolder {
 protected:
  // Reads the bytes from a disk file and from a memory file; both must agree.
  bool read(const Bytes& bytes, ImageBuffer& image, int32_t key = NO_KEY) {
    const std::string path = write_file("picture.bmp", bytes);
    const bool from_disk = read_bmp(image, path.c_str(), key);
    const std::vector<Rgba> disk_pixels = all_pixels(image);
    MemoryFile memory(bytes);
    ImageBuffer again;
    const bool from_memory = read_bmp(again, memory.name(), key);
    EXPECT_EQ(from_disk, from_memory);
    EXPECT_EQ(all_pixels(again), disk_pixels);
    EXPECT_EQ(again.width, image.width);
    release_image_buffer(again);
    return from_disk;
  }
};

TEST_F(BmpReader, EveryDepthDecodes) {
  const std::vector<std::array<uint8_t, 3>> palette = {{10, 20, 30}, {200, 100, 50}, {1, 2, 3}, {255, 255, 0}};
  struct Case {
    const char* name;
    BmpPicture picture;
    std::vector<Rgba> expected;
  };
  const Case cases[] = {
      {"1 bit", {3, 2, 1, 40, false, palette, {0, 1, 1, 1, 0, 0}},
       {{10, 20, 30, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}, {10, 20, 30, 255},
        {10, 20, 30, 255}}},
      {"4 bit", {3, 1, 4, 40, false, palette, {3, 2, 1}},
       {{255, 255, 0, 255}, {1, 2, 3, 255}, {200, 100, 50, 255}}},
      {"8 bit", {2, 2, 8, 40, false, palette, {2, 0, 3, 1}},
       {{1, 2, 3, 255}, {10, 20, 30, 255}, {255, 255, 0, 255}, {200, 100, 50, 255}}},
      {"16 bit 5-5-5", {3, 1, 16, 40, false, {}, {0x7FFF, 0x0421, 0x7C00}},
       {{255, 255, 255, 255}, {8, 8, 8, 255}, {255, 0, 0, 255}}},
      {"24 bit", {2, 1, 24, 40, false, {}, {0x123456, 0xABCDEF}}, {{0x12, 0x34, 0x56, 255}, {0xAB, 0xCD, 0xEF, 255}}},
      // The fourth byte is 0 in the file; the picture is still opaque.
      {"32 bit", {2, 1, 32, 40, false, {}, {0x010203, 0xFFFFFF}}, {{1, 2, 3, 255}, {255, 255, 255, 255}}},
      {"OS/2 header", {2, 1, 8, 12, false, palette, {1, 3}}, {{200, 100, 50, 255}, {255, 255, 0, 255}}},
      {"OS/2 24 bit", {1, 2, 24, 12, false, {}, {0x0000FF, 0xFF0000}}, {{0, 0, 255, 255}, {255, 0, 0, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuffer image;
    ASSERT_TRUE(read(encode_bmp(c.picture), image));
    EXPECT_EQ(image.width, c.picture.width);
    EXPECT_EQ(image.height, c.picture.height);
    EXPECT_EQ(image.has_alpha, 0);
    EXPECT_EQ(all_pixels(image), c.expected);
    release_image_buffer(image);
  }
}

// Bit fields with the masks the reader decodes, at 16 and 32 bits.
TEST_F(BmpReader, BitFieldMasksDecode) {
  const struct {
    const char* name;
    uint32_t bits;
    std::vector<uint32_t> masks;
    std::vector<uint32_t> values;
    std::vector<Rgba> expected;
  } cases[] = {
      {"5-6-5", 16, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F, 0x0841, 0xFFFF},
       {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {8, 8, 8, 255}, {255, 255, 255, 255}}},
      {"4-4-4", 16, {0x0F00, 0x00F0, 0x000F}, {0x0F00, 0x00F0, 0x000F, 0x0123, 0xF000},
       {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {17, 34, 51, 255}, {0, 0, 0, 255}}},
      {"5-5-5", 16, {0x7C00, 0x03E0, 0x001F}, {0x7C00, 0x03E0, 0x001F, 0x0421, 0x7FFF},
       {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {8, 8, 8, 255}, {255, 255, 255, 255}}},
      {"8-8-8", 32, {0xFF0000, 0xFF00, 0xFF}, {0xFF0000, 0xFF00, 0xFF, 0x123456, 0xFFFFFF},
       {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0x12, 0x34, 0x56, 255}, {255, 255, 255, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BmpPicture picture{5, 1, c.bits, 40, false, {}, c.values};
    ImageBuffer image;
    ASSERT_TRUE(read(encode_bmp(picture, BmpCoding{3, c.masks, {}}), image));
    EXPECT_EQ(all_pixels(image), c.expected);
    release_image_buffer(image);
  }
}

// A run-length picture (bits 8 or 4, the stream bottom row first) of a
// 16-entry palette.
struct RunLength {
  BmpPicture picture;
  BmpCoding coding;
  Bytes bytes() const { return encode_bmp(picture, coding); }
};

RunLength run_length(int32_t width, int32_t height, uint32_t bits, const Bytes& stream) {
  RunLength r{{width, height, bits, 40, false, {}, {}}, {bits == 8 ? 1u : 2u, {}, stream}};
  for (uint8_t k = 0; k < 16; ++k) {
    r.picture.palette.push_back({static_cast<uint8_t>(10 * k), static_cast<uint8_t>(k), 7});
  }
  return r;
}

// Palette entry k of run_length's palette, as a pixel.
Rgba entry(uint8_t k) { return Rgba{static_cast<uint8_t>(10 * k), k, 7, 255}; }

// Streams encoded by hand: runs, absolute runs with their padding, ends of
// line, moves and an early end of the picture; pixels the stream never sets
// are palette entry 0.
TEST_F(BmpReader, RunLengthStreamsDecode) {
  const struct {
    const char* name;
    RunLength rle;
    std::vector<Rgba> expected;  // top row first
  } cases[] = {
      {"RLE8 runs and ends of line",
       run_length(4, 3, 8, {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 1, 0, 3, 1, 0, 0, 0, 1}),
       {entry(0), entry(1), entry(1), entry(1), entry(2), entry(2), entry(3), entry(3), entry(1), entry(1), entry(1),
        entry(1)}},
      {"RLE8 absolute runs, odd one padded",
       run_length(4, 2, 8, {0, 3, 1, 2, 3, 0, 0, 0, 0, 4, 4, 5, 6, 7, 0, 0, 0, 1}),
       {entry(4), entry(5), entry(6), entry(7), entry(1), entry(2), entry(3), entry(0)}},
      {"RLE8 a move and an early end",
       run_length(4, 3, 8, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}),
       {entry(0), entry(0), entry(0), entry(0), entry(0), entry(0), entry(0), entry(2), entry(1), entry(0), entry(0),
        entry(0)}},
      {"RLE8 a move to the right edge, then the line's end",
       run_length(3, 2, 8, {1, 1, 0, 2, 2, 0, 0, 0, 3, 2, 0, 1}),
       {entry(2), entry(2), entry(2), entry(1), entry(0), entry(0)}},
      {"RLE4 a run alternates its nibbles", run_length(5, 1, 4, {5, 0x12, 0, 0, 0, 1}),
       {entry(1), entry(2), entry(1), entry(2), entry(1)}},
      // Coded to the rows' padded length, as one widely used encoder does;
      // the pixels past the width are dropped.
      {"RLE8 rows coded into their padding", run_length(3, 2, 8, {4, 1, 0, 0, 0, 4, 2, 3, 2, 3, 0, 0, 0, 1}),
       {entry(2), entry(3), entry(2), entry(1), entry(1), entry(1)}},
      {"RLE4 a row coded into its padding", run_length(3, 1, 4, {8, 0x12, 0, 1}), {entry(1), entry(2), entry(1)}},
      {"RLE4 absolute run padded", run_length(5, 2, 4, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 2, 0xF9, 0, 0, 0, 1}),
       {entry(15), entry(9), entry(0), entry(0), entry(0), entry(1), entry(2), entry(3), entry(4), entry(5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuffer image;
    ASSERT_TRUE(read(c.rle.bytes(), image));
    EXPECT_EQ(image.width, c.rle.picture.width);
    EXPECT_EQ(image.height, c.rle.picture.height);
    EXPECT_EQ(image.has_alpha, 0);
    EXPECT_EQ(all_pixels(image), c.expected);
    release_image_buffer(image);
  }
  // The colour key applies to decoded and unset pixels alike.
  ImageBuffer image;
  ASSERT_TRUE(read(run_length(2, 1, 8, {1, 3, 0, 1}).bytes(), image, 0x070000));
  EXPECT_EQ(all_pixels(image), (std::vector<Rgba>{entry(3), {0, 0, 0, 0}}));
  release_image_buffer(image);
}

// Each stream holds at least the bytes the picture would take uncompressed,
// so a reader taking them as rows would answer true.
TEST_F(BmpReader, DamagedRunLengthStreamsFail) {
  const struct {
    const char* name;
    RunLength rle;
  } cases[] = {
      {"run past the row's end, which has no padding", run_length(4, 1, 8, {5, 1, 0, 1})},
      {"RLE4 run past the row's padding", run_length(3, 1, 4, {9, 0x11, 0, 1})},
      {"absolute run past the row's padding", run_length(2, 1, 8, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1})},
      {"move past the right edge", run_length(1, 2, 8, {0, 2, 2, 0, 0, 1, 0, 0})},
      {"move past the top", run_length(1, 2, 8, {0, 2, 0, 2, 0, 1, 0, 0})},
      {"end of line past the top", run_length(1, 1, 8, {1, 1, 0, 0, 0, 0, 0, 1})},
      {"run after the last line's end", run_length(1, 1, 8, {1, 1, 0, 0, 1, 1, 0, 1})},
      {"no end of bitmap", run_length(2, 1, 8, {2, 1, 0, 0})},
      {"ends inside an absolute run", run_length(1, 1, 8, {0, 4, 1, 2})},
      {"ends inside an absolute run that fits its row", run_length(8, 1, 8, {2, 1, 0, 6, 1, 2, 3, 4})},
      {"ends inside a move", run_length(1, 1, 8, {1, 1, 0, 2, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BmpPicture& p = c.rle.picture;
    const size_t stride = (static_cast<size_t>(p.width) * p.bits + 31) / 32 * 4;
    ASSERT_GE(c.rle.coding.stream.size(), stride * p.height);
    ImageBuffer image;
    EXPECT_FALSE(read(c.rle.bytes(), image));
    EXPECT_EQ(image.pixels, nullptr);
  }
}

// A row coded as densely as encoders code it: runs of 255 pixels, the
// rest of the row (to its padded length, as ImageMagick codes every row) in
// a last run, then the end of the line; the end of the picture after the
// last row.
Bytes densest_rows(int32_t width, int32_t height) {
  const int32_t padded = (width + 3) / 4 * 4;
  Bytes stream;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t left = padded; left > 0; left -= 255) {
      stream.push_back(static_cast<uint8_t>(left < 255 ? left : 255));
      stream.push_back(1);
    }
    stream.push_back(0);
    stream.push_back(static_cast<uint8_t>(y + 1 < height ? 0 : 1));
  }
  return stream;
}

// A stream names at most BMP_RLE_PIXELS_PER_BYTE (128) pixels a byte: the
// densest rows an encoder writes come to 255 pixels in two bytes and an end
// of line each, under 127.5 a byte, while an end code names any number, so
// a few bytes claiming a large picture would cost thousands of times their
// size in pixels.
TEST_F(BmpReader, RunLengthStreamsClaimNoMorePixelsThanEncodersCode) {
  Bytes end_then_junk = {0, 1};
  end_then_junk.resize(65536, 0xEE);
  const Bytes dense = densest_rows(8192, 16);
  const struct {
    const char* name;
    RunLength rle;
    bool loads;
  } cases[] = {
      {"64 KB claiming 8192 x 8192: its end code, then junk", run_length(8192, 8192, 8, end_then_junk), false},
      {"the densest rows of 8192 pixels", run_length(8192, 16, 8, dense), true},
      {"RLE4, the densest rows of 8192 pixels", run_length(8192, 16, 4, dense), true},
      {"an end code alone for 256 pixels", run_length(256, 1, 8, {0, 1}), true},
      {"an end code alone for 257 pixels", run_length(257, 1, 8, {0, 1}), false},
      {"an end code alone for 8192 x 8192", run_length(8192, 8192, 8, {0, 1}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuffer image;
    EXPECT_EQ(read(c.rle.bytes(), image), c.loads);
    EXPECT_EQ(image.pixels != nullptr, c.loads);
    release_image_buffer(image);
  }
}

// Run-length files as image tools write them ("-type Palette -compress RLE
// BMP3:"), read back as the tools read them: ImageMagick 6.9's and
// GraphicsMagick 1.3's, which write the same streams; ffmpeg's BMP encoder
// writes none. Rows of one colour are the densest they write, 120.4 pixels
// a byte of stream at 8192 wide, under the reader's cap.
TEST_F(BmpReader, RunLengthFilesOfImageToolsReadAsTheToolsReadThem) {
  {
    // ImageMagick's decode, "-depth 8 rgb:", top row first.
    ImageBuffer image;
    ASSERT_TRUE(read(fixture_bytes("rle8-mixed-61x23-imagemagick.bmp"), image));
    const Bytes rgb = fixture_bytes("rle8-mixed-61x23.rgb");
    ASSERT_EQ(rgb.size(), 61u * 23u * 3u);
    std::vector<Rgba> expected;
    for (size_t i = 0; i < rgb.size(); i += 3) expected.push_back(Rgba{rgb[i], rgb[i + 1], rgb[i + 2], 255});
    EXPECT_EQ(all_pixels(image), expected);
    release_image_buffer(image);
  }
  const struct {
    const char* name;
    Rgba top;
    Rgba bottom;
  } densest[] = {
      {"rle8-red-8192x64-imagemagick.bmp", {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"rle8-gradient-8192x64-graphicsmagick.bmp", {255, 0, 0, 255}, {0, 0, 255, 255}},
  };
  for (const auto& c : densest) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = fixture_bytes(c.name);
    const uint32_t stream = static_cast<uint32_t>(bytes.size()) - (bytes[10] | bytes[11] << 8);
    EXPECT_GT(8192.0 * 64.0 / stream, 120.0);
    ImageBuffer image;
    ASSERT_TRUE(read(bytes, image));
    ASSERT_EQ(image.width, 8192);
    ASSERT_EQ(image.height, 64);
    EXPECT_EQ(pixel_at(image, 0, 0), c.top);
    EXPECT_EQ(pixel_at(image, 8191, 63), c.bottom);
    // Each row is one colour.
    for (int32_t y = 0; y < 64; ++y) EXPECT_EQ(pixel_at(image, 8191, y), pixel_at(image, 0, y)) << y;
    release_image_buffer(image);
  }
}

// Files that image tools wrote, against the tool's own decode stored beside
// them (8-bit RGBA). A fourth byte of 32 bits is not alpha, though the tools
// read it so. A channel of n bits is scaled as v * 255 / (2^n - 1), truncated,
// where the tools repeat or shift its bits: v is the tool's top n bits.
TEST_F(BmpReader, FilesOfImageToolsReadAsTheToolsReadThem) {
  const struct {
    const char* file;
    const char* decode;  // null: refused as a kind the reader does not take
    int channel_bits[3];
    const char* made_by;
  } cases[] = {
      {"bmp-bgra-13x7-ffmpeg.bmp", "bmp-bgra-13x7-ffmpeg.rgba", {8, 8, 8}, "ffmpeg -pix_fmt bgra of an RGBA picture"},
      {"bmp-rgb565-13x7-ffmpeg.bmp", "bmp-rgb565-13x7-ffmpeg.rgba", {5, 6, 5}, "ffmpeg -pix_fmt rgb565le (bit fields)"},
      {"bmp-rgb444-13x7-ffmpeg.bmp", "bmp-rgb444-13x7-ffmpeg.rgba", {4, 4, 4}, "ffmpeg -pix_fmt rgb444le (bit fields)"},
      {"bmp-rgb555-13x7-ffmpeg.bmp", "bmp-rgb555-13x7-ffmpeg.rgba", {5, 5, 5}, "ffmpeg -pix_fmt rgb555le (no masks)"},
      {"bmp-os2-palette8-13x7-imagemagick.bmp", "bmp-os2-palette8-13x7-imagemagick.rgba", {8, 8, 8},
       "convert-im6.q16 -type Palette BMP2:"},
      // The tool's default BMP has a 124-byte header.
      {"bmp-v5-32-13x7-imagemagick.bmp", nullptr, {}, "convert-im6.q16 BMP: of an RGBA picture"},
      // Bit fields whose masks the file leaves out: the pixels start where
      // the masks should be. No tool decodes the picture.
      {"bmp-bitfields-without-masks-13x7-imagemagick.bmp", nullptr, {},
       "convert-im6.q16 -define bmp:subtype=RGB565 BMP3:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ", made by " + c.made_by);
    ImageBuffer image;
    begin_load_report();
    const bool loaded = read(fixture_bytes(c.file), image);
    if (c.decode == nullptr) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(noted_load_cause(), LoadCause::NOT_A_FORMAT);
      EXPECT_EQ(image.pixels, nullptr);
      continue;
    }
    ASSERT_TRUE(loaded);
    const Bytes decode = fixture_bytes(c.decode);
    ASSERT_EQ(image.width, 13);
    ASSERT_EQ(image.height, 7);
    ASSERT_EQ(decode.size(), 13u * 7u * 4u);
    std::vector<Rgba> expected;
    for (size_t k = 0; k < decode.size(); k += 4) {
      Rgba p{0, 0, 0, 255};
      for (int i = 0; i < 3; ++i) {
        const int n = c.channel_bits[i];
        p[i] = static_cast<uint8_t>((decode[k + i] >> (8 - n)) * 255 / ((1 << n) - 1));
      }
      expected.push_back(p);
    }
    EXPECT_EQ(all_pixels(image), expected);
    EXPECT_EQ(image.has_alpha, 0);
    release_image_buffer(image);
  }
}

TEST_F(BmpReader, TopDownEqualsBottomUp) {
  BmpPicture picture{2, 3, 24, 40, false, {}, {0x010101, 0x020202, 0x030303, 0x040404, 0x050505, 0x060606}};
  ImageBuffer bottom_up;
  ImageBuffer top_down;
  ASSERT_TRUE(read(encode_bmp(picture), bottom_up));
  picture.top_down = true;
  const Bytes bytes = encode_bmp(picture);
  ASSERT_TRUE(read(bytes, top_down));
  EXPECT_EQ(all_pixels(top_down), all_pixels(bottom_up));
  EXPECT_EQ(pixel_at(top_down, 0, 0), (Rgba{1, 1, 1, 255}));
  EXPECT_EQ(pixel_at(top_down, 1, 2), (Rgba{6, 6, 6, 255}));
  release_image_buffer(bottom_up);
  release_image_buffer(top_down);
}

// The pixel data must be exactly stride x height: one byte less fails.
TEST_F(BmpReader, RowStrides) {
  const struct {
    int32_t width;
    uint32_t bits;
    size_t stride;
  } cases[] = {{3, 24, 12}, {33, 1, 8}, {9, 4, 8}, {1, 32, 4}, {3, 16, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    BmpPicture picture{c.width, 2, c.bits, 40, false, {{0, 0, 0}, {9, 9, 9}}, {}};
    picture.values.assign(static_cast<size_t>(c.width) * 2, 1);
    Bytes bytes = encode_bmp(picture);
    EXPECT_EQ(bytes.size(), 54 + 2 * 4 + 2 * c.stride);
    ImageBuffer image;
    ASSERT_TRUE(read(bytes, image));
    // The last pixel of the top row sits at the end of the file's last row.
    EXPECT_NE(pixel_at(image, c.width - 1, 0), (Rgba{0, 0, 0, 255}));
    bytes.pop_back();
    EXPECT_FALSE(read(bytes, image));
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.capacity, 0);
  }
}

TEST_F(BmpReader, ColourKeyClearsMatchingPixels) {
  const BmpPicture picture{3, 1, 24, 40, false, {}, {0xFF0080, 0xFF0081, 0x000000}};
  const struct {
    int32_t key;
    std::vector<Rgba> expected;
  } cases[] = {
      {0x8000FF, {{0, 0, 0, 0}, {255, 0, 129, 255}, {0, 0, 0, 255}}},
      {0x000000, {{255, 0, 128, 255}, {255, 0, 129, 255}, {0, 0, 0, 0}}},
      // Bits above the low 24 never match.
      {0x01000000, {{255, 0, 128, 255}, {255, 0, 129, 255}, {0, 0, 0, 255}}},
      {NO_KEY, {{255, 0, 128, 255}, {255, 0, 129, 255}, {0, 0, 0, 255}}},
  };
  for (const auto& c : cases) {
    ImageBuffer image;
    ASSERT_TRUE(read(encode_bmp(picture), image, c.key));
    EXPECT_EQ(all_pixels(image), c.expected) << std::hex << c.key;
    EXPECT_EQ(image.has_alpha, 0);
    release_image_buffer(image);
  }
}

TEST_F(BmpReader, EmptyPictureAndShortPalette) {
  ImageBuffer image;
  const std::string path = write_file("empty.bmp", encode_bmp(BmpPicture{0, 5, 24, 40, false, {}, {}}));
  ASSERT_TRUE(read_bmp(image, path.c_str(), NO_KEY));
  EXPECT_EQ(image.width * image.height, 0);
  // Index 5 lies past the two stored entries: black, opaque.
  ASSERT_TRUE(read(encode_bmp(BmpPicture{2, 1, 8, 40, false, {{7, 7, 7}, {8, 8, 8}}, {5, 1}}), image));
  EXPECT_EQ(all_pixels(image), (std::vector<Rgba>{{0, 0, 0, 255}, {8, 8, 8, 255}}));
  // Without any palette at all.
  ASSERT_TRUE(read(encode_bmp(BmpPicture{1, 1, 4, 40, false, {}, {3}}), image));
  EXPECT_EQ(pixel_at(image, 0, 0), (Rgba{0, 0, 0, 255}));
  release_image_buffer(image);
}

TEST_F(BmpReader, RefusedFiles) {
  const BmpPicture good{2, 2, 24, 40, false, {}, {1, 2, 3, 4}};
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  for (uint32_t header : {108u, 124u, 16u, 64u}) {
    BmpPicture p = good;
    p.header_size = header;
    cases.push_back({"header size", encode_bmp(p)});
  }
  for (uint32_t bits : {0u, 2u, 3u, 15u, 33u}) {
    BmpPicture p = good;
    p.bits = bits;
    cases.push_back({"bits per pixel", encode_bmp(p)});
  }
  // Kinds the reader does not take; each holds rows an uncompressed read
  // would take.
  const struct {
    const char* name;
    uint32_t bits;
    uint32_t compression;
    std::vector<uint32_t> masks;
  } kinds[] = {
      {"RLE8 at 4 bits", 4, 1, {}},
      {"RLE4 at 8 bits", 8, 2, {}},
      {"bit fields at 24 bits", 24, 3, {0xFF0000, 0xFF00, 0xFF}},
      {"bit fields blue first", 16, 3, {0x001F, 0x03E0, 0x7C00}},
      {"bit fields 10-10-10", 32, 3, {0x3FF00000, 0xFFC00, 0x3FF}},
      {"bit fields 5-6-5 with a 4-bit blue", 16, 3, {0xF800, 0x07E0, 0x000F}},
      {"bit fields 5-6-5 with a 5-bit green", 16, 3, {0xF800, 0x03E0, 0x001F}},
      {"embedded JPEG", 24, 4, {}},
      {"embedded PNG", 24, 5, {}},
      {"alpha bit fields", 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
  };
  for (const auto& kind : kinds) {
    BmpPicture p = good;
    p.bits = kind.bits;
    p.values.assign(4, 1);
    cases.push_back({kind.name, encode_bmp(p, BmpCoding{kind.compression, kind.masks, {}})});
  }
  // Streams that decode at the depth of the other run-length kind.
  RunLength rle8_at_4 = run_length(4, 1, 8, {4, 0x11, 0, 1});
  rle8_at_4.picture.bits = 4;
  cases.push_back({"RLE8 stream at 4 bits", rle8_at_4.bytes()});
  RunLength rle4_at_8 = run_length(4, 1, 4, {4, 1, 0, 1});
  rle4_at_8.picture.bits = 8;
  cases.push_back({"RLE4 stream at 8 bits", rle4_at_8.bytes()});
  RunLength top_down_rle = run_length(4, 1, 8, {4, 1, 0, 1});
  top_down_rle.picture.top_down = true;
  cases.push_back({"top-down RLE8", top_down_rle.bytes()});
  Bytes negative_width = encode_bmp(good);
  set_u32(negative_width, 18, static_cast<uint32_t>(-2));
  cases.push_back({"negative width", negative_width});
  Bytes wrong_magic = encode_bmp(good);
  wrong_magic[1] = 'N';
  cases.push_back({"magic", wrong_magic});
  Bytes cut_header = encode_bmp(good);
  cut_header.resize(30);
  cases.push_back({"cut header", cut_header});
  cases.push_back({"empty file", {}});
  for (const Case& c : cases) {
    ImageBuffer image;
    make_image(image, 3, 3, {});
    EXPECT_FALSE(read(c.bytes, image)) << c.name;
    // A failed read leaves the record fresh.
    EXPECT_EQ(image.pixels, nullptr) << c.name;
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_EQ(image.capacity, 0);
    EXPECT_EQ(image.has_alpha, 1);
  }
  ImageBuffer image;
  EXPECT_FALSE(read_bmp(image, (root() / "missing.bmp").c_str(), NO_KEY));
  EXPECT_FALSE(read_bmp(image, root().c_str(), NO_KEY));
  EXPECT_FALSE(read_bmp(image, "mem://       4.ffffffff", NO_KEY));
}

// Headers that claim more than the file holds answer false before sizing
// anything (the sanitizers watch the reads and allocations).
TEST_F(BmpReader, HostileHeaders) {
  const Bytes good = encode_bmp(BmpPicture{2, 2, 24, 40, false, {}, {1, 2, 3, 4}});
  const struct {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"huge width", 18, 0x7FFFFFFF},      {"huge height", 22, 0x7FFFFFFF},
      {"huge negative height", 22, 0x80000001}, {"INT_MIN height", 22, 0x80000000},
      {"side above 32767", 18, 32768},    {"offset past the end", 10, 0x7FFFFFF0},
      {"offset at the end", 10, static_cast<uint32_t>(good.size())},
      {"sides within limit, data missing", 18, 20000},
  };
  for (const auto& c : cases) {
    Bytes bytes = good;
    set_u32(bytes, c.at, c.value);
    ImageBuffer image;
    EXPECT_FALSE(read(bytes, image)) << c.name;
    EXPECT_EQ(image.pixels, nullptr) << c.name;
  }
  // More than 2^26 pixels with both sides allowed.
  Bytes many = good;
  set_u32(many, 18, 30000);
  set_u32(many, 22, 30000);
  ImageBuffer image;
  EXPECT_FALSE(read(many, image));
  // An OS/2 header of 24 bits with an offset past the headers: the palette is
  // bounded, the pixels are read at the offset.
  BmpPicture os2{1, 1, 24, 12, false, {{1, 1, 1}, {2, 2, 2}}, {0xA0B0C0}};
  ASSERT_TRUE(read(encode_bmp(os2), image));
  EXPECT_EQ(pixel_at(image, 0, 0), (Rgba{0xA0, 0xB0, 0xC0, 255}));
  release_image_buffer(image);
}

}  // namespace
