// The fixed state as the draw layer keeps it: colour, blending, depth,
// culling, stencil, masks, hints, lights, fog, texture generation and the
// polygon mode.
#pragma once
#include <cstdint>

#include "platform/gl.h"

namespace draw {

// The current colour. A draw with a colour array leaves it unknown.
void colour(float r, float g, float b, float a);
void colour_ub(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// The current colour as the driver has it (asked only when not known).
void current_colour(GLfloat out[4]);
void blend_func(GLenum source, GLenum destination);
void alpha_func(GLenum function, float reference);
void depth_func(GLenum function);
void depth_mask(bool write);
void colour_mask(bool r, bool g, bool b, bool a);
void cull_face(GLenum face);
void front_face(GLenum winding);
void shade_model(GLenum model);
void stencil_func(GLenum function, GLint reference, GLuint mask);
void stencil_op(GLenum fail, GLenum depth_fail, GLenum pass);
void stencil_mask(GLuint mask);
void hint(GLenum target, GLenum mode);
void line_width(float width);
void point_size(float size);
// Lights, materials, fog and texture generation: sent as given (after the
// batch is drawn). Kept: the colour material mode, and the light and light
// model settings GL does not take through the modelview matrix (colours,
// spot cut-off and exponent, attenuation, two-sided lighting); positions
// and spot directions are always sent.
void light_fv(GLenum light, GLenum name, const GLfloat* values);
void light_f(GLenum light, GLenum name, GLfloat value);
void light_model_f(GLenum name, GLfloat value);
void light_model_fv(GLenum name, const GLfloat* values);
void material_fv(GLenum face, GLenum name, const GLfloat* values);
void colour_material(GLenum face, GLenum mode);
void fog_f(GLenum name, GLfloat value);
void fog_fv(GLenum name, const GLfloat* values);
void fog_i(GLenum name, GLint value);
void tex_gen_i(GLenum coordinate, GLenum name, GLint value);
void tex_gen_fv(GLenum coordinate, GLenum name, const GLfloat* values);
// glPolygonMode, kept; whether both faces are filled.
void polygon_mode(GLenum face, GLenum mode);
bool polygons_filled();

}  // namespace draw
