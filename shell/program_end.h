// The one road by which the running program ends.
#pragma once

// Tears down every singleton of the engine in a fixed order, after giving the
// game its "KVX_ON_QUIT" call (once per process).
void shutdown_engine();
// Shuts the engine down, prints "exit" and ends the process with code 0.
// Returns at once, to its caller, while the program is already ending.
void end_program();

// True once end_program has been entered.
bool program_is_ending();
// Clears the quit and end guards, so one test process can end the program
// many times through the exit seam.
void reset_program_end_guards();

constexpr const char* EXIT_LINE = "exit\n";
