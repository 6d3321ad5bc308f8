#include "gfx2d/texture_upload.h"

#include <algorithm>
#include <new>

#include "draw/draw_layer.h"
#include "files/load_report.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/testing/seam_hooks.h"
#include "gfx2d/texture_pixels.h"

namespace {

int32_t max_texture_size_override = 0;

void upload_level(GLuint texture, int32_t level, int32_t w, int32_t h, const uint8_t* pixels) {
  draw::texture_image(texture, level, GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

// The region's size once w = 0 and h = 0 are resolved and the sides are cut
// to the texture limit; false for an empty region.
bool resolve_region(const ImageBuffer& image, int32_t x, int32_t y, int32_t& w, int32_t& h) {
  if (w == 0) w = image.width - x;
  if (h == 0) h = image.height - y;
  if (w < 1 || h < 1) return false;
  const int32_t limit = max_texture_size();
  if (limit > 0) {
    w = std::min(w, limit);
    h = std::min(h, limit);
  }
  return true;
}

}  // namespace

void set_unpack_defaults() {
  draw::pixel_store(GL_UNPACK_ALIGNMENT, 4);
  draw::pixel_store(GL_UNPACK_ROW_LENGTH, 0);
  draw::pixel_store(GL_UNPACK_SKIP_ROWS, 0);
  draw::pixel_store(GL_UNPACK_SKIP_PIXELS, 0);
}

constexpr GLint LARGEST_RECORDED_TEXTURE_SIDE = 16384;

int32_t max_texture_size() {
  GLint driver = draw::get_integer(GL_MAX_TEXTURE_SIZE);
  // Sprite records keep texture and picture sides in 16 bits: a driver's
  // 32768 would be stored as -32768.
  if (driver > LARGEST_RECORDED_TEXTURE_SIDE) driver = LARGEST_RECORDED_TEXTURE_SIDE;
  if (max_texture_size_override > 0 && (driver <= 0 || max_texture_size_override < driver)) {
    return max_texture_size_override;
  }
  return driver;
}

int32_t& gfx2d_seam_hooks::max_texture_size_override = ::max_texture_size_override;

bool upload_texture(const ImageBuffer& image, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t& texture,
                    uint32_t* mip_texture, bool normal_map, bool nearest) {
  if (!resolve_region(image, x, y, w, h)) return false;
  const int32_t tw = texture_side_for(w);
  const int32_t th = texture_side_for(h);
  ImageBuffer padded;
  fill_padded_texture(image, x, y, w, h, tw, th, padded);
  const bool gl = draw::ready();
  if (gl) {
    set_unpack_defaults();
    GLuint name = texture;
    if (name == 0) {
      name = draw::create_texture();
    } else {
      // The name is kept: binding it again makes a new texture under it.
      draw::delete_texture(name);
    }
    texture = name;
    draw::bind_texture(draw::active_texture_unit(), name);
    draw::texture_wrap(name, GL_REPEAT);
    const GLint filter = nearest ? GL_NEAREST : GL_LINEAR;
    draw::texture_filter(name, filter, filter);
  }
  if (normal_map) height_to_normal_map(padded);
  if (gl) upload_level(texture, 0, tw, th, padded.pixels);
  if (mip_texture != nullptr && gl) {
    set_unpack_defaults();
    const GLuint mip = draw::create_texture();
    *mip_texture = mip;
    draw::bind_texture(draw::active_texture_unit(), mip);
    draw::texture_wrap(mip, GL_REPEAT);
    draw::texture_filter(mip, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR);
    int32_t side = square_mipmap_base(padded.pixels, tw, th);
    for (int32_t level = 0;; ++level) {
      upload_level(mip, level, side, side, padded.pixels);
      side /= 2;
      if (side == 0) break;
      next_mipmap_level(padded.pixels, side, side);
    }
  }
  release_image_buffer(padded);
  return true;
}

bool upload_sprite(OpenGLOrlumex& screen, int32_t sprite, const ImageBuffer& image, int32_t colour_key,
                   bool normal_map) {
  (void)colour_key;  // the readers have applied it
  free_sprite(screen, sprite);
  if (image.width == 0 || image.height == 0) return false;
  // The record describes what the texture holds: a picture above the limit
  // is cut to its top-left part.
  int32_t w = 0;
  int32_t h = 0;
  if (!resolve_region(image, 0, 0, w, h)) return false;
  SpriteRecord& record = screen.sprites[sprite];
  const int32_t tw = texture_side_for(w);
  const int32_t th = texture_side_for(h);
  uint32_t texture = static_cast<uint32_t>(record.gl_texture);
  bool uploaded;
  if (sprite < FONT_SPRITE_BASE) {
    uint32_t mip = static_cast<uint32_t>(record.gl_mip_texture);
    uploaded = upload_texture(image, 0, 0, 0, 0, texture, &mip, normal_map, false);
    record.gl_mip_texture = static_cast<int32_t>(mip);
  } else {
    // Fonts: crisp glyphs, no mipmapped copy, never a normal map.
    uploaded = upload_texture(image, 0, 0, 0, 0, texture, nullptr, false, true);
  }
  record.gl_texture = static_cast<int32_t>(texture);
  record.texture_width = static_cast<int16_t>(tw);
  record.texture_height = static_cast<int16_t>(th);
  record.image_width = static_cast<int16_t>(w);
  record.image_height = static_cast<int16_t>(h);
  record.u_extent = static_cast<float>(w) / static_cast<float>(tw);
  record.v_extent = static_cast<float>(h) / static_cast<float>(th);
  if (!uploaded) free_sprite(screen, sprite);
  return uploaded;
}

bool load_sprite_file(OpenGLOrlumex& screen, int32_t sprite, const char* path, int32_t colour_key,
                      bool normal_map) {
  free_sprite(screen, sprite);
  if (path == nullptr || path[0] == 0) return false;
  ImageBuffer image;
  if (!read_bmp(image, path, colour_key) && !read_png(image, path, colour_key) && !read_jpeg(image, path)) {
    release_image_buffer(image);
    return false;
  }
  bool uploaded = false;
  try {
    if (image.has_alpha == 0) bleed_transparent_pixels(image);
    uploaded = upload_sprite(screen, sprite, image, colour_key, normal_map);
    if (!uploaded) note_load_failure(LOAD_READER_PICTURE, LoadCause::DAMAGED, "no pixels");
  } catch (const std::bad_alloc&) {
    // The copies an upload makes that memory cannot hold fail the load, as a
    // picture too large does; the sprite is left empty.
    free_sprite(screen, sprite);
    note_load_failure(LOAD_READER_PICTURE, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
  }
  release_image_buffer(image);
  return uploaded;
}

void free_sprite(OpenGLOrlumex& screen, int32_t sprite) {
  SpriteRecord& record = screen.sprites[sprite];
  if (screen.alpha_cache[sprite] != nullptr) {
    delete[] screen.alpha_cache[sprite];
    screen.alpha_cache[sprite] = nullptr;
  }
  // A record without textures needs no GL work once texturing is off
  // already: shutdown frees every record.
  const bool unbound =
      gl_state_tracking.active_sprite < 0 && screen.bound_sprite == -1 && screen.bound_second_sprite == -1;
  if (record.gl_texture != 0 || record.gl_mip_texture != 0 || !unbound) {
    bind_sprite_texture(screen, -1, -1, 0, nullptr);
    draw::delete_texture(static_cast<GLuint>(record.gl_texture));
    draw::delete_texture(static_cast<GLuint>(record.gl_mip_texture));
  }
  record.gl_texture = 0;
  record.gl_mip_texture = 0;
  record.texture_width = -1;
  record.texture_height = -1;
  record.image_width = 0;
  record.image_height = 0;
  record.u_extent = 1.0f;
  record.v_extent = 1.0f;
}
