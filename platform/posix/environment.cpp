#include "platform/environment.h"

#include <stdlib.h>

namespace platform {

bool get_environment(const char* name, std::string& value) {
  const char* found = getenv(name);
  if (!found) return false;
  value = found;
  return true;
}

bool set_environment(const char* name, const char* value) {
  if (!name || !*name) return false;
  if (!value || !*value) return unsetenv(name) == 0;
  return setenv(name, value, 1) == 0;
}

}  // namespace platform
