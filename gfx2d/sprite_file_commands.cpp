/*
 * Game-language commands that read sprites back, save pictures and test collisions, each taking
 * the screen from engine_globals and doing nothing, or answering 0, when there is none. Saves
 * first set error 0; any refusal then goes through refuse_save, which sets error 3 and logs one
 * line naming the cause of the first check that failed. sprite_to_pixels copies the renderer's
 * RGBA bytes into an int array of exactly width x height.
 */
#include "gfx2d/sprite_file_commands.h"

#include <new>
#include <string>

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "files/engine_log.h"
#include "files/write_refusal.h"
#include "gfx2d/image_save.h"
#include "gfx2d/screen_grabs.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_collision.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/sprite_draw.h"

int32_t sprite_to_pixels(EngineArray& pixels, int32_t sprite) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr || !sprite_number_valid(sprite)) return 0;
  const SpriteRecord& record = screen->sprites[sprite];
  // A free sprite has width 0, so count is 0 and the answer is 0 before any read.
  const int32_t count = int32_t{record.image_width} * record.image_height;
  if (count <= 0) return 0;
  ImageBuffer image;
  // The buffer is released on a failed read just as on success.
  if (!read_sprite_pixels(*screen, sprite, image)) {
    release_image_buffer(image);
    return 0;
  }
  // The array is sized to count before the copy. Bytes R 0x11, G 0x22, B 0x33, A 0xFF pack to
  // 0xFF332211, a negative int.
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

namespace {

// A refused save: error 3 and one log line naming the file and the cause.
void refuse_save(const char* command, const EngineString& path, const char* cause) {
  set_last_error(ERROR_NO_SUCH_FILE);
  // Building the line can throw bad_alloc; error 3 then still stands and only the log line is
  // lost.
  try {
    const std::string line = std::string(command) + SAVE_REFUSAL_TEXT + log_name(path.data) + "\": " + cause + "\n";
    append_error_log(line.c_str());
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

void save_sprite(const EngineString& path, int32_t sprite) {
  // Set first, so a save that passes every check leaves 0 and any refusal below overwrites it.
  set_last_error(ERROR_SUCCESS_CODE);
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return refuse_save(SAVE_SPRITE_COMMAND, path, SAVE_NO_SCREEN);
  if (!sprite_number_valid(sprite) || screen->sprites[sprite].image_width <= 0)
    return refuse_save(SAVE_SPRITE_COMMAND, path, SAVE_NO_SPRITE);
  if (!save_sprite_file(*screen, sprite, path.data))
    refuse_save(SAVE_SPRITE_COMMAND, path, file_write_refusal(path.data));
}

void save_screen(const EngineString& path) {
  set_last_error(ERROR_SUCCESS_CODE);
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return refuse_save(SAVE_SCREEN_COMMAND, path, SAVE_NO_SCREEN);
  if (!save_screen_file(*screen, path.data)) {
    // No sprite free to grab into: the screen could not be read.
    const char* cause = find_free_sprite(*screen) < 0 ? SAVE_NO_FREE_SPRITE : file_write_refusal(path.data);
    refuse_save(SAVE_SCREEN_COMMAND, path, cause);
  }
}

int32_t sprites_collide(int32_t sprite1, int32_t x1, int32_t y1, int32_t sprite2, int32_t x2, int32_t y2) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return 0;
  // The renderer's bool becomes the language's 1 or 0.
  return sprite_collision(*screen, sprite1, sprite2, x1, y1, x2, y2) ? 1 : 0;
}

int32_t anim_frames_collide(int32_t sprite1, int32_t frame1, int32_t x1, int32_t y1, int32_t sprite2, int32_t frame2,
                            int32_t x2, int32_t y2) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return 0;
  return anim_frame_collision(*screen, sprite1, frame1, x1, y1, sprite2, frame2, x2, y2) ? 1 : 0;
}
