#include "gfx2d/offscreen_surfaces.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "draw/draw_layer.h"
#include "files/engine_log.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx2d/primitives.h"
#include "gfx2d/screen_grabs.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_draw.h"
#include "gfx2d/surface_target.h"
#include "gfx2d/texture_upload.h"

namespace {

// What the off-screen surfaces keep between calls.
struct OffscreenState {
  int32_t fbo_supported = 0;
  // The orientation the fallback has forced to 0 while its surface is current.
  int32_t saved_orientation = 0;
};
OffscreenState offscreen_state;

bool gl_ready() { return draw::ready(); }

bool sprite_in_table(int32_t sprite) { return sprite >= 0 && sprite < SPRITE_RECORD_COUNT; }

bool surface_current(const OpenGLOrlumex& screen) {
  return screen.current_surface >= 0 && screen.current_surface < SURFACE_SLOTS;
}

void log_two_ints(const char* format, int32_t a, int32_t b) {
  char line[96];
  std::snprintf(line, sizeof line, format, static_cast<int>(a), static_cast<int>(b));
  append_error_log(line);
}

void log_hex(const char* format, uint32_t value) {
  char line[96];
  std::snprintf(line, sizeof line, format, static_cast<unsigned>(value));
  append_error_log(line);
}

// 1 doubled at least once until it reaches the side.
int32_t surface_texture_side(int32_t side) {
  int32_t p = 2;
  while (p < side) p *= 2;
  return p;
}

// A transparent black texture of w x h texels, repeating and linearly
// filtered, as a sprite upload makes it.
GLuint blank_texture(int32_t w, int32_t h) {
  const GLuint name = new_grab_texture();
  const std::vector<uint8_t> zeros(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u, 0);
  set_unpack_defaults();
  draw::texture_image(name, 0, GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
  return name;
}

void store_depth(OffscreenSurface& surface, int32_t w, int32_t h) {
  draw::bind_renderbuffer(surface.depth_renderbuffer);
  // An error left by earlier drawing is not the storage's.
  draw::clear_errors();
  draw::renderbuffer_storage(GL_DEPTH_COMPONENT24, w, h);
  if (draw::get_error() == GL_INVALID_ENUM) {
    append_error_log(LOG_DEPTH_24_FAILED);
    draw::renderbuffer_storage(GL_DEPTH_COMPONENT32, w, h);
    if (draw::get_error() == GL_INVALID_ENUM) {
      append_error_log(LOG_DEPTH_32_FAILED);
      draw::renderbuffer_storage(GL_DEPTH_COMPONENT16, w, h);
    }
  }
  draw::framebuffer_renderbuffer(GL_DEPTH_ATTACHMENT_EXT, surface.depth_renderbuffer);
}

// The fallback's own draws must not mix with what is under them whatever
// blending the game has on: no blending, full alpha; the game's settings
// are put back afterwards.
class OpaqueDrawing {
 public:
  explicit OpaqueDrawing(OpenGLOrlumex& screen)
      : screen_(screen),
        blend_(gl_state_cache.entries[GL_CACHE_BLEND]),
        alpha_test_(gl_state_cache.entries[GL_CACHE_ALPHA_TEST]),
        alpha_(screen.alpha) {
    gl_cache_disable(GL_CACHE_BLEND);
    screen_.alpha = 1.0f;
    draw::colour(1.0f, 1.0f, 1.0f, 1.0f);
  }
  // Drawing before these points keeps whatever the primitive restored.
  void without_alpha_test() { gl_cache_disable(GL_CACHE_ALPHA_TEST); }
  // Transparent texels leave what is under them (the threshold in force).
  void with_alpha_test() { gl_cache_enable(GL_CACHE_ALPHA_TEST); }
  ~OpaqueDrawing() {
    restore(GL_CACHE_BLEND, blend_);
    restore(GL_CACHE_ALPHA_TEST, alpha_test_);
    screen_.alpha = alpha_;
    draw::colour(1.0f, 1.0f, 1.0f, alpha_);
  }
  OpaqueDrawing(const OpaqueDrawing&) = delete;
  OpaqueDrawing& operator=(const OpaqueDrawing&) = delete;

 private:
  static void restore(int32_t entry, int32_t state) {
    if (state == 0 || state == 1) gl_cache_switch(entry, state == 1);
  }
  OpenGLOrlumex& screen_;
  int32_t blend_;
  int32_t alpha_test_;
  float alpha_;
};

void begin_copy_back(OpenGLOrlumex& screen, int32_t n, int32_t sprite, int32_t iw, int32_t ih) {
  offscreen_state.saved_orientation = screen.orientation;
  screen.current_surface = -1;
  screen.orientation = 0;
  set_viewport(screen, 0, 0, iw, ih);
  // The corner as it is, with no colour keyed out.
  const uint32_t key = screen.transparent_colour;
  screen.transparent_colour = 0xFFFFFFFFu;
  grab_region_to_sprite(screen, SCRATCH_SPRITE, 0, 0, iw, ih);
  screen.transparent_colour = key;
  {
    // The corner becomes transparent, then the surface's earlier picture
    // is the starting point.
    OpaqueDrawing opaque(screen);
    render_filled_rect(screen, 0, 0, iw, ih, static_cast<int32_t>(key));
    opaque.with_alpha_test();
    render_sprite(screen, sprite, 0, 0);
  }
  screen.current_surface = n;
  set_copy_back_target(true);
}

void end_copy_back(OpenGLOrlumex& screen, const OffscreenSurface& surface) {
  const int32_t sprite = surface.sprite;
  int32_t iw = 0;
  int32_t ih = 0;
  // The grab learns the key's stored colour by drawing at a fixed point and
  // reading it back: whatever viewport the drawing chose, and however small
  // the surface, that point must be the one read, so the grab runs with the
  // whole unturned back buffer as target.
  screen.current_surface = -1;
  set_copy_back_target(false);
  set_viewport(screen, 0, 0, 0, 0);
  if (sprite_in_table(sprite)) {
    SpriteRecord& record = screen.sprites[sprite];
    iw = record.image_width;
    ih = record.image_height;
    const int16_t cell_width = record.frame_width;
    const int16_t cell_height = record.frame_height;
    grab_region_to_sprite(screen, sprite, 0, 0, iw, ih);
    record.frame_width = cell_width;
    record.frame_height = cell_height;
  }
  set_viewport(screen, 0, 0, iw, ih);
  {
    OpaqueDrawing opaque(screen);
    render_filled_rect(screen, 0, 0, iw, ih, 0);
    opaque.without_alpha_test();
    render_sprite(screen, SCRATCH_SPRITE, 0, 0);
  }
  screen.orientation = offscreen_state.saved_orientation;
}

}  // namespace

void load_framebuffer_functions() {
  // The extension list and the test switch decide, never a null address.
  offscreen_state.fbo_supported = platform::gl_fetch_group(platform::GL_GROUP_FRAMEBUFFER_OBJECTS) ? 1 : 0;
  if (!offscreen_state.fbo_supported) append_error_log(LOG_NO_FRAMEBUFFER_OBJECTS);
}

bool framebuffer_objects_supported() { return offscreen_state.fbo_supported != 0; }

bool bind_framebuffer(OffscreenSurface& surface) {
  if (!offscreen_state.fbo_supported || !draw::has_framebuffer_objects() || !gl_ready()) return false;
  if (surface.saved_binding != -1) {
    append_error_log(LOG_FRAMEBUFFER_REBIND);
    return false;
  }
  surface.saved_binding = static_cast<int32_t>(draw::bound_framebuffer());
  draw::bind_framebuffer(surface.framebuffer);
  return true;
}

bool unbind_framebuffer(OffscreenSurface& surface) {
  if (!offscreen_state.fbo_supported || surface.saved_binding == -1 || !draw::has_framebuffer_objects()) {
    return false;
  }
  draw::bind_framebuffer(static_cast<GLuint>(surface.saved_binding));
  surface.saved_binding = -1;
  return true;
}

void release_framebuffer(OffscreenSurface& surface) {
  unbind_framebuffer(surface);
  // Without a context the names are gone with it.
  draw::delete_framebuffer(surface.framebuffer);
  if (surface.framebuffer != 0) draw::delete_renderbuffer(surface.depth_renderbuffer);
  surface.framebuffer = 0;
  surface.depth_renderbuffer = 0;
  surface.width = 0;
  surface.height = 0;
  surface.saved_binding = -1;
  surface.sprite = -1;
}

bool create_framebuffer(OffscreenSurface& surface, int32_t width, int32_t height, uint32_t texture,
                        uint8_t with_depth) {
  release_framebuffer(surface);
  if (width < 1 || height < 1) {
    log_two_ints(LOG_FRAMEBUFFER_BAD_SIZE_FORMAT, width, height);
    return false;
  }
  if (!offscreen_state.fbo_supported || !draw::has_framebuffer_objects() || !gl_ready()) return false;
  surface.framebuffer = draw::create_framebuffer();
  if (surface.framebuffer == 0) {
    append_error_log(LOG_GEN_FRAMEBUFFER_FAILED);
    return false;
  }
  bind_framebuffer(surface);
  if (with_depth) {
    surface.depth_renderbuffer = draw::create_renderbuffer();
    if (surface.depth_renderbuffer == 0) {
      append_error_log(LOG_GEN_RENDERBUFFER_FAILED);
      release_framebuffer(surface);
      return false;
    }
    store_depth(surface, width, height);
  }
  draw::framebuffer_texture(GL_COLOR_ATTACHMENT0_EXT, texture);
  const GLenum status = draw::framebuffer_status();
  if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
    log_hex(LOG_FRAMEBUFFER_INCOMPLETE_FORMAT, status);
    release_framebuffer(surface);
    return false;
  }
  unbind_framebuffer(surface);
  surface.width = width;
  surface.height = height;
  return true;
}

