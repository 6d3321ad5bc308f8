/*
 * Reads the compiler's data lists through one current block. restore_data chooses and rewinds it,
 * and each read takes the item at read_pos, converts it to the target's type, then advances.
 */
#include "core/data_list.h"

#include "core/last_error.h"
#include "core/number_text.h"
#include "core/numeric.h"
#include "core/program_end.h"

namespace {

DataBlock* current_block = nullptr;

// The item the next read takes, or null after ending the program.
const DataItem* next_item() {
  DataBlock* block = current_block;
  // A null item array or a read_pos out of range counts as past the data; only a null block gets
  // the no-list cause.
  if (block == nullptr || block->items == nullptr || block->read_pos < 0 || block->read_pos >= block->count) {
    end_program_on_fatal_error(ERROR_OUT_OF_DATA, block == nullptr ? NO_DATA_LIST_CAUSE : PAST_THE_DATA_CAUSE);
    return nullptr;
  }
  return &block->items[block->read_pos];
}

void advance() { ++current_block->read_pos; }

}  // namespace

void restore_data(DataBlock* block) {
  if (block != nullptr) block->read_pos = 0;
  current_block = block;
}

DataBlock* current_data_block() { return current_block; }

void read_data_string(EngineString& target) {
  const DataItem* item = next_item();
  if (item == nullptr) return;
  if (item->text != nullptr) {
    string_assign_cstr(target, item->text);
  } else {
    char text[80];
    write_real_text(text, item->number);
    string_assign_cstr(target, text);
  }
  // Reached only after a successful read, so a failed read leaves read_pos where it was.
  advance();
}

void read_data_number(double& target) {
  const DataItem* item = next_item();
  if (item == nullptr) return;
  target = item->text != nullptr ? text_to_double(item->text) : item->number;
  advance();
}

void read_data_int(int32_t& target) {
  const DataItem* item = next_item();
  if (item == nullptr) return;
  target = item->text != nullptr ? text_to_int(item->text) : truncate_to_int32(item->number);
  advance();
}
