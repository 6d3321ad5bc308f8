// Read-backs and queries of the driver.
#pragma once
#include <cstdint>

#include "platform/gl.h"

namespace draw {

// Draws the batch, then reads pixels of the read buffer.
void read_pixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* out);
// glGetIntegerv of one value (0 without a context).
GLint get_integer(GLenum name);
void get_integers(GLenum name, GLint* out);
void get_floats(GLenum name, GLfloat* out);
// glGetError (GL_NO_ERROR without a context).
GLenum get_error();
// Drains the driver's error flags (at most a few).
void clear_errors();

}  // namespace draw
