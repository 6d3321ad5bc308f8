// The game's console streams and opening documents with the desktop.
#pragma once
#include "core/engine_string.h"

// read_stdin_line reads at most this many bytes less one.
constexpr int STDIN_LINE_LIMIT = 4095;

// Writes the text up to its first zero byte; nothing is added.
void write_stdout(const EngineString& text);
void write_stderr(const EngineString& text);
// One line of the standard input without its line feed; a line longer than
// STDIN_LINE_LIMIT - 1 bytes comes in pieces. Empty at end of input or on a
// read error.
EngineString read_stdin_line();
// Opens path (as it is) with the desktop's opener. While escape_ends_program
// is set, the engine is shut down before and the program ends after.
void shell_open(const EngineString& path);
