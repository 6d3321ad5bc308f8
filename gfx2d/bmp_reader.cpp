// The BMP reader: pictures of 1, 4, 8, 16, 24 and 32 bits per pixel with the
// OS/2 (12-byte) or Windows (40-byte) info header, uncompressed, run-length
// encoded (8 and 4 bits) or with the bit-field masks of the table below.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "files/file_channel.h"
#include "files/load_report.h"
#include "gfx2d/image_buffer.h"

namespace {

constexpr int64_t BMP_FILE_HEADER_SIZE = 14;
constexpr uint32_t BMP_CORE_HEADER_SIZE = 12;
constexpr uint32_t BMP_INFO_HEADER_SIZE = 40;
constexpr int32_t BMP_PALETTE_LIMIT = 256;

enum BmpCompression : uint32_t { BMP_UNCOMPRESSED = 0, BMP_RLE8 = 1, BMP_RLE4 = 2, BMP_BIT_FIELDS = 3 };

// Red, green and blue masks of the pixel value.
struct BmpMasks {
  uint32_t bits;
  uint32_t mask[3];
};
constexpr BmpMasks BMP_FIVE_FIVE_FIVE = {16, {0x7C00, 0x03E0, 0x001F}};
constexpr BmpMasks BMP_DECODED_MASKS[] = {
    BMP_FIVE_FIVE_FIVE, {16, {0xF800, 0x07E0, 0x001F}}, {16, {0x0F00, 0x00F0, 0x000F}}, {32, {0xFF0000, 0xFF00, 0xFF}}};

// A run-length stream may name at most this many pixels a byte. A run names
// at most 255 in two bytes, but an end of line or of the picture any number:
// a few bytes claiming 2^26 pixels would cost 256 MB. Encoders code every
// row, 255 pixels in two bytes at the densest and an end of line after it,
// under 127.5 pixels a byte (the image tools' rows of one colour come to
// 120.4); so a picture costs at most 512 times its stream.
constexpr int64_t BMP_RLE_PIXELS_PER_BYTE = 128;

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
  uint32_t compression = BMP_UNCOMPRESSED;
  BmpMasks masks = BMP_FIVE_FIVE_FIVE;
  int64_t headers_end = 0;  // the masks of bit fields count as header
};

// What the reader tells the load report; always false.
bool refuse(LoadCause cause, const std::string& word) {
  note_load_failure(LOAD_READER_BMP, cause, word);
  return false;
}
bool cut_short(const char* what) { return refuse(LoadCause::DAMAGED, std::string(what) + " cut short"); }

bool read_headers(BmpCursor& in, BmpHeader& header) {
  uint8_t magic[2];
  uint32_t ignored = 0;
  if (!in.read(magic, 2) || magic[0] != 'B' || magic[1] != 'M') return refuse(LoadCause::NOT_A_FORMAT, "no BMP signature");
  if (!in.u32(ignored) || !in.u16(ignored) || !in.u16(ignored) || !in.u32(header.data_offset)) return cut_short("header");
  if (!in.u32(header.header_size)) return cut_short("header");
  if (header.header_size == BMP_CORE_HEADER_SIZE) {
    uint32_t w = 0, h = 0;
    if (!in.u16(w) || !in.u16(h) || !in.u16(ignored) || !in.u16(header.bits)) return cut_short("header");
    header.width = w;
    header.height = h;
    header.headers_end = BMP_FILE_HEADER_SIZE + BMP_CORE_HEADER_SIZE;
    return true;
  }
  if (header.header_size != BMP_INFO_HEADER_SIZE) {
    return refuse(LoadCause::NOT_A_FORMAT, "info header of " + std::to_string(header.header_size) + " bytes");
  }
  uint32_t w = 0, h = 0;
  if (!in.u32(w) || !in.u32(h) || !in.u16(ignored) || !in.u16(header.bits) || !in.u32(header.compression)) {
    return cut_short("header");
  }
  for (int k = 0; k < 5; ++k) {
    if (!in.u32(ignored)) return cut_short("header");
  }
  header.width = static_cast<int32_t>(w);
  header.height = static_cast<int32_t>(h);
  header.headers_end = BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE;
  if (header.compression == BMP_BIT_FIELDS) {
    header.masks.bits = header.bits;
    for (uint32_t& mask : header.masks.mask) {
      if (!in.u32(mask)) return cut_short("header");
    }
    header.headers_end += 12;
  }
  return true;
}

