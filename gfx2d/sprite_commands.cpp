/*
 * Script-facing commands for sprites and 2D drawing. Nearly all of them take the global screen
 * object, or for a sprite number go through screen_for, and pass the call on to the sprite, draw,
 * primitive and texture modules; without a screen they do nothing or return 0. The loading
 * commands share one road: error reset, sprite freed, name resolved through the store, file
 * loaded, and a logged failure otherwise. The pixel commands convert between script integer arrays
 * and the four-byte pixels of an ImageBuffer, one the inverse of the other. The alpha mode folds
 * one signed number into the blend state and the current colour.
 */
#include "gfx2d/sprite_commands.h"

#include <cmath>
#include <cstring>

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/numeric.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "files/load_report.h"
#include "files/media_pack.h"
#include "files/text_store_io.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/primitives.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_draw.h"
#include "gfx2d/texture_pixels.h"
#include "gfx2d/texture_upload.h"

namespace {

// Null both for a sprite number outside 0..LAST_SPRITE_NUMBER and when no screen exists, so a
// caller tests one pointer before it indexes screen->sprites.
OpenGLOrlumex* screen_for(int32_t sprite) {
  if (!sprite_number_valid(sprite)) return nullptr;
  return engine_globals.screen;
}

int32_t colour_key(const OpenGLOrlumex& screen) { return static_cast<int32_t>(screen.transparent_colour); }

// The loading commands' common road: error 0, the sprite freed, the name
// resolved and loaded; error 3 and the log's line when either fails.
void load_sprite_from(OpenGLOrlumex& screen, const EngineString& name, int32_t sprite, bool normal_map,
                      const char* command) {
  char path[MEDIA_PATH_LIMIT];
  begin_load_report();
  // The file is loaded only when the name resolves; a failure at either step takes the same
  // logging and error path.
  if (!resolve_2d_media_name(name, path) || !load_sprite_file(screen, sprite, path, colour_key(screen), normal_map)) {
    log_load_failure(command, name.data);
    set_last_error(ERROR_NO_SUCH_FILE);
  }
}

void load_sprite_as(const EngineString& name, int32_t sprite, const char* command) {
  OpenGLOrlumex* screen = screen_for(sprite);
  if (screen == nullptr) return;
  // The error is reset before the free, so only a failing load changes it afterwards. An empty
  // name stops after the free: the sprite is cleared with error 0.
  set_last_error(ERROR_SUCCESS_CODE);
  free_sprite(*screen, sprite);
  if (name.length <= 0) return;
  load_sprite_from(*screen, name, sprite, false, command);
}

float to_float(double value) { return static_cast<float>(value); }

}  // namespace

bool sprite_number_valid(int32_t sprite) { return sprite >= 0 && sprite <= LAST_SPRITE_NUMBER; }

bool resolve_2d_media_name(const EngineString& name, char* result) {
  // The name as a text of at most 1024 characters.
  char requested[MEDIA_PATH_LIMIT];
  std::strncpy(requested, name.data, sizeof requested - 1);
  requested[sizeof requested - 1] = '\0';
  return resolve_store_name(requested, result) != 0;
}

void load_sprite(const EngineString& name, int32_t sprite) { load_sprite_as(name, sprite, LOAD_SPRITE_COMMAND); }

void load_anim_sprite(const EngineString& name, int32_t sprite, int32_t cell_width, int32_t cell_height) {
  load_sprite_as(name, sprite, LOAD_ANIM_SPRITE_COMMAND);
  // Runs after the load whatever its outcome; set_anim_frame_size returns early when image_width
  // <= 0, so a failed load or an empty name leaves no cell size set.
  set_anim_frame_size(sprite, cell_width, cell_height);
}

void load_bump_sprite(const EngineString& name, int32_t sprite) {
  OpenGLOrlumex* screen = screen_for(sprite);
  if (screen == nullptr) return;
  set_last_error(ERROR_SUCCESS_CODE);
  free_sprite(*screen, sprite);
  // Unlike load_sprite_as there is no empty-name check here; every name goes on to resolution.
  load_sprite_from(*screen, name, sprite, true, LOAD_BUMP_SPRITE_COMMAND);
}

void set_anim_frame_size(int32_t sprite, int32_t cell_width, int32_t cell_height) {
  OpenGLOrlumex* screen = screen_for(sprite);
  if (screen == nullptr || screen->sprites[sprite].image_width <= 0) return;
  set_sprite_frame_size(*screen, sprite, cell_width, cell_height);
}

