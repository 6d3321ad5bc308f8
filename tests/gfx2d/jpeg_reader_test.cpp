// The JPEG reader over files encoded in the test: RGB, grey and CMYK, the
// name rules (no memory files, no folders, case-insensitive names) and
// damaged streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "files/engine_log.h"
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
      // The fourth channel as stored becomes alpha.
      {"CMYK", 4, {10, 120, 230, 60}, 1, {10, 120, 230, 60}},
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
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"not a JPEG", Bytes{'B', 'M', 0, 0, 0, 0}});
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + 20)});
  // A segment whose length runs past the end of the file.
  cases.push_back({"segment past the end", Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0xEA, 0x60, 1, 2, 3}});
  Bytes bad_marker = good;
  bad_marker[1] = 0x00;  // no start-of-image marker
  cases.push_back({"no SOI", bad_marker});
  // The frame header's precision byte: only 8 bits per sample are decoded.
  Bytes precision = good;
  for (size_t k = 2; k + 4 < precision.size(); ++k) {
    if (precision[k] == 0xFF && precision[k + 1] == 0xC0) {
      precision[k + 4] = 12;
      break;
    }
  }
  cases.push_back({"12-bit precision", precision});
  for (const Case& c : cases) {
    const std::string path = write_file("damaged.jpg", c.bytes);
    ImageBuffer image;
    EXPECT_FALSE(read_jpeg(image, path.c_str())) << c.name;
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
Bytes claiming_a_large_picture(int32_t components, bool progressive = false, bool end_marker = false) {
  Bytes jpeg = encode_jpeg(16, 16, components, Bytes(16 * 16 * components, 100), 100, progressive);
  const uint8_t frame = progressive ? 0xC2 : 0xC0;
  for (size_t k = 2; k + 8 < jpeg.size(); ++k) {
    if (jpeg[k] == 0xFF && jpeg[k + 1] == frame) {
      for (size_t at : {k + 5, k + 7}) {  // height, then width, big-endian
        jpeg[at] = 0x20;
        jpeg[at + 1] = 0x00;
      }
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
