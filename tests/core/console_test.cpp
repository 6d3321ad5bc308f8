/*
 * Tests the console helpers. Writes to standard output and error stop at the first zero byte of an
 * EngineString and add nothing. read_stdin_line returns one line per call. shell_open runs the
 * platform opener. The ShellOpen fixture logs events in order: the quit callback, which QUIT_TABLE
 * registers by name, and each opener call, caught through a seam. This lets tests check that when
 * escape_ends_program is set, the callback runs before the open and the program then ends with
 * code 0, and that otherwise only the open happens.
 */
#include "core/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/call_by_name.h"
#include "core/engine_globals.h"
#include "core/program_end.h"
#include "platform/process.h"
#include "support/game_standin.h"
#include "support/program_end_fixture.h"

namespace {

// Gives "ab", a zero byte and "cd" with length 5, so a write that trusted the length would print
// "cd" too.
EngineString with_inner_zero() {
  EngineString text("ab_cd");
  text.data[2] = 0;  // length stays 5
  return text;
}

TEST(Console, WritesStopAtTheFirstZeroByteAndAddNothing) {
  testing::internal::CaptureStdout();
  write_stdout(with_inner_zero());
  write_stdout(EngineString());
  write_stdout(EngineString("e\n"));
  // "ab" from the first write, nothing from the empty string, then "e\n"; no newline is added
  // after any write.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "abe\n");

  testing::internal::CaptureStderr();
  write_stderr(with_inner_zero());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ab");
}

// Points the standard input at a file holding input.
void feed_stdin(const std::string& input) {
  const std::string path = testing::TempDir() + "kvx_console_stdin.txt";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << input;
  }
  ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
  std::remove(path.c_str());
}

TEST(Console, ReadsOneLineAtATime) {
  const std::string long_line(5000, 'x');
  // "cr\r\n" keeps its "\r" because only "\n" is removed; "two\n\n" then "\n" give two empty
  // lines; the 5000-character line comes back in two pieces; "last" has no newline but is still
  // returned, and every read after that gives "".
  feed_stdin("abc\n" "cr\r\n" "two\n\n" "\n" + long_line + "\n" + "last");
  const std::vector<std::string> expected = {
      "abc", "cr\r", "two", "", "",
      std::string(STDIN_LINE_LIMIT - 1, 'x'),  // the first piece keeps no line end to remove
      std::string(5000 - (STDIN_LINE_LIMIT - 1), 'x'),
      "last",
      "",  // end of input
      "",
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(std::string(read_stdin_line().c_str()), expected[i]) << "line " << i;
  }
}

// What the shell-open tests saw, in order.
std::vector<std::string>& events() {
  // A function-local static, so SetUp, the quit callback and the opener lambda all share one list.
  static std::vector<std::string> seen;
  return seen;
}
bool clear_flag_on_quit = false;
double on_quit() {
  events().push_back("quit");
  // Clearing the flag inside the callback checks that shell_open decided to end the program before
  // calling it.
  if (clear_flag_on_quit) engine_globals.escape_ends_program = 0;
  return 0.0;
}
const NamedFunction QUIT_TABLE[] = {{on_quit, QUIT_CALLBACK_NAME}, {nullptr, nullptr}};

class ShellOpen : public testing_support::ProgramEndFixture {
 protected:
  void SetUp() override {
    ProgramEndFixture::SetUp();
    events().clear();
    clear_flag_on_quit = false;
    standin::set_named_functions(QUIT_TABLE);
    // Replaces the real opener; each call is logged as "open" and then each argument after a "|".
    platform::set_opener_seam([](const std::vector<std::string>& arguments) {
      std::string text = "open";
      for (const std::string& argument : arguments) text += "|" + argument;
      events().push_back(text);
    });
  }
  void TearDown() override {
    // Without this reset the lambda would keep logging into events() during later tests.
    platform::set_opener_seam(nullptr);
    ProgramEndFixture::TearDown();
  }
  std::string open(const char* path) {
    testing::internal::CaptureStdout();
    shell_open(EngineString(path));
    return testing::internal::GetCapturedStdout();
  }
  static std::string opened(const std::string& argument) {
    return std::string("open|") + platform::DESKTOP_OPENER + "|" + argument;
  }
};

TEST_F(ShellOpen, WithEscapeEndingTheProgramShutsDownOpensAndEnds) {
  EXPECT_EQ(open("docs\\read me.txt"), EXIT_LINE);
  EXPECT_EQ(events(), (std::vector<std::string>{"quit", opened("docs\\read me.txt")}));
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
}

TEST_F(ShellOpen, WithoutEscapeEndingTheProgramTheGameGoesOn) {
  engine_globals.escape_ends_program = 0;
  EXPECT_EQ(open("page.html"), "");
  EXPECT_EQ(events(), std::vector<std::string>{opened("page.html")});
  EXPECT_TRUE(exit_codes().empty());
  EXPECT_FALSE(program_is_ending());
}

TEST_F(ShellOpen, QuitCallbackClearingTheFlagStillEndsTheProgram) {
  clear_flag_on_quit = true;
  EXPECT_EQ(open("a.txt"), EXIT_LINE);
  EXPECT_EQ(events(), (std::vector<std::string>{"quit", opened("a.txt")}));
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
}

TEST_F(ShellOpen, APathThatLooksLikeAnOptionIsOpenedAsAFile) {
  engine_globals.escape_ends_program = 0;
  open("--help; rm x");
  // The "./" prefix keeps a leading "-" from being read as an option, and the semicolon stays
  // inside the single argument.
  EXPECT_EQ(events(), std::vector<std::string>{opened("./--help; rm x")});
}

}  // namespace
