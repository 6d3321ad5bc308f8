// The last-error state of the game language, one for each thread: a
// command reports to the thread that ran it, so a game's threads never
// read each other's results.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

struct LastErrorState {
  int32_t error_line;
  int32_t error_code;  // 0 = success
  int32_t current_line;
};

extern thread_local LastErrorState last_error;

enum : int32_t {
  ERROR_SUCCESS_CODE = 0,
  ERROR_NO_SUCH_FILE = 3,
  ERROR_OUT_OF_MEMORY = 7,
  ERROR_ARRAY_DIMENSIONS = 8,
  ERROR_OUT_OF_BOUNDS = 9,
  ERROR_OUT_OF_DATA = 20,
  ERROR_ASSERTION = 21,
};

void set_last_error(int32_t code);
void clear_last_error();
// "%.4d %s" of the code and its text.
EngineString last_error_text();
