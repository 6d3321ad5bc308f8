// Pictures into GL textures: padding to power-of-two sides, the engine's own
// mipmap filter, normal maps, and the loader behind the sprite commands.
#pragma once
#include <cstdint>

#include "gfx2d/image_buffer.h"

struct OpenGLOrlumex;

// GL_MAX_TEXTURE_SIZE as the 2D layer sees it; a test may lower it.
int32_t max_texture_size();
// 0 restores the driver's answer.
void set_max_texture_size_override(int32_t size);

// Default unpacking: alignment 4, no row length, no skips.
void set_unpack_defaults();

// Uploads the region (x, y, w, h) of image; w = 0 / h = 0 reach the right and
// bottom edges. texture = 0 asks for a new name, otherwise the name is reused.
// With mip_texture non-null a second, mipmapped texture is made.
bool upload_texture(const ImageBuffer& image, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t& texture,
                    uint32_t* mip_texture, bool normal_map, bool nearest);
bool upload_sprite(OpenGLOrlumex& screen, int32_t sprite, const ImageBuffer& image, int32_t colour_key,
                   bool normal_map);
// Reader order BMP, PNG, JPEG; bleeds keyed pictures; the sprite is free on failure.
bool load_sprite_file(OpenGLOrlumex& screen, int32_t sprite, const char* path, int32_t colour_key,
                      bool normal_map);

// Deletes the sprite's textures and alpha mask and marks the record free.
void free_sprite(OpenGLOrlumex& screen, int32_t sprite);
