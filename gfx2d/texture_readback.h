// Level 0 of a texture read back into memory, without a framebuffer.
#pragma once
#include <cstdint>
#include <functional>

#include "draw/draw_layer.h"

// Binds the texture, asks GL for its level-0 size and reads it in `format`
// (GL_RGBA or GL_ALPHA, unsigned bytes, rows packed tight, row 0 the bottom)
// into the block that destination(width, height) hands back; pending 2D
// draws reach the texture first. False without a
// context, for a texture without level 0, or when destination gives null.
bool read_texture_level0(GLuint texture, GLenum format,
                         const std::function<uint8_t*(int32_t width, int32_t height)>& destination);
