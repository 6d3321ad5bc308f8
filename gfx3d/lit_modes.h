// The bump (DOT3) and cel light modes of object drawing: preparing a part,
// the per-vertex light terms of the render list, the texture units each
// mode draws with, and the cel brightness ramp with its per-part texture.
#pragma once
#include <cstdint>

#include "core/grow_list.h"
#include "draw/draw_layer.h"
#include "gfx3d/mesh.h"

constexpr int32_t CEL_RAMP_STEP = 128;
constexpr int32_t CEL_RAMP_FIRST_CAPACITY = 512;
constexpr int32_t DEFAULT_CEL_RAMP_LENGTH = 16;
// Ramps up to this length get the narrowest texture.
constexpr int32_t CEL_NARROW_RAMP = 16;
constexpr int32_t CEL_NARROW_WIDTH = 64;
constexpr int32_t CEL_WIDEST = 512;
// Rows past this stay at the palette length.
constexpr int32_t CEL_MAX_ROWS = 32767;
constexpr int32_t CEL_TEXEL_BYTES = 4;
// The band lookup keeps clear of the ramp's outer columns.
constexpr float CEL_INTENSITY_LOW = 0.05f;
constexpr float CEL_INTENSITY_HIGH = 0.95f;

// What cel shading remembers between calls.
struct CelShadingState {
  // The process-wide brightness ramp (0 black to 255 full colour).
  GrowList<uint8_t> ramp{CEL_RAMP_STEP, CEL_RAMP_FIRST_CAPACITY};
};
extern CelShadingState& cel_shading_state;

// The ramp becomes the default one of 16 values when it is empty.
void fill_default_cel_ramp();
// A value of set_cel_ramp as it is stored: value x 255 truncated to a 16-bit
// integer, of which the low 8 bits are kept.
uint8_t cel_ramp_byte(double value);
// The ramp becomes exactly those n bytes (nothing for n below 1).
void store_cel_ramp(const uint8_t* bytes, int32_t n);
// Texture rows for a palette, and texture width for a ramp.
int32_t cel_texture_rows(int32_t palette_length);
int32_t cel_texture_width(int32_t ramp_length);
// rows x width texels row by row, 4 bytes each: red, green, blue, alpha, or
// blue, green, red, alpha with bgra. The ramp must not be empty.
void fill_cel_texels(const GrowList<int32_t>& palette, const GrowList<uint8_t>& ramp, int32_t rows, int32_t width,
                     bool bgra, uint8_t* out);

// Normals (and for bump tangents) and the cel texture a part needs before
// it is drawn in the mode; each is made once per part.
void prepare_lit_part(MeshObjectX& part, uint8_t mode, int32_t normals_mode, uint8_t bgra_supported);

// The unit vector from the position towards the light (left as it is when
// the two nearly meet).
void direction_to_light(const float* light, const float* position, float* out);
// 0.5 + 0.5 (T.L, B.L, N.L) of the vertex's tangent, bitangent and normal.
void bump_light_term(const MeshVertex& vertex, const float* light, float* rgb);
// N.L of the unit normal, clamped to the band range.
float cel_intensity(const MeshVertex& vertex, const float* light);
// Writes the mode's light term into every render-list vertex: light_rgb for
// bump, the first two bitangent floats as cel coordinates for cel. The light
// is in object space.
void add_light_terms(VertexList& render, uint8_t mode, const float* light, float cel_row_scale);

// Bump: unit 1 modulates the colour texture, unit 0 takes the DOT3 of the
// light terms (the colour array) with the normal map. The arrays are on
// (the held draw state switches them); client unit 0 stays selected.
void bind_bump_units(GLsizei stride, const void* coordinates, const void* light_terms);
// Cel: the cel texture on unit 1 with the cel coordinates, the sprite's
// texture (when there is one) on unit 0. The arrays are on, as for bump.
void bind_cel_units(GLsizei stride, GLuint cel_texture, const void* cel_coordinates, bool textured, GLuint texture,
                    const void* coordinates);
