// The one road by which the running program ends.
#pragma once
#include <cstdint>

// Tears down every singleton of the engine in a fixed order, after giving the
// game its "KVX_ON_QUIT" call (once per process); ends the media layer after
// the last step.
void shutdown_engine();
// Shuts the engine down, prints "exit" and ends the process with code 0.
// Returns at once, to its caller, while the program is already ending.
void end_program();
// end_program with another exit code: an engine that could not start ends
// through the same teardown but must not report success.
void end_program_with_exit_code(int32_t code);

// True once end_program has been entered.
bool program_is_ending();
// Clears the quit and end guards, so one test process can end the program
// many times through the exit seam.
void reset_program_end_guards();

constexpr const char* EXIT_LINE = "exit\n";
constexpr int32_t STARTUP_FAILED_EXIT_CODE = 1;

// Engine-log lines of the teardown and of the end report (debug_mode only).
constexpr const char* LOG_SHUTDOWN_START = "Shut down KVX\n";
constexpr const char* LOG_SHUTDOWN_DONE = "kvx is shut down\n";
constexpr const char* LOG_END_REPORT = "-End On Line\n";
constexpr const char* LOG_END_REPORT_NUMBER_FORMAT = "%d\n";

// One step of the teardown, run in order while the screen object exists.
struct TeardownStep {
  const char* name;
  void (*run)();
};
// The steps in their order, ended by an entry without a function.
const TeardownStep* shutdown_steps();
