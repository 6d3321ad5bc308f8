// The per-scene switches: depth test, depth clearing, face culling, fog and
// the state of the stencil-shadow pass.
#include "core/engine_globals.h"
#include "core/numeric.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/primitives.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"

// The command-level copy of the switches: set_cull_mode and the scene start write its cull_mode
// alongside the engine's own.
SceneCommandState scene_command_state;

namespace {

// A fog colour of -1 switches fog off; any other value is taken as a colour.
constexpr int32_t NO_FOG = -1;

// One byte of the colour scaled to 0..1, e.g. colour_byte(0x00FF00, 8) = 1.0; shift 0 feeds red, 8
// green and 16 blue below.
float colour_byte(int32_t colour, int32_t shift) {
  return static_cast<float>((static_cast<uint32_t>(colour) >> shift) & 0xFFu) / 255.0f;
}

}  // namespace

void Orlumex3D::set_depth_test(bool on) {
  if (!on) {
    gl_cache_disable(GL_CACHE_DEPTH_TEST);
    return;
  }
  gl_cache_enable(GL_CACHE_DEPTH_TEST);
  draw::depth_func(GL_LESS);
}

void Orlumex3D::clear_depth() {
  set_stencil_pass(0);
  draw::clear(GL_DEPTH_BUFFER_BIT);
}

// The low byte is stored even for modes other than 0, 1 and -1, and those modes leave GL culling
// as it was.
void Orlumex3D::set_cull_mode(int32_t mode) {
  cull_mode = static_cast<int8_t>(mode & 0xFF);
  switch (mode) {
    case 0:
      gl_cache_disable(GL_CACHE_CULL_FACE);
      break;
    case 1:
      draw::front_face(GL_CW);
      gl_cache_enable(GL_CACHE_CULL_FACE);
      break;
    case -1:
      gl_cache_enable(GL_CACHE_CULL_FACE);
      draw::front_face(GL_CCW);
      break;
    default:
      break;
  }
}

void Orlumex3D::set_fog(int32_t colour, int32_t exponential, float a, float b) {
  if (colour == NO_FOG) {
    gl_cache_disable(GL_CACHE_FOG);
    return;
  }
  gl_cache_enable(GL_CACHE_FOG);
  // Any nonzero exponential picks GL_EXP with a as the density; b goes unused.
  if (exponential != 0) {
    draw::fog_f(GL_FOG_MODE, GL_EXP);
    draw::fog_f(GL_FOG_DENSITY, a);
  } else {
    draw::fog_f(GL_FOG_MODE, GL_LINEAR);
    // Linear fog with both bounds 0 spans the scene's near to far plane, e.g. a scene begun with
    // near 1 and far 1000 fogs from 1 to 1000.
    if (a == 0.0f && b == 0.0f) {
      a = near_plane;
      b = far_plane;
    }
    draw::fog_f(GL_FOG_START, a);
    draw::fog_f(GL_FOG_END, b);
  }
  const GLfloat rgba[4] = {colour_byte(colour, 0), colour_byte(colour, 8), colour_byte(colour, 16), 0.0f};
  draw::fog_fv(GL_FOG_COLOR, rgba);
}

// Only a change of the low byte does anything, and the new state is recorded before the context
// check, so without a ready context or screen the pass counts as switched though no GL call is
// made.
void Orlumex3D::set_stencil_pass(int32_t state) {
  const uint8_t wanted = static_cast<uint8_t>(state & 0xFF);
  if (wanted == stencil_pass) return;
  stencil_pass = wanted;
  if (!draw::ready() || screen == nullptr) return;
  // Opening: colour and depth writes stop, and each fragment passing the depth test inverts the
  // stencil.
  if (wanted != 0) {
    // Only the stencil buffer changes while the pass is open.
    draw::shade_model(GL_FLAT);
    draw::colour_mask(false, false, false, false);
    gl_cache_enable(GL_CACHE_STENCIL_TEST);
    draw::depth_mask(false);
    draw::stencil_func(GL_ALWAYS, 0, 0);
    draw::stencil_op(GL_KEEP, GL_KEEP, GL_INVERT);
    return;
  }
  // Closing: both matrices are pushed around reset_2d_state so the flat overlay leaves the scene's
  // matrices as they were.
  draw::cull_face(GL_BACK);
  draw::depth_mask(true);
  draw::depth_func(GL_LEQUAL);
  draw::colour_mask(true, true, true, true);
  draw::matrix_mode(GL_PROJECTION);
  draw::push_matrix();
  draw::matrix_mode(GL_MODELVIEW);
  draw::push_matrix();
  reset_2d_state(*screen);
  // The shadow colour at half opacity over every marked pixel.
  gl_cache_enable(GL_CACHE_BLEND);
  draw::blend_func(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  screen->alpha = 0.5f;
  draw::colour(1.0f, 1.0f, 1.0f, 0.5f);
  gl_cache_enable(GL_CACHE_STENCIL_TEST);
  // Only pixels whose stencil is nonzero get the half-opaque rectangle in special_light_colour.
  draw::stencil_func(GL_NOTEQUAL, 0, 0xFFFFFFFFu);
  draw::stencil_op(GL_KEEP, GL_KEEP, GL_KEEP);
  render_filled_rect(*screen, 0, 0, screen->viewport[2], screen->viewport[3], special_light_colour);
  gl_cache_disable(GL_CACHE_BLEND);
  screen->alpha = 1.0f;
  draw::colour(1.0f, 1.0f, 1.0f, 1.0f);
  draw::matrix_mode(GL_PROJECTION);
  draw::pop_matrix();
  draw::matrix_mode(GL_MODELVIEW);
  draw::pop_matrix();
  draw::shade_model(GL_SMOOTH);
  gl_cache_enable(GL_CACHE_DEPTH_TEST);
  draw::depth_func(GL_LESS);
  gl_cache_disable(GL_CACHE_STENCIL_TEST);
  // The stencil is cleared so the next pass starts from zero, then set_cull_mode(cull_mode) puts
  // back the scene's choice, turning culling off again for mode 0.
  draw::clear(GL_STENCIL_BUFFER_BIT);
  gl_cache_enable(GL_CACHE_CULL_FACE);
  draw::cull_face(GL_BACK);
  set_cull_mode(cull_mode);
}

void set_depth_test(int32_t flag) {
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->set_depth_test(flag != 0);
}

void clear_depth() {
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->clear_depth();
}

void set_cull_mode(int32_t n) {
  // Any nonzero n is cut to its sign, e.g. 5 becomes 1 and -3 becomes -1.
  const int32_t mode = n == 0 ? 0 : (n > 0 ? 1 : -1);
  scene_command_state.cull_mode = mode;
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->set_cull_mode(mode);
}

void set_fog(double colour, double exponential, double a, double b) {
  Orlumex3D* e = engine_globals.engine3d;
  if (e == nullptr) return;
  // Colour and exponential are truncated to integers, so -1.0 switches fog off.
  e->set_fog(truncate_to_int32(colour), truncate_to_int32(exponential), static_cast<float>(a), static_cast<float>(b));
}
