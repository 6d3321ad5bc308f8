// The PNG reader over files encoded in the test: every colour type it takes,
// the transformations to 8-bit RGBA, the colour key, and damaged streams.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "files/load_report.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/png_reader.h"
#include "picture_encoders.h"
#include "picture_fixtures.h"
#include "platform/files.h"
#include "support/allocation_budget.h"

namespace {

using namespace picture_testing;

constexpr int32_t NO_KEY = -1;

uint32_t crc32_of(const uint8_t* bytes, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t k = 0; k < n; ++k) {
    crc ^= bytes[k];
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void put_be32(Bytes& file, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) file[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}

// Rewrites the IHDR sides and its CRC, so only the sides are hostile.
Bytes with_sides(Bytes file, uint32_t width, uint32_t height) {
  const size_t ihdr = png_chunk_offset(file, "IHDR");
  put_be32(file, ihdr + 8, width);
  put_be32(file, ihdr + 12, height);
  put_be32(file, ihdr + 8 + 13, crc32_of(&file[ihdr + 4], 17));
  return file;
}

class PngReader : public PictureFolder {
 protected:
  // A read another test left open (its file counted as open) goes first.
  void SetUp() override { close_png_reader(); }
  // Reads from a disk file and from a memory file; both must agree. The
  // standard output is kept for the message checks.
  bool read(const Bytes& bytes, ImageBuffer& image, int32_t key = NO_KEY) {
    const std::string path = write_file("picture.png", bytes);
    const int32_t open_before = platform::open_file_count();
    testing::internal::CaptureStdout();
    const bool from_disk = read_png(image, path.c_str(), key);
    output_ = testing::internal::GetCapturedStdout();
    EXPECT_EQ(platform::open_file_count(), open_before);
    MemoryFile memory(bytes);
    ImageBuffer again;
    testing::internal::CaptureStdout();
    const bool from_memory = read_png(again, memory.name(), key);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(from_disk, from_memory);
    if (from_disk && from_memory) {
      EXPECT_EQ(all_pixels(again), all_pixels(image));
    }
    release_image_buffer(again);
    return from_disk;
  }
  std::string output_;
};

PngPicture picture(uint32_t w, uint32_t h, int type, int depth, Bytes rows) {
  PngPicture p;
  p.width = w;
  p.height = h;
  p.colour_type = type;
  p.bit_depth = depth;
  p.rows = std::move(rows);
  return p;
}

// A side x side RGB picture whose bytes climb by step, as a PNG file.
Bytes rgb_ramp_png(int32_t side, int32_t step) {
  Bytes rows;
  for (int32_t k = 0; k < side * side * 3; ++k) rows.push_back(static_cast<uint8_t>(k * step));
  return encode_png(picture(static_cast<uint32_t>(side), static_cast<uint32_t>(side), PNG_COLOR_TYPE_RGB, 8, rows));
}

TEST_F(PngReader, ColourTypesBecomeRgba) {
  PngPicture palette = picture(3, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2});
  palette.palette = {{255, 0, 128}, {1, 2, 3}, {40, 50, 60}};
  PngPicture palette_trns = palette;
  palette_trns.transparency = {0, 128};
  struct Case {
    const char* name;
    PngPicture picture;
    int32_t key;
    uint8_t has_alpha;
    std::vector<Rgba> expected;
  };
  const Case cases[] = {
      // Grey is never keyed, even when its level equals the key.
      {"grey", picture(2, 1, PNG_COLOR_TYPE_GRAY, 8, {0x80, 7}), 0x808080, 0, {{128, 128, 128, 255}, {7, 7, 7, 255}}},
      {"RGB keyed", picture(2, 1, PNG_COLOR_TYPE_RGB, 8, {255, 0, 128, 255, 0, 127}), 0x8000FF, 0,
       {{0, 0, 0, 0}, {255, 0, 127, 255}}},
      {"RGB unkeyed", picture(1, 1, PNG_COLOR_TYPE_RGB, 8, {255, 0, 128}), NO_KEY, 0, {{255, 0, 128, 255}}},
      {"RGBA", picture(2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 128, 0, 1, 2, 3, 4}), 0x8000FF, 1,
       {{255, 0, 128, 0}, {1, 2, 3, 4}}},
      {"palette", palette, 0x8000FF, 0, {{0, 0, 0, 0}, {1, 2, 3, 255}, {40, 50, 60, 255}}},
      // With tRNS the alpha comes from the chunk and the key is not applied.
      {"palette with tRNS", palette_trns, 0x8000FF, 1, {{255, 0, 128, 0}, {1, 2, 3, 128}, {40, 50, 60, 255}}},
      {"16-bit RGB", picture(1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}), NO_KEY, 0,
       {{0x12, 0xAB, 0xFF, 255}}},
      {"1-bit grey", picture(3, 1, PNG_COLOR_TYPE_GRAY, 1, {0xA0}), NO_KEY, 0,
       {{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}}},
      {"4-bit grey", picture(2, 1, PNG_COLOR_TYPE_GRAY, 4, {0xF1}), NO_KEY, 0,
       {{255, 255, 255, 255}, {17, 17, 17, 255}}},
      {"2-bit palette", [] {
         PngPicture p = picture(4, 1, PNG_COLOR_TYPE_PALETTE, 2, {0x1B});
         p.palette = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
         return p;
       }(),
       NO_KEY, 0, {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuffer image;
    ASSERT_TRUE(read(encode_png(c.picture), image, c.key));
    EXPECT_EQ(image.width, static_cast<int32_t>(c.picture.width));
    EXPECT_EQ(image.height, static_cast<int32_t>(c.picture.height));
    EXPECT_EQ(image.has_alpha, c.has_alpha);
    EXPECT_EQ(all_pixels(image), c.expected);
    EXPECT_EQ(output_, "");
    release_image_buffer(image);
  }
}

TEST_F(PngReader, RowsAreTopDown) {
  ImageBuffer image;
  ASSERT_TRUE(read(encode_png(picture(1, 3, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3})), image));
  EXPECT_EQ(pixel_at(image, 0, 0)[0], 1);
  EXPECT_EQ(pixel_at(image, 0, 2)[0], 3);
  release_image_buffer(image);
}

