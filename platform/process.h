// The process: its command line, its end, the debugger and the desktop opener.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The command line as the original platform reports it: the program name in
// double quotes, then the arguments separated by blanks, each quoted when it
// holds a blank or a tab or is empty.
std::string process_command_line();
// Builds that text from an argument vector (exposed for tests).
std::string quote_command_line(int argc, const char* const* argv);

// Ends the process through the runtime's normal exit (at-exit handlers run).
// A test may replace the exit with a seam that records the code and returns.
using ExitSeam = void (*)(int code);
void exit_process(int code);
void set_exit_seam(ExitSeam seam);

// Whether a debugger traces the process (TracerPid in /proc/self/status).
bool debugger_attached();
using DebuggerProbe = bool (*)();
void set_debugger_probe(DebuggerProbe probe);  // null restores the real probe

// Sends a text to the attached debugger: standard error here. Every text sent
// is also kept in an in-process sink that tests read.
void debugger_output(const char* text);
const std::string& debugger_sink();
void clear_debugger_sink();

// Opens a document or program with the desktop's opener, without waiting.
// The opener gets the path as one argument; no shell is involved.
void open_with_desktop(const char* path);
using OpenerSeam = void (*)(const char* path);
void set_opener_seam(OpenerSeam seam);  // null restores the real opener

}  // namespace platform
