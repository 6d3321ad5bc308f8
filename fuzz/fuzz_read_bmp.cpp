// read_bmp over a memory file of the fuzzer's bytes, with and without a key.
#include <cstddef>
#include <cstdint>

#include "files/memory_blocks.h"
#include "gfx2d/image_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t id = register_memory_copy(data, static_cast<uint32_t>(size));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(size), id, name);
  ImageBuffer image;
  if (read_bmp(image, name, -1)) read_bmp(image, name, 0x8000FF);
  release_image_buffer(image);
  unregister_memory_block(id);
  return 0;
}