// Refused pictures print nothing and leave no file open.
TEST_F(PngReader, GreyWithAlphaFailsSilently) {
  PngPicture grey_trns = picture(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0});
  grey_trns.grey_transparency = true;
  for (const PngPicture& p : {picture(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {9, 9}), grey_trns}) {
    ImageBuffer image;
    EXPECT_FALSE(read(encode_png(p), image));
    EXPECT_EQ(output_, "");
    release_image_buffer(image);
  }
}

TEST_F(PngReader, SignatureTestsBytesOneToThree) {
  const Bytes good = encode_png(picture(1, 1, PNG_COLOR_TYPE_GRAY, 8, {5}));
  Bytes first = good;
  first[0] = 'X';
  ImageBuffer image;
  // libpng checks the whole signature itself: a changed first byte is
  // rejected by the library, and the read still ends cleanly.
  const bool first_byte_read = read(first, image);
  EXPECT_FALSE(first_byte_read);
  for (size_t at : {1u, 2u, 3u}) {
    Bytes bad = good;
    bad[at] = 'x';
    EXPECT_FALSE(read(bad, image)) << at;
  }
  EXPECT_FALSE(read(encode_bmp(BmpPicture{1, 1, 24, 40, false, {}, {0}}), image));
  EXPECT_FALSE(read(encode_jpeg(8, 8, 1, Bytes(64, 100)), image));
  EXPECT_FALSE(read(Bytes{0x89, 'P', 'N'}, image));
  EXPECT_FALSE(read(Bytes{}, image));
  EXPECT_FALSE(read_png(image, (root() / "missing.png").c_str(), NO_KEY));
  EXPECT_FALSE(read_png(image, "mem://       4.ffffffff", NO_KEY));
  release_image_buffer(image);
}

