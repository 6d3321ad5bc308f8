// Draws, clears and the end of a frame.
#pragma once
#include <cstdint>

#include "platform/gl.h"
#include "platform/window.h"

namespace draw {

void draw_arrays(GLenum mode, GLint first, GLsizei count);
void draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void clear_colour(float r, float g, float b, float a);
void clear(GLbitfield mask);

// Draws the batch and shows the back buffer of the window.
void swap(platform::WindowId window);
// Draws the batch and waits for the driver to finish every command.
void finish();
// Draws what waits before the window's buffers or the context change or
// go (a new window mode, another context, the window's end); the back
// buffer's depth is not known to be clear after.
void window_buffers_changing();

}  // namespace draw
