// Draws, clears and the end of a frame.
#include "draw/frame.h"

#include "draw/driver_record.h"

namespace draw {

using namespace detail;

// The run is drawn first so its gathered draws land before this one; after_draw then forgets the
// current colour unless the colour array is known off.
void draw_arrays(GLenum mode, GLint first, GLsizei count) {
  if (!ready()) return;
  flush();
  note("glDrawArrays", {E(mode), I(first), I(count)});
  glDrawArrays(mode, first, count);
  after_draw();
}

void draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (!ready()) return;
  flush();
  note("glDrawElements", {E(mode), I(count), E(type), P(indices)});
  glDrawElements(mode, count, type, indices);
  after_draw();
}

void clear_colour(float r, float g, float b, float a) {
  // The clear colour shapes no draw: no flush.
  if (!ready()) return;
  const Colour c{{r, g, b, a}, false};
  DriverState& s = st();
  if (s.clear_colour.is(c)) return;
  note("glClearColor", {F(r), F(g), F(b), F(a)});
  glClearColor(r, g, b, a);
  s.clear_colour.set(c);
}

void clear(GLbitfield mask) {
  if (!ready()) return;
  flush();
  note("glClear", {I(mask)});
  glClear(mask);
}

// The window is swapped even with no context; only the flush and the count need one.
void swap(platform::WindowId window) {
  if (ready()) {
    flush();
    note("SwapBuffers");
  }
  platform::gl_swap_window(window);
}

// The back buffer's depth is marked not known to be clear, with or without a context.
void window_buffers_changing() {
  if (ready()) flush();
  set_back_depth_known_clear(false);
}

void finish() {
  if (!ready()) return;
  flush();
  note("glFinish");
  glFinish();
}

}  // namespace draw