TEST_F(PngReader, DamagedStreamsFail) {
  const Bytes good = rgb_ramp_png(64, 7);
  ImageBuffer image;
  ASSERT_TRUE(read(good, image));
  const size_t idat = png_chunk_offset(good, "IDAT");
  ASSERT_GT(idat, 0u);
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  Bytes crc = good;
  crc[idat + 10] ^= 0x55;  // data changed under its CRC
  cases.push_back({"IDAT CRC", crc});
  Bytes ihdr_crc = good;
  ihdr_crc[png_chunk_offset(good, "IHDR") + 10] ^= 1;
  cases.push_back({"IHDR CRC", ihdr_crc});
  for (size_t cut : {idat + 20, idat + 4, good.size() - 6, size_t{20}, size_t{8}}) {
    cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut))});
  }
  cases.push_back({"side above 32767", with_sides(good, 40000, 1)});
  cases.push_back({"more than 2^26 pixels", with_sides(good, 10000, 10000)});
  cases.push_back({"zero width", with_sides(good, 0, 64)});
  for (const Case& c : cases) {
    EXPECT_FALSE(read(c.bytes, image)) << c.name;
    EXPECT_EQ(output_, "") << c.name;
  }
  // A good read after the failures: the state was released each time.
  ASSERT_TRUE(read(good, image));
  EXPECT_EQ(pixel_at(image, 1, 0), (Rgba{21, 28, 35, 255}));
  release_image_buffer(image);
}

// A chunk of the given type and n bytes (with its CRC) after IHDR.
Bytes with_chunk(const Bytes& file, const char* type, size_t n) {
  const size_t after_ihdr = png_chunk_offset(file, "IHDR") + 8 + 13 + 4;
  Bytes chunk(12 + n, 'x');
  put_be32(chunk, 0, static_cast<uint32_t>(n));
  std::copy(type, type + 4, chunk.begin() + 4);
  put_be32(chunk, 8 + n, crc32_of(&chunk[4], 4 + n));
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(after_ihdr));
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(after_ihdr), file.end());
  return out;
}

// The most address space the process has held, in bytes.
uint64_t peak_address_space() {
  std::ifstream status("/proc/self/status");
  std::string word;
  uint64_t kilobytes = 0;
  while (status >> word) {
    if (word == "VmPeak:" && status >> kilobytes) break;
  }
  return kilobytes * 1024;
}

// Chunks that change no pixel here are passed over unread: whatever they
// hold or claim to hold, the picture is the same, and a header claiming
// gigabytes of a file that has none is a short file, read without ever
// taking room for the claim. An address space limit cannot show that: the
// library takes a failed allocation for a chunk as leave to skip it, and the
// read fails as short either way. So the child measures its peak instead.
TEST_F(PngReader, ChunksThatChangeNoPixelArePassedOver) {
  const Bytes good = rgb_ramp_png(4, 5);
  ImageBuffer plain;
  ASSERT_TRUE(read(good, plain));
  for (const char* type : {"sPLT", "iCCP", "tEXt", "zTXt", "gAMA", "prVt"}) {
    ImageBuffer image;
    ASSERT_TRUE(read(with_chunk(good, type, 1000), image)) << type;
    EXPECT_EQ(all_pixels(image), all_pixels(plain)) << type;
    release_image_buffer(image);
  }
  release_image_buffer(plain);
  // Every chunk type the reader passes over, each claiming gigabytes.
  const char* const passed_over[] = {"bKGD", "cHRM", "eXIf", "gAMA", "hIST", "iCCP", "iTXt", "oFFs", "pCAL",
                                     "pHYs", "sBIT", "sCAL", "sPLT", "sRGB", "tEXt", "tIME", "zTXt"};
  std::vector<std::string> paths;
  for (const char* type : passed_over) {
    Bytes claimed = with_chunk(good, type, 0);
    put_be32(claimed, png_chunk_offset(claimed, type), 0x5E000000u);
    ImageBuffer image;
    EXPECT_FALSE(read(claimed, image)) << type;
    paths.push_back(write_file(std::string("claimed-") + type + ".png", claimed));
  }
  auto in_a_child = [&] {
    const uint64_t before = peak_address_space();
    int code = before == 0 ? 4 : 0;
    for (size_t k = 0; k < paths.size(); ++k) {
      ImageBuffer child_image;
      if (read_png(child_image, paths[k].c_str(), NO_KEY)) code |= 1;
      if (peak_address_space() - before > (uint64_t{64} << 20)) {
        std::fprintf(stderr, "%s took room for its claim\n", passed_over[k]);
        code |= 2;
        break;
      }
    }
    std::_Exit(code);
  };
  EXPECT_EXIT(in_a_child(), testing::ExitedWithCode(0), "");
}

