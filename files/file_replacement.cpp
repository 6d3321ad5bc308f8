#include "files/file_replacement.h"

#include <cstdint>

#include "platform/files.h"
#include "platform/folders.h"

bool begin_file_replacement(const char* name, FileReplacement& replacement) {
  replacement = FileReplacement();
  std::string target;
  if (!platform::resolve_existing_name(name, target) && !platform::os_name(name, target)) return false;
  // A folder at the name stays, empty or not: removed first, it would be
  // lost when the save then fails.
  if (platform::path_kind(target.c_str()) == platform::PathKind::FOLDER) return false;
  // The new file is renamed over the old one: never over a device, a FIFO
  // or a file the caller may not write.
  if (!platform::is_replaceable_file(target.c_str())) return false;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string sibling;
  const platform::FileHandle file =
      platform::create_unique_file(folder, base + STORE_SIBLING_SUFFIX, base + STORE_SIBLING_SUFFIX, "", sibling);
  if (file == platform::NO_FILE) return false;
  replacement.target = target;
  replacement.sibling = sibling;
  replacement.file = file;
  return true;
}

bool file_replacement_write(FileReplacement& replacement, const void* bytes, uint32_t n) {
  if (replacement.failed || replacement.file == platform::NO_FILE) return false;
  if (n > static_cast<uint32_t>(INT32_MAX) ||
      (n > 0 && platform::write_file(replacement.file, bytes, n) != static_cast<int32_t>(n))) {
    replacement.failed = true;
    return false;
  }
  return true;
}

bool file_replacement_skip(FileReplacement& replacement, uint32_t n) {
  if (replacement.failed || replacement.file == platform::NO_FILE) return false;
  int64_t at = 0;
  if (!platform::seek_file(replacement.file, n, platform::SeekFrom::CURRENT, at)) {
    replacement.failed = true;
    return false;
  }
  return true;
}

bool finish_file_replacement(FileReplacement& replacement, bool keep) {
  if (replacement.file == platform::NO_FILE) return false;
  platform::close_file(replacement.file);
  replacement.file = platform::NO_FILE;
  bool replaced = keep && !replacement.failed;
  if (replaced) {
    platform::set_created_file_mode(replacement.sibling.c_str(), replacement.target.c_str());
    replaced = platform::rename_path(replacement.sibling.c_str(), replacement.target.c_str());
  }
  if (!replaced) platform::delete_file(replacement.sibling.c_str());
  return replaced;
}

bool replace_file_bytes(const char* name, const std::string& bytes) {
  FileReplacement replacement;
  if (!begin_file_replacement(name, replacement)) return false;
  const bool fits = bytes.size() <= INT32_MAX;
  if (fits) file_replacement_write(replacement, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return finish_file_replacement(replacement, fits);
}