int32_t sprite_from_pixels(const EngineArray& pixels, int32_t sprite, int32_t width, int32_t height) {
  OpenGLOrlumex* screen = screen_for(sprite);
  if (screen == nullptr || width < 1 || height < 1) return 0;
  // In 64 bits: 65536 x 65536 would wrap to an empty picture.
  const int64_t count = static_cast<int64_t>(width) * height;
  // The array must hold exactly width * height elements; a 3 x 2 picture needs size0 == 6.
  if (count != pixels.size0 || pixels.data == nullptr) return 0;
  if (width > PICTURE_SIDE_LIMIT || height > PICTURE_SIDE_LIMIT || count > PICTURE_PIXEL_LIMIT) return 0;
  ImageBuffer picture;
  size_image_buffer(picture, width, height);
  // Marked as having alpha, so the top byte of each given integer is kept as the pixel's fourth
  // byte.
  picture.has_alpha = 1;
  const int32_t* source = static_cast<const int32_t*>(pixels.data);
  for (int64_t i = 0; i < count; ++i) {
    // Byte 0 takes the low byte: 0x11223344 becomes the bytes 44 33 22 11.
    const uint32_t p = static_cast<uint32_t>(source[i]);
    uint8_t* out = picture.pixels + i * 4;
    out[0] = static_cast<uint8_t>(p);
    out[1] = static_cast<uint8_t>(p >> 8);
    out[2] = static_cast<uint8_t>(p >> 16);
    out[3] = static_cast<uint8_t>(p >> 24);
  }
  const bool uploaded = upload_sprite(*screen, sprite, picture, colour_key(*screen), false);
  release_image_buffer(picture);
  // The picture buffer is released whether or not the upload worked; 1 means uploaded.
  return uploaded ? 1 : 0;
}

