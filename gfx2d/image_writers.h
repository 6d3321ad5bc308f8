// Pictures written to files: PNG through libpng, JPEG through libjpeg and
// the engine's own 24-bit BMP, chosen by the end of the file name.
#pragma once
#include <cstdint>

#include "gfx2d/image_buffer.h"

enum class SaveFormat : int32_t { BMP = 0, PNG = 1, JPEG = 2 };

// ".png" at the end of a name of 5 or more characters is PNG; the letters
// "jpg" at the end (no dot needed) are JPEG; anything else is BMP. Case is
// ignored.
SaveFormat save_format_for(const char* path);

// Writes the picture in the format its name asks for. For JPEG the caller's
// pixels are left with R and B exchanged (the writer takes B, G, R order).
bool save_image(const char* path, ImageBuffer& image);

// 24 bits, rows bottom-up; pixels that are not fully opaque become the
// default colour key (R 255, G 0, B 128).
bool write_bmp_file(const char* path, const ImageBuffer& image);
// 8-bit RGBA, rows top-down.
bool write_png_file(const char* path, const uint8_t* pixels, int32_t width, int32_t height);
// pixels: 4 bytes each in the order B, G, R and one ignored; quality 80.
bool write_jpeg_file(const char* path, const uint8_t* pixels, int32_t width, int32_t height);

// Every writer refuses memory-file names. Each writes a sibling file and
// renames it over the name, so a write that fails part-way answers false and
// leaves what was at the name as it was; a symbolic link at the name is
// replaced, never followed.
