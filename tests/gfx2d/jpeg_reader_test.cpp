// The JPEG reader over files encoded in the test: RGB, grey and CMYK, the
// name rules (no memory files, no folders, case-insensitive names) and
// damaged streams.
#include <gtest/gtest.h>

#include <cstdlib>

#include "files/engine_log.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/jpeg_reader.h"
#include "picture_encoders.h"
#include "picture_fixtures.h"
#include "platform/files.h"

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