int32_t load_picture_pixels(const EngineString& name, int32_t& width, int32_t& height, EngineArray& pixels) {
  char path[MEDIA_PATH_LIMIT];
  begin_load_report();
  if (!resolve_2d_media_name(name, path)) {
    log_load_failure(LOAD_PICTURE_PIXELS_COMMAND, name.data);
    set_last_error(ERROR_NO_SUCH_FILE);
    return 0;
  }
  // With no screen the default key is used, so this command works before a window exists.
  const int32_t key = engine_globals.screen != nullptr ? colour_key(*engine_globals.screen)
                                                       : static_cast<int32_t>(DEFAULT_TRANSPARENT_COLOUR);
  ImageBuffer picture;
  // Readers are tried in order BMP, PNG, JPEG, and the first that succeeds wins; JPEG takes no
  // colour key.
  if (!read_bmp(picture, path, key) && !read_png(picture, path, key) && !read_jpeg(picture, path)) {
    log_load_failure(LOAD_PICTURE_PIXELS_COMMAND, name.data);
    release_image_buffer(picture);
    return 0;
  }
  // Only pictures read without an alpha channel go through bleed_transparent_pixels.
  if (picture.has_alpha == 0) bleed_transparent_pixels(picture);
  const int64_t count = static_cast<int64_t>(picture.width) * picture.height;
  // An empty picture still reports its sizes but returns 0 and leaves the array untouched.
  if (count == 0) {
    width = picture.width;
    height = picture.height;
    release_image_buffer(picture);
    return 0;
  }
  // Pixels that read but whose array memory cannot hold fail the load; the
  // sizes and the array are left as they were.
  if (count > INT32_MAX || !array_try_dim_int_exact(pixels, static_cast<int32_t>(count))) {
    note_load_failure(LOAD_READER_PICTURE, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
    log_load_failure(LOAD_PICTURE_PIXELS_COMMAND, name.data);
    release_image_buffer(picture);
    return 0;
  }
  width = picture.width;
  height = picture.height;
  int32_t* out = static_cast<int32_t*>(pixels.data);
  // Packs the bytes back the way sprite_from_pixels split them, so an array read here and given to
  // that command gives the same integers.
  for (int64_t i = 0; out != nullptr && i < count; ++i) {
    const uint8_t* p = picture.pixels + i * 4;
    out[i] = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                  static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
  }
  release_image_buffer(picture);
  return 1;
}

void get_sprite_size(double sprite, double& width, double& height) {
  int32_t w = 0;
  int32_t h = 0;
  // The double sprite number is truncated to int32; an invalid number or a missing screen leaves
  // both sizes 0.
  get_sprite_size_int(truncate_to_int32(sprite), w, h);
  width = w;
  height = h;
}

void get_sprite_size_int(int32_t sprite, int32_t& width, int32_t& height) {
  width = 0;
  height = 0;
  OpenGLOrlumex* screen = screen_for(sprite);
  if (screen != nullptr) sprite_size(*screen, sprite, width, height);
}

int32_t sprite_texture_id(int32_t sprite) {
  OpenGLOrlumex* screen = screen_for(sprite);
  return screen != nullptr ? screen->sprites[sprite].gl_texture : 0;
}

// -1 when there is no screen, otherwise whatever find_free_sprite picks.
int32_t new_sprite_id() { return engine_globals.screen != nullptr ? find_free_sprite(*engine_globals.screen) : -1; }

void set_colour_key(int32_t colour) {
  if (engine_globals.screen != nullptr) set_transparent_colour(*engine_globals.screen, colour);
}

void draw_sprite(int32_t sprite, int32_t x, int32_t y) {
  if (OpenGLOrlumex* screen = screen_for(sprite)) render_sprite(*screen, sprite, x, y);
}

void draw_sprite_stretched(int32_t sprite, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (OpenGLOrlumex* screen = screen_for(sprite)) render_sprite_stretched(*screen, sprite, x, y, width, height);
}

void draw_sprite_rotated(int32_t sprite, int32_t x, int32_t y, double angle) {
  if (OpenGLOrlumex* screen = screen_for(sprite)) render_sprite_rotozoom(*screen, sprite, x, y, to_float(angle), 1.0f);
}

void draw_sprite_rotozoom(int32_t sprite, int32_t x, int32_t y, double angle, double zoom) {
  if (OpenGLOrlumex* screen = screen_for(sprite)) {
    render_sprite_rotozoom(*screen, sprite, x, y, to_float(angle), to_float(zoom));
  }
}

ZoomedRect zoomed_rect(int32_t x, int32_t y, int32_t w, int32_t h, double zoom_x, double zoom_y) {
  ZoomedRect rect{};
  rect.width = truncate_to_int32(zoom_x * w);
  rect.height = truncate_to_int32(zoom_y * h);
  // The rectangle grows or shrinks about its centre. x = 100, w = 64, zoom 1.5: width 96, shift
  // truncate(32) / 2 = 16, so x = 84. With zoom 0.5 the shift is -32 / 2 = -16, so x = 116. The
  // halving is integer division of the truncated growth: w = 65 at 1.5 grows 32.5, truncated to
  // 32, shift 16, width 97.
  rect.x = truncate_to_int32(static_cast<double>(x) - truncate_to_int32(zoom_x * w - w) / 2);
  rect.y = truncate_to_int32(static_cast<double>(y) - truncate_to_int32(zoom_y * h - h) / 2);
  return rect;
}

void draw_sprite_zoomed(int32_t sprite, int32_t x, int32_t y, double zoom_x, double zoom_y) {
  OpenGLOrlumex* screen = screen_for(sprite);
  if (screen == nullptr) return;
  const SpriteRecord& record = screen->sprites[sprite];
  // The sprite's picture size is read without checking image_width; a free record gives a 0 x 0
  // rectangle.
  const ZoomedRect rect = zoomed_rect(x, y, record.image_width, record.image_height, zoom_x, zoom_y);
  render_sprite_stretched(*screen, sprite, rect.x, rect.y, rect.width, rect.height);
}

void draw_anim_frame(int32_t sprite, int32_t frame, int32_t x, int32_t y) {
  if (OpenGLOrlumex* screen = screen_for(sprite)) render_anim_frame(*screen, sprite, frame, x, y);
}

void draw_anim_frame_stretched(int32_t sprite, int32_t frame, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (OpenGLOrlumex* screen = screen_for(sprite)) {
    render_anim_frame_stretched(*screen, sprite, frame, x, y, width, height);
  }
}

void draw_anim_frame_rotozoom(int32_t sprite, int32_t frame, int32_t x, int32_t y, double angle, double zoom) {
  if (OpenGLOrlumex* screen = screen_for(sprite)) {
    render_anim_frame_rotozoom(*screen, sprite, frame, x, y, to_float(angle), to_float(zoom));
  }
}

void draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour) {
  if (engine_globals.screen != nullptr) render_line(*engine_globals.screen, x1, y1, x2, y2, colour);
}

