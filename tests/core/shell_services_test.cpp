#include "core/shell_services.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine_globals.h"
#include "core/program_end.h"
#include "support/program_end_fixture.h"

namespace {

int teardowns = 0;
int end_reports = 0;

// The table the tests start from is put back after each.
class ShellServicesTable : public testing_support::ProgramEndFixture {
 protected:
  void SetUp() override {
    ProgramEndFixture::SetUp();
    saved_ = shell_services();
    teardowns = 0;
    end_reports = 0;
  }
  void TearDown() override {
    install_shell_services(saved_);
    ProgramEndFixture::TearDown();
  }
  // A running engine: the teardown has a screen object to find. It is
  // never touched here.
  void pretend_running() { engine_globals.screen = reinterpret_cast<OpenGLOrlumex*>(&fake_screen_); }

  ShellServices saved_;
  int fake_screen_ = 0;
};

TEST_F(ShellServicesTable, TheEndCallsTheReportAndTheTeardownFromTheTable) {
  ShellServices services;
  services.end_report = [] { ++end_reports; };
  services.teardown = [] {
    ++teardowns;
    engine_globals.screen = nullptr;
  };
  install_shell_services(services);
  pretend_running();
  engine_globals.project_options.debug_mode = 1;
  testing::internal::CaptureStdout();
  end_program();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(end_reports, 1);
  EXPECT_EQ(teardowns, 1);
  EXPECT_EQ(exit_codes(), std::vector<int>{0});
}

// Before the engine runs nothing of the shell's exists: no teardown is
// needed and none is asked for.
TEST_F(ShellServicesTable, AnEngineNotRunningNeedsNoTeardown) {
  install_shell_services(ShellServices{});
  testing::internal::CaptureStderr();
  shutdown_engine();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A missing service that is needed is said by name, once until the table
// is filled again; the program still ends.
TEST_F(ShellServicesTable, ANeededServiceMissingIsReportedByName) {
  install_shell_services(ShellServices{});
  pretend_running();
  engine_globals.project_options.debug_mode = 1;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  end_program();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(MISSING_SHELL_SERVICE_PREFIX) + "end_report\n" + MISSING_SHELL_SERVICE_PREFIX + "teardown\n");
  EXPECT_EQ(exit_codes(), std::vector<int>{0});

  testing::internal::CaptureStderr();
  EXPECT_FALSE(shell_service_given(false, "teardown"));
  EXPECT_TRUE(shell_service_given(true, "present_frame"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  install_shell_services(ShellServices{});
  testing::internal::CaptureStderr();
  EXPECT_FALSE(shell_service_given(false, "teardown"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(MISSING_SHELL_SERVICE_PREFIX) + "teardown\n");
}

}  // namespace
