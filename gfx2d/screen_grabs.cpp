#include "gfx2d/screen_grabs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/exit_release.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "files/load_report.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/image_slots.h"
#include "gfx2d/orientation.h"
#include "gfx2d/primitives.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/surface_target.h"
#include "gfx2d/texture_pixels.h"
#include "gfx2d/texture_upload.h"

namespace {

// Tiles of pictures read into image slots are at most this large.
constexpr int32_t IMAGE_SLOT_TILE_LIMIT = 512;

// What the screen grabs keep between calls.
struct ScreenGrabState {
  // The frame buffer's alpha bits, -1 until asked with a current context.
  int32_t alpha_bits = -1;
  // The scratch pictures of the region and screen grabs, reused between
  // calls and released at exit.
  ImageBuffer region_buffer;
  ImageBuffer screen_buffer;
};
ScreenGrabState screen_grab_state;

ImageBuffer& grab_buffer(ImageBuffer& buffer) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    register_exit_release(free_region_grab_buffer);
    register_exit_release(free_screen_grab_buffer);
  }
  return buffer;
}

// Tiles per direction for a side of `side` pixels in tiles of `tile`: a slot
// holds 8, so a larger picture is cut there.
int32_t tile_count(int32_t side, int32_t tile) {
  const int64_t count = (int64_t{side} + tile - 1) / tile;
  return static_cast<int32_t>(std::min<int64_t>(count, IMAGE_SLOT_SIDE));
}

// Gives the pixels that the frame buffer stores for the transparent colour
// alpha 0, comparing R, G and B where the read format puts them.
void key_out_transparent(OpenGLOrlumex& screen, uint8_t* pixels, int64_t count, bool bgra) {
  if (screen.transparent_colour > 0xFFFFFFu) return;  // no key in force
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  if (screen.transparent_colour != 0) {
    // The stored colour with its bytes reversed: R in the top byte, then G,
    // then B.
    const uint32_t stored = static_cast<uint32_t>(probe_transparent_readback(screen));
    red = static_cast<uint8_t>(stored >> 24);
    green = static_cast<uint8_t>(stored >> 16);
    blue = static_cast<uint8_t>(stored >> 8);
  }
  const int red_at = bgra ? 2 : 0;
  const int blue_at = bgra ? 0 : 2;
  for (int64_t k = 0; k < count; ++k) {
    uint8_t* p = pixels + k * 4;
    if (p[red_at] == red && p[1] == green && p[blue_at] == blue) p[3] = 0;
  }
}

// A quarter turn of a w x h picture (rows bottom-up) into h x w: destination
// (column h - 1 - i, row j) = source (column j, row i).
void quarter_turn(const std::vector<uint8_t>& source, int32_t w, int32_t h, std::vector<uint8_t>& turned) {
  turned.assign(source.size(), 0);
  for (int32_t i = 0; i < h; ++i) {
    for (int32_t j = 0; j < w; ++j) {
      const size_t from = (static_cast<size_t>(i) * w + j) * 4u;
      const size_t to = (static_cast<size_t>(j) * h + (h - 1 - i)) * 4u;
      std::memcpy(&turned[to], &source[from], 4);
    }
  }
}

