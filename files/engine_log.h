// The engine log: "ErrorLog.txt" in the temporary folder, plain bytes, each
// message appended by its own open, write and close.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "files/clock.h"

constexpr const char* ERROR_LOG_FILE_NAME = "ErrorLog.txt";
constexpr const char* ERROR_LOG_NULL_TEXT = "NULL";
constexpr const char* ERROR_LOG_START_TEXT = "Start new log...\n";
constexpr int ERROR_LOG_OPEN_ATTEMPTS = 5;
// What one run may write to the log: far past what a real run writes, so a
// game that fails a load every frame cannot fill the disk.
constexpr uint64_t ERROR_LOG_RUN_LIMIT = 8u << 20;
constexpr const char* ERROR_LOG_FULL_TEXT = "The log is full: later messages of this run are not written\n";
// The bytes of a name that a log line shows; a longer name is cut.
constexpr size_t ERROR_LOG_NAME_LIMIT = 240;

// The temporary folder followed by "ErrorLog.txt".
std::string error_log_path();
// Appends the bytes of text (null appends "NULL"); no line end is added.
// After five failed opens the text is dropped silently. Once a run has
// written ERROR_LOG_RUN_LIMIT bytes, ERROR_LOG_FULL_TEXT is the last line.
void append_error_log(const char* text);
// A name as every log line and tool of the engine shows it, on one line
// and read back unambiguously: line feed, carriage return and tab as \n,
// \r and \t, '\' and '"' as \\ and \", other control bytes and bytes that
// are no UTF-8 as \xNN, characters that end, hide or reorder a line (the
// C1 controls, U+2028, U+2029, the direction marks and overrides) as \uNNNN;
// at most ERROR_LOG_NAME_LIMIT bytes of it, cut between characters, "..."
// marking a cut.
std::string log_name(const char* name);
// The same of length bytes, zero bytes among them.
std::string log_name(const char* name, size_t length);
// Start-up: deletes the log and starts it anew with "Start new log...\n".
void start_new_error_log();
