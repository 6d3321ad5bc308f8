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
// The characters past ASCII that a name is never shown with raw: each ends
// a line, is not seen, or turns the direction of what follows it. One
// table, for every log line and for the pack tool's listing.
struct LogEscapedRange {
  uint32_t first;
  uint32_t last;
  const char* what;
};
constexpr LogEscapedRange LOG_ESCAPED_CHARACTERS[] = {
    {0x0080, 0x009F, "C1 controls (U+0085 ends a line)"},
    {0x00AD, 0x00AD, "soft hyphen: not seen"},
    {0x061C, 0x061C, "Arabic letter mark: turns the direction"},
    {0x180E, 0x180E, "Mongolian vowel separator: not seen"},
    {0x200B, 0x200D, "zero-width space, non-joiner and joiner: not seen"},
    {0x200E, 0x200F, "left-to-right and right-to-left marks: turn the direction"},
    {0x2028, 0x2029, "line and paragraph separators: end a line"},
    {0x202A, 0x202E, "embeddings and overrides: turn the direction"},
    {0x2060, 0x2064, "word joiner and invisible operators: not seen"},
    {0x2066, 0x2069, "isolates: turn the direction"},
    {0x206A, 0x206F, "the old shaping and swapping controls: not seen, some turn the text"},
    {0xFEFF, 0xFEFF, "zero-width no-break space (the byte order mark): not seen"},
    {0xFFF9, 0xFFFB, "interlinear annotation marks: hide the text between them"},
    {0xE0000, 0xE007F, "tags: not seen"},
};
// A name as every log line and tool of the engine shows it, on one line
// and read back unambiguously: line feed, carriage return and tab as \n,
// \r and \t, '\' and '"' as \\ and \", other control bytes and bytes that
// are no UTF-8 as \xNN, the characters of LOG_ESCAPED_CHARACTERS as \uNNNN
// (past U+FFFF as \UNNNNNNNN); at most ERROR_LOG_NAME_LIMIT bytes of it, cut
// between characters, "..." marking a cut.
std::string log_name(const char* name);
// The same of length bytes, zero bytes among them.
std::string log_name(const char* name, size_t length);
// Start-up: deletes the log and starts it anew with "Start new log...\n".
void start_new_error_log();
