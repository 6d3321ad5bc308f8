// What is drawn into: the viewport, framebuffers and renderbuffers, the read
// buffer.
#pragma once
#include <cstdint>

#include "platform/gl.h"

namespace draw {

void viewport(GLint x, GLint y, GLsizei width, GLsizei height);
// The framebuffer drawn into (0: the window's); needs framebuffer objects.
void bind_framebuffer(GLuint framebuffer);
// Whether the framebuffer entry points are there (the test switch may have
// taken them).
bool has_framebuffer_objects();
GLuint bound_framebuffer();
GLuint create_framebuffer();
void delete_framebuffer(GLuint framebuffer);
GLuint create_renderbuffer();
void delete_renderbuffer(GLuint renderbuffer);
void bind_renderbuffer(GLuint renderbuffer);
void renderbuffer_storage(GLenum internal_format, GLsizei width, GLsizei height);
// Attaches to the bound framebuffer.
void framebuffer_texture(GLenum attachment, GLuint texture);
void framebuffer_renderbuffer(GLenum attachment, GLuint renderbuffer);
GLenum framebuffer_status();
// The colour attachment's texture of the bound framebuffer, 0 for none.
GLuint framebuffer_colour_texture();
// The buffer read-backs read (GL_BACK, GL_COLOR_ATTACHMENT0_EXT).
void read_buffer(GLenum buffer);

}  // namespace draw
