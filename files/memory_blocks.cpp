/*
 * Keeps the process-wide table of memory blocks and the names that stand for them. A writer
 * registers bytes with register_memory_block or register_memory_copy and gets an id.
 * format_memory_file_name turns size and id into a name, and open_memory_file parses it back,
 * returning the block only while the id is live and the size matches. The table holds each block
 * by shared pointer, so unregistering drops only the table's hold.
 */
#include "files/memory_blocks.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

struct BlockRegistry {
  std::unordered_map<uint32_t, MemoryBlockRef> blocks;
  uint32_t last_id = 0;
};

// Never destroyed: blocks may be looked up from at-exit steps.
BlockRegistry& registry() {
  static BlockRegistry* all = new BlockRegistry();
  return *all;
}

// One field of eight characters: blanks, then lower-case hexadecimal digits
// without leading zeros, right-aligned; exactly as "%8x" writes it.
bool parse_field(const char* field, uint32_t& value) {
  int i = 0;
  while (i < 8 && field[i] == ' ') ++i;
  if (i == 8) return false;
  // A leading zero is allowed only as the last character, so 0 has one spelling: seven blanks,
  // then "0".
  if (field[i] == '0' && i != 7) return false;
  uint32_t v = 0;
  for (; i < 8; ++i) {
    char c = field[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    // Eight digits fill the 32 bits exactly; "      1a" gives 26.
    v = (v << 4) | digit;
  }
  value = v;
  return true;
}

}  // namespace

bool has_memory_file_prefix(const char* name) {
  return name != nullptr && std::strncmp(name, MEMORY_FILE_PREFIX, MEMORY_FILE_PREFIX_LENGTH) == 0;
}

bool parse_memory_file_name(const char* name, uint32_t& size, uint32_t& id) {
  if (!has_memory_file_prefix(name)) return false;
  // Bounded look: the name must end right after the second field.
  for (uint32_t i = MEMORY_FILE_PREFIX_LENGTH; i < MEMORY_FILE_NAME_LENGTH; ++i) {
    // Stopping at an early terminator keeps the reads at index 23 and in both fields inside the
    // string.
    if (name[i] == 0) return false;
  }
  if (name[MEMORY_FILE_NAME_LENGTH] != 0 || name[14] != '.') return false;
  uint32_t parsed_size = 0;
  uint32_t parsed_id = 0;
  if (!parse_field(name + 6, parsed_size) || !parse_field(name + 15, parsed_id)) return false;
  if (parsed_id == 0) return false;
  size = parsed_size;
  id = parsed_id;
  return true;
}

void format_memory_file_name(uint32_t size, uint32_t id, char* out) {
  std::snprintf(out, MEMORY_FILE_NAME_LENGTH + 1, "mem://%8x.%8x", static_cast<unsigned>(size),
                static_cast<unsigned>(id));
}

uint32_t register_memory_block(std::unique_ptr<uint8_t[]> bytes, uint32_t size) {
  BlockRegistry& r = registry();
  if (!bytes) bytes = std::make_unique<uint8_t[]>(1);
  uint32_t id = r.last_id;
  // Counts up from the last id, stepping over 0 on wrap and over ids still in use: after
  // 0xFFFFFFFF comes 1, if it is free.
  do {
    ++id;
  } while (id == 0 || r.blocks.count(id) != 0);
  r.last_id = id;
  auto block = std::make_shared<MemoryBlock>();
  block->bytes = std::move(bytes);
  block->size = size;
  block->id = id;
  r.blocks.emplace(id, std::move(block));
  return id;
}

uint32_t register_memory_copy(const void* bytes, uint32_t size) {
  // At least one byte is allocated, so even a zero-size block has storage.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(copy.get(), bytes, size);
  return register_memory_block(std::move(copy), size);
}

void unregister_memory_block(uint32_t id) { registry().blocks.erase(id); }

MemoryBlockRef find_memory_block(uint32_t id) {
  BlockRegistry& r = registry();
  auto it = r.blocks.find(id);
  return it == r.blocks.end() ? nullptr : it->second;
}

MemoryBlockRef open_memory_file(const char* name) {
  uint32_t size = 0;
  uint32_t id = 0;
  if (!parse_memory_file_name(name, size, id)) return nullptr;
  MemoryBlockRef block = find_memory_block(id);
  if (!block || block->size != size) return nullptr;
  return block;
}

uint32_t live_memory_block_count() { return static_cast<uint32_t>(registry().blocks.size()); }
