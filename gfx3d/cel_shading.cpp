// Cel shading: the brightness ramp, each part's cel texture (palette rows
// times ramp columns), the ramp command and the black outline.
#include <cmath>
#include <cstddef>
#include <memory>

#include "core/engine_globals.h"
#include "core/exit_release.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/lit_modes.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"

// Never destroyed, so the exit list may run before or after the static
// destructors; only its storage is released there.
CelShadingState& cel_shading_state = *new CelShadingState;

namespace {

// Frees only the ramp's storage; the state object itself stays allocated.
void release_cel_ramp() { clear(cel_shading_state.ramp, cel_shading_state.ramp.data != nullptr); }
// The comma expression registers the release hook while this file's statics are initialised.
const bool cel_ramp_registered = (register_exit_release(release_cel_ramp), true);

// 100, then 160 six times, 207, then 255 eight times.
constexpr uint8_t DEFAULT_RAMP[DEFAULT_CEL_RAMP_LENGTH] = {100, 160, 160, 160, 160, 160, 160, 207,
                                                           255, 255, 255, 255, 255, 255, 255, 255};

// The outline's offset per unit of eye distance and view tangent.
constexpr float OUTLINE_SCALE = 0.003f;
constexpr float OUTLINE_MIN_OFFSET = 1e-7f;
// Squared eye distances at or below this are taken as zero, skipping the square root.
constexpr float ZERO_DISTANCE_SQUARED = 1e-7f;

// Smallest power of two not below n: 5 gives 8, and n of 1 or less gives 1. Doubling stops at
// 2^30, so the shift cannot overflow.
int32_t power_of_two_at_least(int32_t n) {
  int32_t p = 1;
  while (p < n && p <= (INT32_MAX >> 1)) p <<= 1;
  return p;
}

// The byte of colour at shift, scaled by m/255 and truncated: 200 with m = 160 gives 32000 / 255 =
// 125.
uint8_t scaled(int32_t colour, int32_t shift, uint32_t m) {
  return static_cast<uint8_t>(((static_cast<uint32_t>(colour) >> shift) & 0xFFu) * m / 255u);
}

}  // namespace

void fill_default_cel_ramp() {
  if (cel_shading_state.ramp.count > 0) return;
  for (uint8_t value : DEFAULT_RAMP) append(cel_shading_state.ramp, value);
}

// Truncates value * 255 toward zero and keeps the low byte: 0.5 gives 127, 1.5 gives 382 and so
// 126, -0.1 gives -25 and so 231.
uint8_t cel_ramp_byte(double value) {
  const double whole = std::trunc(value * 255.0);
  // The 16-bit integer wraps, so its low byte is the whole number's; a value
  // past any integer (or not a number) gives 0.
  if (!(std::fabs(whole) < 9.2e18)) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(whole)) & 0xFFu);
}

// 5 entries give 8 rows; past CEL_MAX_ROWS the palette length is used unrounded.
int32_t cel_texture_rows(int32_t palette_length) {
  const int32_t rows = power_of_two_at_least(palette_length);
  return rows > CEL_MAX_ROWS ? palette_length : rows;
}

// Between the narrow and widest cases, four texels per ramp entry are rounded up to a power of
// two, so a ramp of 20 in that range gives 128.
int32_t cel_texture_width(int32_t ramp_length) {
  if (ramp_length <= CEL_NARROW_RAMP) return CEL_NARROW_WIDTH;
  if (ramp_length >= CEL_WIDEST / 4) return CEL_WIDEST;
  return power_of_two_at_least(4 * ramp_length);
}

