#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {
namespace {
ClockSeam clock_seam = nullptr;
SleepSeam sleep_seam = nullptr;
}  // namespace

int64_t monotonic_us() {
  if (clock_seam) return clock_seam();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleep_ms(uint32_t ms) {
  if (sleep_seam) {
    sleep_seam(ms);
    return;
  }
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void set_clock_seam(ClockSeam seam) { clock_seam = seam; }
void set_sleep_seam(SleepSeam seam) { sleep_seam = seam; }

}  // namespace platform
