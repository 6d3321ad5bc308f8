// Saving sprites and the screen: the pixels read back from a sprite's
// texture, then written as PNG, JPEG or BMP by the end of the name.
#pragma once
#include <cstdint>

#include "gfx2d/image_buffer.h"

struct OpenGLOrlumex;

// The sprite's picture, rows top-down, from level 0 of its texture; false
// for a free sprite, one without texture or outside the table.
bool read_sprite_pixels(OpenGLOrlumex& screen, int32_t sprite, ImageBuffer& image);
bool save_sprite_file(OpenGLOrlumex& screen, int32_t sprite, const char* path);
// The logical screen (turned with the orientation), through the highest
// free sprite, which is free again afterwards.
bool save_screen_file(OpenGLOrlumex& screen, const char* path);
