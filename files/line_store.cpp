/*
 * Serves the game's numbered-line commands on one process-wide store that holds up to 256 lines of
 * a single text file. Each get or put first switches the store to the file it names. Naming a
 * different file writes the current one back if it changed, clears the store and then loads the
 * new file line by line. A put only changes memory and marks the store dirty; the file on disk
 * changes at the next switch, or at exit through the flush registered when the store is first
 * made.
 */
#include "files/line_store.h"

#include <cstring>
#include <string>

#include "core/exit_release.h"
#include "core/last_error.h"
#include "core/number_text.h"
#include "core/numeric.h"
#include "files/file_channel.h"
#include "files/media_pack.h"
#include "files/memory_blocks.h"
#include "files/text_store_io.h"

namespace {

// The unsigned compare also turns negatives away: -1 becomes 4294967295, which is not below 256.
bool index_in_range(int32_t n) { return static_cast<uint32_t>(n) < static_cast<uint32_t>(LINE_FILE_LINES); }

void write_back(const LineFileStore& store) {
  // A store with no stored line, or with a memory-file name, is never written.
  if (store.file_name[0] == 0 || store.dirty != 1 || has_memory_file_prefix(store.file_name)) return;
  std::string text;
  // Every line up to last_line is written, empty ones too, so each line keeps its number when the
  // file is read back.
  for (int32_t i = 0; i <= store.last_line && i < LINE_FILE_LINES; ++i) {
    text += store.lines[i];
    text += LINE_FILE_LINE_END;
  }
  write_store_file(store.file_name, text, LINE_FILE_WRITE_BACK_FAILED);
}

void clear_store(LineFileStore& store) {
  std::memset(store.lines, 0, sizeof store.lines);
  store.dirty = 0;
  store.file_name[0] = 0;
  store.last_line = 0;
}

int32_t line_index(double index) { return truncate_to_int32(index); }

}  // namespace

LineFileStore& line_file_store() {
  // The store is never deleted, so the exit flush can still reach it.
  static LineFileStore* store = [] {
    LineFileStore* made = new LineFileStore();
    line_file_switch(*made, nullptr);
    register_exit_write_back(line_file_flush_at_exit);
    return made;
  }();
  return *store;
}

double line_file_switch(LineFileStore& store, const char* name) {
  clear_last_error();
  // Naming the current file keeps its loaded lines and any changes not yet written.
  if (name && std::strcmp(name, store.file_name) == 0) return 0.0;
  write_back(store);
  clear_store(store);
  if (!name) return 0.0;

  const size_t length = std::strlen(name);
  // A 1023-character name fits with its zero byte. A 1024-character name fails with 3, after the
  // old file has been written back and cleared.
  if (length >= static_cast<size_t>(LINE_FILE_LINE_SIZE)) {
    // Kept cut short it would name another file.
    set_last_error(ERROR_NO_SUCH_FILE);
    return 3.0;
  }
  // The name is kept before the open, so a file that does not exist still takes puts and is
  // written when the store is next switched or flushed.
  std::memcpy(store.file_name, name, length + 1);
  char resolved[MEDIA_PATH_LIMIT];
  FileChannel channel;
  if (!resolve_store_name(name, resolved) || !file_channel_open_read(channel, resolved)) {
    set_last_error(ERROR_NO_SUCH_FILE);
    return 3.0;
  }
  skip_byte_order_mark(channel);
  // last_line stays 0 both for an empty file and for a file of one line.
  for (int32_t i = 0; i < LINE_FILE_LINES; ++i) {
    if (!file_channel_read_line(channel, store.lines[i], LINE_FILE_LINE_SIZE)) break;
    store.last_line = i;
  }
  return 0.0;
}

void line_file_flush_at_exit() { line_file_switch(line_file_store(), nullptr); }

double line_file_put(const char* name, int32_t n, const EngineString& text) {
  // The index is checked before the switch, so a bad index leaves the current file in place.
  if (!index_in_range(n)) {
    set_last_error(ERROR_OUT_OF_MEMORY);
    return 7.0;
  }
  LineFileStore& store = line_file_store();
  clear_last_error();
  line_file_switch(store, name);
  const uint32_t length = cstr_length(text.data);
  // A 2000-byte text keeps only its first 1023 bytes.
  const uint32_t kept = length < static_cast<uint32_t>(LINE_FILE_LINE_SIZE - 1) ? length : LINE_FILE_LINE_SIZE - 1;
  std::memcpy(store.lines[n], text.data, kept);
  store.lines[n][kept] = 0;
  if (store.last_line < n) store.last_line = n;
  store.dirty = 1;
  return 0.0;
}

double line_file_get(const char* name, int32_t n, EngineString& output) {
  clear_last_error();
  if (!index_in_range(n)) {
    string_assign_cstr(output, LINE_FILE_NO_DATA);
    set_last_error(ERROR_OUT_OF_MEMORY);
    return 7.0;
  }
  LineFileStore& store = line_file_store();
  const double loaded = line_file_switch(store, name);
  if (loaded != 0.0) {
    string_assign_cstr(output, LINE_FILE_NO_FILE);
    return loaded;
  }
  string_assign_cstr(output, store.lines[n]);
  string_strip_control(output);
  // A line of control bytes only, such as "\t", also reads as NO_DATA.
  if (output.length == 0) string_assign_cstr(output, LINE_FILE_NO_DATA);
  return 0.0;
}

void line_file_get_number(EngineString name, double index, double& output) {
  EngineString text;
  line_file_get(name.data, line_index(index), text);
  output = text_to_double(text.data);
}

void line_file_get_int(EngineString name, double index, int32_t& output) {
  EngineString text;
  line_file_get(name.data, line_index(index), text);
  output = text_to_int(text.data);
}

void line_file_get_string(EngineString name, double index, EngineString& output) {
  line_file_get(name.data, line_index(index), output);
}

void line_file_put_number(EngineString name, double index, double value) {
  EngineString text;
  string_init_double(text, value);
  line_file_put(name.data, line_index(index), text);
}

void line_file_put_string(EngineString name, double index, EngineString text) {
  line_file_put(name.data, line_index(index), text);
}
