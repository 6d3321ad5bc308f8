/*
 * Reads and writes files through a FileChannel backed either by an OS handle or by a read-only
 * memory block, and each function branches on which one the channel has. A channel with a handle
 * is treated as an OS file even if memory is also set. The three open functions first close the
 * channel, so a reused channel drops its old file and block. file_channel_table builds the eight
 * game channels once and arranges for them to be closed at exit.
 */
#include "files/file_channel.h"

#include <cstring>

#include "core/exit_release.h"

namespace {

// Line reads look ahead this many bytes at a time.
constexpr int32_t LINE_READ_CHUNK = 64;

// The handle decides: a set handle makes the channel an OS file whatever memory holds.
bool is_os_file(const FileChannel& channel) { return channel.handle != platform::NO_FILE; }

void close_table_at_exit() {
  FileChannel* table = file_channel_table();
  for (int32_t k = FILE_CHANNEL_COUNT - 1; k >= 0; --k) file_channel_close(table[k]);
}

}  // namespace

FileChannel::~FileChannel() { file_channel_close(*this); }

bool file_channel_is_open(const FileChannel& channel) {
  return channel.handle != platform::NO_FILE || channel.memory != nullptr;
}

void file_channel_close(FileChannel& channel) {
  // Close resets every field, so a closed channel reports size 0 and is not open; the destructor
  // and every open rely on this.
  if (channel.handle != platform::NO_FILE) platform::close_file(channel.handle);
  channel.handle = platform::NO_FILE;
  channel.memory = nullptr;
  channel.block.reset();
  channel.size = 0;
  channel.position = 0;
}

bool file_channel_open_read(FileChannel& channel, const char* name) {
  file_channel_close(channel);
  if (name == nullptr || name[0] == 0) return false;
  if (has_memory_file_prefix(name)) {
    MemoryBlockRef block = open_memory_file(name);
    // Blocks over INT32_MAX bytes are refused because size and position are int32_t.
    if (!block || block->size > static_cast<uint32_t>(INT32_MAX)) return false;
    channel.memory = block->bytes.get();
    channel.size = static_cast<int32_t>(block->size);
    channel.position = 0;
    // The block is moved in last; the memory pointer taken from it stays valid because the channel
    // now holds the block.
    channel.block = std::move(block);
    return true;
  }
  platform::FileHandle handle = platform::open_file_read(name);
  if (handle == platform::NO_FILE) return false;
  channel.handle = handle;
  // Only the low 32 bits are kept: a 5 GiB file (5368709120 bytes) gets size 1073741824.
  channel.size = static_cast<int32_t>(static_cast<uint32_t>(platform::file_size(handle)));
  channel.position = 0;
  return true;
}

bool file_channel_open_write(FileChannel& channel, const char* name) {
  file_channel_close(channel);
  if (name == nullptr || name[0] == 0 || has_memory_file_prefix(name)) return false;
  // A folder of that name goes (only an empty one can), else the old file;
  // only a regular file is ever deleted: a device or a FIFO stays and the
  // open fails.
  if (platform::path_kind(name) == platform::PathKind::FOLDER) {
    platform::remove_folder(name);
  } else if (platform::is_replaceable_file(name)) {
    platform::delete_file(name);
  } else {
    return false;
  }
  platform::FileHandle handle = platform::create_file(name);
  if (handle == platform::NO_FILE) return false;
  channel.handle = handle;
  return true;
}

bool file_channel_open_append(FileChannel& channel, const char* name) {
  file_channel_close(channel);
  if (name == nullptr || name[0] == 0 || has_memory_file_prefix(name)) return false;
  platform::FileHandle handle = platform::open_file_append(name);
  if (handle == platform::NO_FILE) return false;
  channel.handle = handle;
  return true;
}

bool file_channel_read(FileChannel& channel, void* destination, int32_t n) {
  if (n < 0) return false;
  if (is_os_file(channel)) {
    // Position advances by n before the read and whether or not it succeeds; the unsigned sum
    // wraps instead of overflowing.
    channel.position = static_cast<int32_t>(static_cast<uint32_t>(channel.position) +
                                            static_cast<uint32_t>(n));
    return platform::read_file(channel.handle, destination, static_cast<uint32_t>(n)) == n;
  }
  if (channel.memory == nullptr) return false;
  if (channel.position < 0 || channel.position > channel.size) return false;
  int32_t left = channel.size - channel.position;
  // Memory reads are clamped: with size 10, position 8 and n 5, two bytes are copied, position
  // becomes 10 and the call returns true.
  if (n > left) n = left;
  if (n > 0) std::memcpy(destination, channel.memory + channel.position, static_cast<size_t>(n));
  channel.position += n;
  return true;
}

bool file_channel_read_u32(FileChannel& channel, void* destination) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  // Any bytes a short read does not fill keep the destination's previous contents.
  std::memcpy(bytes, destination, 4);
  bool ok = file_channel_read(channel, bytes, 4);
  // The value is assembled as little-endian whatever the host's byte order.
  uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                   static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  std::memcpy(destination, &value, 4);
  return ok;
}

