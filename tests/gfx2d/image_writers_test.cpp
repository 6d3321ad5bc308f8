// The picture writers without a window: the BMP bytes, the suffix table,
// PNG and JPEG files decoded by the libraries themselves, memory-file names
// and writes that fail part-way (a folder in the way: SaveOverFolder).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include "gfx2d/image_writers.h"
#include "picture_fixtures.h"
#include "support/unprivileged_child.h"

namespace {

using namespace picture_testing;

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// PNG decoded by libpng's own simplified reader, as RGBA rows top-down.
bool decode_png(const fs::path& path, int32_t& width, int32_t& height, Bytes& rgba) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba.assign(PNG_IMAGE_SIZE(image), 0);
  const bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
  width = static_cast<int32_t>(image.width);
  height = static_cast<int32_t>(image.height);
  png_image_free(&image);
  return ok;
}

// JPEG decoded by libjpeg as RGB rows top-down (the test's own decoder).
bool decode_jpeg(const fs::path& path, int32_t& width, int32_t& height, Bytes& rgb) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int32_t>(info.output_width);
  height = static_cast<int32_t>(info.output_height);
  rgb.assign(static_cast<size_t>(width) * height * 3, 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(info.output_scanline) * width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return true;
}

// A picture of pseudo-random pixels: compresses badly, so its files are big.
void make_noise(ImageBuffer& image, int32_t w, int32_t h, uint32_t seed) {
  size_image_buffer(image, w, h);
  std::minstd_rand random(seed);
  for (int64_t k = 0; k < int64_t{w} * h * 4; ++k) image.pixels[k] = static_cast<uint8_t>(random());
  for (int64_t k = 0; k < int64_t{w} * h; ++k) image.pixels[k * 4 + 3] = 255;
}

class ImageWriters : public PictureFolder {
 protected:
  void TearDown() override { release_image_buffer(image_); }
  std::string path(const std::string& name) const { return (root() / name).string(); }
  ImageBuffer image_;
};

TEST(SaveFormat, FollowsTheEndOfTheName) {
  const struct {
    const char* path;
    SaveFormat format;
  } cases[] = {
      {"shot.png", SaveFormat::PNG},   {"shot.PNG", SaveFormat::PNG},     {"shot.Png", SaveFormat::PNG},
      {"a.png", SaveFormat::PNG},      {".png", SaveFormat::BMP},         {"shotpng", SaveFormat::BMP},
      {"shot.jpg", SaveFormat::JPEG},  {"shot.JPG", SaveFormat::JPEG},    {"shotjpg", SaveFormat::JPEG},
      {"jpg", SaveFormat::JPEG},       {"pg", SaveFormat::BMP},           {"shot.jpeg", SaveFormat::BMP},
      {"shot.bmp", SaveFormat::BMP},   {"shot", SaveFormat::BMP},         {"", SaveFormat::BMP},
      {"dir.png/x", SaveFormat::BMP},  {"C:\\a\\b.png", SaveFormat::PNG},
  };
  for (const auto& c : cases) EXPECT_EQ(save_format_for(c.path), c.format) << c.path;
}

TEST_F(ImageWriters, OnePixelBmpIsFiftyEightBytes) {
  make_image(image_, 1, 1, {{255, 0, 0, 255}});
  ASSERT_TRUE(save_image(path("red.bmp").c_str(), image_));
  Bytes expected = {'B', 'M'};
  put_u32(expected, 58);
  put_u32(expected, 0);
  put_u32(expected, 54);
  put_u32(expected, 40);
  put_u32(expected, 1);
  put_u32(expected, 1);
  put_u16(expected, 1);
  put_u16(expected, 24);
  put_u32(expected, 0);
  put_u32(expected, 0);
  put_u32(expected, 10000);
  put_u32(expected, 10000);
  put_u32(expected, 0);
  put_u32(expected, 0);
  for (uint8_t b : {0, 0, 255, 0}) expected.push_back(b);
  EXPECT_EQ(read_file(root() / "red.bmp"), expected);
}

