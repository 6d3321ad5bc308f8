/*
 * Holds two step lists, created on first registration, at which point run_exit_steps is registered
 * with atexit. run_exit_steps empties the write-backs newest first, then the releases.
 */
#include "core/exit_release.h"

#include <cstdlib>
#include <vector>

namespace {

struct ExitSteps {
  std::vector<ExitStep> write_backs;
  std::vector<ExitStep> releases;
};

// Never destroyed, so the steps can run from any at-exit position.
ExitSteps& steps() {
  static ExitSteps* all = [] {
    std::atexit(run_exit_steps);
    return new ExitSteps();
  }();
  return *all;
}

void run_reversed(std::vector<ExitStep>& list) {
  while (!list.empty()) {
    // Popping before the call means a step runs at most once, even if run_exit_steps is called
    // again.
    ExitStep step = list.back();
    list.pop_back();
    step();
  }
}

}  // namespace

void register_exit_write_back(ExitStep step) { steps().write_backs.push_back(step); }
void register_exit_release(ExitStep step) { steps().releases.push_back(step); }

void run_exit_steps() {
  run_reversed(steps().write_backs);
  run_reversed(steps().releases);
}
