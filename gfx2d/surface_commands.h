// The game language's off-screen surface commands.
#pragma once
#include <cstdint>

// Surface 0..31 draws into the sprite, a fresh picture of that size; other
// surface or sprite numbers do nothing.
void create_surface(int32_t surface, int32_t sprite, int32_t width, int32_t height);
// Below 0: drawing goes back to the screen; otherwise to that surface.
void use_surface(int32_t surface);