bool file_channel_read_line(FileChannel& channel, char* buffer, int32_t n) {
  if (n < 2 || buffer == nullptr) return false;
  int32_t looked = 0;       // bytes looked at
  int32_t line_feed = -1;   // index of the line feed among them
  if (is_os_file(channel)) {
    while (looked < n && line_feed < 0) {
      // Reading in chunks of at most 64 bytes keeps the overshoot past the line feed small; the
      // excess is seeked back below.
      int32_t want = n - looked < LINE_READ_CHUNK ? n - looked : LINE_READ_CHUNK;
      int32_t got = platform::read_file(channel.handle, buffer + looked, static_cast<uint32_t>(want));
      if (got < 0) return false;
      const void* hit = std::memchr(buffer + looked, '\n', static_cast<size_t>(got));
      if (hit != nullptr) line_feed = static_cast<int32_t>(static_cast<const char*>(hit) - buffer);
      looked += got;
      // A short read is taken as end of file, so the loop stops.
      if (got < want) break;
    }
  } else if (channel.memory != nullptr) {
    // A negative position fails like one past the end.
    if (channel.position < 0 || channel.position >= channel.size) return false;
    int32_t left = channel.size - channel.position;
    // A memory file is scanned in place; its bytes are copied only once the length is known.
    looked = left < n ? left : n;
    const void* hit = std::memchr(channel.memory + channel.position, '\n', static_cast<size_t>(looked));
    if (hit != nullptr) {
      line_feed = static_cast<int32_t>(static_cast<const uint8_t*>(hit) - (channel.memory + channel.position));
    }
  } else {
    return false;
  }
  if (looked == 0) return false;

  int32_t line_length;
  int32_t consumed;
  // With n 8: a line feed at index 3 gives length 3 and consumes 4 bytes; with no line feed in 8
  // bytes, 7 are returned so the terminator fits, and the next call continues the line.
  if (line_feed >= 0) {
    line_length = line_feed;
    consumed = line_feed + 1;
  } else if (looked < n) {
    line_length = looked;
    consumed = looked;
  } else {
    line_length = n - 1;
    consumed = n - 1;
  }
  if (!is_os_file(channel)) {
    std::memcpy(buffer, channel.memory + channel.position, static_cast<size_t>(line_length));
  } else if (consumed < looked) {
    int64_t unused = 0;
    // Bytes read past the line are given back, e.g. 64 looked at and 10 consumed seeks back by 54.
    platform::seek_file(channel.handle, static_cast<int64_t>(consumed) - looked,
                        platform::SeekFrom::CURRENT, unused);
  }
  // A carriage return is dropped only before a line feed, so a piece cut at n - 1 bytes keeps its
  // trailing '\r'.
  if (line_feed >= 0 && line_length > 0 && buffer[line_length - 1] == '\r') --line_length;
  buffer[line_length] = 0;
  channel.position += consumed;
  return true;
}

int32_t file_channel_size(FileChannel& channel) {
  if (is_os_file(channel)) {
    int64_t size = platform::file_size(channel.handle);
    // A failed size query reports 0.
    return size < 0 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(size));
  }
  if (channel.memory != nullptr) return channel.size;
  return 0;
}

bool file_channel_write(FileChannel& channel, const void* source, int32_t n) {
  if (!is_os_file(channel) || n < 0) return false;
  if (n == 0) return true;
  return platform::write_file(channel.handle, source, static_cast<uint32_t>(n)) == n;
}

bool file_channel_seek(FileChannel& channel, int32_t distance, ChannelSeek from) {
  if (is_os_file(channel)) {
    platform::SeekFrom os_from = from == ChannelSeek::FROM_START     ? platform::SeekFrom::START
                                 : from == ChannelSeek::FROM_CURRENT ? platform::SeekFrom::CURRENT
                                                                     : platform::SeekFrom::END;
    int64_t result = 0;
    if (!platform::seek_file(channel.handle, distance, os_from, result)) return false;
    // Position comes from the seek's actual result, cut to its low 32 bits.
    channel.position = static_cast<int32_t>(static_cast<uint32_t>(result));
    return true;
  }
  if (channel.memory == nullptr) return false;
  // The base is 64-bit, so base + distance cannot overflow before the wrap: position 100 moved by
  // -200 gives -100, and later reads then fail.
  int64_t base = from == ChannelSeek::FROM_START ? 0
                 : from == ChannelSeek::FROM_CURRENT ? channel.position
                                                     : channel.size;
  // Not clamped; wraps as the 32-bit field does.
  channel.position = static_cast<int32_t>(static_cast<uint32_t>(base + distance));
  return true;
}

FileChannel* file_channel_table() {
  // The lambda runs once: it registers the exit close, then allocates the table, which is never
  // freed.
  static FileChannel* table = [] {
    register_exit_release(close_table_at_exit);
    return new FileChannel[FILE_CHANNEL_COUNT];
  }();
  return table;
}
