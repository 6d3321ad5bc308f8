// The JPEG glue: decoding a file of the operating system (never a memory
// file) into 8-bit samples.
#pragma once
#include <cstdint>

constexpr const char* JPEG_CHANNELS_LOG_FORMAT = "JPEG: Channels: %d not supported!\n";

// On success samples is a new[] block of width * height * components bytes,
// rows top-down, owned by the caller; a CMYK or YCCK file comes as RGB, of 3
// components. A "mem://" name, a folder or a missing
// file fails; so does a stream the library rejects or one that ends before
// its end-of-image marker. Only 1, 3 or 4 components are decoded: any other
// count fails as soon as the header is read, with components set to it.
bool decode_jpeg_file(const char* path, int32_t& width, int32_t& height, int32_t& components, uint8_t*& samples);
