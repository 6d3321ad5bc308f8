/*
 * Checks the assertion and success-ending commands using the program-end fixture. The fixture
 * records the exit code each command asks for, the debugger text and whether the program is
 * already ending, so a test can look at all of them after a command has tried to end the program.
 * run() captures what the command printed to stdout.
 */
#include "core/assertions.h"

#include <gtest/gtest.h>

#include <string>

#include "core/call_by_name.h"
#include "core/last_error.h"
#include "core/program_end.h"
#include "support/program_end_fixture.h"

namespace {

class Assertions : public testing_support::ProgramEndFixture {
 protected:
  // Runs a command that may end the program; returns what it printed.
  template <typename Command>
  std::string run(Command command) {
    testing::internal::CaptureStdout();
    command();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Assertions, NonZeroValueDoesNothing) {
  last_error = LastErrorState{0, 3, 12};
  // INT32_MIN is included so that the most negative value also counts as true: only an exact zero
  // fails.
  for (int32_t value : {1, 5, -1, INT32_MIN}) {
    EXPECT_EQ(run([value] { assert_value(value); }), "");
  }
  EXPECT_TRUE(exit_codes().empty());
  EXPECT_EQ(debugger_text(), "");
  EXPECT_EQ(last_error.error_code, 3);
  EXPECT_FALSE(program_is_ending());
}

TEST_F(Assertions, ZeroEndsTheProgramWithError21AfterTheDebuggerText) {
  last_error.current_line = 42;
  EXPECT_EQ(run([] { assert_value(0); }), EXIT_LINE);
  EXPECT_EQ(exit_codes(), std::vector<int>{FATAL_ERROR_EXIT_CODE});
  EXPECT_EQ(last_error.error_code, ERROR_ASSERTION);
  EXPECT_EQ(last_error.error_code, 21);
  EXPECT_EQ(last_error.error_line, 42);
  EXPECT_EQ(debugger_text(), std::string(DEBUG_OUTPUT_PREFIX) + ASSERTION_TEXT + "0\n");
}

TEST_F(Assertions, EndWithSuccessLeavesErrorZero) {
  last_error = LastErrorState{7, 9, 30};
  EXPECT_EQ(run([] { end_with_success(); }), EXIT_LINE);
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
  EXPECT_EQ(last_error.error_code, 0);
  // The error line is left as it was before the call; only the error code is reset to 0.
  EXPECT_EQ(last_error.error_line, 30);
}

TEST_F(Assertions, BothReturnWhileTheProgramIsAlreadyEnding) {
  // Once end_program has started the ending, a later failing assertion or success-end prints
  // nothing and requests no second exit. The single 0 below therefore comes from end_program
  // alone.
  run([] { end_program(); });
  EXPECT_EQ(run([] {
              assert_value(0);
              end_with_success();
            }),
            "");
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
}

}  // namespace
