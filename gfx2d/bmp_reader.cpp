// The BMP reader: uncompressed pictures of 1, 4, 8, 16, 24 and 32 bits per
// pixel with the OS/2 (12-byte) or Windows (40-byte) info header.
#include <cstring>
#include <vector>

#include "files/file_channel.h"
#include "gfx2d/image_buffer.h"

namespace {

constexpr int64_t BMP_FILE_HEADER_SIZE = 14;
constexpr uint32_t BMP_CORE_HEADER_SIZE = 12;
constexpr uint32_t BMP_INFO_HEADER_SIZE = 40;
constexpr int32_t BMP_PALETTE_LIMIT = 256;

// Reads exactly n bytes: a memory file's short read counts as a failure.
struct BmpCursor {
  FileChannel& channel;
  int64_t size;

  bool read(void* destination, int64_t n) {
    if (n < 0 || int64_t{channel.position} + n > size) return false;
    return file_channel_read(channel, destination, static_cast<int32_t>(n));
  }
  bool u16(uint32_t& value) {
    uint8_t b[2];
    if (!read(b, 2)) return false;
    value = uint32_t{b[0]} | uint32_t{b[1]} << 8;
    return true;
  }
  bool u32(uint32_t& value) {
    uint8_t b[4];
    if (!read(b, 4)) return false;
    value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return true;
  }
};

struct BmpHeader {
  int64_t width = 0;
  int64_t height = 0;  // negative: rows stored top-down
  uint32_t bits = 0;
  uint32_t header_size = 0;
  uint32_t data_offset = 0;
};

bool read_headers(BmpCursor& in, BmpHeader& header) {
  uint8_t magic[2];
  uint32_t ignored = 0;
  if (!in.read(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return false;
  if (!in.u32(ignored) || !in.u16(ignored) || !in.u16(ignored) || !in.u32(header.data_offset)) return false;
  if (!in.u32(header.header_size)) return false;
  if (header.header_size == BMP_CORE_HEADER_SIZE) {
    uint32_t w = 0, h = 0;
    if (!in.u16(w) || !in.u16(h) || !in.u16(ignored) || !in.u16(header.bits)) return false;
    header.width = w;
    header.height = h;
    return true;
  }
  if (header.header_size != BMP_INFO_HEADER_SIZE) return false;
  uint32_t w = 0, h = 0;
  if (!in.u32(w) || !in.u32(h) || !in.u16(ignored) || !in.u16(header.bits)) return false;
  for (int k = 0; k < 6; ++k) {
    if (!in.u32(ignored)) return false;
  }
  header.width = static_cast<int32_t>(w);
  header.height = static_cast<int32_t>(h);
  return true;
}

bool supported_depth(uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

uint8_t five_bits_to_byte(uint32_t v) { return static_cast<uint8_t>((v & 31) * 255 / 31); }

// One file row into RGBA pixels; palette entries are B, G, R, unused.
void convert_row(const uint8_t* row, int32_t width, uint32_t bits, const uint8_t (*palette)[4], uint8_t* out) {
  for (int32_t x = 0; x < width; ++x, out += 4) {
    const uint8_t* colour = nullptr;
    switch (bits) {
      case 1:
        colour = palette[(row[x / 8] >> (7 - x % 8)) & 1];
        break;
      case 4:
        colour = palette[(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2]) & 15];
        break;
      case 8:
        colour = palette[row[x]];
        break;
      case 16: {
        const uint32_t v = uint32_t{row[2 * x]} | uint32_t{row[2 * x + 1]} << 8;
        out[0] = five_bits_to_byte(v >> 10);
        out[1] = five_bits_to_byte(v >> 5);
        out[2] = five_bits_to_byte(v);
        break;
      }
      default:
        // 24 and 32 bits: B, G, R (and a fourth byte that is ignored).
        colour = row + static_cast<size_t>(x) * (bits / 8);
        break;
    }
    if (colour != nullptr) {
      out[0] = colour[2];
      out[1] = colour[1];
      out[2] = colour[0];
    }
    out[3] = 255;
  }
}

bool read_bmp_into(ImageBuffer& image, const char* path, int32_t colour_key) {
  FileChannel channel;
  if (!file_channel_open_read(channel, path)) return false;
  BmpCursor in{channel, channel.size};
  BmpHeader header;
  if (!read_headers(in, header)) return false;
  // The depth decides the palette and the stride: checked before either.
  if (!supported_depth(header.bits)) return false;
  if (header.width < 0 || header.height == INT32_MIN) return false;
  const bool top_down = header.height < 0;
  const int64_t height = top_down ? -header.height : header.height;
  const int64_t width = header.width;
  if (!image_size_allowed(width, height)) return false;

  // A palette fills the room between the info header and the pixel data; a
  // pixel index past the stored entries reads as black.
  uint8_t palette[BMP_PALETTE_LIMIT][4];
  std::memset(palette, 0, sizeof palette);
  const int64_t headers_end = BMP_FILE_HEADER_SIZE + header.header_size;
  int64_t data_start = headers_end;
  if (header.data_offset > headers_end) {
    data_start = header.data_offset;
    const int64_t entry_size = header.header_size == BMP_CORE_HEADER_SIZE ? 3 : 4;
    int64_t entries = (data_start - headers_end) / entry_size;
    if (entries > BMP_PALETTE_LIMIT) entries = BMP_PALETTE_LIMIT;
    if (header.header_size == BMP_CORE_HEADER_SIZE && header.bits <= 8 && entries > (int64_t{1} << header.bits)) {
      entries = int64_t{1} << header.bits;
    }
    for (int64_t k = 0; k < entries; ++k) {
      if (!in.read(palette[k], entry_size)) return false;
    }
  }

  const int64_t stride = (width * header.bits + 31) / 32 * 4;
  const int64_t data_size = stride * height;
  // All the pixel data must be in the file before anything is allocated.
  if (data_start + data_size > in.size) return false;
  if (!file_channel_seek(channel, static_cast<int32_t>(data_start), ChannelSeek::FROM_START)) return false;
  std::vector<uint8_t> data(static_cast<size_t>(data_size));
  if (data_size > 0 && !in.read(data.data(), data_size)) return false;
  file_channel_close(channel);

  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  size_image_buffer(image, w, h);
  for (int32_t y = 0; y < h; ++y) {
    const int64_t file_row = top_down ? y : h - 1 - y;
    uint8_t* out = image.pixels + static_cast<size_t>(y) * w * 4;
    convert_row(data.data() + file_row * stride, w, header.bits, palette, out);
    for (int32_t x = 0; x < w; ++x, out += 4) {
      if (matches_colour_key(out[0], out[1], out[2], colour_key)) std::memset(out, 0, 4);
    }
  }
  image.has_alpha = 0;
  return true;
}

}  // namespace

bool read_bmp(ImageBuffer& image, const char* path, int32_t colour_key) {
  if (read_bmp_into(image, path, colour_key)) return true;
  release_image_buffer(image);
  return false;
}
