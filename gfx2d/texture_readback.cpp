#include "gfx2d/texture_readback.h"

bool read_texture_level0(GLuint texture, GLenum format,
                         const std::function<uint8_t*(int32_t width, int32_t height)>& destination) {
  if (texture == 0 || !platform::gl_context_is_current()) return false;
  GLint previous_texture = 0;
  GLint previous_alignment = 4;
  GLint previous_row_length = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
  glGetIntegerv(GL_PACK_ALIGNMENT, &previous_alignment);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &previous_row_length);
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint width = 0;
  GLint height = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
  uint8_t* out = width > 0 && height > 0 ? destination(width, height) : nullptr;
  if (out != nullptr) {
    // Tight rows: at the default alignment of 4 a one-byte texture two
    // texels wide would take 4 bytes a row.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out);
  }
  glPixelStorei(GL_PACK_ALIGNMENT, previous_alignment);
  glPixelStorei(GL_PACK_ROW_LENGTH, previous_row_length);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
  return out != nullptr;
}
