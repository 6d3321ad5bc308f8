/*
 * Maps points between logical and frame-buffer coordinates for a screen turned by quarter turns
 * (orientation 1 to 3; any other value counts as unturned), and sets the GL viewport and 2D
 * projection for whatever drawing goes to. set_viewport picks one of three targets: a copy-back
 * surface drawn in the back buffer's corner, a framebuffer surface, or the back buffer itself, and
 * only the back buffer gets a rotation matrix. The rectangle is stored in screen.viewport before
 * any GL call, so it is kept even while the drawing layer is not ready.
 */
#include "gfx2d/orientation.h"

#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/surface_target.h"

namespace {

// The quarter turns of the projection, column-major as the driver loads them.
constexpr GLfloat ROTATIONS[4][16] = {
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},   // (x, y) -> (y, -x)
    {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},  // (x, y) -> (-x, -y)
    {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},   // (x, y) -> (-y, x)
};

// A negative size s at p covers p + s + 1 .. p.
void normalise(int32_t& position, int32_t& size) {
  // Example: position 10, size -3 becomes position 8, size 3, covering 8..10.
  if (size < 0) {
    position = position + size + 1;
    size = -size;
  }
}

// The surface being drawn into, or null for the back buffer.
const OffscreenSurface* current_surface(const OpenGLOrlumex& screen) {
  // Any index outside 0..SURFACE_SLOTS-1, such as -1, means drawing goes to the back buffer.
  if (screen.current_surface < 0 || screen.current_surface >= SURFACE_SLOTS) return nullptr;
  return &screen.surfaces[screen.current_surface];
}

}  // namespace

// Example at orientation 1 with width 640: frame-buffer (0, 5) gives logical (5, 639).
void screen_to_logical(const OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t& out_x, int32_t& out_y) {
  const int32_t w = screen.width;
  const int32_t h = screen.height;
  switch (screen.orientation) {
    case 1: out_x = y; out_y = w - 1 - x; break;
    case 2: out_x = w - 1 - x; out_y = h - 1 - y; break;
    case 3: out_x = h - 1 - y; out_y = x; break;
    default: out_x = x; out_y = y; break;
  }
}

// Undoes screen_to_logical: at orientation 1 with width 640, logical (5, 639) gives back (640 - 1
// - 639, 5) = (0, 5).
void logical_to_screen(const OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t& out_x, int32_t& out_y) {
  const int32_t w = screen.width;
  const int32_t h = screen.height;
  switch (screen.orientation) {
    case 1: out_x = w - 1 - y; out_y = x; break;
    case 2: out_x = w - 1 - x; out_y = h - 1 - y; break;
    case 3: out_x = y; out_y = h - 1 - x; break;
    default: out_x = x; out_y = y; break;
  }
}

// The same turns as logical_to_screen, minus the w - 1 and h - 1 offsets, so a difference of two
// points maps like a point.
void logical_to_screen_vector(const OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t& out_x, int32_t& out_y) {
  switch (screen.orientation) {
    case 1: out_x = -y; out_y = x; break;
    case 2: out_x = -x; out_y = -y; break;
    case 3: out_x = y; out_y = -x; break;
    default: out_x = x; out_y = y; break;
  }
}

// The logical corner lands on the far physical corner, so the sizes are negated on the turned
// axes. Example at orientation 2 on 640 x 480: (0, 0, 10, 5) gives (639, 479, -10, -5), which
// normalise turns into x 630 width 10, y 475 height 5.
ViewportRect logical_to_screen_rect(const OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t width, int32_t height) {
  ViewportRect rect{0, 0, width, height};
  logical_to_screen(screen, x, y, rect.x, rect.y);
  switch (screen.orientation) {
    case 1: rect.width = -height; rect.height = width; break;
    case 2: rect.width = -width; rect.height = -height; break;
    case 3: rect.width = height; rect.height = -width; break;
    default: break;
  }
  return rect;
}

void logical_screen_size(const OpenGLOrlumex& screen, int32_t& width, int32_t& height) {
  const bool turned = screen.orientation == 1 || screen.orientation == 3;
  width = turned ? screen.height : screen.width;
  height = turned ? screen.width : screen.height;
}

