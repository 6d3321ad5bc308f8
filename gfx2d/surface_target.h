// What 2D drawing goes to: the back buffer, or the current off-screen
// surface, drawn into its own framebuffer or (the copy-back fallback) in the
// back buffer's top-left corner. The surfaces record it; the viewport, the
// read-backs and the grabs ask it.
#pragma once
#include <cstdint>

struct OpenGLOrlumex;

// Set by the surfaces as one begins and ends: whether the current one is
// drawn in the back buffer's corner.
void set_copy_back_target(bool copy_back);
bool copy_back_target();

// Whether the current surface is drawn in the back buffer's corner (the
// fallback) or into its own framebuffer.
bool copy_back_surface_current(const OpenGLOrlumex& screen);
bool framebuffer_surface_current(const OpenGLOrlumex& screen);
// The image height of the current surface's sprite, 0 without one.
int32_t current_surface_picture_height(const OpenGLOrlumex& screen);
