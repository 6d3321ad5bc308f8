// Kept apart from the channel record so that programs without a game unit
// (the pack tool) can use channels.
#include "core/game_unit.h"
#include "files/file_channel.h"

void close_all_file_channels() {
  FileChannel* table = file_channel_table();
  for (int32_t k = 0; k < FILE_CHANNEL_COUNT; ++k) file_channel_close(table[k]);
  game_end_hook();
}
