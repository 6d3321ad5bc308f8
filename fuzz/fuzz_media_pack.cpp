// The media pack's trailer and directory: the input is a whole pack, held
// in memory, searched for a few names.
#include <cstddef>
#include <cstdint>

#include "files/file_channel.h"
#include "files/media_pack.h"
#include "files/memory_blocks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static MediaPackResolver* resolver = create_media_pack_resolver();
  uint32_t id = register_memory_copy(data, static_cast<uint32_t>(size));
  format_memory_file_name(static_cast<uint32_t>(size), id, resolver->pack_path);
  resolver->enabled = 1;
  static const char* const names[] = {"a", "media/Tile.vxm", "x.bin", "", "dir/"};
  char result[MEDIA_PATH_LIMIT];
  for (const char* name : names) {
    if (resolve_media_file(*resolver, name, result, 1) == 1) {
      FileChannel channel;
      if (file_channel_open_read(channel, result)) {
        uint8_t first[16];
        file_channel_read(channel, first, sizeof first);
      }
    }
  }
  release_media_extraction(*resolver);
  unregister_memory_block(id);
  return 0;
}
