// The numbered-line store: single lines of one text file read and written by
// line number; the file is loaded when a command names it and written back
// when another file is named and at process exit.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

constexpr int32_t LINE_FILE_LINES = 256;
constexpr int32_t LINE_FILE_LINE_SIZE = 1024;  // 1023 characters and a zero byte

constexpr const char* LINE_FILE_NO_FILE = "NO_FILE";
constexpr const char* LINE_FILE_NO_DATA = "NO_DATA";
constexpr const char* LINE_FILE_LINE_END = "\r\n";
constexpr const char* LINE_FILE_WRITE_BACK_FAILED = "Line file write-back failed: ";

struct LineFileStore {
  char file_name[LINE_FILE_LINE_SIZE];  // as the game gave it; "" = none
  char lines[LINE_FILE_LINES][LINE_FILE_LINE_SIZE];
  int32_t last_line;  // write-back writes lines 0 to last_line
  uint8_t dirty;      // 1 after a line was stored since the last load
};

// The process-wide store, made on the first call, which also registers
// line_file_flush_at_exit.
LineFileStore& line_file_store();
// Makes the named file current (null: none): writes a changed current file
// back, then loads the new one. Naming the current file does nothing.
// Clears the last error; 3 (and error 3) when the file cannot be loaded,
// else 0. A name too long for the store cannot be loaded and is not kept.
double line_file_switch(LineFileStore& store, const char* name);
void line_file_flush_at_exit();
// Lines 0 to 255: 0; another index: error 7 and 7.
double line_file_put(const char* name, int32_t n, const EngineString& text);
// Trailing bytes below 32 dropped; "NO_DATA" for an empty line or a bad
// index (7), "NO_FILE" when the file cannot be loaded (3).
double line_file_get(const char* name, int32_t n, EngineString& output);

// The game's commands; the index is truncated toward zero.
void line_file_get_number(EngineString name, double index, double& output);
void line_file_get_int(EngineString name, double index, int32_t& output);
void line_file_get_string(EngineString name, double index, EngineString& output);
void line_file_put_number(EngineString name, double index, double value);
void line_file_put_string(EngineString name, double index, EngineString text);
