// Functions that the game declares from other dynamic libraries: registered
// during the game's static initialisation, bound once at start-up, the
// libraries released at exit.
#pragma once
#include "core/engine_string.h"
#include "core/grow_list.h"
#include "platform/library.h"

struct DeclaredFunction {
  const char* module;  // the library's file name as the game wrote it (not copied)
  const char* entry;   // the exported name, matched exactly
  void** slot;         // the game's variable that receives the address
};

struct DeclaredFunctionRegistry {
  GrowList<platform::LibraryHandle> modules;  // in load order
  GrowList<EngineString> module_names;        // lower-case keys, parallel to modules
  GrowList<DeclaredFunction> entries;         // registration order
};

constexpr const char* DECLARE_LOG_HEADER = "Delay load DLLs\n";
constexpr const char* DECLARE_MODULE_NOT_FOUND = "DECLARE module not found: ";
constexpr const char* DECLARE_ENTRY_NOT_FOUND = "DECLARE entry not found: ";

// The one registry, made on the first call; its release is registered for
// the process exit then.
DeclaredFunctionRegistry& declared_function_registry();
// Stores null in the slot and appends the declaration.
void register_declared_function(const char* module, const char* entry, void** slot);
// Loads the module once per lower-case key and stores the entry's address
// (or null) in the slot; a failure goes to the debugger ("TX" prefix) and the
// engine log, each line ended by "\n".
void bind_declared_function(const char* module, const char* entry, void** slot);
// Start-up: binds every declaration in registration order, after the
// "Delay load DLLs" log line; nothing at all when there are none.
void bind_all_declared_functions();
// Exit: frees every loaded library once and empties the lists.
void release_declared_modules();
// Whether any declared function is bound: the game may then issue GL calls
// of its own, which the 2D batch and the state cache cannot see.
bool declared_function_bound();