TEST_F(ImageWriters, BmpRowsGoBottomUpAndTranslucentPixelsBecomeTheKey) {
  // 2 x 2: top row opaque blue and half-transparent green, bottom row
  // opaque (1, 2, 3) and fully transparent white.
  make_image(image_, 2, 2, {{0, 0, 255, 255}, {0, 255, 0, 128}, {1, 2, 3, 255}, {255, 255, 255, 0}});
  const std::string name = path("two.bmp");
  ASSERT_TRUE(save_image(name.c_str(), image_));
  const Bytes bytes = read_file(name);
  ASSERT_EQ(bytes.size(), 54u + 8u * 2u);
  const Bytes rows(bytes.begin() + 54, bytes.end());
  // Stride 8: two pixels of B, G, R and two zero bytes; bottom row first.
  const Bytes expected = {3, 2, 1, 128, 0, 255, 0, 0, 255, 0, 0, 128, 0, 255, 0, 0};
  EXPECT_EQ(rows, expected);
}

TEST_F(ImageWriters, PngKeepsEveryRgbaByte) {
  make_noise(image_, 37, 19, 7);
  for (int32_t k = 0; k < 37 * 19; k += 3) image_.pixels[k * 4 + 3] = static_cast<uint8_t>(k);
  const std::string name = path("noise.png");
  ASSERT_TRUE(save_image(name.c_str(), image_));
  int32_t w = 0;
  int32_t h = 0;
  Bytes rgba;
  ASSERT_TRUE(decode_png(name, w, h, rgba));
  EXPECT_EQ(w, 37);
  EXPECT_EQ(h, 19);
  EXPECT_EQ(rgba, Bytes(image_.pixels, image_.pixels + 37 * 19 * 4));
  // And the engine's own reader gives the same picture back.
  ImageBuffer again;
  ASSERT_TRUE(read_png(again, name.c_str(), -1));
  EXPECT_EQ(all_pixels(again), all_pixels(image_));
  release_image_buffer(again);
}

TEST_F(ImageWriters, JpegLeavesTheCallersPixelsSwappedAndStoresTheColours) {
  // Left half red, right half blue, 16 x 8: flat blocks survive quality 80.
  std::vector<Rgba> pixels;
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 16; ++x) pixels.push_back(x < 8 ? Rgba{250, 10, 20, 255} : Rgba{5, 15, 240, 255});
  }
  make_image(image_, 16, 8, pixels);
  const std::string name = path("halves.jpg");
  ASSERT_TRUE(save_image(name.c_str(), image_));
  EXPECT_EQ(pixel_at(image_, 0, 0), (Rgba{20, 10, 250, 255}));
  EXPECT_EQ(pixel_at(image_, 15, 7), (Rgba{240, 15, 5, 255}));
  int32_t w = 0;
  int32_t h = 0;
  Bytes rgb;
  ASSERT_TRUE(decode_jpeg(name, w, h, rgb));
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 8);
  const auto near = [&](int32_t x, int32_t y, Rgba want) {
    const size_t at = (static_cast<size_t>(y) * 16 + x) * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[at + c], want[c], 12) << x << "," << y;
  };
  near(2, 3, {250, 10, 20, 255});
  near(13, 4, {5, 15, 240, 255});
}

TEST_F(ImageWriters, BackslashesNameTheSameFileForEveryWriter) {
  make_image(image_, 1, 1, {{1, 2, 3, 255}});
  for (const char* name : {"back.bmp", "back.png", "back.jpg"}) {
    const std::string windows_style = root().string() + "\\" + name;
    EXPECT_TRUE(save_image(windows_style.c_str(), image_)) << name;
    EXPECT_TRUE(fs::is_regular_file(root() / name)) << name;
  }
}

