#include "files/program_folder.h"

#include <string>

#include "platform/files.h"

EngineString executable_path_text() {
  std::string path;
  if (!platform::executable_path(path)) return EngineString();
  return EngineString(path.c_str());
}

bool make_executable_folder_current() {
  std::string path;
  if (!platform::executable_path(path)) return false;
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return false;
  std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  return platform::set_current_folder(folder.c_str());
}