int32_t current_framebuffer_binding() {
  if (!offscreen_state.fbo_supported || !gl_ready()) return 0;
  return static_cast<int32_t>(draw::bound_framebuffer());
}

int32_t attached_colour_texture() {
  if (!offscreen_state.fbo_supported || !gl_ready()) return 0;
  return static_cast<int32_t>(draw::framebuffer_colour_texture());
}

void create_offscreen_surface(OpenGLOrlumex& screen, int32_t n, int32_t sprite, int32_t width, int32_t height) {
  if (n < 0 || n >= SURFACE_SLOTS || !sprite_in_table(sprite)) return;
  // Its framebuffer is about to be replaced.
  if (screen.current_surface == n) end_offscreen_surface(screen);
  // The record sizes are 16-bit and no texture is larger than the limit.
  const int32_t limit = max_texture_size();
  width = std::clamp(width, 0, limit);
  height = std::clamp(height, 0, limit);
  const int32_t pw = surface_texture_side(width);
  const int32_t ph = surface_texture_side(height);
  free_sprite(screen, sprite);
  SpriteRecord& record = screen.sprites[sprite];
  if (gl_ready()) record.gl_texture = static_cast<int32_t>(blank_texture(pw, ph));
  record.gl_mip_texture = 0;
  record.texture_width = static_cast<int16_t>(pw);
  record.texture_height = static_cast<int16_t>(ph);
  record.image_width = static_cast<int16_t>(width);
  record.image_height = static_cast<int16_t>(height);
  record.u_extent = static_cast<float>(width) / static_cast<float>(pw);
  record.v_extent = static_cast<float>(height) / static_cast<float>(ph);
  // Without framebuffer objects the surface works through the fallback.
  create_framebuffer(screen.surfaces[n], pw, ph, static_cast<uint32_t>(record.gl_texture), 1);
  screen.surfaces[n].sprite = sprite;
}