// Row r is palette entry r shaded along the ramp, and rows past the palette repeat entry 0, so the
// palette and the ramp each need at least one entry. Column j samples ramp entry j * n / width: 16
// entries over 64 columns give each entry four columns. Reserved colours come out grey, red and
// blue swap places for BGRA, and alpha is always 255.
void fill_cel_texels(const GrowList<int32_t>& palette, const GrowList<uint8_t>& ramp, int32_t rows, int32_t width,
                     bool bgra, uint8_t* out) {
  const int64_t n = ramp.count;
  const int32_t red_at = bgra ? 2 : 0;
  const int32_t blue_at = bgra ? 0 : 2;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t entry = r < palette.count ? palette.data[r] : palette.data[0];
    for (int32_t j = 0; j < width; ++j) {
      const uint32_t m = ramp.data[static_cast<int64_t>(j) * n / width];
      uint8_t* texel = out + (static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(j)) *
                                 CEL_TEXEL_BYTES;
      if (is_reserved_colour(entry)) {
        texel[0] = texel[1] = texel[2] = static_cast<uint8_t>(m);
      } else {
        texel[red_at] = scaled(entry, 0, m);
        texel[1] = scaled(entry, 8, m);
        texel[blue_at] = scaled(entry, 16, m);
      }
      texel[3] = 255;
    }
  }
}

