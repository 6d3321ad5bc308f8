// Per-vertex light terms and texture units of the bump and cel light modes.
#include "gfx3d/lit_modes.h"

#include "draw/draw_layer.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_math.h"

namespace {

// A normals_mode of 2 is what asks bump preparation for welded normals.
constexpr int32_t WELDED_NORMALS = 2;

// A unit's coordinates (its array is on: the held draw state has it).
void coordinates_on_unit(int32_t unit, GLsizei stride, const void* coordinates) {
  // Only the pointer is set here. Switching the array on is left to the held draw state.
  draw::unit_tex_coord_pointer(unit, 2, GL_FLOAT, stride, coordinates);
}

// Every env_enum setting goes to unit 0.
void env_enum(GLenum name, GLenum value) { draw::texture_env_i(0, name, static_cast<GLint>(value)); }

}  // namespace

void prepare_lit_part(MeshObjectX& part, uint8_t mode, int32_t normals_mode, uint8_t bgra_supported) {
  if (mode == SPECIAL_LIGHT_BUMP) {
    part.build_normals(true, normals_mode == WELDED_NORMALS, true);
  } else if (mode == SPECIAL_LIGHT_CEL) {
    part.build_normals(true, false, false);
    part.build_cel_texture(bgra_supported);
  }
}

void direction_to_light(const float* light, const float* position, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = light[i] - position[i];
  normalise3(out);
}

void bump_light_term(const MeshVertex& vertex, const float* light, float* rgb) {
  float l[3];
  direction_to_light(light, vertex.position, l);
  // Maps each dot product from -1..1 into a 0..1 colour, as DOT3 expects. Facing the light gives
  // 1, facing away gives 0, and perpendicular gives 0.5.
  rgb[0] = 0.5f + 0.5f * dot3(vertex.tangent, l);
  rgb[1] = 0.5f + 0.5f * dot3(vertex.bitangent, l);
  rgb[2] = 0.5f + 0.5f * dot3(vertex.normal, l);
}

float cel_intensity(const MeshVertex& vertex, const float* light) {
  float l[3];
  direction_to_light(light, vertex.position, l);
  // A blended normal is no longer of unit length.
  float n[3] = {vertex.normal[0], vertex.normal[1], vertex.normal[2]};
  normalise3(n);
  const float intensity = dot3(n, l);
  // Clamping keeps lookups off the ramp's outer columns. For example, a dot of 0.99 becomes 0.95
  // and -0.3 becomes 0.05.
  if (intensity < CEL_INTENSITY_LOW) return CEL_INTENSITY_LOW;
  if (intensity > CEL_INTENSITY_HIGH) return CEL_INTENSITY_HIGH;
  return intensity;
}

void add_light_terms(VertexList& render, uint8_t mode, const float* light, float cel_row_scale) {
  for (int32_t k = 0; k < render.count; ++k) {
    MeshVertex& vertex = render.data[k];
    if (mode == SPECIAL_LIGHT_BUMP) {
      bump_light_term(vertex, light, vertex.light_rgb);
    } else if (mode == SPECIAL_LIGHT_CEL) {
      // The cel texture coordinates live in the bitangent. s is the intensity and t is the centre
      // of the palette row. For example, index 3 with a scale of 0.125 gives 3.5 × 0.125 = 0.4375.
      vertex.bitangent[0] = cel_intensity(vertex, light);
      vertex.bitangent[1] = (static_cast<float>(vertex.palette_index) + 0.5f) * cel_row_scale;
    }
  }
}

void bind_bump_units(GLsizei stride, const void* coordinates, const void* light_terms) {
  draw::texture_env_i(1, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  coordinates_on_unit(1, stride, coordinates);
  // Unit 0 takes the DOT3 of the primary colour, which carries the light terms, and the texture,
  // which is the normal map.
  env_enum(GL_TEXTURE_ENV_MODE, GL_COMBINE_ARB);
  env_enum(GL_COMBINE_RGB_ARB, GL_DOT3_RGB_EXT);
  env_enum(GL_SOURCE0_RGB_ARB, GL_PRIMARY_COLOR_ARB);
  env_enum(GL_OPERAND0_RGB_ARB, GL_SRC_COLOR);
  env_enum(GL_SOURCE1_RGB_ARB, GL_TEXTURE);
  env_enum(GL_OPERAND1_RGB_ARB, GL_SRC_COLOR);
  coordinates_on_unit(0, stride, coordinates);
  // The colour array points at the light terms, so the primary colour unit 0 combines is the
  // per-vertex light direction.
  draw::colour_pointer(3, GL_FLOAT, stride, light_terms);
}

void bind_cel_units(GLsizei stride, GLuint cel_texture, const void* cel_coordinates, bool textured, GLuint texture,
                    const void* coordinates) {
  draw::bind_texture(1, cel_texture);
  draw::texture_enabled(1, true);
  coordinates_on_unit(1, stride, cel_coordinates);
  // An untextured cel draw leaves unit 0 as it was.
  if (!textured) return;
  draw::bind_texture(0, texture);
  draw::texture_enabled(0, true);
  coordinates_on_unit(0, stride, coordinates);
}