// Files that image tools wrote, against the tool's own decode stored beside
// them (8-bit RGBA, or 16-bit big-endian RGBA whose high bytes a 16-bit file
// gives: samples are cut to 8 bits, not rounded as the tools' 8-bit decode
// rounds them).
TEST_F(PngReader, FilesOfImageToolsReadAsTheToolsReadThem) {
  const struct {
    const char* file;
    const char* decode;  // null: refused with the cause below
    int sample_bytes;
    uint8_t has_alpha;
    LoadCause cause;
    const char* made_by;
  } cases[] = {
      {"png-rgb48-13x7-ffmpeg.png", "png-rgb48-13x7-ffmpeg.rgba16", 2, 0, LoadCause::NOT_FOUND,
       "ffmpeg -pix_fmt rgb48be; decode: convert-im6.q16 -endian MSB -depth 16 rgba:"},
      {"png-rgb-trns-13x7-imagemagick.png", "png-rgb-trns-13x7-imagemagick.rgba", 1, 1, LoadCause::NOT_FOUND,
       "convert-im6.q16 -transparent red -define png:color-type=2 (RGB with tRNS); decode: -depth 8 rgba:"},
      {"png-palette-trns-adam7-13x7-imagemagick.png", "png-palette-trns-adam7-13x7-imagemagick.rgba", 1, 1,
       LoadCause::NOT_FOUND, "convert-im6.q16 -interlace PNG PNG8: of an RGBA picture; decode: -depth 8 rgba:"},
      {"png-grey2-13x7-imagemagick.png", "png-grey2-13x7-imagemagick.rgba", 1, 0, LoadCause::NOT_FOUND,
       "convert-im6.q16 -colorspace gray -depth 2 -define png:bit-depth=2 -define png:color-type=0; decode: "
       "-depth 8 rgba:"},
      // Grey with a tRNS chunk expands to grey with alpha: refused, silently.
      {"png-grey-trns-13x7-imagemagick.png", nullptr, 0, 0, LoadCause::NOT_A_FORMAT,
       "convert-im6.q16 -colorspace gray -transparent black -define png:color-type=0"},
      // Its tRNS chunk claims 8 bytes it does not hold; no tool decodes it.
      {"png-palette-trns-cut-13x7-graphicsmagick.png", nullptr, 0, 0, LoadCause::DAMAGED,
       "gm convert PNG8: of an RGBA picture"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ", made by " + c.made_by);
    ImageBuffer image;
    begin_load_report();
    const bool loaded = read(fixture_bytes(c.file), image);
    EXPECT_EQ(output_, "");
    if (c.decode == nullptr) {
      EXPECT_FALSE(loaded);
      EXPECT_EQ(noted_load_cause(), c.cause);
      release_image_buffer(image);
      continue;
    }
    ASSERT_TRUE(loaded);
    const Bytes decode = fixture_bytes(c.decode);
    ASSERT_EQ(image.width, 13);
    ASSERT_EQ(image.height, 7);
    ASSERT_EQ(decode.size(), 13u * 7u * 4u * c.sample_bytes);
    std::vector<Rgba> expected;
    for (size_t k = 0; k < decode.size(); k += 4 * c.sample_bytes) {
      const size_t step = static_cast<size_t>(c.sample_bytes);
      expected.push_back(Rgba{decode[k], decode[k + step], decode[k + 2 * step], decode[k + 3 * step]});
    }
    EXPECT_EQ(all_pixels(image), expected);
    EXPECT_EQ(image.has_alpha, c.has_alpha);
    release_image_buffer(image);
  }
}

