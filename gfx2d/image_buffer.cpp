/*
 * Sizes, frees and doubles RGBA picture buffers, and checks picture sides from file headers
 * against the fixed limits and the byte bound of the innermost living ImageByteAllowance. That
 * bound and its refusal flag are file-scope state: each allowance saves both on construction,
 * narrows the bound and restores both on destruction, so allowances must end in reverse order of
 * creation. image_size_refusal repeats the checks of image_size_allowed in the same order to name
 * the failing one.
 */
#include "gfx2d/image_buffer.h"

#include <cstring>
#include <new>

#include "core/number_text.h"

namespace {

// Byte count of w x h pixels; a size past the 32-bit capacity is an
// allocation that cannot be made.
int32_t pixel_bytes(int64_t w, int64_t h) {
  if (w < 0 || h < 0) throw std::bad_alloc();
  // Throwing bad_alloc makes a size beyond 32-bit capacity fail the same way a failed new would.
  const int64_t bytes = w * h * 4;
  if (bytes > INT32_MAX) throw std::bad_alloc();
  return static_cast<int32_t>(bytes);
}

// What the living ImageByteAllowance leaves, and whether it refused one.
int64_t allowed_pixel_bytes = INT64_MAX;
bool allowance_refused = false;

}  // namespace

bool image_size_allowed(int64_t width, int64_t height) {
  // The && chain checks both sides before the product, so width * height is computed only for
  // sides of at most 32767.
  const bool within_limits = width >= 0 && height >= 0 && width <= IMAGE_SIDE_LIMIT && height <= IMAGE_SIDE_LIMIT &&
                             width * height <= IMAGE_PIXEL_LIMIT;
  if (!within_limits) return false;
  // Only this check sets the refusal flag; failing a fixed limit leaves refused() unchanged.
  if (width * height * 4 > allowed_pixel_bytes) {
    allowance_refused = true;
    return false;
  }
  return true;
}

std::string image_size_refusal(int64_t width, int64_t height) {
  if (width < 0 || height < 0) return "a negative side";
  if (width > IMAGE_SIDE_LIMIT) return "wider than " + grouped_digits(IMAGE_SIDE_LIMIT) + " pixels";
  if (height > IMAGE_SIDE_LIMIT) return "higher than " + grouped_digits(IMAGE_SIDE_LIMIT) + " pixels";
  if (width * height > IMAGE_PIXEL_LIMIT) return "more than " + grouped_digits(IMAGE_PIXEL_LIMIT) + " pixels";
  if (width * height * 4 > allowed_pixel_bytes) {
    return "more than the " + grouped_digits(allowed_pixel_bytes) + " bytes of pixels left to it";
  }
  return "";
}

ImageByteAllowance::ImageByteAllowance(int64_t bytes)
    : bytes_before_(allowed_pixel_bytes), refused_before_(allowance_refused) {
  // An allowance within another leaves no more than the outer one.
  if (bytes < allowed_pixel_bytes) allowed_pixel_bytes = bytes < 0 ? 0 : bytes;
  allowance_refused = false;
}

ImageByteAllowance::~ImageByteAllowance() {
  allowed_pixel_bytes = bytes_before_;
  allowance_refused = refused_before_;
}

bool ImageByteAllowance::refused() const { return allowance_refused; }

void size_image_buffer(ImageBuffer& image, int32_t w, int32_t h) {
  const int32_t bytes = pixel_bytes(w, h);
  // The block only grows; a smaller picture keeps the larger block, and has_alpha is left as it
  // was.
  if (image.capacity < bytes) {
    delete[] image.pixels;
    // Clearing first means that if new throws, the record holds no freed pointer.
    image.pixels = nullptr;
    image.capacity = 0;
    image.pixels = new uint8_t[static_cast<size_t>(bytes)];
    image.capacity = bytes;
    image.has_alpha = 1;
  }
  image.width = w;
  image.height = h;
  if (bytes > 0) std::memset(image.pixels, 0, static_cast<size_t>(bytes));
}

void release_image_buffer(ImageBuffer& image) {
  delete[] image.pixels;
  image = ImageBuffer();
}

void double_image_size(ImageBuffer& image) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  const int32_t bytes = pixel_bytes(int64_t{w} * 2, int64_t{h} * 2);
  // A separate block is needed because size_image_buffer may free or zero the source pixels.
  uint8_t* doubled = new uint8_t[static_cast<size_t>(bytes) + 1]();
  const size_t row = static_cast<size_t>(w) * 2 * 4;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* source = image.pixels + static_cast<size_t>(y) * w * 4;
    uint8_t* top = doubled + static_cast<size_t>(y) * 2 * row;
    for (int32_t x = 0; x < w; ++x) {
      std::memcpy(top + static_cast<size_t>(x) * 8, source + static_cast<size_t>(x) * 4, 4);
      std::memcpy(top + static_cast<size_t>(x) * 8 + 4, source + static_cast<size_t>(x) * 4, 4);
    }
    // Each widened row is copied to the row below: a 2 x 1 picture AB becomes the rows AABB and
    // AABB.
    std::memcpy(top + row, top, row);
  }
  size_image_buffer(image, w * 2, h * 2);
  if (bytes > 0) std::memcpy(image.pixels, doubled, static_cast<size_t>(bytes));
  delete[] doubled;
}
