// The PNG writer: 8-bit RGBA through libpng into a file that replaces the
// old one only when complete. libpng reports every error by a jump back into
// encode_png, which then answers false.
#include <png.h>

#include <csetjmp>
#include <limits>
#include <vector>

#include "files/file_replacement.h"
#include "files/memory_blocks.h"
#include "gfx2d/image_writers.h"

namespace {

// Quiet: a failed write is the result false, never a message.
void on_png_write_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_png_write_warning(png_structp, png_const_charp) {}

// Writes to the new file; a failed or short write is a libpng error.
void on_png_write(png_structp png, png_bytep data, size_t length) {
  FileReplacement* file = static_cast<FileReplacement*>(png_get_io_ptr(png));
  if (file == nullptr || file->file == platform::NO_FILE || length == 0) return;
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
      !file_replacement_write(*file, data, static_cast<uint32_t>(length))) {
    png_error(png, "write failed");
  }
}

void on_png_flush(png_structp) {}

bool encode_png(FileReplacement& file, const uint8_t* pixels, int32_t width, int32_t height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_write_error,
                                            on_png_write_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Built before the jump point and not changed after it.
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  const size_t row_bytes = static_cast<size_t>(width) * 4u;
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = const_cast<png_bytep>(pixels + i * row_bytes);

  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &file, on_png_write, on_png_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  png_set_packing(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_png_file(const char* path, const uint8_t* pixels, int32_t width, int32_t height) {
  if (path == nullptr || has_memory_file_prefix(path)) return false;
  // libpng refuses an empty picture itself; refusing it here keeps the
  // file untouched.
  if (width < 1 || height < 1 || pixels == nullptr) return false;
  FileReplacement file;
  if (!begin_file_replacement(path, file)) return false;
  const bool written = encode_png(file, pixels, width, height);
  return finish_file_replacement(file, written);
}
