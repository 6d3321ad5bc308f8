// The format of a saved picture follows the end of its name.
#include <cstring>
#include <utility>

#include "core/ascii_case.h"
#include "gfx2d/image_writers.h"

namespace {

bool ends_with_letters(const char* path, size_t length, const char* letters) {
  const size_t n = std::strlen(letters);
  if (length < n) return false;
  for (size_t k = 0; k < n; ++k) {
    if (lower_ascii(path[length - n + k]) != letters[k]) return false;
  }
  return true;
}

}  // namespace

SaveFormat save_format_for(const char* path) {
  if (path == nullptr) return SaveFormat::BMP;
  const size_t length = std::strlen(path);
  if (length >= 5 && path[length - 4] == '.' && ends_with_letters(path, length, "png")) return SaveFormat::PNG;
  // No dot needed: a name ending in the bare letters jpg is JPEG too.
  if (ends_with_letters(path, length, "jpg")) return SaveFormat::JPEG;
  return SaveFormat::BMP;
}

bool save_image(const char* path, ImageBuffer& image) {
  switch (save_format_for(path)) {
    case SaveFormat::PNG:
      return write_png_file(path, image.pixels, image.width, image.height);
    case SaveFormat::JPEG:
      // The JPEG writer takes B, G, R order; the caller's pixels stay swapped.
      if (image.capacity > 0 && image.pixels != nullptr) {
        const int64_t count = int64_t{image.width} * image.height;
        if (count * 4 > image.capacity) return false;
        for (int64_t k = 0; k < count; ++k) std::swap(image.pixels[k * 4], image.pixels[k * 4 + 2]);
      }
      return write_jpeg_file(path, image.pixels, image.width, image.height);
    case SaveFormat::BMP:
      break;
  }
  return write_bmp_file(path, image);
}
