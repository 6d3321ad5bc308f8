// Buffer objects, client arrays and their pointers.
#include "draw/buffers.h"

#include "draw/driver_record.h"

namespace draw {

using namespace detail;

bool has_buffer_objects() {
  return ext().glGenBuffersARB != nullptr && ext().glBindBufferARB != nullptr && ext().glBufferDataARB != nullptr;
}

// Returns 0 when the context is not ready or the entry point is missing; callers test for zero.
GLuint create_buffer() {
  if (!ready() || ext().glGenBuffersARB == nullptr) return 0;
  GLuint buffer = 0;
  note("glGenBuffersARB", {I(1)});
  ext().glGenBuffersARB(1, &buffer);
  return buffer;
}

void delete_buffer(GLuint buffer) {
  if (buffer == 0 || !ready() || ext().glDeleteBuffersARB == nullptr) return;
  // Pending work is sent before the buffer is deleted.
  flush();
  note("glDeleteBuffersARB", {I(1), I(buffer)});
  ext().glDeleteBuffersARB(1, &buffer);
  DriverState& s = st();
  // Bindings recorded as this buffer fall back to 0, as the driver's do.
  if (s.array_buffer.is(buffer)) s.array_buffer.set(0);
  if (s.element_buffer.is(buffer)) s.element_buffer.set(0);
  // The driver unbinds the arrays taken in it too: a new buffer given the
  // same name needs its pointers sent again.
  const auto drop = [buffer](Known<Pointer>& p) {
    // Pointers already unknown stay unknown; known ones sourced from this buffer become unknown.
    if (!p.known || p.value.buffer == buffer) p.known = false;
  };
  drop(s.vertex_pointer);
  drop(s.normal_pointer);
  drop(s.colour_pointer);
  for (Unit& u : s.units) drop(u.coord_pointer);
}

void bind_buffer(GLenum target, GLuint buffer) {
  if (!ready() || ext().glBindBufferARB == nullptr) return;
  DriverState& s = st();
  Known<GLuint>& record = target == GL_ELEMENT_ARRAY_BUFFER_ARB ? s.element_buffer : s.array_buffer;
  // A matching record is enough only while the open run does not touch buffer bindings. Otherwise
  // flush() runs first, since the run's put-back may change the bindings, and the record is
  // checked again afterwards.
  if (record.is(buffer) && !run_touches(TOUCH_BUFFERS)) return;
  flush();
  if (record.is(buffer)) return;
  note("glBindBufferARB", {E(target), I(buffer)});
  ext().glBindBufferARB(target, buffer);
  record.set(buffer);
}

GLuint bound_buffer(GLenum target) {
  if (!ready() || ext().glBindBufferARB == nullptr) return 0;
  DriverState& s = st();
  Known<GLuint>& record = target == GL_ELEMENT_ARRAY_BUFFER_ARB ? s.element_buffer : s.array_buffer;
  // The driver is queried only while the binding is unknown, and the answer is then cached.
  if (!record.known) {
    GLint bound = 0;
    const GLenum query =
        target == GL_ELEMENT_ARRAY_BUFFER_ARB ? GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB : GL_ARRAY_BUFFER_BINDING_ARB;
    note("glGetIntegerv", {E(query)});
    glGetIntegerv(query, &bound);
    record.set(static_cast<GLuint>(bound));
  }
  return record.value;
}

void buffer_data(GLenum target, GLsizeiptrARB bytes, const void* data, GLenum usage) {
  if (!ready() || ext().glBufferDataARB == nullptr) return;
  // Uploads have no record to skip against: they always flush and go to whatever buffer is bound
  // to the target.
  flush();
  note("glBufferDataARB", {E(target), I(static_cast<int64_t>(bytes)), P(data), E(usage)});
  ext().glBufferDataARB(target, bytes, data, usage);
}

void client_array(GLenum array, bool on) {
  if (!ready()) return;
  Known<bool>* record = array_record(array);
  if (record != nullptr && record->is(on) && !run_touches(TOUCH_CLIENT_ARRAYS)) return;
  flush();
  // The record is looked up again after flush(), and the call is skipped if the run left the array
  // as wanted. An array without a record is always sent.
  record = array_record(array);
  if (record != nullptr && record->is(on)) return;
  if (on) {
    note("glEnableClientState", {E(array)});
    glEnableClientState(array);
  } else {
    note("glDisableClientState", {E(array)});
    glDisableClientState(array);
  }
  if (record != nullptr) record->set(on);
}

void client_texture_unit(int32_t unit) {
  if (!ready() || !valid_unit(unit)) return;
  if (st().client_unit.is(unit) && !run_touches(TOUCH_CLIENT_ARRAYS)) return;
  flush();
  send_client_unit(unit);
}

namespace {

template <typename F>
void set_pointer(Known<Pointer>& record, const Pointer& p, const char* name, F&& call) {
  // Unlike the other setters, this one does not check run_touches. The record holds the
  // array-buffer binding, so the same offset taken from another buffer counts as a new pointer.
  if (!ready() || record.is(p)) return;
  flush();
  if (record.is(p)) return;
  note(name, {I(p.size), E(p.type), I(p.stride), P(p.pointer)});
  call();
  record.set(p);
}

}  // namespace

void vertex_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  set_pointer(st().vertex_pointer, Pointer{size, type, stride, pointer, current_array_buffer()}, "glVertexPointer",
              [&] { glVertexPointer(size, type, stride, pointer); });
}

