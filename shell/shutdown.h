// The teardown of the engine's singletons and the end report: the end road
// of core/program_end.h runs them through the hooks the shell hands it.
#pragma once

// The lines of the end report, appended to the engine log.
void write_end_report();
// Every step in order, while the screen object exists; then the media
// layer goes, so a later start begins afresh.
void tear_down_engine();

// Engine-log lines of the teardown and of the end report (debug_mode only).
constexpr const char* LOG_SHUTDOWN_START = "Shut down KVX\n";
constexpr const char* LOG_SHUTDOWN_DONE = "kvx is shut down\n";
constexpr const char* LOG_END_REPORT = "-End On Line\n";
constexpr const char* LOG_END_REPORT_NUMBER_FORMAT = "%d\n";

// One step of the teardown, run in order while the screen object exists.
struct TeardownStep {
  const char* name;
  void (*run)();
};
// The steps in their order, ended by an entry without a function.
const TeardownStep* shutdown_steps();