TEST_F(PngReader, ExplicitGlueRoundTrip) {
  const std::string path = write_file("glue.png", encode_png(picture(2, 2, PNG_COLOR_TYPE_RGB, 8, Bytes(12, 3))));
  int32_t w = 0, h = 0, row_bytes = 0, channels = 0;
  ASSERT_TRUE(open_png_reader(path.c_str(), w, h, row_bytes, channels));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(row_bytes, 6);
  EXPECT_EQ(channels, 3);
  // A second open releases the first read's state.
  ASSERT_TRUE(open_png_reader(path.c_str(), w, h, row_bytes, channels));
  Bytes data(static_cast<size_t>(row_bytes) * h + 72);
  uint8_t* rows[2] = {nullptr, nullptr};
  ASSERT_TRUE(read_png_rows(data.data(), rows));
  EXPECT_EQ(rows[1], data.data() + 6);
  EXPECT_EQ(data[11], 3);
  close_png_reader();
  close_png_reader();
  // Left open, the read is released at exit without a leak report.
  ASSERT_TRUE(open_png_reader(path.c_str(), w, h, row_bytes, channels));
}

}  // namespace

namespace {

// A picture whose pixels memory cannot hold fails its read in every reader,
// nothing is left allocated or open, and the next read works.
TEST_F(PngReader, EveryReaderFailsAPictureMemoryCannotHold) {
  constexpr int32_t SIDE = 1024;  // 4 MB of pixels, past the 1 MB allowed
  PngPicture png;
  png.width = png.height = SIDE;
  png.colour_type = PNG_COLOR_TYPE_RGB;
  png.rows.assign(static_cast<size_t>(SIDE) * SIDE * 3, 90);
  BmpPicture bmp{SIDE, SIDE, 24, 40, false, {}, std::vector<uint32_t>(static_cast<size_t>(SIDE) * SIDE, 0x5A5A5A)};
  const struct {
    const char* name;
    Bytes bytes;
    bool (*read)(ImageBuffer&, const char*);
  } cases[] = {
      {"big.png", encode_png(png), [](ImageBuffer& image, const char* path) { return read_png(image, path, NO_KEY); }},
      {"big.bmp", encode_bmp(bmp), [](ImageBuffer& image, const char* path) { return read_bmp(image, path, NO_KEY); }},
      {"big.jpg", encode_jpeg(SIDE, SIDE, 3, std::vector<uint8_t>(static_cast<size_t>(SIDE) * SIDE * 3, 90)),
       [](ImageBuffer& image, const char* path) { return read_jpeg(image, path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write_file(c.name, c.bytes);
    const int32_t open_before = platform::open_file_count();
    ImageBuffer image;
    {
      test_support::AllocationBudget budget(1 << 20);
      EXPECT_FALSE(c.read(image, path.c_str()));
      EXPECT_TRUE(budget.refused());
    }
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(platform::open_file_count(), open_before);
    ASSERT_TRUE(c.read(image, path.c_str()));
    EXPECT_EQ(image.width, SIDE);
    release_image_buffer(image);
  }
}

}  // namespace
