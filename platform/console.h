// Standard streams.
#pragma once
#include <cstddef>

namespace platform {

void write_stdout(const char* bytes, size_t count);
void write_stderr(const char* bytes, size_t count);
// fgets on the standard input: at most size - 1 bytes and a zero byte, the
// line feed kept. False at end of input or on a read error.
bool read_stdin_line(char* buffer, int size);

}  // namespace platform
