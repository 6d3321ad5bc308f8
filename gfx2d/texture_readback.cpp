#include "gfx2d/texture_readback.h"

bool read_texture_level0(GLuint texture, GLenum format,
                         const std::function<uint8_t*(int32_t width, int32_t height)>& destination) {
  if (texture == 0 || !draw::ready()) return false;
  GLint width = 0;
  GLint height = 0;
  draw::texture_size(texture, &width, &height);
  uint8_t* out = width > 0 && height > 0 ? destination(width, height) : nullptr;
  // Tight rows: at the default alignment of 4 a one-byte texture two texels
  // wide would take 4 bytes a row.
  if (out != nullptr) draw::read_texture_image(texture, format, out, nullptr, nullptr);
  return out != nullptr;
}
