// Work done when the process exits: write-backs of changed stores first, then
// the release of process-wide objects, each group in reverse order of
// registration.
#pragma once

using ExitStep = void (*)();

void register_exit_write_back(ExitStep step);
void register_exit_release(ExitStep step);

// Runs every registered step once (normally from the at-exit handler).
void run_exit_steps();
