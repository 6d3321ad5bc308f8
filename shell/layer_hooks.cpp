#include "shell/layer_hooks.h"

#include "core/program_end.h"
#include "files/running_programs.h"
#include "gfx2d/background_commands.h"
#include "gfx2d/flip.h"
#include "shell/message_pump.h"
#include "shell/present.h"
#include "shell/set_screen.h"
#include "shell/shutdown.h"

void install_shell_hooks() {
  set_program_end_hooks(ProgramEndHooks{write_end_report, tear_down_engine});
  set_program_start_display(display_windowed_for_program);
  set_flip_message_pump(pump_messages);
  set_fade_frame_present(present_frame);
}
