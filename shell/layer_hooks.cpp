#include "shell/layer_hooks.h"

#include "core/program_end.h"
#include "shell/shutdown.h"

void install_shell_hooks() { set_program_end_hooks(ProgramEndHooks{write_end_report, tear_down_engine}); }
