// Bounding what a test's work may allocate: in a forked child (a death
// test), the address space is limited to what the process holds plus some
// room, so a reader whose memory outgrows its input fails with the standard
// allocation failure. The sanitizers reserve their shadow memory up front,
// which leaves no room for a limit: under them the child runs unlimited.
#pragma once
#include <sys/resource.h>

#include <cstdint>
#include <fstream>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KVX_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KVX_TEST_UNDER_ASAN 1
#endif

namespace test_support {

// The address space the process has now, in bytes.
inline uint64_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * 4096;
}

// Limits the address space to what is in use plus room bytes; true when
// set (always false under the sanitizers). Call it in the child only.
inline bool limit_address_space(uint64_t room) {
#ifdef KVX_TEST_UNDER_ASAN
  (void)room;
  return false;
#else
  const rlim_t limit_bytes = address_space_in_use() + room;
  const rlimit limit = {limit_bytes, limit_bytes};
  return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

}  // namespace test_support
