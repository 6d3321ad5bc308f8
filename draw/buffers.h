// Buffer objects, client arrays and their pointers.
#pragma once
#include <cstdint>

#include "platform/gl.h"

namespace draw {

// Whether the buffer object entry points are there (the test switch may
// have taken them).
bool has_buffer_objects();
GLuint create_buffer();
void delete_buffer(GLuint buffer);
// GL_ARRAY_BUFFER_ARB or GL_ELEMENT_ARRAY_BUFFER_ARB.
void bind_buffer(GLenum target, GLuint buffer);
GLuint bound_buffer(GLenum target);
void buffer_data(GLenum target, GLsizeiptrARB bytes, const void* data, GLenum usage);
// GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY
// (the latter of the selected client unit).
void client_array(GLenum array, bool on);
// The client unit texture coordinate arrays and pointers go to.
void client_texture_unit(int32_t unit);
int32_t client_texture_unit_selected();
// Pointers are taken in the bound array buffer: bind 0 for client memory.
void vertex_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void normal_pointer(GLenum type, GLsizei stride, const void* pointer);
void colour_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
void tex_coord_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer);
// The same for a given client unit: it is selected (and the selection put
// back after) only when a value must be sent.
void unit_coord_array(int32_t unit, bool on);
void unit_tex_coord_pointer(int32_t unit, GLint size, GLenum type, GLsizei stride, const void* pointer);
// The second texture unit's coordinates for a vertex drawn next (multitexture).
void multi_tex_coord_2f(int32_t unit, GLfloat s, GLfloat t);
// The normal of the vertices drawn next without a normal array.
void normal(GLfloat x, GLfloat y, GLfloat z);

}  // namespace draw