void drawing_target_size(const OpenGLOrlumex& screen, int32_t& width, int32_t& height) {
  const OffscreenSurface* surface = current_surface(screen);
  if (surface == nullptr) {
    logical_screen_size(screen, width, height);
    return;
  }
  width = 0;
  height = 0;
  const int32_t sprite = surface->sprite;
  // A surface whose sprite is outside the table, or a missing table, leaves the size 0 x 0.
  if (screen.sprites == nullptr || sprite < 0 || sprite >= SPRITE_RECORD_COUNT) return;
  width = screen.sprites[sprite].image_width;
  height = screen.sprites[sprite].image_height;
}

void set_viewport(OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t width, int32_t height) {
  const OffscreenSurface* surface = current_surface(screen);
  // A width or height of 0 or less selects the whole target, which always starts at (0, 0).
  if (width <= 0 || height <= 0) {
    x = 0;
    y = 0;
    if (copy_back_surface_current(screen)) {
      // Drawn in the back buffer's corner: the target is the picture itself.
      drawing_target_size(screen, width, height);
    } else if (surface != nullptr) {
      // A framebuffer surface uses the record's own width and height, not the sprite picture's.
      width = surface->width;
      height = surface->height;
    } else {
      logical_screen_size(screen, width, height);
    }
  }
  // Recorded before the readiness check, so get_viewport_rect reports it even with no context.
  screen.viewport[0] = x;
  screen.viewport[1] = y;
  screen.viewport[2] = width;
  screen.viewport[3] = height;
  if (!draw::ready()) return;

  if (copy_back_surface_current(screen)) {
    // The corner counts from the back buffer's top, unturned.
    draw::viewport(x, screen.height - height - y, width, height);
    draw::matrix_mode(GL_PROJECTION);
    draw::load_ortho(nullptr, 0, width, height, 0, -1, 1);
  } else if (surface != nullptr) {
    // Surfaces are never turned; the rectangle counts from the sprite's
    // bottom edge, as the texture holds the picture bottom-up.
    const int32_t sprite = surface->sprite;
    // A sprite outside the table counts as height 0.
    const int32_t image_height = sprite >= 0 && sprite < SPRITE_RECORD_COUNT && screen.sprites != nullptr
                                     ? screen.sprites[sprite].image_height
                                     : 0;
    // GL counts viewport y from the bottom. Example: picture height 64, y 0, height 16 gives a GL
    // y of 48.
    draw::viewport(x, image_height - height - y, width, height);
    draw::matrix_mode(GL_PROJECTION);
    draw::load_ortho(nullptr, 0, width, height, 0, -1, 1);
  } else {
    // Keeps the index into ROTATIONS within 0..3.
    const int32_t turn = screen.orientation >= 0 && screen.orientation < 4 ? screen.orientation : 0;
    ViewportRect physical = logical_to_screen_rect(screen, x, y, width, height);
    normalise(physical.x, physical.width);
    normalise(physical.y, physical.height);
    // Flips y from the top-down logical rectangle to GL's bottom-up origin on the unturned back
    // buffer.
    draw::viewport(physical.x, screen.height - physical.height - physical.y, physical.width, physical.height);
    draw::matrix_mode(GL_PROJECTION);
    // Sent only when the projection is not this one already.
    draw::load_ortho(ROTATIONS[turn], 0, width, height, 0, -1, 1);
  }
  // Every viewport change also resets the model-view matrix, so earlier transforms do not carry
  // over.
  draw::matrix_mode(GL_MODELVIEW);
  draw::load_identity();
}

void set_screen_size(OpenGLOrlumex& screen, int32_t width, int32_t height) {
  screen.width = width;
  screen.height = height;
  // Sizes 0 x 0 request the whole target.
  set_viewport(screen, 0, 0, 0, 0);
}

const int32_t* get_viewport_rect(const OpenGLOrlumex& screen) {
  // One static array for all callers: a later call changes what an earlier pointer shows.
  static int32_t rect[4];
  for (int32_t i = 0; i < 4; ++i) rect[i] = screen.viewport[i];
  return rect;
}
