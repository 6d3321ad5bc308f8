// The matrix stacks.
#include "draw/matrices.h"

#include "draw/driver_record.h"

namespace draw {

using namespace detail;

void matrix_mode(GLenum mode) {
  keep(st().matrix_mode, mode, [&] {
    note("glMatrixMode", {E(mode)});
    glMatrixMode(mode);
  });
}

namespace {

// A matrix operation on the current mode: the texture matrix is not known
// to be the identity after one in texture mode (or an unknown mode).
void touch_matrix(bool identity) {
  DriverState& s = st();
  if (!s.matrix_mode.known || s.matrix_mode.value == GL_TEXTURE) {
    s.texture_identity.value = identity;
    s.texture_identity.known = identity && s.matrix_mode.known;
  }
}

}  // namespace

void load_identity() {
  send("glLoadIdentity", {}, [] { glLoadIdentity(); });
  if (ready()) touch_matrix(true);
}

void load_matrix(const GLfloat* matrix) {
  send("glLoadMatrixf", {P(matrix)}, [&] { glLoadMatrixf(matrix); });
  if (ready()) touch_matrix(false);
}

void mult_matrix(const GLfloat* matrix) {
  send("glMultMatrixf", {P(matrix)}, [&] { glMultMatrixf(matrix); });
  if (ready()) touch_matrix(false);
}

void push_matrix() {
  send("glPushMatrix", {}, [] { glPushMatrix(); });
}

void pop_matrix() {
  send("glPopMatrix", {}, [] { glPopMatrix(); });
  if (ready()) touch_matrix(false);
}

void translate(GLfloat x, GLfloat y, GLfloat z) {
  send("glTranslatef", {F(x), F(y), F(z)}, [&] { glTranslatef(x, y, z); });
  if (ready()) touch_matrix(false);
}

void rotate(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  send("glRotatef", {F(angle), F(x), F(y), F(z)}, [&] { glRotatef(angle, x, y, z); });
  if (ready()) touch_matrix(false);
}

void scale(GLfloat x, GLfloat y, GLfloat z) {
  send("glScalef", {F(x), F(y), F(z)}, [&] { glScalef(x, y, z); });
  if (ready()) touch_matrix(false);
}

void ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_plane, GLdouble far_plane) {
  send("glOrtho", {F(left), F(right), F(bottom), F(top), F(near_plane), F(far_plane)},
       [&] { glOrtho(left, right, bottom, top, near_plane, far_plane); });
  if (ready()) touch_matrix(false);
}

bool texture_matrix_is_identity() {
  if (!ready()) return true;
  DriverState& s = st();
  if (s.texture_identity.known) return s.texture_identity.value;
  GLfloat matrix[16];
  get_matrix(GL_TEXTURE_MATRIX, matrix);
  bool identity = true;
  for (int32_t i = 0; i < 16; ++i) identity = identity && matrix[i] == (i % 5 == 0 ? 1.0f : 0.0f);
  s.texture_identity.set(identity);
  return identity;
}

void get_matrix(GLenum which, GLfloat out[16]) {
  if (!ready()) {
    for (int32_t i = 0; i < 16; ++i) out[i] = i % 5 == 0 ? 1.0f : 0.0f;
    return;
  }
  note("glGetFloatv", {E(which)});
  glGetFloatv(which, out);
}

}  // namespace draw
