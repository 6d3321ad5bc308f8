// Screen grabs: a rectangle of the logical screen copied into a sprite, the
// whole screen into an image slot, and pictures read into image slots.
#pragma once
#include <cstdint>

#include "draw/draw_layer.h"

struct OpenGLOrlumex;

// Copies the logical rectangle into sprite k, which then draws it back where
// it was. w or h 0 or less frees the sprite (an empty grab, still true);
// sides above the maximum texture size are cut. False only for a sprite
// outside the table or without a GL context.
bool grab_region_to_sprite(OpenGLOrlumex& screen, int32_t k, int32_t x, int32_t y, int32_t w, int32_t h);
// Cuts a side of a game's region larger than the drawing target's to its
// part on the target, so the sprite's texture, which the driver keeps, is
// never larger than the target's sides rounded up to powers of two; a side
// no larger keeps its size and place. Nothing without a GL context.
void cut_region_to_target(const OpenGLOrlumex& screen, int32_t& x, int32_t& y, int32_t& w, int32_t& h);

// Reads a picture (BMP, PNG, JPEG, no colour key) into the slot as tiles
// of min(maximum texture size, 512), at most 8 in each direction; false when
// no reader takes the file, a tile cannot be made or no GL context is
// current (the slot is then untouched).
bool load_image_slot(OpenGLOrlumex& screen, int32_t slot, const char* file_name);
// Copies the whole frame buffer into the slot, in tiles of one size (128,
// doubled up to the larger screen side within the texture limit), at most 8
// in each direction.
void grab_screen_to_slot(OpenGLOrlumex& screen, int32_t slot);

// The frame buffer's alpha bits, asked once and remembered; forgetting them
// makes the next grab ask the current window again.
int32_t frame_buffer_alpha_bits();
void forget_frame_buffer_alpha_bits();

// A new texture name bound, repeating and linearly filtered.
GLuint new_grab_texture();

// The scratch pictures of the grabs, released at exit.
void free_region_grab_buffer();
void free_screen_grab_buffer();
