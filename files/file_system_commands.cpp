#include "files/file_system_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "core/last_error.h"
#include "files/file_channel.h"
#include "files/file_replacement.h"
#include "files/memory_blocks.h"
#include "platform/files.h"

namespace {

// A memory-file name is only ever a copy's source: no other command hands
// it to the operating system, where "mem:" would be an ordinary folder.
bool is_memory_name(const EngineString& name) { return has_memory_file_prefix(name.data); }

// A folder of that name goes (an empty one only), else the file.
bool remove_path(const char* name) {
  if (platform::path_kind(name) == platform::PathKind::FOLDER) return platform::remove_folder(name);
  return platform::delete_file(name);
}

// Each byte equal to the one after it, the first 0.
bool all_zero(const uint8_t* bytes, int32_t n) {
  return n > 0 && bytes[0] == 0 && std::memcmp(bytes, bytes + 1, static_cast<size_t>(n - 1)) == 0;
}

bool pattern_char_matches(unsigned char p, unsigned char s) {
  if (p == '?') return s != '.';
  return lower_ascii(p) == lower_ascii(s);
}

}  // namespace

int32_t to_forward_slashes(EngineString& text) {
  int32_t n = 0;
  for (char* p = text.data; *p; ++p, ++n) {
    if (*p == '\\') *p = '/';
  }
  return n;
}

int32_t delete_path(EngineString name) {
  if (is_memory_name(name)) return 0;
  return remove_path(name.data) ? 1 : 0;
}

int32_t create_directory(EngineString name) {
  if (is_memory_name(name)) return 0;
  return platform::create_folder(name.data) ? 1 : 0;
}

int32_t file_exists(EngineString name) {
  if (is_memory_name(name)) return 0;
  return platform::path_kind(name.data) == platform::PathKind::FILE ? 1 : 0;
}

int32_t directory_exists(EngineString name) {
  if (is_memory_name(name)) return 0;
  return platform::path_kind(name.data) == platform::PathKind::FOLDER ? 1 : 0;
}

EngineString current_directory() {
  std::string folder;
  if (!platform::current_folder(folder) || folder.empty()) return EngineString();
  for (char& c : folder) {
    if (c == '\\') c = '/';
  }
  if (folder.back() != '/') folder += '/';
  return EngineString(folder.c_str());
}

double set_current_directory(EngineString name) {
  clear_last_error();
  if (!is_memory_name(name) && platform::set_current_folder(name.data)) return 1.0;
  set_last_error(ERROR_NO_SUCH_FILE);
  return 0.0;
}

void copy_file(EngineString source, EngineString destination) {
  clear_last_error();
  FileChannel from;
  if (!file_channel_open_read(from, source.data)) {
    set_last_error(ERROR_NO_SUCH_FILE);
    return;
  }
  // The copy is written beside the destination and renamed over it once
  // every byte is there, so a copy that fails keeps the old file; a folder
  // at the name is refused, never removed.
  FileReplacement to;
  if (is_memory_name(destination) || !begin_file_replacement(destination.data, to)) {
    set_last_error(ERROR_NO_SUCH_FILE);
    return;
  }
  // The whole file, however large: the channel's own size is 32-bit.
  const int64_t size = from.handle != platform::NO_FILE ? platform::file_size(from.handle) : from.size;
  // Each copy its own block: copies may run on several threads, each
  // with its own result.
  std::vector<uint8_t> storage(COPY_BLOCK_SIZE);
  uint8_t* const block = storage.data();
  bool copied = size >= 0;
  for (int64_t offset = 0; copied && offset < size; offset += COPY_BLOCK_SIZE) {
    const int64_t left = size - offset;
    const int32_t n = static_cast<int32_t>(left < COPY_BLOCK_SIZE ? left : COPY_BLOCK_SIZE);
    copied = file_channel_read(from, block, n);
    // A block of zeros becomes a hole, as a sparse source has it; the last
    // block is written, which gives the copy its size.
    if (copied && offset + n < size && all_zero(block, n)) {
      copied = file_replacement_skip(to, n);
    } else if (copied) {
      copied = file_replacement_write(to, block, static_cast<uint32_t>(n));
    }
  }
  // Renamed while the source is still open: a file copied onto itself is
  // not replaced and stays as it was.
  copied = finish_file_replacement(to, copied);
  file_channel_close(from);
  if (!copied) set_last_error(ERROR_NO_SUCH_FILE);
}

int32_t wildcard_match(const char* pattern, const char* name) {
  if (!pattern || !name) return 0;
  if (std::strcmp(pattern, "*.*") == 0) return 1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(name);
  const unsigned char* star_pattern = nullptr;  // just after the last '*' run
  const unsigned char* star_name = nullptr;
  while (*s) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (!*p) return 1;
      star_pattern = p;
      star_name = s;
      continue;
    }
    if (*p && pattern_char_matches(*p, *s)) {
      ++p;
      ++s;
      continue;
    }
    if (!star_pattern) return 0;
    p = star_pattern;
    s = ++star_name;
  }
  while (*p == '*') ++p;
  return *p ? 0 : 1;
}

double compare_names_nocase(const EngineString& a, const EngineString& b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a.data);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b.data);
  for (;; ++x, ++y) {
    const int cx = lower_ascii(*x);
    const int cy = lower_ascii(*y);
    if (cx != cy || cx == 0) return static_cast<double>(cx - cy);
  }
}
