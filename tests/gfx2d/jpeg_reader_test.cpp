// The JPEG reader over files encoded in the test: RGB, grey and CMYK, the
// name rules (no memory files, no folders, case-insensitive names) and
// damaged streams.
#include <gtest/gtest.h>

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "files/engine_log.h"
#include "files/load_report.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/jpeg_reader.h"
#include "picture_encoders.h"
#include "picture_fixtures.h"
#include "platform/files.h"
#include "support/address_space_limit.h"
#include "support/process_io.h"

namespace {

using namespace picture_testing;

// The engine log goes to a private folder for the log-line check.
class JpegReader : public PictureFolder {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    saved_tmp_ = tmp ? tmp : "";
    had_tmp_ = tmp != nullptr;
    setenv("TMPDIR", root().c_str(), 1);
  }
  void TearDown() override {
    if (had_tmp_) {
      setenv("TMPDIR", saved_tmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  std::string log() const {
    std::ifstream in(error_log_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string saved_tmp_;
  bool had_tmp_ = false;
};

// Every sample within a small distance of the flat colour it was made of.
void expect_near(const ImageBuffer& image, const Rgba& colour, int tolerance) {
  for (const Rgba& p : all_pixels(image)) {
    for (int c = 0; c < 4; ++c) ASSERT_NEAR(p[c], colour[c], tolerance) << c;
  }
}

TEST_F(JpegReader, ComponentCounts) {
  const struct {
    const char* name;
    int32_t components;
    std::vector<uint8_t> sample;
    uint8_t has_alpha;
    Rgba expected;
  } cases[] = {
      {"RGB", 3, {200, 40, 90}, 0, {200, 40, 90, 255}},
      {"grey", 1, {77}, 0, {77, 77, 77, 255}},
      // Dark brown #804020 as image tools store it (inverted, Adobe marker).
      {"CMYK", 4, {255, 127, 64, 128}, 0, {128, 64, 32, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels;
    for (int k = 0; k < 16 * 8; ++k) pixels.insert(pixels.end(), c.sample.begin(), c.sample.end());
    const std::string path = write_file("picture.jpg", encode_jpeg(16, 8, c.components, pixels));
    ImageBuffer image;
    ASSERT_TRUE(read_jpeg(image, path.c_str()));
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 8);
    EXPECT_EQ(image.has_alpha, c.has_alpha);
    expect_near(image, c.expected, 3);
    release_image_buffer(image);
  }
}

// A four-channel file in each of the forms it comes in draws as the colour
// image tools show for it: dark brown #804020, opaque.
TEST_F(JpegReader, FourChannelPicturesGiveTheColourToolsShow) {
  const struct {
    const char* name;
    FourChannelForm form;
    std::vector<uint8_t> stored;
  } cases[] = {
      {"CMYK with the Adobe marker", FourChannelForm::ADOBE_CMYK, {255, 127, 64, 128}},
      {"YCCK", FourChannelForm::ADOBE_YCCK, {255, 127, 64, 128}},
      // Stored inverted too: the tools read every CMYK file so.
      {"CMYK without the Adobe marker", FourChannelForm::PLAIN_CMYK, {255, 127, 64, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> cmyk;
    for (int k = 0; k < 16 * 8; ++k) cmyk.insert(cmyk.end(), c.stored.begin(), c.stored.end());
    const std::string path = write_file("cmyk.jpg", encode_cmyk_jpeg(16, 8, cmyk, c.form));
    ImageBuffer image;
    ASSERT_TRUE(read_jpeg(image, path.c_str()));
    EXPECT_EQ(image.has_alpha, 0);
    expect_near(image, {128, 64, 32, 255}, 3);
    release_image_buffer(image);
  }
}

// The library's own decoding of a file held in memory, as the reader asks
// for it (no fancy upsampling), in RGBA as the reader gives it.
std::vector<Rgba> decoded_by_the_library(const Bytes& jpeg) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&cinfo);
  const int n = cinfo.output_components;
  std::vector<uint8_t> row(static_cast<size_t>(cinfo.output_width) * n);
  std::vector<Rgba> pixels;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW at = row.data();
    jpeg_read_scanlines(&cinfo, &at, 1);
    for (size_t x = 0; x < cinfo.output_width; ++x) {
      const uint8_t* in = &row[x * n];
      if (n == 4) {
        // The test's files carry the Adobe marker: each channel ink * K / 255 as stored.
        auto channel = [&](int i) { return static_cast<uint8_t>(std::lround(in[i] * in[3] / 255.0)); };
        pixels.push_back(Rgba{channel(0), channel(1), channel(2), 255});
        continue;
      }
      pixels.push_back(n == 1 ? Rgba{in[0], in[0], in[0], 255} : Rgba{in[0], in[1], in[2], uint8_t{255}});
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

// Pictures past the first sample block, which then grows while decoding,
// come out sample for sample as the library decodes them.
TEST_F(JpegReader, PicturesPastTheFirstSampleBlockDecodeExactly) {
  const struct {
    int32_t components;
    int32_t width, height;
  } cases[] = {{3, 700, 600}, {4, 700, 600}, {1, 1500, 900}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.components);
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        for (int32_t k = 0; k < c.components; ++k) pixels.push_back(static_cast<uint8_t>(x * (k + 1) + 3 * y));
      }
    }
    const Bytes jpeg = encode_jpeg(c.width, c.height, c.components, pixels, 90);
    const std::string path = write_file("large.jpg", jpeg);
    ImageBuffer image;
    ASSERT_TRUE(read_jpeg(image, path.c_str()));
    ASSERT_EQ(image.width, c.width);
    ASSERT_EQ(image.height, c.height);
    const std::vector<Rgba> expected = decoded_by_the_library(jpeg);
    const std::vector<Rgba> got = all_pixels(image);
    ASSERT_EQ(got.size(), expected.size());
    size_t first_wrong = got.size();
    for (size_t k = 0; k < got.size() && first_wrong == got.size(); ++k) {
      if (got[k] != expected[k]) first_wrong = k;
    }
    EXPECT_EQ(first_wrong, got.size()) << "the first wrong pixel is in row " << first_wrong / c.width;
    release_image_buffer(image);
  }
}

// Files that image tools wrote, against the tool's own decode stored beside
// them. Rows are not smoothed when upsampled, as djpeg -nosmooth decodes; a
// four-channel file gives the RGB of the tools' C, M, Y, K decode, each
// channel (255 - ink) * (255 - K) / 255, within rounding.
TEST_F(JpegReader, FilesOfImageToolsReadAsTheToolsReadThem) {
  enum Expect { RGBA, CMYK, OTHER_KIND };
  const struct {
    const char* file;
    const char* decode;
    Expect expect;
    const char* made_by;
  } cases[] = {
      {"jpeg-420-13x7-cjpeg.jpg", "jpeg-420-13x7-cjpeg.rgba", RGBA,
       "cjpeg -quality 90 (4:2:0); decode: djpeg -nosmooth"},
      {"jpeg-420-arithmetic-13x7-cjpeg.jpg", "jpeg-420-arithmetic-13x7-cjpeg.rgba", RGBA,
       "cjpeg -arithmetic; decode: djpeg -nosmooth"},
      {"jpeg-ycck-13x7-imagemagick.jpg", "jpeg-ycck-13x7-imagemagick.cmyk", CMYK,
       "convert-im6.q16 -colorspace CMYK (YCCK, Adobe transform 2); decode: -depth 8 cmyk:"},
      {"jpeg-cmyk-13x7-graphicsmagick.jpg", "jpeg-cmyk-13x7-graphicsmagick.cmyk", CMYK,
       "gm convert -colorspace CMYK (Adobe transform 0); decode: gm convert -depth 8 cmyk:"},
      {"jpeg-cmyk-no-adobe-13x7-graphicsmagick.jpg", "jpeg-cmyk-13x7-graphicsmagick.cmyk", CMYK,
       "the gm file with its Adobe segment cut out, as exiftool -Adobe:All= does; decode: Pillow, byte-equal to gm's "
       "of the marked file"},
      // Kinds of JPEG the library does not decode: neither tool decodes them.
      {"jpeg-lossless-13x7-ffmpeg.jpg", nullptr, OTHER_KIND, "ffmpeg -c:v ljpeg -pix_fmt bgr24 (lossless frame)"},
      {"jpeg-ls-13x7-ffmpeg.jpg", nullptr, OTHER_KIND, "ffmpeg -c:v jpegls"},
  };
  const int32_t open_before = platform::open_file_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ", made by " + c.made_by);
    const std::string path = write_file("tool.jpg", fixture_bytes(c.file));
    ImageBuffer image;
    begin_load_report();
    if (c.expect == OTHER_KIND) {
      EXPECT_FALSE(read_jpeg(image, path.c_str()));
      EXPECT_EQ(noted_load_cause(), LoadCause::NOT_A_FORMAT);
      EXPECT_EQ(platform::open_file_count(), open_before);
      release_image_buffer(image);
      continue;
    }
    ASSERT_TRUE(read_jpeg(image, path.c_str()));
    const Bytes decode = fixture_bytes(c.decode);
    ASSERT_EQ(image.width, 13);
    ASSERT_EQ(image.height, 7);
    ASSERT_EQ(decode.size(), 13u * 7u * 4u);
    const std::vector<Rgba> got = all_pixels(image);
    ASSERT_EQ(got.size() * 4, decode.size());
    for (size_t k = 0; k < got.size(); ++k) {
      const uint8_t* p = &decode[4 * k];
      if (c.expect == RGBA) {
        ASSERT_EQ(got[k], (Rgba{p[0], p[1], p[2], p[3]})) << k;
        continue;
      }
      const int white = 255 - p[3];
      for (int i = 0; i < 3; ++i) ASSERT_NEAR(got[k][i], (255 - p[i]) * white / 255.0, 1) << k << " " << i;
      ASSERT_EQ(got[k][3], 255) << k;
    }
    EXPECT_EQ(image.has_alpha, 0);
    release_image_buffer(image);
  }
  // A frame of 12 or 16-bit samples (the cjpeg file's precision byte
  // changed) is another kind of JPEG too; a precision no JPEG has, a damaged
  // frame header or a marker no JPEG kind uses is damage.
  const Bytes good = fixture_bytes("jpeg-420-13x7-cjpeg.jpg");
  Bytes twelve = good;
  Bytes sixteen = good;
  Bytes seven = good;
  Bytes cut_frame = good;
  Bytes stray_marker = good;
  for (size_t k = 2; k + 9 < good.size(); ++k) {
    if (good[k] == 0xFF && good[k + 1] == 0xC0) {
      twelve[k + 4] = 12;
      sixteen[k + 4] = 16;
      seven[k + 4] = 7;
      cut_frame[k + 3] = 5;  // a frame header too short for its components
      stray_marker[k + 1] = 0xF6;  // no frame of any kind
      break;
    }
  }
  const struct {
    const Bytes& bytes;
    LoadCause cause;
  } frames[] = {{twelve, LoadCause::NOT_A_FORMAT}, {sixteen, LoadCause::NOT_A_FORMAT}, {seven, LoadCause::DAMAGED},
                {cut_frame, LoadCause::DAMAGED}, {stray_marker, LoadCause::DAMAGED}};
  for (const auto& f : frames) {
    SCOPED_TRACE(&f - frames);
    const std::string path = write_file("frame.jpg", f.bytes);
    ImageBuffer image;
    begin_load_report();
    EXPECT_FALSE(read_jpeg(image, path.c_str()));
    EXPECT_EQ(noted_load_cause(), f.cause);
    release_image_buffer(image);
  }
}

TEST_F(JpegReader, OtherComponentCountsAreLogged) {
  const std::string path = write_file("channels.jpg", encode_jpeg(8, 8, 2, Bytes(128, 50)));
  ImageBuffer image;
  EXPECT_FALSE(read_jpeg(image, path.c_str()));
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_NE(log().find("JPEG: Channels: 2 not supported!\n"), std::string::npos) << log();
}

TEST_F(JpegReader, RowsAreTopDown) {
  std::vector<uint8_t> pixels(16 * 16, 0);
  for (int k = 0; k < 16 * 8; ++k) pixels[k] = 250;  // the top half light
  const std::string path = write_file("halves.jpg", encode_jpeg(16, 16, 1, pixels));
  ImageBuffer image;
  ASSERT_TRUE(read_jpeg(image, path.c_str()));
  EXPECT_GT(pixel_at(image, 3, 2)[0], 200);
  EXPECT_LT(pixel_at(image, 3, 13)[0], 50);
  release_image_buffer(image);
}

TEST_F(JpegReader, NameRules) {
  const Bytes jpeg = encode_jpeg(8, 8, 1, Bytes(64, 128));
  const std::string path = write_file("Mixed.JPG", jpeg);
  ImageBuffer image;
  ASSERT_TRUE(read_jpeg(image, path.c_str()));
  // A name differing in case finds the file, with '\' as separator too.
  const std::string lower = (root() / "mixed.jpg").string();
  EXPECT_TRUE(read_jpeg(image, lower.c_str()));
  std::string backslashed = lower;
  for (char& ch : backslashed) {
    if (ch == '/') ch = '\\';
  }
  EXPECT_TRUE(read_jpeg(image, backslashed.c_str()));
  // Memory files, even live ones, folders and missing files fail.
  MemoryFile memory(jpeg);
  EXPECT_FALSE(read_jpeg(image, memory.name()));
  fs::create_directories(root() / "folder.jpg");
  EXPECT_FALSE(read_jpeg(image, (root() / "folder.jpg").c_str()));
  EXPECT_FALSE(read_jpeg(image, (root() / "missing.jpg").c_str()));
  EXPECT_FALSE(read_jpeg(image, ""));
  release_image_buffer(image);
}

TEST_F(JpegReader, DamagedFilesFailAndTheProcessLives) {
  std::vector<uint8_t> pixels;
  for (int k = 0; k < 32 * 32 * 3; ++k) pixels.push_back(static_cast<uint8_t>(k * 13));
  const Bytes good = encode_jpeg(32, 32, 3, pixels, 90);
  const int32_t open_before = platform::open_file_count();
  // What each is noted as: a file that ends before a JPEG's first marker is
  // none, one cut after it is a damaged JPEG.
  struct Case {
    const char* name;
    Bytes bytes;
    LoadCause cause;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, LoadCause::NOT_A_FORMAT});
  cases.push_back({"one byte of the marker", Bytes{0xFF}, LoadCause::NOT_A_FORMAT});
  cases.push_back({"the first marker alone", Bytes{0xFF, 0xD8}, LoadCause::DAMAGED});
  cases.push_back({"not a JPEG", Bytes{'B', 'M', 0, 0, 0, 0}, LoadCause::NOT_A_FORMAT});
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + 20), LoadCause::DAMAGED});
  // A segment whose length runs past the end of the file.
  cases.push_back({"segment past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xEA, 0x60, 1, 2, 3}, LoadCause::DAMAGED});
  Bytes bad_marker = good;
  bad_marker[1] = 0x00;  // no start-of-image marker
  cases.push_back({"no SOI", bad_marker, LoadCause::NOT_A_FORMAT});
  // The frame header's precision byte: only 8 bits per sample are decoded.
  Bytes precision = good;
  for (size_t k = 2; k + 4 < precision.size(); ++k) {
    if (precision[k] == 0xFF && precision[k + 1] == 0xC0) {
      precision[k + 4] = 12;
      break;
    }
  }
  cases.push_back({"12-bit precision", precision, LoadCause::NOT_A_FORMAT});
  for (const Case& c : cases) {
    const std::string path = write_file("damaged.jpg", c.bytes);
    ImageBuffer image;
    begin_load_report();
    EXPECT_FALSE(read_jpeg(image, path.c_str())) << c.name;
    EXPECT_EQ(noted_load_cause(), c.cause) << c.name;
    EXPECT_EQ(platform::open_file_count(), open_before) << c.name;
    release_image_buffer(image);
  }
  const std::string path = write_file("good.jpg", good);
  ImageBuffer image;
  EXPECT_TRUE(read_jpeg(image, path.c_str()));
  release_image_buffer(image);
  EXPECT_EQ(log().find("JPEG"), std::string::npos);
}

// The offset just past the segment of that marker, or 0.
size_t after_segment(const Bytes& jpeg, uint8_t marker) {
  for (size_t k = 2; k + 3 < jpeg.size(); ++k) {
    if (jpeg[k] == 0xFF && jpeg[k + 1] == marker) return k + 2 + (size_t{jpeg[k + 2]} << 8 | jpeg[k + 3]);
  }
  return 0;
}

// A small file whose frame header claims 8192 x 8192 and that ends a few
// bytes into its first scan, or has its end marker there.
Bytes claiming_a_large_picture(int32_t components, bool progressive = false, bool end_marker = false,
                               uint16_t height = 8192, uint16_t width = 8192) {
  Bytes jpeg = encode_jpeg(16, 16, components, Bytes(16 * 16 * components, 100), 100, progressive);
  const uint8_t frame = progressive ? 0xC2 : 0xC0;
  for (size_t k = 2; k + 8 < jpeg.size(); ++k) {
    if (jpeg[k] == 0xFF && jpeg[k + 1] == frame) {
      jpeg[k + 5] = static_cast<uint8_t>(height >> 8);  // big-endian
      jpeg[k + 6] = static_cast<uint8_t>(height);
      jpeg[k + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[k + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  jpeg.resize(after_segment(jpeg, 0xDA) + 4);
  if (end_marker) jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

// The file cut n bytes before its end marker, the marker put back.
Bytes cut_before_the_end(const Bytes& jpeg, size_t n) {
  Bytes cut(jpeg.begin(), jpeg.end() - 2 - static_cast<std::ptrdiff_t>(n));
  cut.insert(cut.end(), {0xFF, 0xD9});
  return cut;
}

// Scan data that ends before the picture does, with its end marker after it
// or without, fails as a cut PNG does: nothing is made up for the missing
// part.
TEST_F(JpegReader, DataEndingBeforeThePictureFails) {
  std::vector<uint8_t> pixels;
  for (int k = 0; k < 64 * 64 * 3; ++k) pixels.push_back(static_cast<uint8_t>(k * 7));
  const Bytes good = encode_jpeg(64, 64, 3, pixels, 90);
  const Bytes progressive = encode_jpeg(64, 64, 3, pixels, 90, true);
  const size_t scan = after_segment(good, 0xDA);
  ASSERT_GT(scan, 0u);
  ASSERT_EQ(good[good.size() - 1], 0xD9);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"right after the scan header", Bytes(good.begin(), good.begin() + scan)},
      {"a few bytes into the scan", Bytes(good.begin(), good.begin() + scan + 5)},
      {"halfway through the scan", Bytes(good.begin(), good.begin() + (scan + good.size()) / 2)},
      {"without its end marker", Bytes(good.begin(), good.end() - 2)},
      {"8192 x 8192 claimed", claiming_a_large_picture(3)},
      {"halfway through the scan, then its end marker", cut_before_the_end(good, (good.size() - scan) / 2)},
      {"8192 x 8192 claimed, then its end marker", claiming_a_large_picture(3, false, true)},
      {"progressive, in its last scan, then its end marker", cut_before_the_end(progressive, 40)},
      {"progressive, 8192 x 8192 claimed, then its end marker", claiming_a_large_picture(3, true, true)},
  };
  const int32_t open_before = platform::open_file_count();
  for (const auto& c : cases) {
    const std::string path = write_file("cut.jpg", c.bytes);
    ImageBuffer image;
    EXPECT_FALSE(read_jpeg(image, path.c_str())) << c.name;
    EXPECT_EQ(image.pixels, nullptr) << c.name;
    EXPECT_EQ(platform::open_file_count(), open_before) << c.name;
    release_image_buffer(image);
  }
  // The whole files, with bytes after the end marker, still load, as does
  // one with stray bytes before a marker, which the library only warns of.
  Bytes stray = good;
  stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(after_segment(good, 0xDB)), {0x12, 0x34, 0x56});
  for (const Bytes& whole : {good, progressive, stray}) {
    Bytes trailing = whole;
    trailing.insert(trailing.end(), {1, 2, 3});
    const std::string path = write_file("whole.jpg", trailing);
    ImageBuffer image;
    EXPECT_TRUE(read_jpeg(image, path.c_str()));
    release_image_buffer(image);
  }
}

// A header's claim costs nothing before the data is there: under an address
// space limit far below the claimed samples (201 MB for three components),
// the cut files fail as damaged ones, with their end marker or without, and
// the component count is refused (and logged) before any decoding. The
// sanitizer's reserved shadow leaves no room for a limit there, so it runs
// without one.
TEST_F(JpegReader, AClaimedSizeIsNotAllocatedBeforeItsData) {
  const std::string rgb = write_file("large-rgb.jpg", claiming_a_large_picture(3));
  const std::string ended = write_file("large-ended.jpg", claiming_a_large_picture(3, false, true));
  const std::string two = write_file("large-two.jpg", claiming_a_large_picture(2));
  const std::string log_path = error_log_path();
  auto in_a_child = [&] {
#ifndef KVX_TEST_UNDER_ASAN
    if (!test_support::limit_address_space(64u << 20)) std::_Exit(10);
#endif
    ImageBuffer image;
    int code = 0;
    if (read_jpeg(image, rgb.c_str())) code |= 1;
    if (read_jpeg(image, two.c_str())) code |= 2;
    if (read_jpeg(image, ended.c_str())) code |= 8;
    std::ifstream in(log_path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("JPEG: Channels: 2 not supported!\n") == std::string::npos) code |= 4;
    std::_Exit(code);
  };
  EXPECT_EXIT(in_a_child(), testing::ExitedWithCode(0), "");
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

// A claim past the pixel limit is refused before the decoder starts: a
// progressive one would otherwise take room for every coefficient of the
// claimed picture (hundreds of megabytes) before the refusal. An address
// space limit would only turn that room into a failure, so the child
// measures its peak.
TEST_F(JpegReader, AClaimPastThePixelLimitIsRefusedBeforeTheDecoderTakesRoom) {
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"8193 x 8192, progressive, ended", claiming_a_large_picture(3, true, true, 8193, 8192)},
      {"8192 x 8193, ended", claiming_a_large_picture(3, false, true, 8192, 8193)},
      {"32767 x 2049, progressive, ended", claiming_a_large_picture(1, true, true, 32767, 2049)},
  };
  std::vector<std::string> paths;
  for (const auto& c : cases) paths.push_back(write_file(std::string("past-") + std::to_string(paths.size()) + ".jpg", c.bytes));
  auto in_a_child = [&] {
    const uint64_t before = peak_address_space();
    int code = before == 0 ? 4 : 0;
    for (size_t k = 0; k < paths.size(); ++k) {
      ImageBuffer image;
      if (read_jpeg(image, paths[k].c_str())) code |= 1;
      if (peak_address_space() - before > (uint64_t{64} << 20)) {
        std::fprintf(stderr, "%s took room for its claim\n", cases[k].name);
        code |= 2;
        break;
      }
    }
    std::_Exit(code);
  };
  EXPECT_EXIT(in_a_child(), testing::ExitedWithCode(0), "");
}

// The bytes the process has read so far, as the system counts them.
bool bytes_read_so_far(int64_t& bytes) { return test_support::process_io_count("rchar:", bytes); }

// A progressive file that repeats its last scan thousands of times fails
// once it passes the scans an encoder writes, before it reads the rest.
TEST_F(JpegReader, MoreScansThanAnEncoderWritesFail) {
  int64_t probe = 0;
  if (!bytes_read_so_far(probe)) GTEST_SKIP() << "the system counts no bytes read here";
  std::vector<uint8_t> pixels;
  for (int k = 0; k < 32 * 32 * 3; ++k) pixels.push_back(static_cast<uint8_t>(k * 11));
  const Bytes good = encode_jpeg(32, 32, 3, pixels, 90, true);
  size_t last_scan = 0;
  size_t scans = 0;
  for (size_t k = 2; k + 1 < good.size(); ++k) {
    if (good[k] == 0xFF && good[k + 1] == 0xDA) {
      last_scan = k;
      ++scans;
    }
  }
  ASSERT_GT(last_scan, 0u);
  // The file with its last scan repeated until it holds that many scans.
  auto with_scans = [&](size_t total) {
    Bytes file(good.begin(), good.end() - 2);
    for (size_t k = scans; k < total; ++k) file.insert(file.end(), good.begin() + last_scan, good.end() - 2);
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
  };
  const Bytes repeated = with_scans(scans + 3000);
  ImageBuffer image;
  ASSERT_TRUE(read_jpeg(image, write_file("progressive.jpg", good).c_str()));
  // 300 scans are still a picture; the one past them is not.
  EXPECT_TRUE(read_jpeg(image, write_file("300-scans.jpg", with_scans(300)).c_str()));
  EXPECT_FALSE(read_jpeg(image, write_file("301-scans.jpg", with_scans(301)).c_str()));
  const std::string path = write_file("repeated.jpg", repeated);
  int64_t before = 0, after = 0;
  ASSERT_TRUE(bytes_read_so_far(before));
  EXPECT_FALSE(read_jpeg(image, path.c_str()));
  ASSERT_TRUE(bytes_read_so_far(after));
  EXPECT_LT(after - before, static_cast<int64_t>(repeated.size() / 4)) << repeated.size() << " bytes";
  release_image_buffer(image);
}

// The scans of a file together are work: each is a pass over the blocks of
// its components. A flat picture's repeated scan costs a few bytes and a
// pass, so scans a few at a time fail once their blocks pass 2^25 (32
// passes over a picture of 8192 x 8192), before that scan is decoded, while
// what encoders write stays far below: libjpeg's default progression writes
// 10 scans for colour (14 passes over a component at most) and 6 for grey.
TEST_F(JpegReader, ScanWorkPastWhatEncodersWriteFails) {
  const auto scan_starts = [](const Bytes& file) {
    std::vector<size_t> starts;
    for (size_t k = 2; k + 1 < file.size(); ++k) {
      if (file[k] == 0xFF && file[k + 1] == 0xDA) starts.push_back(k);
    }
    return starts;
  };
  std::vector<uint8_t> colour;
  for (int k = 0; k < 256 * 256 * 3; ++k) colour.push_back(static_cast<uint8_t>(k * 7));
  const Bytes default_progression = encode_jpeg(256, 256, 3, colour, 90, true);
  EXPECT_EQ(scan_starts(default_progression).size(), 10u);
  ImageBuffer image;
  EXPECT_TRUE(read_jpeg(image, write_file("ten-scans.jpg", default_progression).c_str()));

  // 4096 x 4096 grey: 512 x 512 blocks a scan, so 128 scans are 2^25 blocks
  // and the 129th is refused (fewer than the 300 scans allowed any file).
  const Bytes grey = encode_jpeg(4096, 4096, 1, std::vector<uint8_t>(4096 * 4096, 128), 90, true);
  const std::vector<size_t> starts = scan_starts(grey);
  ASSERT_EQ(starts.size(), 6u);
  // The scan repeated is the first of the low AC coefficients: one run of
  // empty blocks, the cheapest pass to decode, so the test decodes quickly
  // what a repeated refinement scan would take seconds for.
  auto with_scans = [&](size_t total) {
    Bytes file(grey.begin(), grey.end() - 2);
    for (size_t k = starts.size(); k < total; ++k) file.insert(file.end(), grey.begin() + starts[1], grey.begin() + starts[2]);
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
  };
  EXPECT_TRUE(read_jpeg(image, write_file("6-scans.jpg", grey).c_str()));
  EXPECT_EQ(image.width, 4096);
  EXPECT_FALSE(read_jpeg(image, write_file("129-scans.jpg", with_scans(129)).c_str()));
  release_image_buffer(image);
}

TEST_F(JpegReader, ExplicitGlueGivesSamples) {
  const std::string path = write_file("glue.jpg", encode_jpeg(8, 4, 1, Bytes(32, 90)));
  int32_t w = 0, h = 0, n = 0;
  uint8_t* samples = nullptr;
  ASSERT_TRUE(decode_jpeg_file(path.c_str(), w, h, n, samples));
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(n, 1);
  ASSERT_NE(samples, nullptr);
  EXPECT_NEAR(samples[31], 90, 2);
  delete[] samples;
}

}  // namespace
