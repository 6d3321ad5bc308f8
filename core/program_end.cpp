#include "core/program_end.h"

#include "core/call_by_name.h"
#include "core/engine_globals.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

ProgramEndHooks hooks = {nullptr, nullptr};
bool quit_guard = false;
bool end_guard = false;

}  // namespace

void set_program_end_hooks(const ProgramEndHooks& given) { hooks = given; }

void shutdown_engine() {
  if (!quit_guard) {
    quit_guard = true;
    call_by_name(EngineString(QUIT_CALLBACK_NAME));
  }
  if (hooks.tear_down != nullptr) hooks.tear_down();
}

void end_program() { end_program_with_exit_code(0); }

void end_program_with_exit_code(int32_t code) {
  if (end_guard) return;
  end_guard = true;
  if (engine_globals.project_options.debug_mode != 0 && hooks.write_end_report != nullptr) hooks.write_end_report();
  shutdown_engine();
  // The original platform repainted the desktop here; a compositor needs no
  // such step.
  platform::write_stdout(EXIT_LINE, cstr_length(EXIT_LINE));
  platform::exit_process(code);
}

bool program_is_ending() { return end_guard; }

void reset_program_end_guards() {
  quit_guard = false;
  end_guard = false;
}
