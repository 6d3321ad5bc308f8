// The CPU side of texture upload: the padded power-of-two buffer, the
// engine's own mipmap filter, colour bleeding and normal maps.
#pragma once
#include <cstdint>

#include "gfx2d/image_buffer.h"

// The power-of-two texture side for a picture side: doubling from 8, so 16 at least.
int32_t texture_side_for(int32_t side);

// Resizes padded to tw x th (zeroed) and copies the region (x, y, w, h) of
// image into it bottom-up: texel (u, v) = pixel (x + u, y + h - 1 - v).
// w and h are already resolved and clamped.
void fill_padded_texture(const ImageBuffer& image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t tw,
                         int32_t th, ImageBuffer& padded);
// Halves the longer side of a w x h buffer (powers of two) in place until it
// is square, each new pixel the floored mean of its two source pixels;
// returns the square's side.
int32_t square_mipmap_base(uint8_t* pixels, int32_t w, int32_t h);
// The next, w x h level from the 2w x 2h level in the same buffer, in place.
// Each new pixel weighs 4:2:2:1 the samples (2c, 2r), (2c + 1, 2r),
// (2c + 1, 2r + 2) and (2c, 2r + 2) of the previous level; the last column and
// row go without the samples they lack.
void next_mipmap_level(uint8_t* pixels, int32_t w, int32_t h);
// Each fully transparent pixel takes the mean colour of its opaque inner
// neighbours (border rows and columns lend none), so filtering at a
// sprite's edge does not bring in the colour key.
void bleed_transparent_pixels(ImageBuffer& image);
// A height picture (its blue byte, wrapping at the edges) made into a
// normal map.
void height_to_normal_map(ImageBuffer& image);
