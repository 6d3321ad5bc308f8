// The game language's background commands: image slot 0 is the picture that
// flip redraws every frame, loaded from a file, grabbed from the screen or
// cross-faded in over a number of frames.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// The commands a failed load names in the engine log.
constexpr const char* LOAD_BACKGROUND_COMMAND = "load_background";
constexpr const char* FADE_IN_BACKGROUND_COMMAND = "fade_in_background";

// Error 0 and the picture shown at once; a name that does not resolve or
// a picture that cannot be read empties the background, clears to black
// and sets error 3.
void load_background(const EngineString& name);
// The screen as it stands becomes the background.
void grab_background();
// Mixes the current screen into the new picture over duration ms, running
// its own frames, then keeps the picture as the background. A duration of 0
// or less shows one mixed frame. The frames are shown by the shell's
// present_frame. A name that does not resolve behaves as
// load_background's failure.
void fade_in_background(const EngineString& name, int32_t duration);
