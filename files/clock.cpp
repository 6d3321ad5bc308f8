#include "files/clock.h"

#include "core/engine_globals.h"
#include "platform/clock.h"

ClockState clock_state = {0, 0.0, 0.0};

namespace {

// The monotonic clock counts microseconds.
constexpr double MONOTONIC_COUNTS_PER_SECOND = 1000000.0;

// The tick count: milliseconds since an arbitrary start, in 32 bits.
uint32_t tick_count() { return static_cast<uint32_t>(platform::monotonic_us() / 1000); }

}  // namespace

void init_clock() {
  clock_state.use_performance_counter = 0;
  // The monotonic clock is always there and never has a frequency of 0.
  clock_state.counter_frequency = MONOTONIC_COUNTS_PER_SECOND;
  clock_state.use_performance_counter = 1;
}

double clock_ms() {
  if (clock_state.use_performance_counter) {
    int64_t counter = platform::monotonic_us();
    double reading = static_cast<double>(counter * 1000) / clock_state.counter_frequency;
    if (clock_state.origin_ms == 0.0) clock_state.origin_ms = reading;
    return reading - clock_state.origin_ms;
  }
  if (clock_state.origin_ms == 0.0) clock_state.origin_ms = static_cast<double>(tick_count());
  return static_cast<double>(tick_count()) - clock_state.origin_ms;
}

double clock_since_start() { return clock_ms() - engine_globals.start_ms; }

void sleep_ms(int32_t ms) {
  // The original's Sleep took an unsigned count: a negative time meant
  // waiting forever. No wait is the sound reading.
  platform::sleep_ms(ms < 0 ? 0u : static_cast<uint32_t>(ms));
}
