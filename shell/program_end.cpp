#include "shell/program_end.h"

#include <cstring>

#include "core/call_by_name.h"
#include "platform/console.h"
#include "platform/process.h"
#include "shell/engine_globals.h"

namespace {

bool quit_guard = false;
bool end_guard = false;

struct TeardownStep {
  const char* name;
  void (*run)();
};

// The teardown after the quit callback, in order; each subsystem adds its
// step in its place. It runs only while the screen object exists.
constexpr TeardownStep SHUTDOWN_STEPS[] = {
    {nullptr, nullptr},
};

}  // namespace

void shutdown_engine() {
  if (!quit_guard) {
    quit_guard = true;
    call_by_name(EngineString(QUIT_CALLBACK_NAME));
  }
  if (engine_globals.screen == nullptr) return;
  for (const TeardownStep& step : SHUTDOWN_STEPS) {
    if (step.run) step.run();
  }
}

void end_program() {
  if (end_guard) return;
  end_guard = true;
  shutdown_engine();
  // The original platform repainted the desktop here; a compositor needs no
  // such step.
  platform::write_stdout(EXIT_LINE, std::strlen(EXIT_LINE));
  platform::exit_process(0);
}

bool program_is_ending() { return end_guard; }

void reset_program_end_guards() {
  quit_guard = false;
  end_guard = false;
}