void begin_offscreen_surface(OpenGLOrlumex& screen, int32_t n) {
  if (surface_current(screen)) end_offscreen_surface(screen);
  // Any other number leaves drawing on the back buffer.
  screen.current_surface = -1;
  if (n < 0 || n >= SURFACE_SLOTS) return;
  OffscreenSurface& surface = screen.surfaces[n];
  const int32_t sprite = surface.sprite;
  if (!sprite_in_table(sprite)) return;
  const int32_t iw = screen.sprites[sprite].image_width;
  const int32_t ih = screen.sprites[sprite].image_height;
  // Its pixels are about to change.
  delete[] screen.alpha_cache[sprite];
  screen.alpha_cache[sprite] = nullptr;
  // A record whose framebuffer could not be made would bind the window's.
  if (offscreen_state.fbo_supported && surface.framebuffer != 0 && bind_framebuffer(surface)) {
    screen.current_surface = n;
    set_copy_back_target(false);
    set_viewport(screen, 0, 0, iw, ih);
    draw::viewport(0, 0, iw, ih);
  } else {
    begin_copy_back(screen, n, sprite, iw, ih);
  }
}

void end_offscreen_surface(OpenGLOrlumex& screen) {
  if (surface_current(screen)) {
    OffscreenSurface& surface = screen.surfaces[screen.current_surface];
    if (copy_back_target()) {
      if (gl_ready()) {
        end_copy_back(screen, surface);
      } else {
        screen.orientation = offscreen_state.saved_orientation;
      }
    } else {
      unbind_framebuffer(surface);
    }
  }
  set_copy_back_target(false);
  screen.current_surface = -1;
  set_viewport(screen, 0, 0, 0, 0);
}

void release_offscreen_surfaces(OpenGLOrlumex& screen) {
  // With none running, ending would only set a viewport, on whatever
  // context is current.
  if (screen.current_surface >= 0 && screen.current_surface < SURFACE_SLOTS) end_offscreen_surface(screen);
  for (OffscreenSurface& surface : screen.surfaces) release_framebuffer(surface);
}
