// The media pack's trailer and directory: the input is a whole file, held in
// memory, searched for a few names, checked as start-up checks its own
// executable, and read whole as the pack tool reads it.
#include <cstddef>
#include <cstdint>
#include <string>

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
  const std::string damage = media_pack_damage(resolver->pack_path);
  unregister_memory_block(id);

  MediaPackContents contents;
  std::string error;
  const bool whole = read_media_packs(data, size, contents, error);
  // Start-up finds no more damage than the whole read does.
  if (whole && !damage.empty()) __builtin_trap();
  if (whole) {
    std::vector<uint8_t> pack(data, data + contents.program_size);
    append_media_pack(pack, repack_media_sources(data, contents, {}), error);
  }
  return 0;
}