// The frame-buffer rectangle under the logical one (x, y, w, h), read bottom
// row first in `format` and turned back upright: w x h pixels, the logical
// bottom row first. `key` gives the transparent colour's pixels alpha 0;
// `read` is the scratch picture the rectangle is read into.
std::vector<uint8_t> read_upright(OpenGLOrlumex& screen, ImageBuffer& read, int32_t x, int32_t y, int32_t w, int32_t h,
                                  int32_t turns, int32_t target_height, GLenum format, bool key) {
  ViewportRect r = turns == 0 ? ViewportRect{x, y, w, h} : logical_to_screen_rect(screen, x, y, w, h);
  if (r.width < 0) {
    r.x += r.width + 1;
    r.width = -r.width;
  }
  if (r.height < 0) {
    r.y += r.height + 1;
    r.height = -r.height;
  }
  size_image_buffer(read, r.width, r.height);
  draw::pixel_store(GL_PACK_ALIGNMENT, 4);
  draw::pixel_store(GL_PACK_ROW_LENGTH, 0);
  draw::read_pixels(r.x, target_height - r.y - r.height, r.width, r.height, format, GL_UNSIGNED_BYTE, read.pixels);
  const int64_t count = int64_t{r.width} * r.height;
  if (key) key_out_transparent(screen, read.pixels, count, format == GL_BGRA);
  std::vector<uint8_t> picture(read.pixels, read.pixels + count * 4);
  std::vector<uint8_t> turned;
  int32_t cw = r.width;
  int32_t ch = r.height;
  for (int32_t turn = 0; turn < turns; ++turn) {
    quarter_turn(picture, cw, ch, turned);
    picture.swap(turned);
    std::swap(cw, ch);
  }
  return picture;
}

// A w x h picture at the origin of a zeroed pw x ph one.
std::vector<uint8_t> padded_to(const std::vector<uint8_t>& picture, int32_t w, int32_t h, int32_t pw, int32_t ph) {
  std::vector<uint8_t> padded(static_cast<size_t>(pw) * static_cast<size_t>(ph) * 4u, 0);
  const int32_t columns = std::min(w, pw);
  for (int32_t row = 0; row < std::min(h, ph); ++row) {
    std::memcpy(&padded[static_cast<size_t>(row) * pw * 4u], &picture[static_cast<size_t>(row) * w * 4u],
                static_cast<size_t>(columns) * 4u);
  }
  return padded;
}

// Zeroes the pw x ph texture a strip of rows at a time.
void clear_texture(GLuint texture, int32_t pw, int32_t ph, GLenum format) {
  constexpr int64_t STRIP_BYTES = 256 * 1024;
  const int32_t rows = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(ph, STRIP_BYTES / (int64_t{pw} * 4))));
  const std::vector<uint8_t> zeros(static_cast<size_t>(pw) * static_cast<size_t>(rows) * 4u, 0);
  for (int32_t row = 0; row < ph; row += rows) {
    draw::texture_sub_image(texture, 0, 0, row, pw, std::min(rows, ph - row), format, GL_UNSIGNED_BYTE, zeros.data());
  }
}

}  // namespace

// A new texture name bound, repeating and linearly filtered.
GLuint new_grab_texture() {
  const GLuint texture = draw::create_texture();
  draw::bind_texture(draw::active_texture_unit(), texture);
  draw::texture_wrap(texture, GL_REPEAT);
  draw::texture_filter(texture, GL_LINEAR, GL_LINEAR);
  return texture;
}

int32_t frame_buffer_alpha_bits() {
  if (screen_grab_state.alpha_bits < 0 && draw::ready()) screen_grab_state.alpha_bits = draw::get_integer(GL_ALPHA_BITS);
  return std::max(screen_grab_state.alpha_bits, 0);
}

void forget_frame_buffer_alpha_bits() { screen_grab_state.alpha_bits = -1; }

void free_region_grab_buffer() { release_image_buffer(screen_grab_state.region_buffer); }

void free_screen_grab_buffer() { release_image_buffer(screen_grab_state.screen_buffer); }

