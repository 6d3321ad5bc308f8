#include "gfx2d/screen_object.h"

#include <cstring>

OpenGLOrlumex::OpenGLOrlumex() {
  // Every byte of the glyph entries and image slots is zero, padding too.
  std::memset(static_cast<void*>(glyphs), 0, sizeof glyphs);
  std::memset(static_cast<void*>(image_slots), 0, sizeof image_slots);
}

OpenGLOrlumex::~OpenGLOrlumex() {
  delete[] sprites;
  sprites = nullptr;
}
