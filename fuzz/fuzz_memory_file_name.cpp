// Memory-file names: the one parser, and every reader that takes a name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/file_channel.h"
#include "files/media_pack.h"
#include "files/memory_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64) return 0;
  // The block stays registered across runs, so a name carrying its id and the size 10 can reach a
  // real block rather than only failing.
  static const uint32_t live = register_memory_copy("live block", 10);
  (void)live;
  std::string name(reinterpret_cast<const char*>(data), size);
  uint32_t block_size = 0;
  uint32_t id = 0;
  if (parse_memory_file_name(name.c_str(), block_size, id)) {
    // Whatever parses is exactly what the formatter writes.
    char again[MEMORY_FILE_NAME_LENGTH + 1];
    format_memory_file_name(block_size, id, again);
    if (std::strcmp(name.c_str(), again) != 0) std::abort();
  }
  FileChannel channel;
  if (has_memory_file_prefix(name.c_str())) {
    // A memory name that opens for reading must also be found by open_memory_file, and no memory
    // name may ever open for writing.
    if (file_channel_open_read(channel, name.c_str()) && !open_memory_file(name.c_str())) std::abort();
    if (file_channel_open_write(channel, name.c_str())) std::abort();
  }
  static MediaPackResolver* resolver = create_media_pack_resolver();
  char result[MEDIA_PATH_LIMIT];
  // Every input, prefixed or not, also goes through the resolver; its result is ignored and only a
  // crash counts.
  resolve_media_file(*resolver, name.c_str(), result, 1);
  return 0;
}
