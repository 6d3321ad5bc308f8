// Read-backs and queries of the driver.
#include "draw/readbacks.h"

#include "draw/driver_record.h"

namespace draw {

using namespace detail;

void read_pixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* out) {
  // Without a context, out is left untouched.
  if (!ready()) return;
  flush();
  note("glReadPixels", {I(x), I(y), I(width), I(height), E(format), E(type), P(out)});
  glReadPixels(x, y, width, height, format, type, out);
}

GLint get_integer(GLenum name) {
  if (!ready()) return 0;
  GLint value = 0;
  note("glGetIntegerv", {E(name)});
  glGetIntegerv(name, &value);
  return value;
}

// out must have room for every value that name returns; nothing is written without a context.
void get_integers(GLenum name, GLint* out) {
  if (!ready()) return;
  note("glGetIntegerv", {E(name)});
  glGetIntegerv(name, out);
}

void get_floats(GLenum name, GLfloat* out) {
  if (!ready()) return;
  note("glGetFloatv", {E(name)});
  glGetFloatv(name, out);
}

GLenum get_error() {
  if (!ready()) return GL_NO_ERROR;
  note("glGetError");
  return glGetError();
}

void clear_errors() {
  // Stops at the first GL_NO_ERROR or after 16 reads, so a driver that keeps reporting errors
  // cannot hold the loop. Without a context, get_error gives GL_NO_ERROR at once.
  for (int32_t i = 0; i < 16 && get_error() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace draw
