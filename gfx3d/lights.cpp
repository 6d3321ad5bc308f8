// GL lights 0 to 7 and the bookkeeping of the special light modes.
#include <cmath>

#include "core/engine_globals.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"

namespace {

// A special light whose cutoff is smaller than this in magnitude is switched off.
constexpr float SPECIAL_LIGHT_MIN_CUTOFF = 0.00001f;
constexpr float DIRECTIONAL_CUTOFF = 180.0f;
constexpr float SPOT_LIMIT = 90.0f;
// Special light numbers: -3 selects stencil shadows, -1 selects bump, and any other negative
// number selects cel.
constexpr int32_t STENCIL_SHADOW_LIGHT = -3;
constexpr int32_t BUMP_LIGHT = -1;
constexpr int32_t LIGHT_MARKER_COLOUR = 0x80C8FF;
constexpr float LIGHT_MARKER_SIZE = 40.0f;
constexpr int32_t BEAM_MARKER_COLOUR = 0x6CAAE1;
constexpr float BEAM_MARKER_WIDTH = 3.0f;
constexpr float BEAM_MARKER_LENGTH = 500.0f;

float colour_byte(int32_t colour, int32_t shift) {
  return static_cast<float>((static_cast<uint32_t>(colour) >> shift) & 0xFFu) / 255.0f;
}

}  // namespace

void Orlumex3D::set_light(int32_t n, int32_t colour, float px, float py, float pz, float dx, float dy, float dz,
                          float cutoff, int32_t debug) {
  if (n < 0) {
    // When the light is switched off, its colour and position keep their last values.
    special_light_on = std::fabs(cutoff) >= SPECIAL_LIGHT_MIN_CUTOFF ? 1 : 0;
    if (special_light_on != 0) {
      special_light_colour = colour;
      special_light_position[0] = px;
      special_light_position[1] = py;
      special_light_position[2] = pz;
    }
    if (n == STENCIL_SHADOW_LIGHT) {
      special_light_mode = SPECIAL_LIGHT_SHADOWS;
      // The shadow mode opens or closes the stencil pass together with the on flag.
      set_stencil_pass(special_light_on);
    } else {
      special_light_mode = n == BUMP_LIGHT ? SPECIAL_LIGHT_BUMP : SPECIAL_LIGHT_CEL;
    }
    return;
  }
  // n is masked to 0..7, so n = 9 addresses GL light 1.
  const int32_t index = n & (GL_LIGHT_COUNT - 1);
  const GLenum light = static_cast<GLenum>(GL_LIGHT0 + index);
  // A zero cutoff disables this light. Lighting as a whole is switched off only once no light
  // remains in the mask.
  if (cutoff == 0.0f) {
    draw::disable(light);
    lights_mask = static_cast<uint8_t>(lights_mask & ~(1u << index));
    if (lights_mask == 0) gl_cache_disable(GL_CACHE_LIGHTING);
    return;
  }
  GLfloat position[4] = {px, py, pz, 1.0f};
  GLfloat direction[4] = {dx, dy, dz, 0.0f};
  // Red comes from the low byte, green from the next, blue from the third. For example, 0x00FF00
  // gives green 1.0.
  const GLfloat rgba[4] = {colour_byte(colour, 0), colour_byte(colour, 8), colour_byte(colour, 16), 1.0f};
  const GLfloat no_specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  gl_cache_enable(GL_CACHE_LIGHTING);
  draw::enable(light);
  lights_mask = static_cast<uint8_t>(lights_mask | (1u << index));
  // The enable and the mask bit are kept even when drawing is not ready, but no light parameters
  // are sent.
  if (!draw::ready()) return;
  draw::colour_material(GL_FRONT_AND_BACK, GL_DIFFUSE);
  // Positions and directions are taken through the modelview matrix in
  // force (the camera's), which nothing here changes: no push and pop.
  draw::matrix_mode(GL_MODELVIEW);
  // An all-zero position and direction gives a directional light shining along -z, because w is 0
  // and the position points along +z.
  if (px == 0.0f && py == 0.0f && pz == 0.0f && dx == 0.0f && dy == 0.0f && dz == 0.0f) {
    const GLfloat from_z[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    draw::light_fv(light, GL_POSITION, from_z);
    draw::light_fv(light, GL_DIFFUSE, rgba);
    draw::light_fv(light, GL_SPECULAR, no_specular);
    draw::light_f(light, GL_SPOT_CUTOFF, DIRECTIONAL_CUTOFF);
    return;
  }
  // A cutoff of exactly 180 gives a directional light. GL takes the direction towards the light,
  // so the given direction is negated before being sent with w = 0.
  if (cutoff == DIRECTIONAL_CUTOFF) {
    draw::light_f(light, GL_SPOT_CUTOFF, DIRECTIONAL_CUTOFF);
    direction[0] = -direction[0];
    direction[1] = -direction[1];
    direction[2] = -direction[2];
    normalise3(direction);
    draw::light_fv(light, GL_POSITION, direction);
    draw::light_fv(light, GL_DIFFUSE, rgba);
    draw::light_fv(light, GL_SPECULAR, no_specular);
  } else if (cutoff > SPOT_LIMIT) {
    draw::light_f(light, GL_SPOT_CUTOFF, DIRECTIONAL_CUTOFF);
    draw::light_fv(light, GL_POSITION, position);
    draw::light_fv(light, GL_DIFFUSE, rgba);
    draw::light_fv(light, GL_SPECULAR, rgba);
  } else {
    draw::light_f(light, GL_SPOT_CUTOFF, cutoff);
    normalise3(direction);
    draw::light_fv(light, GL_POSITION, position);
    draw::light_fv(light, GL_SPOT_DIRECTION, direction);
    draw::light_fv(light, GL_DIFFUSE, rgba);
    draw::light_fv(light, GL_SPECULAR, rgba);
  }
  if (debug == 0) return;
  draw_point(position, LIGHT_MARKER_COLOUR, LIGHT_MARKER_SIZE);
  // Only spot lights get a beam marker, drawn 500 units from the position along the normalised
  // direction.
  if (cutoff <= SPOT_LIMIT) {
    float beam[3] = {direction[0], direction[1], direction[2]};
    normalise3(beam);
    const float end[3] = {px + BEAM_MARKER_LENGTH * beam[0], py + BEAM_MARKER_LENGTH * beam[1],
                          pz + BEAM_MARKER_LENGTH * beam[2]};
    draw_line(position, end, BEAM_MARKER_COLOUR, BEAM_MARKER_WIDTH);
  }
}

void Orlumex3D::set_eye_light(int32_t n, int32_t colour) {
  // The direction is -eye, which set_light negates for the directional case, so the light shines
  // from the eye's side towards the origin.
  set_light(n, colour, eye[0], eye[1], eye[2], -eye[0], -eye[1], -eye[2], DIRECTIONAL_CUTOFF, 0);
}

// Takes doubles and narrows them to floats. The debug flag comes from the project options. Nothing
// happens when there is no engine.
void set_light(int32_t n, int32_t colour, double px, double py, double pz, double dx, double dy, double dz,
               double cutoff) {
  Orlumex3D* e = engine_globals.engine3d;
  if (e == nullptr) return;
  e->set_light(n, colour, static_cast<float>(px), static_cast<float>(py), static_cast<float>(pz),
               static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(dz), static_cast<float>(cutoff),
               engine_globals.project_options.debug_mode);
}

void set_eye_light(int32_t n, int32_t colour) {
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->set_eye_light(n, colour);
}
