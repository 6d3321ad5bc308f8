// What the draw layer holds the driver to have, setting by setting, for the
// tests' state check to compare with the driver's own answers: each setting
// the layer keeps, where it knows it.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/gl.h"

namespace draw {

// The values glGetFloatv of name would give (up to 16, count of them) where
// the layer keeps that setting and knows it; false where it does not. Names:
// the viewport, depth function and write mask, colour write mask, cull face
// and front face, shade model, the stencil function, reference, masks and
// operations, blend factors, alpha function and reference, line width,
// point size, matrix mode, polygon modes, colour material face and mode,
// the clear colour, the read buffer, the hints, the pixel store settings,
// the texture matrix where it is known to be the identity, and the
// projection and modelview matrices where their tops are kept.
bool known_values(GLenum name, GLfloat out[16], int32_t* count);
// Every name known_values may answer for.
const std::vector<GLenum>& kept_names();
// A texture's wrap or filter as kept; false where not known.
bool known_texture_parameter(GLuint texture, GLenum name, GLint* out);
// The textures the layer keeps parameters of.
std::vector<GLuint> kept_textures();
// A light's kept setting (light 0: the light model), count values.
bool known_light_setting(GLenum light, GLenum name, GLfloat out[4], int32_t* count);

}  // namespace draw