TEST_F(ImageWriters, EveryWriterRefusesMemoryFileNames) {
  make_image(image_, 2, 2, {});
  const MemoryFile block(Bytes(16, 0));
  for (const char* suffix : {"", ".png", ".jpg", ".bmp"}) {
    const std::string name = std::string(block.name()) + suffix;
    EXPECT_FALSE(save_image(name.c_str(), image_)) << name;
  }
  EXPECT_FALSE(write_bmp_file(block.name(), image_));
  EXPECT_FALSE(write_png_file(block.name(), image_.pixels, 2, 2));
  EXPECT_FALSE(write_jpeg_file(block.name(), image_.pixels, 2, 2));
  EXPECT_FALSE(write_jpeg_file("mem://no block at all.jpg", image_.pixels, 2, 2));
}

TEST_F(ImageWriters, AnExistingFileIsReplaced) {
  make_image(image_, 1, 1, {{9, 9, 9, 255}});
  for (const char* name : {"old.bmp", "old.png", "old.jpg"}) {
    write_file(name, Bytes(100000, 0x55));
    ASSERT_TRUE(save_image(path(name).c_str(), image_)) << name;
    EXPECT_LT(fs::file_size(root() / name), 100000u) << name;
  }
}

// What lies at a name, as a test sees it: a link's target text, else the
// file's bytes.
struct AtName {
  bool is_link = false;
  std::string link_target;
  Bytes bytes;
  bool operator==(const AtName& other) const {
    return is_link == other.is_link && link_target == other.link_target && bytes == other.bytes;
  }
};

AtName at_name(const fs::path& path) {
  AtName at;
  at.is_link = fs::is_symlink(path);
  if (at.is_link) {
    at.link_target = fs::read_symlink(path).string();
  } else {
    at.bytes = read_file(path);
  }
  return at;
}

std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// As an unprivileged user a saved picture never replaces a file of mode 444:
// the save fails and the old file stays, mode and all; one beside it that
// the user may write is replaced.
TEST_F(ImageWriters, ASaveKeepsAFileTheUserMayNotWrite) {
  make_image(image_, 1, 1, {{9, 9, 9, 255}});
  fs::permissions(root(), fs::perms::all);  // the user may make files here
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const Bytes old_bytes(1000, 0x55);
  const char* const suffixes[] = {".bmp", ".png", ".jpg"};
  for (const char* suffix : suffixes) {
    write_file(std::string("locked") + suffix, old_bytes);
    fs::permissions(root() / (std::string("locked") + suffix), read_only);
    write_file(std::string("open") + suffix, old_bytes);
    fs::permissions(root() / (std::string("open") + suffix), fs::perms::all);
  }
  const std::vector<std::string> before = folder_entries(root());
  test_support::expect_as_an_unprivileged_user([&] {
    bool as_expected = true;
    for (const char* suffix : suffixes) {
      if (save_image(path(std::string("locked") + suffix).c_str(), image_)) as_expected = false;
      if (!save_image(path(std::string("open") + suffix).c_str(), image_)) as_expected = false;
    }
    return as_expected;
  });
  for (const char* suffix : suffixes) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(read_file(root() / (std::string("locked") + suffix)), old_bytes);
    EXPECT_EQ(fs::status(root() / (std::string("locked") + suffix)).permissions(), read_only);
    EXPECT_NE(read_file(root() / (std::string("open") + suffix)), old_bytes);
  }
  EXPECT_EQ(folder_entries(root()), before);
}

