#include "core/program_end.h"

#include "core/call_by_name.h"
#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/shell_services.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

// Whether the quit callback has run and whether the program is ending.
struct ProgramEndState {
  bool quit_guard = false;
  bool end_guard = false;
  int32_t exit_code = 0;
};
ProgramEndState program_end_state;

}  // namespace

void shutdown_engine() {
  if (!program_end_state.quit_guard) {
    program_end_state.quit_guard = true;
    call_by_name(EngineString(QUIT_CALLBACK_NAME));
  }
  // Nothing the shell makes exists before the engine runs.
  if (engine_globals.screen == nullptr) return;
  const ShellServices& shell = shell_services();
  if (shell_service_given(shell.teardown != nullptr, "teardown")) shell.teardown();
}

void end_program() { end_program_with_exit_code(0); }

void end_program_with_exit_code(int32_t code) {
  if (program_end_state.end_guard) {
    // A failure during the teardown (the quit callback's, say) must not
    // leave the process reporting success.
    if (program_end_state.exit_code == 0) program_end_state.exit_code = code;
    return;
  }
  program_end_state.end_guard = true;
  program_end_state.exit_code = code;
  const ShellServices& shell = shell_services();
  if (engine_globals.project_options.debug_mode != 0 && shell_service_given(shell.end_report != nullptr, "end_report")) {
    shell.end_report();
  }
  shutdown_engine();
  // The original platform repainted the desktop here; a compositor needs no
  // such step.
  platform::write_stdout(EXIT_LINE, cstr_length(EXIT_LINE));
  platform::exit_process(program_end_state.exit_code);
}

void end_program_on_fatal_error(int32_t code, const char* cause) {
  set_last_error(code);
  EngineString line(FATAL_ERROR_PREFIX);
  EngineString number;
  string_init_int(number, code);
  string_append(line, number);
  string_append_cstr(line, ": ");
  string_append_cstr(line, cause);
  if (last_error.error_line != 0) {
    string_append_cstr(line, FATAL_ERROR_LINE_CLAUSE);
    string_init_int(number, last_error.error_line);
    string_append(line, number);
  }
  string_append_char(line, '\n');
  const ShellServices& shell = shell_services();
  if (shell.log_line != nullptr) {
    shell.log_line(line.data);
  } else {
    platform::write_stderr(line.data, cstr_length(line.data));
  }
  end_program_with_exit_code(FATAL_ERROR_EXIT_CODE);
}

bool program_is_ending() { return program_end_state.end_guard; }

bool engine_torn_down() { return program_is_ending() && engine_globals.screen == nullptr; }

void reset_program_end_guards() {
  program_end_state.quit_guard = false;
  program_end_state.end_guard = false;
  program_end_state.exit_code = 0;
}