bool load_image_slot(OpenGLOrlumex& screen, int32_t slot, const char* file_name) {
  if (slot < 0 || slot >= IMAGE_SLOTS || !draw::ready()) return false;
  ImageBuffer picture;
  const bool read =
      read_bmp(picture, file_name, -1) || read_png(picture, file_name, -1) || read_jpeg(picture, file_name);
  if (!read || picture.width <= 0 || picture.height <= 0) {
    if (read) note_load_failure(LOAD_READER_PICTURE, LoadCause::DAMAGED, "no pixels");
    release_image_buffer(picture);
    return false;
  }
  const int32_t tile = std::min(max_texture_size(), IMAGE_SLOT_TILE_LIMIT);
  free_image_slot(screen, slot);
  ImageSlot& image = screen.image_slots[slot];
  const int32_t columns = tile_count(picture.width, tile);
  const int32_t rows = tile_count(picture.height, tile);
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t t = c * IMAGE_SLOT_SIDE + r;
      uint32_t texture = 0;
      // The region is cut at the picture's edge; the rest of the tile stays
      // transparent.
      bool uploaded = false;
      try {
        uploaded = upload_texture(picture, c * tile, r * tile, tile, tile, texture, nullptr, false, false);
      } catch (const std::bad_alloc&) {
        // A tile's copy that memory cannot hold fails the load as a picture
        // too large does; the tiles made so far go with it, this row's too.
        image.texture[t] = texture;
        image.columns = static_cast<uint8_t>(columns);
        image.rows = static_cast<uint8_t>(r + 1);
        free_image_slot(screen, slot);
        note_load_failure(LOAD_READER_PICTURE, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
        release_image_buffer(picture);
        return false;
      }
      image.texture[t] = texture;
      if (!uploaded) {
        // The tiles made so far stay, this row's within the slot's rows.
        image.rows = static_cast<uint8_t>(r + 1);
        release_image_buffer(picture);
        return false;
      }
      image.texture_width[t] = image.texture_height[t] = static_cast<int16_t>(tile);
      image.used_width[t] = image.used_height[t] = static_cast<int16_t>(tile);
      image.columns = static_cast<uint8_t>(std::max<int32_t>(image.columns, c + 1));
    }
    image.rows = static_cast<uint8_t>(r + 1);
  }
  release_image_buffer(picture);
  return true;
}

void grab_screen_to_slot(OpenGLOrlumex& screen, int32_t slot) {
  if (slot < 0 || slot >= IMAGE_SLOTS || !draw::ready()) return;
  const int32_t width = screen.width;
  const int32_t height = screen.height;
  if (width <= 0 || height <= 0) return;
  const int32_t limit = max_texture_size();
  int32_t e = 128;
  while (e < std::max(width, height) && e < limit) e *= 2;
  // The slot holds the logical screen upright, as render_image_slot draws
  // it back through the turned projection; a surface is never turned.
  const int32_t turns = screen.current_surface >= 0 ? 0 : screen.orientation & 3;
  int32_t logical_width = width;
  int32_t logical_height = height;
  if (turns != 0) logical_screen_size(screen, logical_width, logical_height);
  const int32_t columns = tile_count(logical_width, e);
  const int32_t rows = tile_count(logical_height, e);
  ImageSlot& image = screen.image_slots[slot];
  // Tiles of an earlier, larger grab that this one leaves out are deleted,
  // not forgotten.
  for (int32_t t = 0; t < IMAGE_SLOT_TILES; ++t) {
    const bool used = t / IMAGE_SLOT_SIDE < columns && t % IMAGE_SLOT_SIDE < rows;
    if (!used && image.texture[t] != 0) {
      draw::delete_texture(image.texture[t]);
      image.texture[t] = 0;
      image.texture_width[t] = image.texture_height[t] = 0;
      image.used_width[t] = image.used_height[t] = 0;
    }
  }
  const bool bgra = screen.bgra_supported != 0;
  const GLenum format = bgra ? GL_BGRA : GL_RGBA;
  ImageBuffer& scratch = grab_buffer(screen_grab_state.screen_buffer);
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t y = r * e;
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t x = c * e;
      const int32_t t = c * IMAGE_SLOT_SIDE + r;
      if (image.texture[t] != 0 && image.texture_width[t] == e && image.texture_height[t] == e) {
        draw::bind_texture(draw::active_texture_unit(), image.texture[t]);
      } else {
        draw::delete_texture(image.texture[t]);
        set_unpack_defaults();
        image.texture[t] = new_grab_texture();
        draw::texture_image(image.texture[t], 0, GL_RGBA8, e, e, format, GL_UNSIGNED_BYTE, nullptr);
      }
      const int32_t uw = std::min(e, logical_width - x);
      const int32_t uh = std::min(e, logical_height - y);
      if (turns != 0) {
        const std::vector<uint8_t> picture = read_upright(screen, scratch, x, y, uw, uh, turns, height, format, false);
        set_unpack_defaults();
        draw::texture_image(image.texture[t], 0, GL_RGBA8, e, e, format, GL_UNSIGNED_BYTE,
                            padded_to(picture, uw, uh, e, e).data());
      } else if (bgra) {
        draw::copy_texture_sub_image(image.texture[t], 0, 0, x, height - y - uh, uw, uh);
      } else {
        // Rows of e pixels, so the rectangle sits at the tile's origin as it
        // is uploaded e x e.
        if (scratch.capacity < int64_t{e} * e * 4) size_image_buffer(scratch, e, e);
        std::memset(scratch.pixels, 0, static_cast<size_t>(e) * static_cast<size_t>(e) * 4u);
        draw::pixel_store(GL_PACK_ALIGNMENT, 4);
        draw::pixel_store(GL_PACK_ROW_LENGTH, e);
        draw::read_pixels(x, height - y - uh, uw, uh, GL_RGBA, GL_UNSIGNED_BYTE, scratch.pixels);
        draw::pixel_store(GL_PACK_ROW_LENGTH, 0);
        set_unpack_defaults();
        draw::texture_image(image.texture[t], 0, GL_RGBA, e, e, GL_RGBA, GL_UNSIGNED_BYTE, scratch.pixels);
      }
      image.texture_width[t] = image.texture_height[t] = static_cast<int16_t>(e);
      image.used_width[t] = static_cast<int16_t>(uw);
      image.used_height[t] = static_cast<int16_t>(uh);
    }
  }
  image.columns = static_cast<uint8_t>(columns);
  image.rows = static_cast<uint8_t>(rows);
}

