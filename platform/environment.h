// Environment variables.
#pragma once
#include <string>
#include <vector>

namespace platform {

// False when the variable is not set.
bool get_environment(const char* name, std::string& value);
// An empty value removes the variable, as on the original platform.
bool set_environment(const char* name, const char* value);
// Every entry "name=value" of the process environment, in its order.
std::vector<std::string> environment_entries();

}  // namespace platform
