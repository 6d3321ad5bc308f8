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

// The kept top of the current mode's stack; null for the texture stacks or
// when the mode is not known.
Known<MatrixTop>* kept_top() {
  DriverState& s = st();
  if (!s.matrix_mode.known) return nullptr;
  if (s.matrix_mode.value == GL_PROJECTION) return &s.projection_top;
  if (s.matrix_mode.value == GL_MODELVIEW) return &s.modelview_top;
  return nullptr;
}

// After an operation that changes the current top to what the layer does
// not work out (with the mode unknown, either stack may have changed).
void top_changed() {
  if (!ready()) return;
  DriverState& s = st();
  if (!s.matrix_mode.known) {
    s.projection_top.known = false;
    s.modelview_top.known = false;
  } else if (Known<MatrixTop>* top = kept_top()) {
    top->known = false;
  }
}

// Loads the top (null base: the identity) unless the stack has it.
void load_top(const GLfloat* base) {
  if (!ready()) return;
  const MatrixTop wanted = matrix_top(base);
  if (Known<MatrixTop>* top = kept_top(); top != nullptr && top->is(wanted)) return;
  if (base == nullptr) {
    send("glLoadIdentity", {}, [] { glLoadIdentity(); });
  } else {
    send("glLoadMatrixf", {P(base)}, [&] { glLoadMatrixf(base); });
  }
  touch_matrix(base == nullptr);
  top_changed();
  if (Known<MatrixTop>* top = kept_top()) top->set(wanted);
}

}  // namespace

void load_identity() { load_top(nullptr); }

void load_matrix(const GLfloat* matrix) { load_top(matrix); }

void load_ortho(const GLfloat* base, GLdouble left, GLdouble right, GLdouble bottom, GLdouble top,
                GLdouble near_plane, GLdouble far_plane) {
  if (!ready()) return;
  MatrixTop wanted = matrix_top(base);
  const GLdouble planes[6] = {left, right, bottom, top, near_plane, far_plane};
  std::memcpy(wanted.ortho, planes, sizeof planes);
  wanted.with_ortho = true;
  if (Known<MatrixTop>* kept = kept_top(); kept != nullptr && kept->is(wanted)) return;
  load_top(base);
  ortho(left, right, bottom, top, near_plane, far_plane);
  if (Known<MatrixTop>* kept = kept_top()) kept->set(wanted);
}

void mult_matrix(const GLfloat* matrix) {
  send("glMultMatrixf", {P(matrix)}, [&] { glMultMatrixf(matrix); });
  if (ready()) touch_matrix(false);
  top_changed();
}

void push_matrix() {
  send("glPushMatrix", {}, [] { glPushMatrix(); });
}

void pop_matrix() {
  send("glPopMatrix", {}, [] { glPopMatrix(); });
  if (ready()) touch_matrix(false);
  top_changed();
}

void translate(GLfloat x, GLfloat y, GLfloat z) {
  send("glTranslatef", {F(x), F(y), F(z)}, [&] { glTranslatef(x, y, z); });
  if (ready()) touch_matrix(false);
  top_changed();
}

void rotate(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  send("glRotatef", {F(angle), F(x), F(y), F(z)}, [&] { glRotatef(angle, x, y, z); });
  if (ready()) touch_matrix(false);
  top_changed();
}

void scale(GLfloat x, GLfloat y, GLfloat z) {
  send("glScalef", {F(x), F(y), F(z)}, [&] { glScalef(x, y, z); });
  if (ready()) touch_matrix(false);
  top_changed();
}

void ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_plane, GLdouble far_plane) {
  send("glOrtho", {F(left), F(right), F(bottom), F(top), F(near_plane), F(far_plane)},
       [&] { glOrtho(left, right, bottom, top, near_plane, far_plane); });
  if (ready()) touch_matrix(false);
  top_changed();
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