namespace {

// A side whose texture would be larger than the target's, both rounded up
// to powers of two, is cut to its part on the target: the driver keeps the
// whole texture, so it would cost what the region asks. A side whose
// texture is no larger keeps its size and place, its part off the target
// transparent.
void cut_to_target(int32_t& at, int32_t& side, int32_t target_side) {
  if (texture_side_for(side) <= texture_side_for(target_side)) return;
  const int64_t start = std::max(at, 0);
  const int64_t end = std::min<int64_t>(int64_t{at} + side, target_side);
  at = static_cast<int32_t>(start);
  side = static_cast<int32_t>(std::max<int64_t>(end - start, 0));
}

}  // namespace

void cut_region_to_target(const OpenGLOrlumex& screen, int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
  if (w <= 0 || h <= 0 || !platform::gl_context_is_current()) return;
  int32_t target_width = 0;
  int32_t target_height = 0;
  if (framebuffer_surface_current(screen)) {
    drawing_target_size(screen, target_width, target_height);
  } else {
    logical_screen_size(screen, target_width, target_height);
  }
  cut_to_target(x, w, target_width);
  cut_to_target(y, h, target_height);
}

bool grab_region_to_sprite(OpenGLOrlumex& screen, int32_t k, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (k < 0 || k >= SPRITE_RECORD_COUNT) return false;
  SpriteRecord& record = screen.sprites[k];
  record.frame_width = 0;
  record.frame_height = 0;
  delete[] screen.alpha_cache[k];
  screen.alpha_cache[k] = nullptr;
  if (w <= 0 || h <= 0) {
    free_sprite(screen, k);
    return true;
  }
  if (!draw::ready()) return false;
  const int32_t limit = max_texture_size();
  w = std::min(w, limit);
  h = std::min(h, limit);
  const int32_t pw = texture_side_for(w);
  const int32_t ph = texture_side_for(h);
  const GLenum format = screen.bgra_supported ? GL_BGRA : GL_RGBA;

  if (record.gl_texture != 0 && record.texture_width == pw && record.texture_height == ph) {
    draw::bind_texture(draw::active_texture_unit(), static_cast<GLuint>(record.gl_texture));
  } else {
    bind_sprite_texture(screen, -1, -1, 0, nullptr);
    draw::delete_texture(static_cast<GLuint>(record.gl_texture));
    draw::delete_texture(static_cast<GLuint>(record.gl_mip_texture));
    record.gl_mip_texture = 0;
    set_unpack_defaults();
    record.gl_texture = static_cast<int32_t>(new_grab_texture());
    draw::texture_image(static_cast<GLuint>(record.gl_texture), 0, GL_RGBA8, pw, ph, format, GL_UNSIGNED_BYTE, nullptr);
  }
  const GLuint texture = static_cast<GLuint>(record.gl_texture);
  record.texture_width = static_cast<int16_t>(pw);
  record.texture_height = static_cast<int16_t>(ph);
  record.image_width = static_cast<int16_t>(w);
  record.image_height = static_cast<int16_t>(h);
  record.u_extent = static_cast<float>(w) / static_cast<float>(pw);
  record.v_extent = static_cast<float>(h) / static_cast<float>(ph);

  // A surface's own framebuffer is as high as its picture and never turned.
  const bool in_framebuffer = framebuffer_surface_current(screen);
  const int32_t target_height = in_framebuffer ? current_surface_picture_height(screen) : screen.height;
  const int32_t turns = in_framebuffer ? 0 : screen.orientation & 3;
  int32_t target_width = 0;
  int32_t logical_height = 0;
  if (in_framebuffer) {
    drawing_target_size(screen, target_width, logical_height);
  } else {
    logical_screen_size(screen, target_width, logical_height);
  }
  const int32_t x0 = std::max(x, 0);
  const int32_t y0 = std::max(y, 0);
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + w, target_width));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + h, logical_height));
  const bool whole = x0 == x && y0 == y && x1 - x0 == w && y1 - y0 == h;
  // A surface's texture always has alpha; the bits remembered are the
  // window's, never asked while a framebuffer is bound.
  const int32_t alpha_bits = in_framebuffer ? 8 : frame_buffer_alpha_bits();
  if (alpha_bits > 0 && turns == 0 && whole) {
    // The frame buffer's own alpha is the sprite's transparency.
    draw::copy_texture_sub_image(texture, 0, 0, x, target_height - y - h, w, h);
    return true;
  }

  // Only the part of the region on the target is read; the rest of the
  // texture is cleared strip by strip.
  const int32_t cw = std::max(x1 - x0, 0);
  const int32_t ch = std::max(y1 - y0, 0);
  // Turned upright first, then placed so that the region starts at texel
  // (0, 0): the texture's row 0 is the region's last.
  std::vector<uint8_t> picture;
  if (cw > 0 && ch > 0) {
    picture = read_upright(screen, grab_buffer(screen_grab_state.region_buffer), x0, y0, cw, ch, turns, target_height,
                           format, alpha_bits == 0);
  }
  set_unpack_defaults();
  if (whole) {
    const std::vector<uint8_t> padded = padded_to(picture, w, h, pw, ph);
    draw::texture_image(texture, 0, GL_RGBA8, pw, ph, format, GL_UNSIGNED_BYTE, padded.data());
    return true;
  }
  draw::texture_image(texture, 0, GL_RGBA8, pw, ph, format, GL_UNSIGNED_BYTE, nullptr);
  clear_texture(texture, pw, ph, format);
  if (!picture.empty()) {
    draw::texture_sub_image(texture, 0, x0 - x, static_cast<int32_t>(int64_t{y} + h - y1), cw, ch, format,
                            GL_UNSIGNED_BYTE, picture.data());
  }
  return true;
}
