#include "platform/library.h"

#include <dlfcn.h>

#include <cstring>

namespace platform {
namespace {

bool ends_with_dll(const std::string& name) {
  if (name.size() < 4) return false;
  const char* tail = name.c_str() + name.size() - 4;
  return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'l' && (tail[3] | 0x20) == 'l';
}

}  // namespace

std::vector<std::string> library_candidate_names(const char* module) {
  std::vector<std::string> names;
  if (!module || !*module) return names;
  std::string name(module);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  const size_t slash = name.rfind('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.find('.') == std::string::npos) {
    names.push_back(name + ".so");
  } else if (ends_with_dll(name)) {
    names.push_back(name);
    names.push_back(name.substr(0, name.size() - 4) + ".so");
  } else {
    names.push_back(name);
  }
  return names;
}

LibraryHandle load_library(const char* module) {
  for (const std::string& name : library_candidate_names(module)) {
    // A name without '/' is searched in the loader's paths only, never in
    // the current folder.
    if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
  }
  return nullptr;
}

void* library_entry(LibraryHandle library, const char* entry) {
  if (!library || !entry) return nullptr;
  return dlsym(library, entry);
}

void free_library(LibraryHandle library) {
  if (library) dlclose(library);
}

}  // namespace platform
