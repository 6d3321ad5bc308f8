// The engine log: "ErrorLog.txt" in the temporary folder, plain bytes, each
// message appended by its own open, write and close.
#pragma once
#include <string>

#include "files/clock.h"

constexpr const char* ERROR_LOG_FILE_NAME = "ErrorLog.txt";
constexpr const char* ERROR_LOG_NULL_TEXT = "NULL";
constexpr const char* ERROR_LOG_START_TEXT = "Start new log...\n";
constexpr int ERROR_LOG_OPEN_ATTEMPTS = 5;

// The temporary folder followed by "ErrorLog.txt".
std::string error_log_path();
// Appends the bytes of text (null appends "NULL"); no line end is added.
// After five failed opens the text is dropped silently.
void append_error_log(const char* text);
// Start-up: deletes the log and starts it anew with "Start new log...\n".
void start_new_error_log();
