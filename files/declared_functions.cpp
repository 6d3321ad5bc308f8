/*
 * Resolves the registry's declarations to addresses in dynamic libraries.
 * bind_all_declared_functions walks the entries and hands each to bind_declared_function, which
 * finds the library by its folded key in module_names, loading and recording it on a miss. The
 * address found, or null, goes into the slot.
 */
#include "files/declared_functions.h"

#include <cstring>

#include "core/ascii_case.h"
#include "core/call_by_name.h"
#include "files/engine_log.h"

namespace {

EngineString lower_key(const char* module) {
  EngineString key(module);
  for (int32_t i = 0; i < key.length; ++i) key.data[i] = lower_ascii(key.data[i]);
  return key;
}

// The whole line goes to both places, however long the name.
void report_failure(const char* text, const char* name) {
  EngineString line(text);
  string_append_cstr(line, name);
  string_append_cstr(line, "\n");
  debug_output(line);
  append_error_log(line.data);
}

}  // namespace

void bind_declared_function(const char* module, const char* entry, void** slot) {
  DeclaredFunctionRegistry& registry = declared_function_registry();
  // Names that differ only in case share one key, and so one loaded library.
  const EngineString key = lower_key(module);
  platform::LibraryHandle library = nullptr;
  for (int32_t i = 0; i < registry.module_names.count; ++i) {
    if (string_equal(registry.module_names.data[i], key)) {
      library = registry.modules.data[i];
      break;
    }
  }
  if (!library) {
    // Loads by the name as written, not the key; on failure the slot keeps its value and neither
    // list grows.
    library = platform::load_library(module);
    if (!library) {
      report_failure(DECLARE_MODULE_NOT_FOUND, key.data);
      return;
    }
    // Appending both together keeps modules and module_names parallel by index.
    append(registry.modules, library);
    append(registry.module_names, key);
  }
  void* address = platform::library_entry(library, entry);
  if (slot) *slot = address;
  // A null entry name is reported as an empty name.
  if (!address) report_failure(DECLARE_ENTRY_NOT_FOUND, entry ? entry : "");
}

void bind_all_declared_functions() {
  DeclaredFunctionRegistry& registry = declared_function_registry();
  if (registry.entries.count == 0) return;
  append_error_log(DECLARE_LOG_HEADER);
  // Bound by index: a declaration cannot add entries, but the list is read
  // afresh each time all the same.
  for (int32_t i = 0; i < registry.entries.count; ++i) {
    const DeclaredFunction declared = registry.entries.data[i];
    bind_declared_function(declared.module, declared.entry, declared.slot);
  }
}
