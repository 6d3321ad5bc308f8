/*
 * Writes to standard output and error, flushing after each write, and reads one line of standard
 * input.
 */
#include "platform/console.h"

#include <cstdio>

namespace platform {

void write_stdout(const char* bytes, size_t count) {
  std::fwrite(bytes, 1, count, stdout);
  std::fflush(stdout);
}

void write_stderr(const char* bytes, size_t count) {
  std::fwrite(bytes, 1, count, stderr);
  std::fflush(stderr);
}

bool read_stdin_line(char* buffer, int size) {
  if (size <= 0) return false;
  return std::fgets(buffer, size, stdin) != nullptr;
}

}  // namespace platform
