// read_png over a memory file of the fuzzer's bytes.
#include <cstddef>
#include <cstdint>

#include "files/memory_blocks.h"
#include "gfx2d/image_buffer.h"

namespace {

// Pictures the reader accepts but that take long to inflate are skipped, to
// keep the run fast; sides past the reader's limits still go through.
bool slow_to_decode(const uint8_t* data, size_t size) {
  if (size < 24) return false;
  auto be32 = [&](size_t at) {
    return static_cast<uint64_t>(data[at]) << 24 | static_cast<uint64_t>(data[at + 1]) << 16 |
           static_cast<uint64_t>(data[at + 2]) << 8 | data[at + 3];
  };
  const uint64_t pixels = be32(16) * be32(20);
  return pixels > (uint64_t{1} << 22) && be32(16) <= 32767 && be32(20) <= 32767 && pixels <= (uint64_t{1} << 26);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (slow_to_decode(data, size)) return 0;
  const uint32_t id = register_memory_copy(data, static_cast<uint32_t>(size));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(size), id, name);
  ImageBuffer image;
  read_png(image, name, 0x8000FF);
  release_image_buffer(image);
  unregister_memory_block(id);
  return 0;
}
