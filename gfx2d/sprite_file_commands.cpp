#include "gfx2d/sprite_file_commands.h"

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "gfx2d/image_save.h"
#include "gfx2d/screen_grabs.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_collision.h"
#include "gfx2d/sprite_commands.h"

int32_t sprite_to_pixels(EngineArray& pixels, int32_t sprite) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr || !sprite_number_valid(sprite)) return 0;
  const SpriteRecord& record = screen->sprites[sprite];
  const int32_t count = int32_t{record.image_width} * record.image_height;
  if (count <= 0) return 0;
  ImageBuffer image;
  if (!read_sprite_pixels(*screen, sprite, image)) {
    release_image_buffer(image);
    return 0;
  }
  array_dim_int_exact(pixels, count, 0, 0, 0);
  int32_t* out = static_cast<int32_t*>(pixels.data);
  for (int32_t k = 0; k < count; ++k) {
    const uint8_t* p = image.pixels + static_cast<size_t>(k) * 4u;
    out[k] = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                  uint32_t{p[3]} << 24);
  }
  release_image_buffer(image);
  return 1;
}

void grab_sprite(int32_t sprite, int32_t x, int32_t y, int32_t width, int32_t height) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr || !sprite_number_valid(sprite)) return;
  cut_region_to_target(*screen, x, y, width, height);
  grab_region_to_sprite(*screen, sprite, x, y, width, height);
}

void save_sprite(const EngineString& path, int32_t sprite) {
  set_last_error(ERROR_SUCCESS_CODE);
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr || !sprite_number_valid(sprite) || !save_sprite_file(*screen, sprite, path.data))
    set_last_error(ERROR_NO_SUCH_FILE);
}

void save_screen(const EngineString& path) {
  set_last_error(ERROR_SUCCESS_CODE);
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr || !save_screen_file(*screen, path.data)) set_last_error(ERROR_NO_SUCH_FILE);
}

int32_t sprites_collide(int32_t sprite1, int32_t x1, int32_t y1, int32_t sprite2, int32_t x2, int32_t y2) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return 0;
  return sprite_collision(*screen, sprite1, sprite2, x1, y1, x2, y2) ? 1 : 0;
}

int32_t anim_frames_collide(int32_t sprite1, int32_t frame1, int32_t x1, int32_t y1, int32_t sprite2, int32_t frame2,
                            int32_t x2, int32_t y2) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return 0;
  return anim_frame_collision(*screen, sprite1, frame1, x1, y1, sprite2, frame2, x2, y2) ? 1 : 0;
}
