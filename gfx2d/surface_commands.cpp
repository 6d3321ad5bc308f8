/*
 * Hands the off-screen surface commands to the surface layer once a screen exists. create_surface
 * also checks the sprite number here, while use_surface sends any negative number to end surface
 * drawing and every other number to begin_offscreen_surface.
 */
#include "gfx2d/surface_commands.h"

#include "core/engine_globals.h"
#include "gfx2d/offscreen_surfaces.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_commands.h"

void create_surface(int32_t surface, int32_t sprite, int32_t width, int32_t height) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr || !sprite_number_valid(sprite)) return;
  create_offscreen_surface(*screen, surface, sprite, width, height);
}

void use_surface(int32_t surface) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return;
  if (surface < 0) {
    end_offscreen_surface(*screen);
  } else {
    begin_offscreen_surface(*screen, surface);
  }
}
