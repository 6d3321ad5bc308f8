#include "files/text_store_io.h"

#include <cstdint>

#include "files/engine_log.h"
#include "files/media_pack.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "shell/engine_globals.h"

bool replace_file_bytes(const char* name, const std::string& bytes) {
  std::string target;
  if (!platform::resolve_existing_name(name, target) && !platform::os_name(name, target)) return false;
  if (platform::path_kind(target.c_str()) == platform::PathKind::FOLDER && !platform::remove_folder(target.c_str())) {
    return false;
  }
  // The new file is renamed over the old one: never over a device or a FIFO.
  if (!platform::is_replaceable_file(target.c_str())) return false;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string sibling;
  const platform::FileHandle file =
      platform::create_unique_file(folder, base + STORE_SIBLING_SUFFIX, base + STORE_SIBLING_SUFFIX, "", sibling);
  if (file == platform::NO_FILE) return false;
  bool written = bytes.size() <= INT32_MAX;
  if (written && !bytes.empty()) {
    written = platform::write_file(file, bytes.data(), static_cast<uint32_t>(bytes.size())) ==
              static_cast<int32_t>(bytes.size());
  }
  platform::close_file(file);
  if (written) {
    platform::set_created_file_mode(sibling.c_str(), target.c_str());
    written = platform::rename_path(sibling.c_str(), target.c_str());
  }
  if (!written) platform::delete_file(sibling.c_str());
  return written;
}

int32_t resolve_store_name(const char* name, char* result) {
  static MediaPackResolver without_pack = {1, "", "", 0};
  MediaPackResolver* resolver = engine_globals.memory_resolver ? engine_globals.memory_resolver : &without_pack;
  return resolve_media_file(*resolver, name, result, 1);
}

bool write_store_file(const char* name, const std::string& bytes, const char* log_text) {
  if (replace_file_bytes(name, bytes)) return true;
  std::string line = log_text ? log_text : "";
  line += name ? name : "";
  line += "\n";
  append_error_log(line.c_str());
  return false;
}
