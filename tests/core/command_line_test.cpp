/*
 * Tests the stored command line and application name. get_command_line hands out an independent
 * copy, set_command_line accepts its own text and null, the two strings never share storage, and
 * the exit steps release both strings to an empty state that can still be read.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/exit_release.h"

namespace {

TEST(CommandLine, GetGivesACopyOfWhatWasSet) {
  set_command_line("\"/games/zandoria\" -level 3");
  EngineString copy = get_command_line();
  EXPECT_STREQ(copy.c_str(), "\"/games/zandoria\" -level 3");
  string_append_cstr(copy, " changed");
  copy.data[0] = 'X';
  EXPECT_STREQ(command_line().c_str(), "\"/games/zandoria\" -level 3");
  EXPECT_NE(copy.data, command_line().data);

  // Setting from a pointer into the stored text itself must still copy correctly; the result drops
  // the leading quote.
  set_command_line(command_line().data + 1);  // from its own text
  EXPECT_STREQ(get_command_line().c_str(), "/games/zandoria\" -level 3");
  set_command_line(nullptr);
  EXPECT_EQ(get_command_line().length, 0);
}

TEST(CommandLine, TheTwoStringsAreSeparate) {
  set_command_line("\"a\"");
  string_assign_cstr(application_name(), "Name");
  EXPECT_STREQ(command_line().c_str(), "\"a\"");
  EXPECT_STREQ(application_name().c_str(), "Name");
  EXPECT_EQ(&command_line(), &command_line());
}

// Runs in a child process, because the exit steps must run as they would at exit. Afterwards both
// strings have length and capacity 0, and c_str still returns a terminator.
TEST(CommandLineDeath, ReleasedAtExitAndStillUsableEmpty) {
  EXPECT_EXIT(
      {
        set_command_line("\"prog\" x");
        string_assign_cstr(application_name(), "Zandoria");
        run_exit_steps();
        const bool empty = command_line().length == 0 && command_line().capacity == 0 &&
                           command_line().c_str()[0] == 0 && application_name().length == 0 &&
                           application_name().capacity == 0;
        std::exit(empty ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
