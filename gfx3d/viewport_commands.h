// The orientation and 2D viewport commands. They leave 3D drawing for 2D, so
// a pending stencil-shadow pass of the 3D engine is closed first.
#pragma once
#include <cstdint>

// Clamped to 0..3; the whole screen's viewport again.
void set_orientation(int32_t orientation);
void set_2d_viewport(int32_t x, int32_t y, int32_t width, int32_t height);
