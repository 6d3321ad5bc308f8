#include "gfx2d/screen_object.h"

#include <cstring>

#include "gfx2d/offscreen_surfaces.h"
#include "shell/window.h"

// The fields the window creation fills start at zero rather than undefined.
OpenGLOrlumex::OpenGLOrlumex()
    : text_vertices(TEXT_VERTEX_GROW_STEP, TEXT_VERTEX_FIRST_CAPACITY),
      bound_sprite(0),
      bound_second_sprite(0),
      bound_mipmapped(0),
      glyphs(),
      sprites(nullptr),
      alpha(0.0f),
      alpha_ref(0.0f),
      clear_colour_each_frame(1),
      clear_depth_next_frame(1),
      bgra_supported(0),
      surfaces(),
      current_surface(-1),
      alpha_cache(),
      image_slots(),
      smoothing(1),
      window(0),
      width(0),
      height(0),
      bits_per_pixel(0),
      fullscreen(0),
      samples(0),
      viewport(),
      orientation(0),
      transparent_colour(DEFAULT_TRANSPARENT_COLOUR),
      font_colour_key(0),
      scene(nullptr),
      frame_deadline(0.0),
      frame_interval(0.0),
      instance(0),
      gl_context(0) {
  // Every byte of the glyph entries and image slots is zero, padding too.
  std::memset(static_cast<void*>(glyphs), 0, sizeof glyphs);
  std::memset(static_cast<void*>(image_slots), 0, sizeof image_slots);
  for (OffscreenSurface& surface : surfaces) surface = OFFSCREEN_SURFACE_IDLE;
  // A failed allocation propagates; the members built so far are released.
  SpriteRecord* table = new SpriteRecord[SPRITE_RECORD_COUNT];
  std::memset(static_cast<void*>(table), 0, sizeof(SpriteRecord) * SPRITE_RECORD_COUNT);
  sprites = table;
}

OpenGLOrlumex::~OpenGLOrlumex() {
  // A running surface is finished and the framebuffers deleted while the
  // context is still current. With none running, ending would only set a
  // viewport, on whatever context is current.
  if (current_surface >= 0 && current_surface < SURFACE_SLOTS) end_offscreen_surface(*this);
  for (OffscreenSurface& surface : surfaces) release_framebuffer(surface);
  destroy_gl_window(*this);
  if (gl_context != 0) {
    platform::gl_delete_context(gl_context);
    gl_context = 0;
  }
  delete[] sprites;
  sprites = nullptr;
  // Released records: nothing is deleted a second time.
  for (int32_t n = SURFACE_SLOTS - 1; n >= 0; --n) release_framebuffer(surfaces[n]);
}
