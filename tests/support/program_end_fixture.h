// Observes the program's end without ending the test process: the exit seam
// records the code, the debugger probe reports a debugger attached, and the
// guards are reset around each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

class ProgramEndFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Exit codes seen by the seam, in order.
  static std::vector<int>& exit_codes();
  // Text written to the debugger sink since SetUp.
  std::string debugger_text() const;
};

}  // namespace testing_support
