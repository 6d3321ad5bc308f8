// The services the layers below the shell call back into it for, put in
// their one table (core/shell_services.h): start-up does it first of all.
#pragma once

void install_shell_hooks();
