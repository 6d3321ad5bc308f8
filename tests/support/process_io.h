// The process's input and output as the system counts them (/proc/self/io).
#pragma once
#include <cstdint>
#include <fstream>
#include <string>

namespace test_support {

// The count named by field ("rchar:" the bytes read, "syscr:" the read
// calls made); false where the system keeps no such count.
inline bool process_io_count(const char* field, int64_t& value) {
  std::ifstream io("/proc/self/io");
  std::string word;
  while (io >> word) {
    if (word == field) return static_cast<bool>(io >> value);
  }
  return false;
}

}  // namespace test_support
