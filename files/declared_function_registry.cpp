// The registry of declared functions and whether any is bound, apart from
// their binding: the draw layer asks the latter on every call, and a
// program that never binds links no reporting with it.
#include "files/declared_functions.h"

#include "core/exit_release.h"

DeclaredFunctionRegistry& declared_function_registry() {
  static DeclaredFunctionRegistry* registry = [] {
    register_exit_release(release_declared_modules);
    return new DeclaredFunctionRegistry();
  }();
  return *registry;
}

void register_declared_function(const char* module, const char* entry, void** slot) {
  if (slot) *slot = nullptr;
  append(declared_function_registry().entries, DeclaredFunction{module, entry, slot});
}

void release_declared_modules() {
  DeclaredFunctionRegistry& registry = declared_function_registry();
  clear(registry.entries, true);
  for (int32_t i = 0; i < registry.modules.count; ++i) platform::free_library(registry.modules.data[i]);
  clear(registry.modules, true);
  clear(registry.module_names, true);
}

bool declared_function_bound() {
  const DeclaredFunctionRegistry& registry = declared_function_registry();
  for (int32_t i = 0; i < registry.entries.count; ++i) {
    void** slot = registry.entries.data[i].slot;
    if (slot != nullptr && *slot != nullptr) return true;
  }
  return false;
}
