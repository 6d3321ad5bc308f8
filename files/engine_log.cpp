#include "files/engine_log.h"

#include "core/engine_string.h"
#include "platform/files.h"

std::string error_log_path() { return platform::temp_folder() + ERROR_LOG_FILE_NAME; }

void append_error_log(const char* text) {
  const std::string path = error_log_path();
  if (text == nullptr) text = ERROR_LOG_NULL_TEXT;
  // Each append opens, writes and closes; an open fails while the file is
  // held open elsewhere in the process.
  for (int attempt = 0; attempt < ERROR_LOG_OPEN_ATTEMPTS; ++attempt) {
    platform::FileHandle log = platform::open_private_file_append(path.c_str());
    if (log == platform::NO_FILE) continue;
    uint32_t length = cstr_length(text);
    if (length > 0) platform::write_file(log, text, length);
    platform::close_file(log);
    return;
  }
}

void start_new_error_log() {
  const std::string path = error_log_path();
  platform::delete_file(path.c_str());
  append_error_log(ERROR_LOG_START_TEXT);
}
