/*
 * Both commands return at once when there is no screen; otherwise they set the 3D engine's stencil
 * pass to 0, when there is an engine, before handing the screen's viewport to set_viewport.
 */
#include "gfx3d/viewport_commands.h"

#include "core/engine_globals.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"

namespace {

void end_shadow_pass() {
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->set_stencil_pass(0);
}

}  // namespace

void set_orientation(int32_t orientation) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return;
  end_shadow_pass();
  // For example, 5 becomes 3 and -2 becomes 0.
  screen->orientation = orientation < 0 ? 0 : (orientation > 3 ? 3 : orientation);
  set_viewport(*screen, 0, 0, 0, 0);
}

void set_2d_viewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (engine_globals.screen == nullptr) return;
  end_shadow_pass();
  set_viewport(*engine_globals.screen, x, y, width, height);
}
