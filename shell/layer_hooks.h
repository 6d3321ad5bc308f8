// What the layers below the shell call back into it for, handed to them as
// hooks: start-up does it first of all, and so does every test process.
#pragma once

void install_shell_hooks();
