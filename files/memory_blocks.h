// Memory files: blocks of bytes handed to code that expects a file name.
//
// A memory-file name is "mem://" + the block size + "." + the block's registry
// id, each as lower-case hexadecimal right-aligned in eight blanks-padded
// characters (the format "mem://%8x.%8x"). The id is never an address: every
// block handed out under a name is registered here, and every reader looks
// the name up through parse_memory_file_name and find_memory_block. An
// unknown or stale id, or a size that does not match, is a missing file.
//
// The registry shares ownership of a block with whoever opened it, so a file
// channel keeps reading a block after its maker has released it.
#pragma once
#include <cstdint>
#include <memory>

constexpr const char* MEMORY_FILE_PREFIX = "mem://";
constexpr uint32_t MEMORY_FILE_PREFIX_LENGTH = 6;
// "mem://" + 8 + "." + 8, without the terminating zero.
constexpr uint32_t MEMORY_FILE_NAME_LENGTH = 23;

struct MemoryBlock {
  std::unique_ptr<uint8_t[]> bytes;  // never null, at least one byte
  uint32_t size;                     // bytes that belong to the file
  uint32_t id;                       // registry id, never 0
};
using MemoryBlockRef = std::shared_ptr<const MemoryBlock>;

// True when the name begins with "mem://" (whether or not it names a block).
bool has_memory_file_prefix(const char* name);
// The one parser of memory-file names: exactly the text the format makes,
// nothing before or after it. False for anything else.
bool parse_memory_file_name(const char* name, uint32_t& size, uint32_t& id);
// Writes the name of (size, id) into out, which holds at least
// MEMORY_FILE_NAME_LENGTH + 1 bytes.
void format_memory_file_name(uint32_t size, uint32_t id, char* out);

// Registers a block of size bytes; bytes may be null only when size is 0.
// Returns its id. The registry owns the block until unregister_memory_block.
uint32_t register_memory_block(std::unique_ptr<uint8_t[]> bytes, uint32_t size);
// Copies size bytes into a new registered block; returns its id.
uint32_t register_memory_copy(const void* bytes, uint32_t size);
// The maker's release: the id goes stale at once; readers that hold the
// block keep it until they let go.
void unregister_memory_block(uint32_t id);
// The live block of that id, or null.
MemoryBlockRef find_memory_block(uint32_t id);
// The live block that a well-formed name denotes, when its size matches.
MemoryBlockRef open_memory_file(const char* name);
// Number of ids currently registered.
uint32_t live_memory_block_count();
