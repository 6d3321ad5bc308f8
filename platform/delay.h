// The media layer's own delay, the baseline the frame limiter is measured
// against (the engine itself sleeps through platform/clock.h).
#pragma once
#include <cstdint>

namespace platform {

void media_delay_ms(uint32_t ms);

}  // namespace platform
