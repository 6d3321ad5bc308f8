// The JPEG glue: decoding a file of the operating system (never a memory
// file) into 8-bit samples.
#pragma once
#include <cstdint>

constexpr const char* JPEG_CHANNELS_LOG_FORMAT = "JPEG: Channels: %d not supported!\n";

// On success samples is a new[] block of width * height * components bytes,
// rows top-down, owned by the caller. A "mem://" name, a folder or a missing
// file fails; so does a stream the library rejects.
bool decode_jpeg_file(const char* path, int32_t& width, int32_t& height, int32_t& components, uint8_t*& samples);
