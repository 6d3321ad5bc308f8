#include "files/running_programs.h"

#include <cstdint>
#include <cstdlib>

#include "core/engine_globals.h"
#include "core/program_end.h"
#include "core/shell_services.h"
#include "platform/spawn.h"
#include "platform/window.h"

double run_program(EngineString command_line, double wait, double show, double& exit_code) {
  (void)show;
  exit_code = 0.0;
  uint32_t status = 0;
  const bool waiting = wait != 0.0;
  const ShellServices& shell = shell_services();
  if (shell_service_given(shell.program_start_display != nullptr, "program_start_display")) {
    shell.program_start_display();
  }
  const bool started = platform::start_program(command_line.data, waiting, status);
  if (started && waiting) exit_code = static_cast<double>(status);
  // After it started (or failed to): the main window comes to the front
  // with the keyboard focus.
  platform::raise_window(engine_globals.main_window);
  return started ? 1.0 : 0.0;
}

void run_program_and_end(EngineString command_line) {
  shutdown_engine();
  double ignored = 0.0;
  run_program(command_line, 0.0, 1.0, ignored);
  std::exit(0);
}
