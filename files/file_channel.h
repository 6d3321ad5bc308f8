// The file channel: the engine's one way of reading and writing a file, an
// operating-system file or a memory file, and the game's eight channels.
#pragma once
#include <cstdint>

#include "files/memory_blocks.h"
#include "platform/files.h"

struct FileChannel {
  platform::FileHandle handle = platform::NO_FILE;  // OS file, or NO_FILE
  const uint8_t* memory = nullptr;                  // memory file's bytes, read only
  int32_t size = 0;      // size when opened; 0 for writing or appending
  int32_t position = 0;  // next byte to read; reads and seeks move it, writes do not
  MemoryBlockRef block;  // keeps the memory file's block alive while open

  FileChannel() = default;
  FileChannel(const FileChannel&) = delete;
  FileChannel& operator=(const FileChannel&) = delete;
  ~FileChannel();
};

constexpr int32_t FILE_CHANNEL_COUNT = 8;

// How channel seeks count their distance.
enum class ChannelSeek : int32_t { FROM_START = 0, FROM_CURRENT = 1, FROM_END = 2 };

bool file_channel_is_open(const FileChannel& channel);
// Existing OS files (case-insensitive fallback, folders refused) or live
// memory files; no media-pack lookup.
bool file_channel_open_read(FileChannel& channel, const char* name);
// Memory-file names are refused; an empty folder of that name is removed or a
// file of that name deleted, then the file is created anew.
bool file_channel_open_write(FileChannel& channel, const char* name);
// Memory-file names are refused; created when missing, positioned at its end.
bool file_channel_open_append(FileChannel& channel, const char* name);
void file_channel_close(FileChannel& channel);
// OS file: all n bytes or false (position grows by n either way). Memory
// file: what is left of n bytes; false only for a position outside 0..size.
bool file_channel_read(FileChannel& channel, void* destination, int32_t n);
// 4 bytes; the destination holds the file's little-endian value in host order.
bool file_channel_read_u32(FileChannel& channel, void* destination);
// One line (or a piece of n - 1 bytes of a longer one) into buffer, which
// holds n >= 2 bytes; the line feed and a carriage return before it dropped.
bool file_channel_read_line(FileChannel& channel, char* buffer, int32_t n);
// Size of the open file now (low 32 bits); 0 when closed.
int32_t file_channel_size(FileChannel& channel);
// OS files only: true when all n bytes were written. position does not move.
bool file_channel_write(FileChannel& channel, const void* source, int32_t n);
// Moves position (not clamped for memory files). For an OS file position is
// set from the seek's real result, and left alone when the seek fails.
// False when closed or when the seek failed.
bool file_channel_seek(FileChannel& channel, int32_t distance, ChannelSeek from);

// The game's channels 0 to 7. Still open at process exit, they are closed
// in order 7 down to 0.
FileChannel* file_channel_table();
// Shutdown: closes channels 0 to 7 in order, then calls the game's end hook.
void close_all_file_channels();
