/*
 * Reads, sets and lists the process's environment variables.
 */
#include "platform/environment.h"

#include <stdlib.h>

extern char** environ;

namespace platform {

bool get_environment(const char* name, std::string& value) {
  const char* found = getenv(name);
  if (!found) return false;
  value = found;
  return true;
}

bool set_environment(const char* name, const char* value) {
  if (!name || !*name) return false;
  // A null or empty value removes the variable instead of setting it to empty.
  if (!value || !*value) return unsetenv(name) == 0;
  return setenv(name, value, 1) == 0;
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  // A null environ gives an empty list.
  if (!environ) return entries;
  for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace platform
