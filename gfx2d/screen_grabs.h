// Screen grabs: a rectangle of the logical screen copied into a sprite, the
// whole screen into an image slot, and pictures read into image slots.
#pragma once
#include <cstdint>

struct OpenGLOrlumex;

// Copies the logical rectangle into sprite k, which then draws it back where
// it was. w or h 0 or less frees the sprite (an empty grab, still true);
// sides above the maximum texture size are cut. False only for a sprite
// outside the table or without a GL context.
bool grab_region_to_sprite(OpenGLOrlumex& screen, int32_t k, int32_t x, int32_t y, int32_t w, int32_t h);

// The frame buffer's alpha bits, asked once and remembered; forgetting them
// makes the next grab ask the current window again.
int32_t frame_buffer_alpha_bits();
void forget_frame_buffer_alpha_bits();

// The scratch pictures of the grabs, released at exit.
void free_region_grab_buffer();