void set_pixel(int32_t x, int32_t y, int32_t colour) {
  if (engine_globals.screen != nullptr) plot_pixel(*engine_globals.screen, x, y, colour);
}

void fill_rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t colour) {
  if (engine_globals.screen != nullptr) render_filled_rect(*engine_globals.screen, x, y, width, height, colour);
}

int32_t get_pixel(int32_t x, int32_t y) {
  return engine_globals.screen != nullptr ? read_pixel(*engine_globals.screen, x, y) : 0;
}

void start_polygon(int32_t sprite, int32_t mode) {
  // Any negative number is an untextured polygon.
  if (sprite > LAST_SPRITE_NUMBER || engine_globals.screen == nullptr) return;
  poly_begin(*engine_globals.screen, sprite, mode);
}

void add_polygon_vertex(double x, double y, double texel_x, double texel_y, int32_t colour) {
  if (engine_globals.screen == nullptr) return;
  poly_vertex(*engine_globals.screen, to_float(x), to_float(y), to_float(texel_x), to_float(texel_y), colour);
}

void new_polygon_strip() {
  if (engine_globals.screen != nullptr) poly_new_strip(*engine_globals.screen);
}

void end_polygon() {
  if (engine_globals.screen != nullptr) poly_draw(*engine_globals.screen);
}

// Zero turns blending off with alpha 1. A positive value blends additively and a negative one
// blends normally; the magnitude is clamped to 1. So -0.25 gives a normal blend at alpha 0.25, and
// 2.0 an additive blend at alpha 1.
AlphaMode alpha_mode_for(double alpha) {
  const float a = static_cast<float>(alpha);
  AlphaMode mode{};
  mode.blend = a != 0.0f;
  mode.additive = a > 0.0f;
  const float magnitude = std::fabs(a);
  mode.alpha = !mode.blend ? 1.0f : (magnitude < 1.0f ? magnitude : 1.0f);
  return mode;
}

void set_alpha_mode(double alpha) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return;
  const AlphaMode mode = alpha_mode_for(alpha);
  if (mode.blend) {
    gl_cache_enable(GL_CACHE_BLEND);
    // GL_ONE adds the alpha-scaled source onto the frame; GL_ONE_MINUS_SRC_ALPHA mixes the two by
    // alpha.
    draw::blend_func(GL_SRC_ALPHA, mode.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
  } else {
    gl_cache_disable(GL_CACHE_BLEND);
  }
  // Kept on the screen for the 2D renderer, and set as white current colour with this alpha so
  // later draws are modulated by it.
  screen->alpha = mode.alpha;
  draw::colour(1.0f, 1.0f, 1.0f, mode.alpha);
}

void set_alpha_test(double threshold) {
  if (engine_globals.screen != nullptr) set_alpha_test_threshold(*engine_globals.screen, to_float(threshold));
}

void set_smoothing(int32_t on) {
  // Any nonzero argument becomes 1, linear filtering.
  if (engine_globals.screen != nullptr) set_smoothing_flag(*engine_globals.screen, on != 0 ? 1 : 0);
}

int32_t get_orientation() { return engine_globals.screen != nullptr ? engine_globals.screen->orientation : 0; }

// Double wrapper over get_viewport_int; all four values are 0 when there is no screen.
void get_viewport(double& x, double& y, double& width, double& height) {
  int32_t ix = 0, iy = 0, iw = 0, ih = 0;
  get_viewport_int(ix, iy, iw, ih);
  x = ix;
  y = iy;
  width = iw;
  height = ih;
}

void get_viewport_int(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
  const OpenGLOrlumex* screen = engine_globals.screen;
  // Each value is the screen's viewport entry (x, y, w, h in logical pixels) or 0 without a
  // screen.
  x = screen != nullptr ? screen->viewport[0] : 0;
  y = screen != nullptr ? screen->viewport[1] : 0;
  width = screen != nullptr ? screen->viewport[2] : 0;
  height = screen != nullptr ? screen->viewport[3] : 0;
}

int32_t is_fullscreen() { return engine_globals.screen != nullptr && engine_globals.screen->fullscreen ? 1 : 0; }
