/*
 * Monotonic time in microseconds and sleeping in milliseconds, each handed to a hook instead when
 * seam_hooks has set one.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

#include "platform/testing/seam_hooks.h"

namespace platform {
namespace {
// The hooks that stand in for the clock and for sleeping, or none.
struct ClockSeams {
  ClockSeam clock = nullptr;
  SleepSeam sleep = nullptr;
};
ClockSeams clock_seams;
}  // namespace

int64_t monotonic_us() {
  if (clock_seams.clock) return clock_seams.clock();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleep_ms(uint32_t ms) {
  if (clock_seams.sleep) {
    clock_seams.sleep(ms);
    return;
  }
  // 1500 ms becomes 1 s and 500,000,000 ns.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // A sleep cut short by a signal resumes with only the time left, which nanosleep writes back
  // into ts.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

ClockSeam& seam_hooks::clock = clock_seams.clock;
SleepSeam& seam_hooks::sleep = clock_seams.sleep;

}  // namespace platform
