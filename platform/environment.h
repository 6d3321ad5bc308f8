// Environment variables.
#pragma once
#include <string>

namespace platform {

// False when the variable is not set.
bool get_environment(const char* name, std::string& value);
// An empty value removes the variable, as on the original platform.
bool set_environment(const char* name, const char* value);

}  // namespace platform
