// Starting other programs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Splits a command line into arguments by the original platform's C-runtime
// rules. The program name ends at the first blank or control byte or, when
// it starts with '"', at the next '"' (no escapes). Other arguments: blanks
// and tabs outside quotes separate; 2n backslashes before '"' give n
// backslashes and toggle quoting, 2n+1 give n backslashes and a literal '"';
// inside quotes "" gives a literal '"' and ends the quoting; other
// backslashes are literal.
std::vector<std::string> split_command_line(const char* command_line);

// Starts the program named by the command line's first argument ('\' read
// as '/'; looked up in PATH when it has no '/'), with the engine's
// environment and current folder, no shell and no descriptors beyond the
// standard three. False when it cannot be started. With wait, blocks until
// it has ended and stores its exit status (128 + signal number for a program
// ended by a signal) in exit_code; without, the program is reaped when it
// ends.
bool start_program(const char* command_line, bool wait, uint32_t& exit_code);

}  // namespace platform