// A save that fails part-way (the file-size limit of a full disk: 64 KiB,
// with SIGXFSZ ignored so the write fails with EFBIG) leaves what was at the
// name as it was: the old file, a link and its target, or nothing. Runs in a
// child, which keeps the limit to itself.
TEST_F(ImageWriters, ASaveCutShortByTheFileSizeLimitLeavesTheOldFileAsItWas) {
  make_noise(image_, 400, 400, 11);
  const rlim_t LIMIT = 64 * 1024;
  // Each format's file of this picture is larger than the limit.
  for (const char* name : {"big.bmp", "big.png", "big.jpg"}) {
    ImageBuffer copy;
    make_noise(copy, 400, 400, 11);
    ASSERT_TRUE(save_image(path(name).c_str(), copy)) << name;
    ASSERT_GT(fs::file_size(root() / name), LIMIT) << name;
    fs::remove(root() / name);
    release_image_buffer(copy);
  }
  std::vector<std::string> names;
  for (const char* suffix : {".bmp", ".png", ".jpg"}) {
    const std::string old_name = std::string("old") + suffix;
    write_file(old_name, Bytes(1000, 0x55));
    const std::string target = std::string("target") + suffix;
    write_file(target, Bytes(2000, 0x66));
    fs::create_symlink(target, root() / (std::string("link") + suffix));
    names.push_back(old_name);
    names.push_back(std::string("link") + suffix);
    names.push_back(std::string("new") + suffix);  // nothing there
  }
  const std::vector<std::string> entries_before = folder_entries(root());
  std::vector<AtName> before;
  for (const std::string& name : entries_before) before.push_back(at_name(root() / name));

  // The child writes what went wrong to a report beside the folder.
  const fs::path report = root().string() + ".report";
  auto saves_under_the_limit = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(100);
    const rlimit unlimited = limit;
    limit.rlim_cur = LIMIT;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(100);
    std::vector<std::string> saved;
    for (const std::string& name : names) {
      if (save_image(path(name).c_str(), image_)) saved.push_back(name);
    }
    // The report itself is written without the limit.
    if (setrlimit(RLIMIT_FSIZE, &unlimited) != 0) std::_Exit(100);
    std::string wrong;
    for (const std::string& name : saved) wrong += "saving " + name + " answered true\n";
    const std::vector<std::string> entries = folder_entries(root());
    for (const std::string& name : entries) {
      if (std::find(entries_before.begin(), entries_before.end(), name) == entries_before.end()) {
        wrong += name + " was left\n";
      }
    }
    for (size_t k = 0; k < entries_before.size(); ++k) {
      if (!(at_name(root() / entries_before[k]) == before[k])) {
        wrong += entries_before[k] + " changed\n";
      }
    }
    std::ofstream(report) << wrong;
    std::_Exit(0);
  };
  EXPECT_EXIT(saves_under_the_limit(), testing::ExitedWithCode(0), "");
  const Bytes wrong = read_file(report);
  EXPECT_EQ(std::string(wrong.begin(), wrong.end()), "");
  fs::remove(report);
}

// A save replaces what is at the name itself: a symbolic link there is
// replaced by the new file, never followed, whether it leads to a file or to
// nothing.
TEST_F(ImageWriters, ASaveReplacesALinkAtTheNameAndNeverFollowsIt) {
  // Grey: the JPEG save's exchange of red and blue leaves it as it was.
  make_image(image_, 4, 4, {{20, 40, 20, 255}});
  for (const char* suffix : {".bmp", ".png", ".jpg"}) {
    SCOPED_TRACE(suffix);
    const std::string target = std::string("target") + suffix;
    const Bytes target_bytes(3000, 0x77);
    write_file(target, target_bytes);
    const fs::path to_file = root() / (std::string("to-file") + suffix);
    fs::create_symlink(target, to_file);
    const fs::path dangling = root() / (std::string("dangling") + suffix);
    const std::string nowhere = std::string("nowhere") + suffix;
    fs::create_symlink(nowhere, dangling);

    for (const fs::path& link : {to_file, dangling}) {
      ASSERT_TRUE(save_image(link.c_str(), image_)) << link;
      EXPECT_FALSE(fs::is_symlink(link)) << link;
      EXPECT_TRUE(fs::is_regular_file(link)) << link;
    }
    EXPECT_EQ(read_file(root() / target), target_bytes);
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / nowhere)));
    // What replaced the links is the saved picture.
    Bytes saved = read_file(to_file);
    ASSERT_GE(saved.size(), 2u);
    if (std::string(suffix) == ".jpg") {
      int32_t w = 0;
      int32_t h = 0;
      Bytes rgb;
      ASSERT_TRUE(decode_jpeg(to_file, w, h, rgb));
      EXPECT_EQ(w, 4);
      EXPECT_EQ(h, 4);
    } else {
      EXPECT_EQ(saved[0], std::string(suffix) == ".bmp" ? 'B' : 0x89);
    }
    EXPECT_EQ(read_file(dangling), saved);
  }
}

}  // namespace
