#include "gfx2d/image_save.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "draw/draw_layer.h"
#include "gfx2d/image_writers.h"
#include "gfx2d/offscreen_surfaces.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_grabs.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_draw.h"
#include "gfx2d/texture_readback.h"
#include "gfx2d/texture_upload.h"

bool read_sprite_pixels(OpenGLOrlumex& screen, int32_t sprite, ImageBuffer& image) {
  if (sprite < 0 || sprite >= SPRITE_RECORD_COUNT) return false;
  const SpriteRecord& record = screen.sprites[sprite];
  const int32_t w = record.image_width;
  const int32_t h = record.image_height;
  if (w <= 0 || h <= 0 || record.gl_texture == 0 || !draw::ready()) return false;
  size_image_buffer(image, w, h);
  // Level 0 of the texture itself: no framebuffer is needed, so a driver
  // without framebuffer objects still gives the pixels.
  std::vector<uint8_t> texels;
  int32_t tw = 0;
  int32_t th = 0;
  const auto destination = [&](int32_t width, int32_t height) {
    tw = width;
    th = height;
    texels.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u, 0);
    return texels.data();
  };
  const bool read = read_texture_level0(static_cast<GLuint>(record.gl_texture), GL_RGBA, destination);
  if (read) {
    // The picture sits bottom-up at the texture origin; a picture cut at
    // the texture size keeps its top-left part there.
    const int32_t columns = std::min(w, tw);
    const int32_t rows = std::min(h, th);
    for (int32_t y = 0; y < rows; ++y) {
      const uint8_t* source = texels.data() + static_cast<size_t>(rows - 1 - y) * static_cast<size_t>(tw) * 4u;
      std::memcpy(image.pixels + static_cast<size_t>(y) * static_cast<size_t>(w) * 4u, source,
                  static_cast<size_t>(columns) * 4u);
    }
  }
  // A texture GL has no picture for gives nothing to save, not a blank one.
  return read;
}

bool save_sprite_file(OpenGLOrlumex& screen, int32_t sprite, const char* path) {
  ImageBuffer image;
  bool saved = false;
  if (read_sprite_pixels(screen, sprite, image)) saved = save_image(path, image);
  release_image_buffer(image);
  return saved;
}

bool save_screen_file(OpenGLOrlumex& screen, const char* path) {
  const int32_t sprite = find_free_sprite(screen);
  if (sprite < 0) return false;
  // The logical screen: turned with the orientation, not the frame
  // buffer's own size, which would run off it at a quarter turn; inside a
  // surface, the surface's picture.
  int32_t width = 0;
  int32_t height = 0;
  drawing_target_size(screen, width, height);
  if (!grab_region_to_sprite(screen, sprite, 0, 0, width, height)) return false;
  ImageBuffer image;
  bool saved = false;
  if (read_sprite_pixels(screen, sprite, image)) saved = save_image(path, image);
  release_image_buffer(image);
  free_sprite(screen, sprite);
  return saved;
}