// Does nothing while a cel texture exists; zeroing cel_texture is what asks for a rebuild.
void MeshObjectX::build_cel_texture(uint8_t bgra_supported) {
  names_to_current_context();
  if (cel_texture != 0) return;
  // A part without triangles has no palette; one row of white keeps the
  // lookup defined.
  const int32_t rows = cel_texture_rows(palette.count > 0 ? palette.count : 1);
  // Set before the context check, so the row scale is right even when no texture is made.
  cel_row_scale = 1.0f / static_cast<float>(rows);
  fill_default_cel_ramp();
  // Without a context cel_texture stays 0, and a later call tries again.
  if (!draw::ready()) return;
  draw::pixel_store(GL_UNPACK_ALIGNMENT, 4);
  draw::pixel_store(GL_UNPACK_ROW_LENGTH, 0);
  draw::pixel_store(GL_UNPACK_SKIP_ROWS, 0);
  draw::pixel_store(GL_UNPACK_SKIP_PIXELS, 0);
  const GLuint name = draw::create_texture();
  cel_texture = static_cast<int32_t>(name);
  // Clamping along the ramp stops linear filtering at its darkest and brightest columns from
  // blending with the other end.
  draw::texture_parameter(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  draw::texture_parameter(name, GL_TEXTURE_WRAP_T, GL_REPEAT);
  draw::texture_filter(name, GL_LINEAR, GL_LINEAR);
  const int32_t width = cel_texture_width(cel_shading_state.ramp.count);
  GrowList<int32_t> white;
  if (palette.count == 0) append(white, WHITE_COLOUR);
  const std::unique_ptr<uint8_t[]> texels(
      new uint8_t[static_cast<size_t>(rows) * static_cast<size_t>(width) * CEL_TEXEL_BYTES]);
  const bool bgra = bgra_supported != 0;
  fill_cel_texels(palette.count > 0 ? palette : white, cel_shading_state.ramp, rows, width, bgra, texels.get());
  draw::texture_image(name, 0, bgra ? GL_RGBA8 : GL_RGBA, width, rows, bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE,
                      texels.get());
}

void store_cel_ramp(const uint8_t* bytes, int32_t n) {
  if (bytes == nullptr || n < 1) return;
  cel_shading_state.ramp.count = 0;
  reserve(cel_shading_state.ramp, n);
  for (int32_t k = 0; k < n; ++k) append(cel_shading_state.ramp, bytes[k]);
}

void Orlumex3D::set_cel_ramp(const uint8_t* bytes, int32_t n) {
  if (bytes == nullptr || n < 1) return;
  store_cel_ramp(bytes, n);
  // Every cel texture is made again from the new ramp on its next draw.
  const bool gl = draw::ready();
  for (int32_t s = 0; s < object_slots.count; ++s) {
    ObjectSlot& slot = object_slots.data[s];
    for (int32_t p = 0; p < slot.parts.count; ++p) {
      MeshObjectX& part = slot.parts.data[p];
      if (part.cel_texture == 0) continue;
      // The GL name is deleted only in the context that owns the part's names; elsewhere it is
      // just forgotten.
      if (gl && part.names_context == platform::gl_current_context()) {
        draw::delete_texture(static_cast<GLuint>(part.cel_texture));
      }
      part.cel_texture = 0;
    }
  }
}

// Pushes each render vertex out along its normal by an offset that grows with eye distance, then
// draws that shell in black with the cull mode negated. Cull mode, lighting and sprite textures
// are restored afterwards.
void Orlumex3D::draw_cel_outline(MeshObjectX& part, const MeshFrame& primary, const float* inverse) {
  float viewer[3];
  transform_point(inverse, eye, viewer);
  float squared = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = viewer[i] - primary.centre[i];
    squared += d * d;
  }
  const float distance = squared > ZERO_DISTANCE_SQUARED ? std::sqrt(squared) : 0.0f;
  // Measured in object space, so the rim keeps its world width at any scale.
  float offset = view_tangent * distance * OUTLINE_SCALE;
  // Too large an offset would swamp the object, so no outline is drawn: view_tangent 1 at distance
  // 1000 gives 3, past 2.5 for radius 5.
  if (offset > 0.5f * primary.radius) return;
  if (offset < OUTLINE_MIN_OFFSET) offset = OUTLINE_MIN_OFFSET;
  const int32_t mode = cull_mode;
  set_cull_mode(-mode);

  VertexList& render = part.render;
  for (int32_t k = 0; k < render.count; ++k) {
    MeshVertex& vertex = render.data[k];
    for (int i = 0; i < 3; ++i) vertex.position[i] += vertex.normal[i] * offset;
  }
  // With buffer objects, the moved vertices stream into the part's dynamic buffer, made on first
  // use, and the vertex pointer becomes offset 0 into it.
  const bool buffered = draw::has_buffer_objects();
  const GLsizei stride = sizeof(MeshVertex);
  if (buffered) {
    part.names_to_current_context();
    if (part.dynamic_vbo == 0) part.dynamic_vbo = static_cast<int32_t>(draw::create_buffer());
    draw::bind_buffer(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(part.dynamic_vbo));
    draw::buffer_data(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(render.count) * stride, render.data,
                      GL_STREAM_DRAW_ARB);
  }
  draw::client_array(GL_VERTEX_ARRAY, true);
  draw::vertex_pointer(3, GL_FLOAT, stride, buffered ? nullptr : render.data[0].position);

  draw::texture_enabled(1, false);
  draw::texture_enabled(0, false);
  const bool lit = draw::is_enabled(GL_LIGHTING);
  gl_cache_disable(GL_CACHE_LIGHTING);
  gl_cache_enable(GL_CACHE_COLOR_MATERIAL);
  draw::colour(0.0f, 0.0f, 0.0f, 1.0f);
  // LEQUAL lets shell fragments at equal depth pass; LESS is set again right after the draw.
  draw::depth_func(GL_LEQUAL);
  draw::draw_arrays(GL_TRIANGLES, 0, render.count);
  draw::depth_func(GL_LESS);
  draw::client_array(GL_VERTEX_ARRAY, false);

  // Texturing was switched off for the shell, so the sprite textures recorded on the screen are
  // bound again.
  if (screen != nullptr) {
    bind_sprite_texture(*screen, screen->bound_sprite, screen->bound_second_sprite, screen->bound_mipmapped,
                        nullptr);
  }
  set_cull_mode(mode);
  gl_cache_switch(GL_CACHE_LIGHTING, lit);
  if (buffered) draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
}

// With a 3D engine the ramp goes through it, so existing cel textures are dropped; otherwise it is
// only stored.
void set_cel_ramp(const EngineArray& values) {
  const int32_t n = values.size0;
  // Element 0 is taken as the language takes it: an empty array fails here.
  array_at<double>(values, 0);
  if (n < 1 || values.data == nullptr) return;
  const std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<size_t>(n)]);
  for (int32_t k = 0; k < n; ++k) bytes[k] = cel_ramp_byte(*array_at<double>(values, k));
  if (engine_globals.engine3d != nullptr) {
    engine_globals.engine3d->set_cel_ramp(bytes.get(), n);
  } else {
    store_cel_ramp(bytes.get(), n);
  }
}