void normal_pointer(GLenum type, GLsizei stride, const void* pointer) {
  set_pointer(st().normal_pointer, Pointer{3, type, stride, pointer, current_array_buffer()}, "glNormalPointer",
              [&] { glNormalPointer(type, stride, pointer); });
}

void colour_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  set_pointer(st().colour_pointer, Pointer{size, type, stride, pointer, current_array_buffer()}, "glColorPointer",
              [&] { glColorPointer(size, type, stride, pointer); });
}

void tex_coord_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (!ready()) return;
  DriverState& s = st();
  // The driver applies the pointer to the selected client unit, so it is recorded under that unit.
  Unit& u = s.units[selected_client_unit()];
  set_pointer(u.coord_pointer, Pointer{size, type, stride, pointer, current_array_buffer()}, "glTexCoordPointer",
              [&] { glTexCoordPointer(size, type, stride, pointer); });
}

void unit_coord_array(int32_t unit, bool on) {
  if (!ready() || !valid_unit(unit)) return;
  if (st().units[unit].coord_array.is(on) && !run_touches(TOUCH_CLIENT_ARRAYS)) return;
  flush();
  if (st().units[unit].coord_array.is(on)) return;
  // The previously selected client unit is remembered and selected again, so callers keep their
  // selection.
  const int32_t selected = selected_client_unit();
  client_texture_unit(unit);
  client_array(GL_TEXTURE_COORD_ARRAY, on);
  client_texture_unit(selected);
}

void unit_tex_coord_pointer(int32_t unit, GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (!ready() || !valid_unit(unit)) return;
  // The comparison is made before any unit switch, so an unchanged pointer costs no selection
  // calls.
  if (st().units[unit].coord_pointer.is(Pointer{size, type, stride, pointer, current_array_buffer()})) return;
  const int32_t selected = selected_client_unit();
  client_texture_unit(unit);
  tex_coord_pointer(size, type, stride, pointer);
  client_texture_unit(selected);
}

void multi_tex_coord_2f(int32_t unit, GLfloat s, GLfloat t) {
  if (!ready() || ext().glMultiTexCoord2fARB == nullptr) return;
  flush();
  // No record is kept, so the call always flushes and is sent; the unit is given as an offset from
  // GL_TEXTURE0_ARB.
  note("glMultiTexCoord2fARB", {E(static_cast<GLenum>(GL_TEXTURE0_ARB + unit)), F(s), F(t)});
  ext().glMultiTexCoord2fARB(static_cast<GLenum>(GL_TEXTURE0_ARB + unit), s, t);
}

void normal(GLfloat x, GLfloat y, GLfloat z) {
  send("glNormal3f", {F(x), F(y), F(z)}, [&] { glNormal3f(x, y, z); });
}

}  // namespace draw
