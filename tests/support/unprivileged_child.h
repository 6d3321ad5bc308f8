// A forked child that runs as an unprivileged user, for the tests of files
// the caller may not write: the tests run as root in CI, and no mode bars
// root's writes. Forked, the child works in the test's own folder and state;
// the folder must let that user make files in it.
#pragma once
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace test_support {

// The user and group the child of a root test becomes (nobody's).
constexpr uid_t UNPRIVILEGED_ID = 65534;

// Expects work, run in a child as user (and group) id user, to return
// true. Only root can become another user.
inline void expect_as_user(uid_t user, const std::function<bool()>& work) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) {
          std::_Exit(2);
        }
        std::_Exit(work() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// As expect_as_user, as nobody. A test that does not run as root is
// unprivileged already and keeps its user.
inline void expect_as_an_unprivileged_user(const std::function<bool()>& work) {
  expect_as_user(UNPRIVILEGED_ID, work);
}

}  // namespace test_support
