// Inline data lists of the game language: constant tables emitted by the
// compiler, read one value after another by restore and read commands.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// One value: a numeric item has a null text; a text item's number is unused.
struct DataItem {
  double number;
  const char* text;
};

// One list; only read_pos changes.
struct DataBlock {
  const DataItem* items;
  int32_t count;
  int32_t read_pos;  // index of the next item to read
};

// The causes a failed read names in the engine log.
constexpr const char* PAST_THE_DATA_CAUSE = "a read past the last item of the data";
constexpr const char* NO_DATA_LIST_CAUSE = "a read of data with no data list restored";

// Rewinds block and makes it the current one; null leaves no current block.
void restore_data(DataBlock* block);
DataBlock* current_data_block();

// Each read takes the current block's next item and advances. With no
// current block or no item left: error 20 and end_program; should that
// return, the target and read_pos stay as they were.
void read_data_string(EngineString& target);
void read_data_number(double& target);
void read_data_int(int32_t& target);
