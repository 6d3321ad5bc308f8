// The one road by which the running program ends.
#pragma once
#include <cstdint>

// Gives the game its "KVX_ON_QUIT" call (once per process), then tears down
// every singleton of the engine in a fixed order (the shell's teardown; a
// running engine without one is reported and left standing).
void shutdown_engine();
// Shuts the engine down, prints "exit" and ends the process with code 0.
// Returns at once, to its caller, while the program is already ending.
void end_program();
// end_program with another exit code: an engine that could not start ends
// through the same teardown but must not report success. A call while the
// program is already ending returns, but a failure it reports still
// replaces an ending's code 0.
void end_program_with_exit_code(int32_t code);
// A fatal runtime error: sets error code, writes one engine-log line
// naming the code, the cause and the source line the game last announced
// (where it announced one), and ends the program with FATAL_ERROR_EXIT_CODE.
void end_program_on_fatal_error(int32_t code, const char* cause);

// True once end_program has been entered.
bool program_is_ending();
// True once the program has ended and its screen object is gone: code that
// pumped (and so may have ended the program) must not touch it any more.
bool engine_torn_down();
// Clears the quit and end guards, so one test process can end the program
// many times through the exit seam.
void reset_program_end_guards();

constexpr const char* EXIT_LINE = "exit\n";
constexpr int32_t STARTUP_FAILED_EXIT_CODE = 1;
// The game ended on a fatal runtime error (an index out of range, a failed
// assertion, ...).
constexpr int32_t FATAL_ERROR_EXIT_CODE = 2;
// The fatal error's log line: the prefix, the code, ": ", the cause, then
// the line clause and its number where the game announced a line.
constexpr const char* FATAL_ERROR_PREFIX = "fatal error ";
constexpr const char* FATAL_ERROR_LINE_CLAUSE = ", at source line ";
// Memory the program cannot go on without could not be had.
constexpr int32_t OUT_OF_MEMORY_EXIT_CODE = 3;
