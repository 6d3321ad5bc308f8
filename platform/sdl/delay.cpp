/*
 * Blocks the calling thread for the given number of milliseconds through SDL.
 */
#include "platform/delay.h"

#include <SDL.h>

namespace platform {

void media_delay_ms(uint32_t ms) { SDL_Delay(ms); }

}  // namespace platform
