// Every test process of the shell and above has the shell's services in
// place as a started engine has them, also where a test makes the screen
// object by hand; only the first frame of a new window is left to the tests
// that start the engine.
#include "core/shell_services.h"
#include "shell/layer_hooks.h"

namespace {

[[maybe_unused]] const bool shell_hooks_installed = [] {
  install_shell_hooks();
  ShellServices services = shell_services();
  services.first_frame = nullptr;
  install_shell_services(services);
  return true;
}();

}  // namespace
