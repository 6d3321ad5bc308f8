// The game language's commands that start other programs.
#pragma once
#include "core/engine_string.h"

// Starts the command line (split into arguments by the original platform's
// C-runtime rules, no shell). 1 when the program was started, 0 when not.
// exit_code is set to 0 first; with wait not 0 (NaN counts as not 0) the
// call blocks until the program ends and stores its exit status there. The
// show flag has no meaning here: a started program manages its own windows.
// Never touches the last error. The display goes windowed first (the shell's
// program_start_display).
double run_program(EngineString command_line, double wait, double show, double& exit_code);

// Shuts the engine down, starts the command line without waiting and ends
// the process with code 0 through the runtime's exit, so the exit-time
// write-backs still run.
[[noreturn]] void run_program_and_end(EngineString command_line);
