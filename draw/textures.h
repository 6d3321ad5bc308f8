// Texture units and their environment, textures, their parameters and
// uploads, the pixel store.
#pragma once
#include <cstdint>

#include "platform/gl.h"

namespace draw {

// How many units the driver's multitexture gives (1 without it).
int32_t texture_units();
// Selects the unit later unit-less calls (parameter, upload) bind on. Units
// above 0 exist only with multitexture; there the call does nothing.
void active_texture(int32_t unit);
int32_t active_texture_unit();
// The two-dimensional texture of a unit (0: none) and whether it is on.
void bind_texture(int32_t unit, GLuint texture);
void texture_enabled(int32_t unit, bool on);
GLuint bound_texture(int32_t unit);
// Whether a texture target is on on a unit (asked, selecting it, only when
// not known).
bool unit_target_enabled(int32_t unit, GLenum target);
// The unit's texture environment (GL_TEXTURE_ENV_MODE, combine settings).
void texture_env_i(int32_t unit, GLenum name, GLint value);
void texture_env_fv(int32_t unit, GLenum name, const GLfloat* values);
// The unit's GL_TEXTURE_ENV_MODE.
GLint texture_env_mode(int32_t unit);
GLint ask_texture_env_mode(int32_t unit);
// A parameter of a texture (wrap, filters) kept per texture; binds it on
// the selected unit only when the value must be sent.
void texture_parameter(GLuint texture, GLenum name, GLint value);
// Both wraps, and both filters, of a texture.
void texture_wrap(GLuint texture, GLint wrap);
void texture_filter(GLuint texture, GLint magnify, GLint minify);

// A new texture name (0 without a context or when the driver gives none).
GLuint create_texture();
// Deletes the texture (0 is ignored): the batch is drawn first, and every
// unit the layer has it bound on counts as bound to 0, as in the driver.
void delete_texture(GLuint texture);
// Uploads into a texture (bound on the selected unit). Pixels may be null.
void texture_image(GLuint texture, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                   GLenum format, GLenum type, const void* pixels);
void texture_sub_image(GLuint texture, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                       GLenum format, GLenum type, const void* pixels);
// Copies a rectangle of the read buffer into the texture.
void copy_texture_sub_image(GLuint texture, GLint x_offset, GLint y_offset, GLint x, GLint y, GLsizei width,
                            GLsizei height);
// Reads level 0 of a texture; false (out untouched) without a context.
// width and height (either may be null) receive its size.
bool read_texture_image(GLuint texture, GLenum format, void* out, GLint* width, GLint* height);
// The size of level 0 of a texture.
void texture_size(GLuint texture, GLint* width, GLint* height);
// Pixel store settings (GL_PACK_*, GL_UNPACK_*), kept.
void pixel_store(GLenum name, GLint value);

}  // namespace draw
