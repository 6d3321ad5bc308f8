// The matrix stacks.
#pragma once
#include <cstdint>

#include "platform/gl.h"

namespace draw {

void matrix_mode(GLenum mode);
void load_identity();
void load_matrix(const GLfloat* matrix);
void mult_matrix(const GLfloat* matrix);
void push_matrix();
void pop_matrix();
void translate(GLfloat x, GLfloat y, GLfloat z);
void rotate(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void scale(GLfloat x, GLfloat y, GLfloat z);
void ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_plane, GLdouble far_plane);
// The current top becomes base (null: the identity) times the parallel
// projection, as glLoadMatrixf (or glLoadIdentity) and glOrtho make it;
// nothing is sent when the top is that already. The projection and
// modelview tops are kept so (loaded, or loaded and projected); any other
// operation on them leaves them unknown.
void load_ortho(const GLfloat* base, GLdouble left, GLdouble right, GLdouble bottom, GLdouble top,
                GLdouble near_plane, GLdouble far_plane);
// The current matrix of a mode (GL_MODELVIEW_MATRIX etc.) as the driver has it.
void get_matrix(GLenum which, GLfloat out[16]);
// Whether the texture matrix is the identity (asked only when not known).
bool texture_matrix_is_identity();

}  // namespace draw
