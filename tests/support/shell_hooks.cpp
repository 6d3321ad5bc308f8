// Every engine test process has the shell's hooks in place as a started
// engine has them, also where a test makes the screen object by hand.
#include "shell/layer_hooks.h"

namespace {

[[maybe_unused]] const bool shell_hooks_installed = (install_shell_hooks(), true);

}  // namespace
