#include "files/engine_log.h"

#include <mutex>

#include "core/engine_string.h"
#include "platform/files.h"

namespace {

// Bytes this run has given the log at path (a new path starts a new count).
struct ErrorLogState {
  std::string path;
  uint64_t written = 0;
  bool full = false;
};
ErrorLogState& error_log_state() {
  static ErrorLogState state;
  return state;
}
// A game's own threads may log beside the main thread.
std::mutex& error_log_lock() {
  static std::mutex lock;
  return lock;
}

void write_error_log(const std::string& path, const char* text, uint32_t length) {
  // Each append opens, writes and closes; an open fails while the file is
  // held open elsewhere in the process.
  for (int attempt = 0; attempt < ERROR_LOG_OPEN_ATTEMPTS; ++attempt) {
    platform::FileHandle log = platform::open_private_file_append(path.c_str());
    if (log == platform::NO_FILE) continue;
    if (length > 0) platform::write_file(log, text, length);
    platform::close_file(log);
    return;
  }
}

}  // namespace

std::string error_log_path() { return platform::temp_folder() + ERROR_LOG_FILE_NAME; }

void append_error_log(const char* text) {
  if (text == nullptr) text = ERROR_LOG_NULL_TEXT;
  std::lock_guard<std::mutex> hold(error_log_lock());
  ErrorLogState& state = error_log_state();
  const std::string path = error_log_path();
  if (path != state.path) state = ErrorLogState{path};
  if (state.full) return;
  const uint32_t length = cstr_length(text);
  const uint32_t full_length = cstr_length(ERROR_LOG_FULL_TEXT);
  if (state.written + length + full_length > ERROR_LOG_RUN_LIMIT) {
    state.full = true;
    write_error_log(path, ERROR_LOG_FULL_TEXT, full_length);
    return;
  }
  state.written += length;
  write_error_log(path, text, length);
}

std::string log_name(const char* name) {
  if (name == nullptr) return std::string();
  // Only as far as the limit is read: a name may be any length.
  size_t length = 0;
  while (name[length] != 0 && length <= ERROR_LOG_NAME_LIMIT) ++length;
  return log_name(name, length);
}

std::string log_name(const char* name, size_t length) {
  static const char HEX[] = "0123456789abcdef";
  std::string shown;
  if (name == nullptr) return shown;
  size_t kept = length;
  if (length > ERROR_LOG_NAME_LIMIT) {
    // Cut before a whole character, not inside one's UTF-8 bytes.
    kept = ERROR_LOG_NAME_LIMIT;
    while (kept > 0 && (static_cast<uint8_t>(name[kept]) & 0xC0) == 0x80) --kept;
  }
  for (size_t i = 0; i < kept; ++i) {
    const uint8_t c = static_cast<uint8_t>(name[i]);
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      shown += "\\x";
      shown += HEX[c >> 4];
      shown += HEX[c & 15];
    } else {
      shown += static_cast<char>(c);
    }
  }
  if (kept < length) shown += "...";
  return shown;
}

void start_new_error_log() {
  const std::string path = error_log_path();
  {
    std::lock_guard<std::mutex> hold(error_log_lock());
    platform::delete_file(path.c_str());
    error_log_state() = ErrorLogState{};
  }
  append_error_log(ERROR_LOG_START_TEXT);
}
