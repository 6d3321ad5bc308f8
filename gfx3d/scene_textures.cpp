// A scene file's pictures as GL textures.
#include "draw/draw_layer.h"
#include "files/load_report.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/texture_pixels.h"
#include "gfx2d/texture_upload.h"
#include "gfx3d/object_loading.h"

uint32_t load_scene_texture(const char* path, int32_t colour_key, int64_t* pixel_bytes) {
  ImageBuffer image;
  // The first reader that takes the file wins, whatever its extension.
  const bool decoded =
      read_bmp(image, path, colour_key) || read_png(image, path, colour_key) || read_jpeg(image, path);
  if (pixel_bytes != nullptr) *pixel_bytes = decoded ? int64_t{image.width} * image.height * 4 : 0;
  uint32_t texture = 0;
  if (decoded) {
    if (image.has_alpha == 0) bleed_transparent_pixels(image);
    // Without a current context there is nothing to upload into.
    if (!draw::ready()) {
      texture = 0;
    } else if (!upload_texture(image, 0, 0, 0, 0, texture, nullptr, false, false)) {
      texture = 0;
      note_load_failure(LOAD_READER_PICTURE, LoadCause::DAMAGED, "no pixels");
    }
  }
  release_image_buffer(image);
  return texture;
}
