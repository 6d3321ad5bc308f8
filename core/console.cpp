#include "core/console.h"

#include "core/engine_globals.h"
#include "core/program_end.h"
#include "platform/console.h"
#include "platform/process.h"

void write_stdout(const EngineString& text) { platform::write_stdout(text.data, cstr_length(text.data)); }

void write_stderr(const EngineString& text) { platform::write_stderr(text.data, cstr_length(text.data)); }

EngineString read_stdin_line() {
  char buffer[STDIN_LINE_LIMIT];
  if (!platform::read_stdin_line(buffer, STDIN_LINE_LIMIT)) return EngineString();
  EngineString line(buffer);
  if (line.length > 0 && line.data[line.length - 1] == '\n') {
    line.data[--line.length] = 0;
  }
  return line;
}

void shell_open(const EngineString& path) {
  // Read once: a quit callback that clears the flag during the shutdown must
  // not leave the game running on a torn-down engine.
  const bool ends_program = engine_globals.escape_ends_program != 0;
  if (ends_program) shutdown_engine();
  platform::open_with_desktop(path.data);
  if (ends_program) end_program();
}
