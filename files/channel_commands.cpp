/*
 * Carries out the game language's file channel commands on the shared table that
 * file_channel_table returns, picking each channel by its number k. Most commands first pass k
 * through channel_or_fatal, which raises fatal error 7 for a number outside the table and hands
 * back null so the caller still returns a neutral value; channel_open and channel_at_end report a
 * bad number without a fatal error. Numbers travel as little-endian bytes through read_value,
 * write_value and write_raw, and a failed transfer goes to transfer_failed, which tells a closed
 * channel apart from a short read or write.
 */
#include "files/channel_commands.h"

#include <cstdio>
#include <cstring>

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/number_text.h"
#include "core/program_end.h"
#include "files/file_channel.h"
#include "files/media_pack.h"

namespace {

// Casting to unsigned turns a negative k into a huge value, so one comparison rejects both -1 and
// FILE_CHANNEL_COUNT.
bool in_table(int32_t k) { return static_cast<uint32_t>(k) < static_cast<uint32_t>(FILE_CHANNEL_COUNT); }

// The cause's format takes the channel number, then the byte count.
void fatal(int32_t code, const char* format, int32_t k, int32_t n = 0) {
  char cause[96];
  // Formats with a single %d ignore the byte count, and the cause is cut at 95 characters.
  std::snprintf(cause, sizeof cause, format, static_cast<int>(k), static_cast<int>(n));
  end_program_on_fatal_error(code, cause);
}

// Fatal error 3 for a failed transfer of n bytes on channel k.
void transfer_failed(int32_t k, const char* format, int32_t n) {
  // A closed channel is reported as not open, not with the byte count of the transfer.
  if (!file_channel_is_open(file_channel_table()[k])) {
    fatal(ERROR_NO_SUCH_FILE, CHANNEL_NOT_OPEN_CAUSE, k);
  } else {
    fatal(ERROR_NO_SUCH_FILE, format, k, n);
  }
}

// The channel, or null after a fatal error 7 for a number outside the table.
FileChannel* channel_or_fatal(int32_t k) {
  if (!in_table(k)) {
    fatal(ERROR_OUT_OF_MEMORY, CHANNEL_OUTSIDE_TABLE_CAUSE, k);
    return nullptr;
  }
  return &file_channel_table()[k];
}

// Reads width bytes into a zeroed little-endian value; fatal error 3 when
// the read fails (the bytes that arrived are kept).
uint64_t read_value(int32_t k, int32_t width) {
  // Zeroed so that bytes a short read did not fill count as 0 in the value.
  uint8_t bytes[8] = {};
  FileChannel* channel = channel_or_fatal(k);
  if (channel == nullptr) return 0;
  if (!file_channel_read(*channel, bytes, width)) transfer_failed(k, CHANNEL_SHORT_READ_CAUSE, width);
  uint64_t value = 0;
  // The last byte is the most significant: bytes 34 12 with width 2 give 0x1234.
  for (int32_t i = width - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

void write_raw(int32_t k, const void* bytes, int32_t n) {
  FileChannel* channel = channel_or_fatal(k);
  if (channel == nullptr) return;
  if (!file_channel_write(*channel, bytes, n)) transfer_failed(k, CHANNEL_WRITE_FAILED_CAUSE, n);
}

void write_value(int32_t k, uint64_t value, int32_t width) {
  uint8_t bytes[8];
  // Only the low width bytes are written, so -1 as a 16-bit value becomes FF FF.
  for (int32_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  write_raw(k, bytes, width);
}

double bits_to_double(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

}  // namespace

int32_t channel_first_free() {
  FileChannel* table = file_channel_table();
  for (int32_t k = 0; k < FILE_CHANNEL_COUNT; ++k) {
    // A free entry holds platform::NO_FILE; -1 comes back when every entry is in use.
    if (table[k].handle == platform::NO_FILE) return k;
  }
  return -1;
}

int32_t file_size(const EngineString& name) {
  clear_last_error();
  FileChannel channel;
  if (!file_channel_open_read(channel, name.data)) {
    set_last_error(ERROR_NO_SUCH_FILE);
    return 0;
  }
  int32_t size = file_channel_size(channel);
  file_channel_close(channel);
  return size;
}

bool channel_at_end(int32_t k) {
  if (!in_table(k)) return true;
  const FileChannel& channel = file_channel_table()[k];
  // Works from the stored size and position, with no fatal error for any k.
  return channel.size <= channel.position;
}

bool channel_open(int32_t k, const EngineString& name, int32_t mode) {
  clear_last_error();
  if (!in_table(k)) {
    set_last_error(ERROR_OUT_OF_MEMORY);
    return false;
  }
  FileChannel& channel = file_channel_table()[k];
  // Whatever was open on k is closed first, so opening replaces it.
  file_channel_close(channel);
  bool open;
  if (mode >= 1) {
    char resolved[MEDIA_PATH_LIMIT];
    int32_t found;
    if (engine_globals.memory_resolver != nullptr) {
      found = resolve_media_file(*engine_globals.memory_resolver, name.data, resolved, 1);
    } else {
      // No engine running: no pack, only what is on disk or in memory.
      found = static_cast<uint32_t>(name.length) < sizeof resolved ? 1 : 0;
      if (found) {
        std::memcpy(resolved, name.data, static_cast<size_t>(name.length) + 1);
      } else {
        resolved[0] = 0;
      }
    }
    // The open is tried even when the lookup finds nothing, and error 3 is then set whatever the
    // open does.
    if (found == 0) set_last_error(ERROR_NO_SUCH_FILE);
    open = file_channel_open_read(channel, resolved);
  } else if (mode == CHANNEL_MODE_WRITE) {
    open = file_channel_open_write(channel, name.data);
  } else {
    open = file_channel_open_append(channel, name.data);
  }
  if (!open) set_last_error(ERROR_NO_SUCH_FILE);
  return open;
}

void channel_close(int32_t k) {
  FileChannel* channel = channel_or_fatal(k);
  if (channel == nullptr) return;
  clear_last_error();
  file_channel_close(*channel);
}

// Signed widths sign-extend: byte FF reads as -1 here and as 255 through channel_read_u8.
void channel_read_i8(int32_t k, int32_t& value) { value = static_cast<int8_t>(read_value(k, 1)); }
void channel_read_u8(int32_t k, int32_t& value) { value = static_cast<uint8_t>(read_value(k, 1)); }
void channel_read_i16(int32_t k, int32_t& value) { value = static_cast<int16_t>(read_value(k, 2)); }
void channel_read_u16(int32_t k, int32_t& value) { value = static_cast<uint16_t>(read_value(k, 2)); }
void channel_read_i32(int32_t k, int32_t& value) {
  value = static_cast<int32_t>(static_cast<uint32_t>(read_value(k, 4)));
}
void channel_read_u32(int32_t k, int32_t& value) {
  // The result is an int32_t, so a value above 0x7FFFFFFF comes back negative, as with
  // channel_read_i32.
  value = static_cast<int32_t>(static_cast<uint32_t>(read_value(k, 4)));
}
void channel_read_f64(int32_t k, double& value) { value = bits_to_double(read_value(k, 8)); }
void channel_read_f32(int32_t k, double& value) {
  uint32_t bits = static_cast<uint32_t>(read_value(k, 4));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  value = static_cast<double>(f);
}

void channel_read_bytes(int32_t k, EngineString& text, int32_t n) {
  // n of 0 or less gives an empty text without checking the channel, so no fatal error even for a
  // bad number.
  if (n <= 0) {
    string_init_empty(text);
    return;
  }
  FileChannel* channel = channel_or_fatal(k);
  if (channel == nullptr) {
    string_init_empty(text);
    return;
  }
  string_reserve(text, static_cast<uint32_t>(n) + 32, false);
  // The whole buffer is zeroed so the text stays terminated and a short read leaves zeros; the
  // length is still set to n.
  std::memset(text.data, 0, text.capacity);
  if (!file_channel_read(*channel, text.data, n)) transfer_failed(k, CHANNEL_SHORT_READ_CAUSE, n);
  text.length = n;
}

void channel_read_line(int32_t k, EngineString& text) {
  FileChannel* channel = channel_or_fatal(k);
  if (channel == nullptr) {
    string_init_empty(text);
    return;
  }
  string_reserve(text, CHANNEL_LINE_BUFFER, false);
  std::memset(text.data, 0, text.capacity);
  if (!file_channel_read_line(*channel, text.data, CHANNEL_LINE_BUFFER)) {
    // A failed read leaves an empty text, so the length below becomes 0.
    text.data[0] = 0;
    transfer_failed(k, CHANNEL_NO_LINE_CAUSE, 0);
  }
  text.length = static_cast<int32_t>(std::strlen(text.data));
}

void channel_read_line_number(int32_t k, double& value) {
  EngineString line;
  channel_read_line(k, line);
  value = text_to_double(line.data);
}

void channel_read_line_int(int32_t k, int32_t& value) {
  EngineString line;
  channel_read_line(k, line);
  value = text_to_int(line.data);
}

// Signed and unsigned writes are the same: only the low bytes of value are written.
void channel_write_i8(int32_t k, int32_t value) { write_value(k, static_cast<uint32_t>(value), 1); }
void channel_write_u8(int32_t k, int32_t value) { write_value(k, static_cast<uint32_t>(value), 1); }
void channel_write_i16(int32_t k, int32_t value) { write_value(k, static_cast<uint32_t>(value), 2); }
void channel_write_u16(int32_t k, int32_t value) { write_value(k, static_cast<uint32_t>(value), 2); }
void channel_write_i32(int32_t k, int32_t value) { write_value(k, static_cast<uint32_t>(value), 4); }
void channel_write_u32(int32_t k, int32_t value) { write_value(k, static_cast<uint32_t>(value), 4); }
void channel_write_f64(int32_t k, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  write_value(k, bits, 8);
}
void channel_write_f32(int32_t k, double value) {
  float f = static_cast<float>(value);
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  write_value(k, bits, 4);
}

void channel_write_bytes(int32_t k, const EngineString& text) {
  // Checked before the length, so a bad number is fatal even for an empty text.
  if (channel_or_fatal(k) == nullptr) return;
  if (text.length <= 0) return;
  write_raw(k, text.data, text.length);
}

void channel_write_line(int32_t k, const EngineString& text) {
  if (channel_or_fatal(k) == nullptr) return;
  if (text.length > 0) {
    FileChannel& channel = file_channel_table()[k];
    if (!file_channel_write(channel, text.data, text.length)) {
      transfer_failed(k, CHANNEL_WRITE_FAILED_CAUSE, text.length);
      return;
    }
  }
  // The line end is written even for an empty text; a failed text write returns above before
  // reaching it.
  write_raw(k, CHANNEL_LINE_END, 2);
}

int32_t channel_position(int32_t k) {
  FileChannel* channel = channel_or_fatal(k);
  return channel == nullptr ? 0 : channel->position;
}

void channel_seek(int32_t k, int32_t distance, int32_t mode) {
  FileChannel* channel = channel_or_fatal(k);
  // A closed channel is passed over without an error.
  if (channel == nullptr || !file_channel_is_open(*channel)) return;
  ChannelSeek from = mode < 0 ? ChannelSeek::FROM_END : mode > 0 ? ChannelSeek::FROM_CURRENT : ChannelSeek::FROM_START;
  file_channel_seek(*channel, distance, from);
}
