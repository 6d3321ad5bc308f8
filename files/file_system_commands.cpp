#include "files/file_system_commands.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "core/last_error.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files/file_replacement.h"
#include "files/memory_blocks.h"
#include "files/write_refusal.h"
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

// Up to a block of the source: bytes read, 0 at its end, -1 on a failure.
int32_t read_copy_block(FileChannel& from, uint8_t* block) {
  if (from.handle != platform::NO_FILE) return platform::read_file(from.handle, block, COPY_BLOCK_SIZE);
  const int32_t left = from.size - from.position;
  const int32_t n = left < static_cast<int32_t>(COPY_BLOCK_SIZE) ? left : static_cast<int32_t>(COPY_BLOCK_SIZE);
  if (n <= 0) return 0;
  return file_channel_read(from, block, n) ? n : -1;
}

// Moves the copy on by n zero bytes, a hole, in steps a skip can take.
bool skip_zeros(FileReplacement& to, int64_t n) {
  constexpr int64_t STEP = int64_t{1} << 30;
  for (; n > 0; n -= STEP) {
    if (!file_replacement_skip(to, static_cast<uint32_t>(n < STEP ? n : STEP))) return false;
  }
  return true;
}

// Error 3 and the log line of a copy that failed for cause.
void refuse_copy(const EngineString& source, const EngineString& destination, const char* cause) {
  set_last_error(ERROR_NO_SUCH_FILE);
  try {
    const std::string line = std::string(COPY_FILE_COMMAND) + ": cannot copy \"" + log_name(source.data) + "\" to \"" +
                             log_name(destination.data) + "\": " + cause + "\n";
    append_error_log(line.c_str());
  } catch (const std::bad_alloc&) {
  }
}

// Why the source cannot be opened.
const char* source_refusal(const EngineString& source) {
  if (!is_memory_name(source) && platform::path_kind(source.data) == platform::PathKind::MISSING) return COPY_NO_SOURCE;
  return COPY_SOURCE_UNREADABLE;
}

// Why the destination cannot be written: the source itself, or what its
// name shows.
const char* destination_refusal(const EngineString& source, const EngineString& destination) {
  uint64_t device = 0, inode = 0, other_device = 0, other_inode = 0;
  if (!is_memory_name(source) && !is_memory_name(destination) && platform::file_identity(source.data, device, inode) &&
      platform::file_identity(destination.data, other_device, other_inode) && device == other_device &&
      inode == other_inode) {
    return COPY_ONTO_ITSELF;
  }
  return file_write_refusal(destination.data);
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
  if (!file_channel_open_read(from, source.data)) return refuse_copy(source, destination, source_refusal(source));
  // The copy is written in full before it reaches the destination, so a
  // copy that fails keeps the old file (files/file_replacement.h); a folder
  // at the name is refused, never removed.
  FileReplacement to;
  if (is_memory_name(destination) || !begin_file_replacement(destination.data, to)) {
    file_channel_close(from);
    return refuse_copy(source, destination, destination_refusal(source, destination));
  }
  // Each copy its own block: copies may run on several threads, each
  // with its own result.
  std::vector<uint8_t> storage(COPY_BLOCK_SIZE);
  uint8_t* const block = storage.data();
  // Read to the end, whatever the size says: a file of the system's (in
  // /proc) says 0 and reads its text, and a file past 32 bits is copied whole.
  // Runs of zeros become holes only where the source has holes, as `cp`
  // makes them: a source of none is copied without looking.
  const bool keep_holes = from.handle == platform::NO_FILE || platform::file_has_holes(from.handle);
  bool copied = true;
  bool read_whole = true;
  int64_t zeros = 0;  // zero bytes read and not yet written
  for (;;) {
    const int32_t n = read_copy_block(from, block);
    if (n < 0) copied = read_whole = false;
    if (n <= 0) break;
    // Pages of zeros become holes, as a sparse source has them: each run of
    // pages that are not all zeros is written whole.
    const int32_t unit = keep_holes ? static_cast<int32_t>(COPY_HOLE_UNIT) : n;
    for (int32_t at = 0; copied && at < n;) {
      const int32_t page = n - at < unit ? n - at : unit;
      if (keep_holes && all_zero(block + at, page)) {
        zeros += page;
        at += page;
        continue;
      }
      int32_t end = at + page;
      while (end < n && !all_zero(block + end, n - end < unit ? n - end : unit)) end += n - end < unit ? n - end : unit;
      copied = skip_zeros(to, zeros) && file_replacement_write(to, block + at, static_cast<uint32_t>(end - at));
      zeros = 0;
      at = end;
    }
    if (!copied) break;
  }
  // Ending in zeros, the copy's last byte is written, which gives it its size.
  static const uint8_t ZERO = 0;
  if (copied && zeros > 0) copied = skip_zeros(to, zeros - 1) && file_replacement_write(to, &ZERO, 1);
  // Finished while the source is still open: a file copied onto itself is
  // refused and stays as it was.
  copied = finish_file_replacement(to, copied);
  file_channel_close(from);
  if (!copied) refuse_copy(source, destination, read_whole ? destination_refusal(source, destination) : COPY_SOURCE_UNREADABLE);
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
