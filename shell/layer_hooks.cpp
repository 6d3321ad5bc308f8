/*
 * Builds one ShellServices table from the shell's end report, teardown, message pump, frame
 * present, windowed start display, flip and error-log functions, then installs it so lower layers
 * can call back into the shell.
 */
#include "shell/layer_hooks.h"

#include "core/shell_services.h"
#include "files/engine_log.h"
#include "gfx2d/flip.h"
#include "shell/message_pump.h"
#include "shell/present.h"
#include "shell/set_screen.h"
#include "shell/shutdown.h"

void install_shell_hooks() {
  ShellServices services;
  services.end_report = write_end_report;
  services.teardown = tear_down_engine;
  services.pump_messages = pump_messages;
  services.present_frame = present_frame;
  services.program_start_display = display_windowed_for_program;
  services.first_frame = flip;
  services.log_line = append_error_log;
  install_shell_services(services);
}
