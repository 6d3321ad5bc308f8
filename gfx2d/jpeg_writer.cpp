// The JPEG writer: RGB at quality 80 through libjpeg, by a destination of our
// own into a file that replaces the old one only when complete. Every library
// error, a failed write among them, jumps back into encode_jpeg, which
// answers false.
// jpeglib.h needs size_t and FILE declared first.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "files/file_replacement.h"
#include "files/memory_blocks.h"
#include "gfx2d/image_writers.h"

namespace {

constexpr int JPEG_SAVE_QUALITY = 80;
constexpr size_t JPEG_OUTPUT_BUFFER = 16384;

struct JumpingErrorManager {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void on_jpeg_error_exit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JumpingErrorManager*>(info->err)->jump, 1);
}
// Saving logs nothing.
void on_jpeg_message(j_common_ptr) {}

struct FileDestination {
  jpeg_destination_mgr manager;
  FileReplacement* file;
  JOCTET buffer[JPEG_OUTPUT_BUFFER];
};

void on_jpeg_init_destination(j_compress_ptr info) {
  FileDestination* destination = reinterpret_cast<FileDestination*>(info->dest);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = JPEG_OUTPUT_BUFFER;
}

boolean on_jpeg_empty_output(j_compress_ptr info) {
  FileDestination* destination = reinterpret_cast<FileDestination*>(info->dest);
  if (!file_replacement_write(*destination->file, destination->buffer, static_cast<uint32_t>(JPEG_OUTPUT_BUFFER)))
    ERREXIT(info, JERR_FILE_WRITE);
  destination->manager.next_output_byte = destination->buffer;
  destination->manager.free_in_buffer = JPEG_OUTPUT_BUFFER;
  return TRUE;
}

void on_jpeg_term_destination(j_compress_ptr info) {
  FileDestination* destination = reinterpret_cast<FileDestination*>(info->dest);
  const size_t left = JPEG_OUTPUT_BUFFER - destination->manager.free_in_buffer;
  if (left > 0 && !file_replacement_write(*destination->file, destination->buffer, static_cast<uint32_t>(left)))
    ERREXIT(info, JERR_FILE_WRITE);
}

bool encode_jpeg(FileReplacement& file, const uint8_t* pixels, int32_t width, int32_t height) {
  jpeg_compress_struct info;
  JumpingErrorManager errors;
  FileDestination destination;
  // Sized before the jump point and not resized after it.
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * 3u);
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = on_jpeg_error_exit;
  errors.manager.output_message = on_jpeg_message;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  destination.manager.init_destination = on_jpeg_init_destination;
  destination.manager.empty_output_buffer = on_jpeg_empty_output;
  destination.manager.term_destination = on_jpeg_term_destination;
  destination.file = &file;
  info.dest = &destination.manager;

  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, JPEG_SAVE_QUALITY, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t row_bytes = static_cast<size_t>(width) * 4u;
  while (info.next_scanline < info.image_height) {
    const uint8_t* source = pixels + info.next_scanline * row_bytes;
    for (int32_t x = 0; x < width; ++x) {
      row[static_cast<size_t>(x) * 3u] = source[x * 4 + 2];
      row[static_cast<size_t>(x) * 3u + 1] = source[x * 4 + 1];
      row[static_cast<size_t>(x) * 3u + 2] = source[x * 4];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool write_jpeg_file(const char* path, const uint8_t* pixels, int32_t width, int32_t height) {
  // As every writer: no memory files, '\' taken as '/' (by the platform).
  if (path == nullptr || has_memory_file_prefix(path)) return false;
  if (width < 1 || height < 1 || pixels == nullptr) return false;
  // Replaces what is at the name itself (a link is never followed); a folder
  // of that name stays and the save fails.
  if (platform::path_kind(path) == platform::PathKind::FOLDER) return false;
  FileReplacement file;
  if (!begin_file_replacement(path, file)) return false;
  const bool written = encode_jpeg(file, pixels, width, height);
  return finish_file_replacement(file, written);
}
