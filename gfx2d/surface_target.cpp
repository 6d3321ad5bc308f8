/*
 * One file-level flag records whether the current surface draws by copy-back. The queries combine
 * that flag with screen.current_surface, and both surface checks answer false unless that index
 * lies in 0..SURFACE_SLOTS - 1.
 */
#include "gfx2d/surface_target.h"

#include "gfx2d/screen_object.h"

namespace {

bool copy_back = false;

bool surface_current(const OpenGLOrlumex& screen) {
  return screen.current_surface >= 0 && screen.current_surface < SURFACE_SLOTS;
}

}  // namespace

void set_copy_back_target(bool on) { copy_back = on; }

bool copy_back_target() { return copy_back; }

bool copy_back_surface_current(const OpenGLOrlumex& screen) { return copy_back && surface_current(screen); }

bool framebuffer_surface_current(const OpenGLOrlumex& screen) { return !copy_back && surface_current(screen); }

int32_t current_surface_picture_height(const OpenGLOrlumex& screen) {
  if (!surface_current(screen) || screen.sprites == nullptr) return 0;
  const int32_t sprite = screen.surfaces[screen.current_surface].sprite;
  // The surface's sprite number is checked against the table before its height is read; out of
  // range, the answer is 0.
  return sprite >= 0 && sprite < SPRITE_RECORD_COUNT ? screen.sprites[sprite].image_height : 0;
}
