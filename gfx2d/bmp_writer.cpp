// The engine's own BMP writer: one 54-byte header, then 24-bit rows
// bottom-up, each padded to a multiple of 4 bytes.
#include <cstring>
#include <limits>
#include <vector>

#include "files/file_replacement.h"
#include "files/memory_blocks.h"
#include "gfx2d/image_writers.h"
#include "gfx2d/screen_records.h"

namespace {

constexpr int32_t BMP_HEADERS_SIZE = 54;
constexpr int32_t BMP_INFO_HEADER_SIZE = 40;
constexpr int32_t BMP_PIXELS_PER_METRE = 10000;

void put_u16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
  put_u16(at, value);
  put_u16(at + 2, value >> 16);
}

}  // namespace

bool write_bmp_file(const char* path, const ImageBuffer& image) {
  if (path == nullptr || has_memory_file_prefix(path)) return false;
  if (image.width < 0 || image.height < 0) return false;
  const int64_t stride = (int64_t{image.width} * 3 + 3) / 4 * 4;
  const int64_t data_size = stride * image.height;
  // The file size field and the one write both hold 32-bit counts.
  if (data_size > std::numeric_limits<int32_t>::max() - BMP_HEADERS_SIZE) return false;
  if (data_size > 0 && (image.pixels == nullptr || image.capacity < int64_t{image.width} * image.height * 4))
    return false;

  uint8_t header[BMP_HEADERS_SIZE] = {};
  header[0] = 'B';
  header[1] = 'M';
  put_u32(header + 2, static_cast<uint32_t>(BMP_HEADERS_SIZE + data_size));
  put_u32(header + 10, BMP_HEADERS_SIZE);
  put_u32(header + 14, BMP_INFO_HEADER_SIZE);
  put_u32(header + 18, static_cast<uint32_t>(image.width));
  put_u32(header + 22, static_cast<uint32_t>(image.height));
  put_u16(header + 26, 1);
  put_u16(header + 28, 24);
  put_u32(header + 38, BMP_PIXELS_PER_METRE);
  put_u32(header + 42, BMP_PIXELS_PER_METRE);

  std::vector<uint8_t> rows(static_cast<size_t>(data_size), 0);
  const uint8_t key_red = DEFAULT_TRANSPARENT_COLOUR & 0xFF;
  const uint8_t key_green = (DEFAULT_TRANSPARENT_COLOUR >> 8) & 0xFF;
  const uint8_t key_blue = (DEFAULT_TRANSPARENT_COLOUR >> 16) & 0xFF;
  for (int32_t r = 0; r < image.height; ++r) {
    const uint8_t* source = image.pixels + (static_cast<size_t>(image.height - 1 - r) * image.width) * 4;
    uint8_t* out = rows.data() + static_cast<size_t>(r) * static_cast<size_t>(stride);
    for (int32_t x = 0; x < image.width; ++x, source += 4, out += 3) {
      // 24 bits hold no alpha: what is not fully opaque is stored in the key.
      if (source[3] == 255) {
        out[0] = source[2];
        out[1] = source[1];
        out[2] = source[0];
      } else {
        out[0] = key_blue;
        out[1] = key_green;
        out[2] = key_red;
      }
    }
  }

  // Written beside the old file and renamed over it: a failed write leaves
  // the old file as it was.
  FileReplacement file;
  if (!begin_file_replacement(path, file)) return false;
  file_replacement_write(file, header, BMP_HEADERS_SIZE);
  file_replacement_write(file, rows.data(), static_cast<uint32_t>(data_size));
  return finish_file_replacement(file, true);
}
