// A forked child that may write only so many bytes to any one file, for the
// tests of writes that fail partway. Forked rather than run again from the
// test's start, the child works in the test's own folder and state.
#pragma once

#if __has_include(<sys/resource.h>)
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>

#define KVX_HAS_FILE_SIZE_LIMIT 1

namespace test_support {

// Expects work, run in such a child, to return true.
inline void expect_in_a_child_writing_at_most(rlim_t bytes, bool (*work)()) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::_Exit(work() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace test_support
#endif
