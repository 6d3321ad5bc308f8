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
  // Only as far as the limit and one character past it is read: a name may
  // be any length.
  size_t length = 0;
  while (name[length] != 0 && length < ERROR_LOG_NAME_LIMIT + 4) ++length;
  return log_name(name, length);
}

namespace {

// The length of the well-formed UTF-8 character at text (n bytes left) and
// its code point; 0 when its first byte starts none (a stray byte, an
// overlong form, a surrogate, past U+10FFFF, cut off).
size_t utf8_character(const uint8_t* text, size_t n, uint32_t& code) {
  const uint8_t first = text[0];
  size_t length = 0;
  uint32_t least = 0;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, code = first & 0x1Fu, least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, code = first & 0x0Fu, least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, code = first & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (length > n) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (text[i] & 0x3Fu);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool escaped_in_logs(uint32_t code) {
  for (const LogEscapedRange& range : LOG_ESCAPED_CHARACTERS) {
    if (code >= range.first && code <= range.last) return true;
  }
  return false;
}

}  // namespace

std::string log_name(const char* name, size_t length) {
  static const char HEX[] = "0123456789abcdef";
  std::string shown;
  if (name == nullptr) return shown;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(name);
  size_t at = 0;
  while (at < length) {
    uint32_t code = 0;
    const size_t character = bytes[at] >= 0x80 ? utf8_character(bytes + at, length - at, code) : 1;
    const size_t step = character == 0 ? 1 : character;
    // Cut between whole characters, each stray byte one of its own.
    if (at + step > ERROR_LOG_NAME_LIMIT) break;
    const uint8_t c = bytes[at];
    if (character > 1) {
      if (escaped_in_logs(code)) {
        const bool wide = code > 0xFFFF;
        shown += wide ? "\\U" : "\\u";
        for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) shown += HEX[(code >> shift) & 15];
      } else {
        shown.append(name + at, character);
      }
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\\' || c == '"') {
      shown += '\\';
      shown += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      shown += "\\x";
      shown += HEX[c >> 4];
      shown += HEX[c & 15];
    } else {
      shown += static_cast<char>(c);
    }
    at += step;
  }
  if (at < length) shown += "...";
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
