// PNG and JPEG files made with the libraries, for the reader tests.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace picture_testing {

struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  int colour_type = 0;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  std::vector<uint8_t> rows;  // packed rows as the format stores them, top first
  std::vector<std::array<uint8_t, 3>> palette;
  std::vector<uint8_t> transparency;  // tRNS: alphas of palette entries
  bool grey_transparency = false;     // tRNS for a grey picture: level 0
};
std::vector<uint8_t> encode_png(const PngPicture& picture);

// components 1 (grey), 3 (RGB), 4 (CMYK as stored) or any other count of
// unnamed channels; pixels top row first. Progressive: the library's own
// sequence of scans.
std::vector<uint8_t> encode_jpeg(int32_t width, int32_t height, int32_t components,
                                 const std::vector<uint8_t>& pixels, int32_t quality = 100, bool progressive = false);

// How a four-channel JPEG stores its C, M, Y, K: as given, with the Adobe
// marker that image tools write (transform 0); converted to YCCK behind it
// (transform 2); or as given with no Adobe marker.
enum class FourChannelForm { ADOBE_CMYK, ADOBE_YCCK, PLAIN_CMYK };
std::vector<uint8_t> encode_cmyk_jpeg(int32_t width, int32_t height, const std::vector<uint8_t>& cmyk,
                                      FourChannelForm form);

// The offset of the first chunk of that type in a PNG file, or 0.
size_t png_chunk_offset(const std::vector<uint8_t>& file, const char* type);

}  // namespace picture_testing
