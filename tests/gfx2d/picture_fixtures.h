// Pictures made inside the tests: BMP files written byte by byte, files in a
// private folder, memory files, and the pixels of a decoded ImageBuffer.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "files/memory_blocks.h"
#include "gfx2d/image_buffer.h"

namespace picture_testing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Rgba = std::array<uint8_t, 4>;

inline void put_u16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_u32(Bytes& out, uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}
inline void set_u32(Bytes& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// A BMP as stored: values are palette indices (1, 4, 8 bits), 16-bit words
// (16) or 0xRRGGBB (24, 32), listed top row first; other depths get zero rows.
struct BmpPicture {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t bits = 24;
  uint32_t header_size = 40;  // 12: OS/2 core header
  bool top_down = false;
  std::vector<std::array<uint8_t, 3>> palette;  // R, G, B
  std::vector<uint32_t> values;
};

// The compression field of the 40-byte header, the masks that follow it, and
// a stream stored as it stands in place of the rows when not empty.
struct BmpCoding {
  uint32_t compression = 0;  // 1 RLE8, 2 RLE4, 3 bit fields
  std::vector<uint32_t> masks;
  Bytes stream;
};

inline Bytes encode_bmp(const BmpPicture& p, const BmpCoding& coding = BmpCoding()) {
  Bytes out = {'B', 'M'};
  put_u32(out, 0);  // file size, patched below
  put_u32(out, 0);
  put_u32(out, 0);  // pixel data offset, patched below
  put_u32(out, p.header_size);
  if (p.header_size == 12) {
    put_u16(out, static_cast<uint32_t>(p.width));
    put_u16(out, static_cast<uint32_t>(p.height));
    put_u16(out, 1);
    put_u16(out, p.bits);
  } else {
    put_u32(out, static_cast<uint32_t>(p.width));
    put_u32(out, static_cast<uint32_t>(p.top_down ? -p.height : p.height));
    put_u16(out, 1);
    put_u16(out, p.bits);
    put_u32(out, coding.compression);
    for (int k = 0; k < 5; ++k) put_u32(out, 0);
    while (out.size() < 14 + p.header_size) out.push_back(0);
    for (uint32_t mask : coding.masks) put_u32(out, mask);
  }
  for (const auto& entry : p.palette) {
    out.push_back(entry[2]);
    out.push_back(entry[1]);
    out.push_back(entry[0]);
    if (p.header_size != 12) out.push_back(0);
  }
  set_u32(out, 10, static_cast<uint32_t>(out.size()));
  if (!coding.stream.empty()) {
    out.insert(out.end(), coding.stream.begin(), coding.stream.end());
    set_u32(out, 2, static_cast<uint32_t>(out.size()));
    return out;
  }
  const size_t stride = (static_cast<size_t>(p.width) * p.bits + 31) / 32 * 4;
  for (int32_t r = 0; r < p.height; ++r) {
    const int32_t y = p.top_down ? r : p.height - 1 - r;
    Bytes row(stride, 0);
    for (int32_t x = 0; x < p.width; ++x) {
      const uint32_t v = p.values[static_cast<size_t>(y) * p.width + x];
      switch (p.bits) {
        case 1: row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8)); break;
        case 4: row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4)); break;
        case 8: row[x] = static_cast<uint8_t>(v); break;
        case 16: row[2 * x] = static_cast<uint8_t>(v); row[2 * x + 1] = static_cast<uint8_t>(v >> 8); break;
        case 24:
        case 32: {
          const size_t at = static_cast<size_t>(x) * (p.bits / 8);
          row[at] = static_cast<uint8_t>(v);
          row[at + 1] = static_cast<uint8_t>(v >> 8);
          row[at + 2] = static_cast<uint8_t>(v >> 16);
          break;
        }
        default: break;  // depths the reader refuses: rows of zeros
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  set_u32(out, 2, static_cast<uint32_t>(out.size()));
  return out;
}

#ifdef KVX_GFX2D_FIXTURES
// A file that a tool wrote, kept in tests/gfx2d/fixtures.
inline Bytes fixture_bytes(const std::string& name) {
  std::ifstream in(std::string(KVX_GFX2D_FIXTURES) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

inline Rgba pixel_at(const ImageBuffer& image, int32_t x, int32_t y) {
  const uint8_t* p = image.pixels + (static_cast<size_t>(y) * image.width + x) * 4;
  return Rgba{p[0], p[1], p[2], p[3]};
}

inline std::vector<Rgba> all_pixels(const ImageBuffer& image) {
  std::vector<Rgba> pixels;
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) pixels.push_back(pixel_at(image, x, y));
  }
  return pixels;
}

// An ImageBuffer of the given pixels, top row first.
inline void make_image(ImageBuffer& image, int32_t w, int32_t h, const std::vector<Rgba>& pixels) {
  size_image_buffer(image, w, h);
  for (size_t k = 0; k < pixels.size() && k < static_cast<size_t>(w) * h; ++k) {
    for (int c = 0; c < 4; ++c) image.pixels[k * 4 + c] = pixels[k][c];
  }
}

// A memory file of the bytes for the length of the test.
class MemoryFile {
 public:
  explicit MemoryFile(const Bytes& bytes) : size_(static_cast<uint32_t>(bytes.size())) {
    id_ = register_memory_copy(bytes.data(), size_);
    char name[MEMORY_FILE_NAME_LENGTH + 1];
    format_memory_file_name(size_, id_, name);
    name_ = name;
  }
  ~MemoryFile() { unregister_memory_block(id_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  const char* name() const { return name_.c_str(); }

 private:
  uint32_t size_;
  uint32_t id_;
  std::string name_;
};

// A private folder of picture files, removed with its contents.
class PictureFiles {
 public:
  PictureFiles() : root_(fs::temp_directory_path() / ("kvx-pictures-" + std::to_string(std::random_device()()))) {
    fs::create_directories(root_);
  }
  ~PictureFiles() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  PictureFiles(const PictureFiles&) = delete;
  PictureFiles& operator=(const PictureFiles&) = delete;
  std::string write(const std::string& name, const Bytes& bytes) const {
    const fs::path path = root_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

class PictureFolder : public ::testing::Test {
 protected:
  std::string write_file(const std::string& name, const Bytes& bytes) const { return files_.write(name, bytes); }
  const fs::path& root() const { return files_.root(); }

 private:
  PictureFiles files_;
};

}  // namespace picture_testing
