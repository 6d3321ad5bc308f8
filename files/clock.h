// The engine's millisecond clock and sleeping.
#pragma once
#include <cstdint>

struct ClockState {
  int32_t use_performance_counter;  // 1: the high-resolution counter, 0: the tick count
  double counter_frequency;         // counts per second of the counter
  double origin_ms;                 // reading at the first clock_ms; 0 = not taken
};

extern ClockState clock_state;

// Chooses the clock source; belongs before the first reading.
void init_clock();
// Milliseconds since the first call.
double clock_ms();
// clock_ms minus the start time kept in the engine globals.
double clock_since_start();
// Suspends the calling thread; a negative time does not wait.
void sleep_ms(int32_t ms);
