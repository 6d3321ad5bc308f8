/*
 * Holds the one table the shell installs, and writes each missing service's name once to the
 * standard error, until the next install clears the record of reported names.
 */
#include "core/shell_services.h"

#include <cstring>

#include "platform/console.h"

namespace {

ShellServices services;

// The names already reported since the table was last installed.
constexpr int32_t REPORTED_LIMIT = 8;
const char* reported[REPORTED_LIMIT] = {};

// The first empty slot takes an unseen name. If all eight slots hold other names, nothing is kept
// and the name counts as unreported on every call.
bool already_reported(const char* name) {
  for (const char*& slot : reported) {
    if (slot != nullptr && std::strcmp(slot, name) == 0) return true;
    if (slot == nullptr) {
      slot = name;
      return false;
    }
  }
  return false;
}

void write_text(const char* text) { platform::write_stderr(text, std::strlen(text)); }

}  // namespace

void install_shell_services(const ShellServices& given) {
  services = given;
  for (const char*& slot : reported) slot = nullptr;
}

const ShellServices& shell_services() { return services; }

bool shell_service_given(bool given, const char* name) {
  if (given) return true;
  if (!already_reported(name)) {
    write_text(MISSING_SHELL_SERVICE_PREFIX);
    write_text(name);
    write_text("\n");
  }
  return false;
}
