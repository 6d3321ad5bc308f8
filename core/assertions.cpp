/*
 * Implements the assertion and end commands: an assertion passes on any nonzero value, and on zero
 * sends its text and value to the debugger before the fatal end.
 */
#include "core/assertions.h"

#include "core/call_by_name.h"
#include "core/engine_string.h"
#include "core/last_error.h"
#include "core/program_end.h"

void assert_value(int32_t value) {
  if (value != 0) return;
  EngineString message(ASSERTION_TEXT);
  EngineString value_text;
  string_init_int(value_text, value);
  string_append(message, value_text);
  string_append_char(message, '\n');
  debug_output(message);
  end_program_on_fatal_error(ERROR_ASSERTION, ASSERTION_FAILED_CAUSE);
}

void end_with_success() {
  set_last_error(ERROR_SUCCESS_CODE);
  end_program();
}
