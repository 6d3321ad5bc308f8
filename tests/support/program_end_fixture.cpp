/*
 * Resets the program-end state around each test so a test can watch the program end without
 * ending. SetUp sends exits to a recorder, reports a debugger attached, and clears the debugger
 * sink, the guards, the last error, the engine globals and the named functions. TearDown removes
 * the seam and probe and resets the guards again.
 */
#include "support/program_end_fixture.h"

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/program_end.h"
#include "platform/process.h"
#include "support/game_standin.h"

namespace testing_support {

std::vector<int>& ProgramEndFixture::exit_codes() {
  // This is a function-local static so the captureless seam lambda can reach it; SetUp empties it.
  static std::vector<int> codes;
  return codes;
}

void ProgramEndFixture::SetUp() {
  exit_codes().clear();
  // Records the code instead of ending the test process.
  platform::set_exit_seam([](int code) { exit_codes().push_back(code); });
  platform::set_debugger_probe([] { return true; });
  platform::clear_debugger_sink();
  reset_program_end_guards();
  last_error = LastErrorState{0, 0, 0};
  engine_globals = ENGINE_GLOBALS_INITIAL;
  standin::set_named_functions(nullptr);
}

void ProgramEndFixture::TearDown() {
  platform::set_exit_seam(nullptr);
  platform::set_debugger_probe(nullptr);
  reset_program_end_guards();
  standin::set_named_functions(nullptr);
}

std::string ProgramEndFixture::debugger_text() const { return platform::debugger_sink(); }

}  // namespace testing_support