bool supported_depth(uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Whether the reader decodes this depth with this compression; any other
// picture is one it does not take, and the next reader is tried.
bool decoded_kind(const BmpHeader& header) {
  switch (header.compression) {
    case BMP_UNCOMPRESSED:
      return supported_depth(header.bits);
    case BMP_RLE8:
      return header.bits == 8;
    case BMP_RLE4:
      return header.bits == 4;
    case BMP_BIT_FIELDS:
      for (const BmpMasks& masks : BMP_DECODED_MASKS) {
        if (masks.bits == header.bits && masks.mask[0] == header.masks.mask[0] &&
            masks.mask[1] == header.masks.mask[1] && masks.mask[2] == header.masks.mask[2]) {
          return true;
        }
      }
      return false;
    default:
      return false;
  }
}

// One channel of a 16-bit value: its bits scaled to 0..255, truncated.
struct BmpChannel {
  uint32_t mask;
  uint32_t shift;
  uint32_t top;
};

BmpChannel channel_of(uint32_t mask) {
  uint32_t shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  return BmpChannel{mask, shift, mask >> shift};
}

uint8_t channel_byte(uint32_t v, const BmpChannel& c) { return static_cast<uint8_t>(((v & c.mask) >> c.shift) * 255 / c.top); }

// One file row into RGBA pixels; palette entries are B, G, R, unused.
void convert_row(const uint8_t* row, int32_t width, uint32_t bits, const uint8_t (*palette)[4],
                 const BmpChannel (&channels)[3], uint8_t* out) {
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
        out[0] = channel_byte(v, channels[0]);
        out[1] = channel_byte(v, channels[1]);
        out[2] = channel_byte(v, channels[2]);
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

void apply_colour_key(ImageBuffer& image, int32_t colour_key) {
  uint8_t* p = image.pixels;
  for (int64_t k = 0; k < int64_t{image.width} * image.height; ++k, p += 4) {
    if (matches_colour_key(p[0], p[1], p[2], colour_key)) std::memset(p, 0, 4);
  }
}

// Decodes a run-length stream (8 or 4 bits a pixel) into the sized picture,
// file rows bottom-up. Pixels the stream never sets keep palette entry 0.
// Pixels past the row's end but within the padding an uncompressed row
// would store are dropped: a widely used encoder codes each row to its
// padded length. A run past that, a move past the picture, or a stream that
// ends before its end-of-bitmap code, is a damaged file: false.
bool decode_rle(const uint8_t* in, size_t n, uint32_t bits, const uint8_t (*palette)[4], ImageBuffer& image) {
  const int64_t width = image.width;
  const int64_t height = image.height;
  const int64_t row_room = (width * bits + 31) / 32 * 32 / bits;
  for (int64_t k = 0; k < width * height; ++k) {
    uint8_t* p = image.pixels + k * 4;
    p[0] = palette[0][2];
    p[1] = palette[0][1];
    p[2] = palette[0][0];
    p[3] = 255;
  }
  int64_t x = 0, y = 0;
  auto put = [&](uint32_t index) {
    if (x >= row_room || y >= height) return false;
    if (x >= width) {
      ++x;
      return true;
    }
    uint8_t* p = image.pixels + ((height - 1 - y) * width + x) * 4;
    p[0] = palette[index][2];
    p[1] = palette[index][1];
    p[2] = palette[index][0];
    ++x;
    return true;
  };
  // Pixel k of a run: a byte, or alternately the high and the low nibble.
  auto index_at = [bits](const uint8_t* bytes, uint32_t k) -> uint32_t {
    if (bits == 8) return bytes[k];
    return k % 2 == 0 ? bytes[k / 2] >> 4 : bytes[k / 2] & 15;
  };
  size_t at = 0;
  while (at + 2 <= n) {
    const uint8_t count = in[at];
    const uint8_t code = in[at + 1];
    at += 2;
    if (count > 0) {  // a run of count pixels of one byte
      for (uint32_t k = 0; k < count; ++k) {
        if (!put(index_at(&code, bits == 8 ? 0 : k % 2))) return false;
      }
      continue;
    }
    if (code == 0) {  // end of line
      x = 0;
      if (++y > height) return false;
    } else if (code == 1) {  // end of bitmap
      return true;
    } else if (code == 2) {  // move right and up
      if (at + 2 > n) return false;
      x += in[at];
      y += in[at + 1];
      at += 2;
      if (x > width || y >= height) return false;
    } else {  // code pixels as stored, padded to a 16-bit word
      const size_t bytes = bits == 8 ? code : (size_t{code} + 1) / 2;
      const size_t padded = (bytes + 1) & ~size_t{1};
      if (at + padded > n) return false;
      for (uint32_t k = 0; k < code; ++k) {
        if (!put(index_at(in + at, k))) return false;
      }
      at += padded;
    }
  }
  return false;
}

bool read_bmp_into(ImageBuffer& image, const char* path, int32_t colour_key) {
  FileChannel channel;
  if (!file_channel_open_read(channel, path)) return refuse(LoadCause::NOT_FOUND, "cannot open");
  BmpCursor in{channel, channel.size};
  BmpHeader header;
  if (!read_headers(in, header)) return false;
  // The depth decides the palette and the stride: checked before either.
  if (!decoded_kind(header)) {
    return refuse(LoadCause::NOT_A_FORMAT, std::to_string(header.bits) + " bits per pixel, compression " +
                                               std::to_string(header.compression));
  }
  if (header.width < 0 || header.height == INT32_MIN) return refuse(LoadCause::DAMAGED, "negative size");
  const bool top_down = header.height < 0;
  const bool run_length = header.compression == BMP_RLE8 || header.compression == BMP_RLE4;
  // Run-length pictures are stored bottom-up only.
  if (run_length && top_down) return refuse(LoadCause::NOT_A_FORMAT, "run-length rows stored top-down");
  const int64_t height = top_down ? -header.height : header.height;
  const int64_t width = header.width;
  if (!image_size_allowed(width, height)) {
    return refuse(LoadCause::TOO_LARGE, image_size_refusal(width, height));
  }

  // A palette fills the room between the info header and the pixel data; a
  // pixel index past the stored entries reads as black.
  uint8_t palette[BMP_PALETTE_LIMIT][4];
  std::memset(palette, 0, sizeof palette);
  const int64_t headers_end = header.headers_end;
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
      if (!in.read(palette[k], entry_size)) return cut_short("palette");
    }
  }

  const int32_t w = static_cast<int32_t>(width);
  const int32_t h = static_cast<int32_t>(height);
  if (run_length) {
    // The stream runs to the end of the file.
    const int64_t stream_size = in.size - data_start;
    if (stream_size < 2) return cut_short("pixel data");
    // Refused for what it would cost, not as damage.
    if (width * height > stream_size * BMP_RLE_PIXELS_PER_BYTE) {
      return refuse(LoadCause::TOO_LARGE,
                    "more than " + std::to_string(BMP_RLE_PIXELS_PER_BYTE) + " pixels a byte of run-length data");
    }
    if (!file_channel_seek(channel, static_cast<int32_t>(data_start), ChannelSeek::FROM_START)) return false;
    std::vector<uint8_t> stream(static_cast<size_t>(stream_size));
    if (!in.read(stream.data(), stream_size)) return false;
    file_channel_close(channel);
    size_image_buffer(image, w, h);
    if (!decode_rle(stream.data(), stream.size(), header.bits, palette, image)) {
      return refuse(LoadCause::DAMAGED, "run-length data damaged");
    }
    apply_colour_key(image, colour_key);
    image.has_alpha = 0;
    return true;
  }

  const int64_t stride = (width * header.bits + 31) / 32 * 4;
  const int64_t data_size = stride * height;
  // All the pixel data must be in the file before anything is allocated.
  if (data_start + data_size > in.size) return cut_short("pixel data");
  if (!file_channel_seek(channel, static_cast<int32_t>(data_start), ChannelSeek::FROM_START)) return false;
  std::vector<uint8_t> data(static_cast<size_t>(data_size));
  if (data_size > 0 && !in.read(data.data(), data_size)) return false;
  file_channel_close(channel);

  const BmpChannel channels[3] = {channel_of(header.masks.mask[0]), channel_of(header.masks.mask[1]),
                                  channel_of(header.masks.mask[2])};
  size_image_buffer(image, w, h);
  for (int32_t y = 0; y < h; ++y) {
    const int64_t file_row = top_down ? y : h - 1 - y;
    uint8_t* out = image.pixels + static_cast<size_t>(y) * w * 4;
    convert_row(data.data() + file_row * stride, w, header.bits, palette, channels, out);
  }
  apply_colour_key(image, colour_key);
  image.has_alpha = 0;
  return true;
}

}  // namespace

bool read_bmp(ImageBuffer& image, const char* path, int32_t colour_key) {
  try {
    if (read_bmp_into(image, path, colour_key)) return true;
  } catch (const std::bad_alloc&) {
    // A picture that memory cannot hold fails its read, as one too large does.
    note_load_failure(LOAD_READER_BMP, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
  }
  release_image_buffer(image);
  return false;
}
