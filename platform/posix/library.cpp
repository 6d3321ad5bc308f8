/*
 * Loads shared libraries from module names that may follow Windows conventions, finds entries in
 * them, and pins libraries that are already loaded. load_library tries each name from
 * library_candidate_names in order and returns the first handle dlopen gives. library_entry and
 * free_library pass a handle on to dlsym and dlclose, doing nothing for null.
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace platform {
namespace {

bool ends_with_dll(const std::string& name) {
  if (name.size() < 4) return false;
  const char* tail = name.c_str() + name.size() - 4;
  // ORing with 0x20 folds ASCII upper case to lower, so ".DLL" and ".Dll" match too.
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
  // Only the last path part is checked for a dot: "plug" gives "plug.so", "plug.dll" gives
  // "plug.dll" then "plug.so", and "plug.so.1" is kept as it is.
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

// Every loaded library whose path contains one of path_parts is reopened with RTLD_NODELETE, so a
// later dlclose cannot unload it.
void pin_loaded_libraries(const std::vector<std::string>& path_parts) {
  struct Search {
    const std::vector<std::string>* parts;
    std::vector<std::string> found;
  } search{&path_parts, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* context) {
        Search& s = *static_cast<Search*>(context);
        // The main program reports an empty name, and empty paths are never matched.
        const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
        for (const std::string& part : *s.parts) {
          if (!path.empty() && path.find(part) != std::string::npos) {
            s.found.push_back(path);
            break;
          }
        }
        return 0;
      },
      &search);
  // Outside the walk, which holds the loader's lock. The handles are kept on
  // purpose: these libraries are never to go.
  for (const std::string& path : search.found) dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace platform
