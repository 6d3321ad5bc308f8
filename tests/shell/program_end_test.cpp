#include "core/program_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/assertions.h"
#include "core/call_by_name.h"
#include "core/engine_array.h"
#include "core/last_error.h"
#include "files/engine_log.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "support/game_standin.h"
#include "support/program_end_fixture.h"

namespace {

using testing_support::ProgramEndFixture;

int quit_calls = 0;
double count_quit() {
  ++quit_calls;
  return 0.0;
}
const NamedFunction QUIT_TABLE[] = {{count_quit, QUIT_CALLBACK_NAME}, {nullptr, nullptr}};

// A quit callback that ends the program again, as a close message handled
// during the teardown does.
bool nested_end_returned = false;
double end_from_quit() {
  ++quit_calls;
  shutdown_engine();
  end_program();
  nested_end_returned = true;
  return 0.0;
}
const NamedFunction NESTED_TABLE[] = {{end_from_quit, QUIT_CALLBACK_NAME}, {nullptr, nullptr}};

// A quit callback that fails an assertion while the program ends.
double assert_in_quit() {
  assert_value(0);
  return 0.0;
}
const NamedFunction FAILING_QUIT_TABLE[] = {{assert_in_quit, QUIT_CALLBACK_NAME}, {nullptr, nullptr}};

std::string log_text() {
  std::ifstream in(error_log_path(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The engine log in a folder of the test's own: other tests' processes,
// run beside this one, log too.
class ProgramEnd : public ProgramEndFixture {
 protected:
  void SetUp() override {
    ProgramEndFixture::SetUp();
    log_folder_ =
        std::filesystem::temp_directory_path() / ("kvx-program-end-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(log_folder_);
    had_tmpdir_ = platform::get_environment("TMPDIR", old_tmpdir_);
    platform::set_environment("TMPDIR", log_folder_.c_str());
  }
  void TearDown() override {
    platform::set_environment("TMPDIR", had_tmpdir_ ? old_tmpdir_.c_str() : "");
    std::error_code ignored;
    std::filesystem::remove_all(log_folder_, ignored);
    ProgramEndFixture::TearDown();
  }

 private:
  std::filesystem::path log_folder_;
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
};

TEST_F(ProgramEnd, PrintsExitAndEndsWithCodeZeroOnce) {
  testing::internal::CaptureStdout();
  end_program();
  end_program();  // already ending: returns at once
  EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  EXPECT_STREQ(EXIT_LINE, "exit\n");
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
  EXPECT_TRUE(program_is_ending());
}

TEST_F(ProgramEnd, QuitCallbackRunsOnceAcrossShutdownAndEnd) {
  standin::set_named_functions(QUIT_TABLE);
  quit_calls = 0;
  shutdown_engine();
  testing::internal::CaptureStdout();
  end_program();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(quit_calls, 1);
}

TEST_F(ProgramEnd, EndingAgainDuringTheTeardownReturnsToTheCaller) {
  standin::set_named_functions(NESTED_TABLE);
  quit_calls = 0;
  nested_end_returned = false;
  testing::internal::CaptureStdout();
  end_program();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  EXPECT_TRUE(nested_end_returned);
  EXPECT_EQ(quit_calls, 1);
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
}

// An array the program cannot go on without ends it as a failure, its cause
// on the standard error and in the engine log.
TEST_F(ProgramEnd, AnArrayThatCannotBeHadSaysSoAndEndsAsAFailure) {
  const size_t logged = log_text().size();
  EngineArray a{};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  array_dim_int(a, 65536, 65536, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ARRAY_OUT_OF_MEMORY_TEXT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  EXPECT_EQ(exit_codes(), std::vector<int>{OUT_OF_MEMORY_EXIT_CODE});
  EXPECT_EQ(log_text().substr(logged), ARRAY_OUT_OF_MEMORY_TEXT);
}

// A fatal error while the program already ends (in the quit callback) is
// logged and the ending no longer reports success.
TEST_F(ProgramEnd, AFatalErrorDuringTheEndMakesItAFailure) {
  standin::set_named_functions(FAILING_QUIT_TABLE);
  const size_t logged = log_text().size();
  testing::internal::CaptureStdout();
  end_program();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  EXPECT_EQ(exit_codes(), std::vector<int>{FATAL_ERROR_EXIT_CODE});
  EXPECT_EQ(log_text().substr(logged), std::string(FATAL_ERROR_PREFIX) + "21: " + ASSERTION_FAILED_CAUSE + "\n");
}

TEST_F(ProgramEnd, MissingQuitCallbackIsSilent) {
  shutdown_engine();
  EXPECT_EQ(debugger_text(), "");
}

TEST(ProgramEndDeath, RealExitPrintsExitWithCodeZero) {
  EXPECT_EXIT(
      {
        platform::set_exit_seam(nullptr);
        reset_program_end_guards();
        set_last_error(ERROR_OUT_OF_BOUNDS);
        end_program();
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
