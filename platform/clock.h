// The monotonic clock and sleeping.
#pragma once
#include <cstdint>

namespace platform {

// Microseconds of the monotonic clock.
int64_t monotonic_us();
void sleep_ms(uint32_t ms);

// Test seams: a clock and a sleep that the test drives. Null restores the
// real ones.
using ClockSeam = int64_t (*)();
using SleepSeam = void (*)(uint32_t ms);
void set_clock_seam(ClockSeam seam);
void set_sleep_seam(SleepSeam seam);

}  // namespace platform
