// The process: its command line, its end, the debugger and the desktop opener.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The command line as the original platform reports it: the program name in
// double quotes, then the arguments separated by blanks, each quoted when it
// holds a blank or a tab or is empty. A '"' in an argument is written \" and
// backslashes before a '"' (or before a closing quote) are doubled, so the
// C-runtime rules of split_command_line give the arguments back.
std::string process_command_line();
// Builds that text from an argument vector (exposed for tests).
std::string quote_command_line(int argc, const char* const* argv);

// Ends the process through the runtime's normal exit (at-exit handlers run).
// A test may replace the exit with a seam that records the code and returns.
using ExitSeam = void (*)(int code);
void exit_process(int code);
void set_exit_seam(ExitSeam seam);

// The stop signals (SIGINT, SIGTERM: Ctrl+C, a polite kill). While caught,
// a stop signal is only noted; the event queue reports it (EVENT_STOP) and
// the program ends through its normal teardown. A signal the process was
// started to ignore stays ignored. Releasing puts the previous handling back.
void catch_stop_signals();
void release_stop_signals();
bool stop_signal_pending();
// True once per noted stop signal.
bool take_stop_signal();

// Whether a debugger traces the process (TracerPid in /proc/self/status).
bool debugger_attached();
using DebuggerProbe = bool (*)();
void set_debugger_probe(DebuggerProbe probe);  // null restores the real probe

// Sends a text to the attached debugger: standard error here. Every text sent
// is also kept in an in-process sink that tests read.
void debugger_output(const char* text);
const std::string& debugger_sink();
void clear_debugger_sink();

// The program that opens documents and URLs with the desktop's choice.
constexpr const char* DESKTOP_OPENER = "xdg-open";
// The argument vector the opener is started with: DESKTOP_OPENER, then the
// path as one argument, with "./" put before a path that starts with '-' so
// the opener cannot take it for an option. A null path counts as empty.
std::vector<std::string> desktop_opener_arguments(const char* path);

// Starts the opener with desktop_opener_arguments(path), without a shell and
// without waiting; it inherits only the standard streams, sent to /dev/null.
// A seam gets that argument vector in place of the start.
void open_with_desktop(const char* path);
using OpenerSeam = void (*)(const std::vector<std::string>& arguments);
void set_opener_seam(OpenerSeam seam);  // null restores the real opener

}  // namespace platform
