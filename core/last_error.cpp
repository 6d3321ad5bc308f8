/*
 * Keeps each thread's last error and renders it as text: setting an error stamps the code with the
 * line now running, clearing resets only the code, and the text joins the code with its message.
 */
#include "core/last_error.h"

#include <cstdio>

thread_local LastErrorState last_error = {0, 0, 0};

namespace {

constexpr const char* UNKNOWN_ERROR_TEXT = "unknown error";

const char* error_text_of(int32_t code) {
  switch (static_cast<uint32_t>(code)) {
    case 0: return "success";
    case 3: return "no such file";
    case 7: return "out of memory";
    case 9: return "out of bounds";
    case 20: return "out of data";
    default: return UNKNOWN_ERROR_TEXT;
  }
}

}  // namespace

void set_last_error(int32_t code) {
  last_error.error_line = last_error.current_line;
  last_error.error_code = code;
}

void clear_last_error() { last_error.error_code = 0; }

EngineString last_error_text() {
  char buffer[1024];
  // Code 7 prints "0007 out of memory"; -3 prints "-0003 unknown error", because the switch reads
  // it as a large unsigned value.
  std::snprintf(buffer, sizeof buffer, "%.4d %s", last_error.error_code, error_text_of(last_error.error_code));
  return EngineString(buffer);
}
