// Bytes registered as a memory block for as long as the object lives, with
// the file name that opens them as a file.
#pragma once
#include <cstdint>
#include <string>

#include "files/memory_blocks.h"

namespace test_support {

class MemoryFile {
 public:
  explicit MemoryFile(const std::string& bytes)
      : id_(register_memory_copy(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    format_memory_file_name(static_cast<uint32_t>(bytes.size()), id_, name_);
  }
  ~MemoryFile() { unregister_memory_block(id_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const char* name() const { return name_; }

 private:
  uint32_t id_;
  char name_[MEMORY_FILE_NAME_LENGTH + 1] = {};
};

}  // namespace test_support
