#include "files/write_refusal.h"

#include <string>

#include "files/memory_blocks.h"
#include "platform/files.h"

const char* file_write_refusal(const char* name) {
  if (name == nullptr || name[0] == 0) return WRITE_REFUSAL_NO_NAME;
  if (has_memory_file_prefix(name)) return WRITE_REFUSAL_MEMORY_FILE;
  if (platform::path_kind(name) == platform::PathKind::FOLDER) return WRITE_REFUSAL_FOLDER;
  const std::string path = name;
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 &&
      platform::path_kind(path.substr(0, slash).c_str()) != platform::PathKind::FOLDER) {
    return WRITE_REFUSAL_NO_FOLDER;
  }
  return WRITE_REFUSAL_NOT_WRITTEN;
}
