/*
 * Frees image slots and sprites: free_image_slot deletes a slot's tile textures and zeroes its
 * record, and free_all_images frees every sprite up to the end of the font range (only when the
 * sprite table exists), then every slot.
 */
#include "gfx2d/image_slots.h"

#include <cstring>

#include "draw/draw_layer.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/texture_upload.h"

void free_image_slot(OpenGLOrlumex& screen, int32_t slot) {
  if (slot < 0 || slot >= IMAGE_SLOTS) return;
  ImageSlot& image = screen.image_slots[slot];
  // A damaged record cannot reach past its 64 tiles.
  const int32_t columns = image.columns < IMAGE_SLOT_SIDE ? image.columns : IMAGE_SLOT_SIDE;
  const int32_t rows = image.rows < IMAGE_SLOT_SIDE ? image.rows : IMAGE_SLOT_SIDE;
  for (int32_t c = 0; c < columns; ++c) {
    // Tiles sit at column * IMAGE_SLOT_SIDE + row, so column 1, row 2 is tile IMAGE_SLOT_SIDE + 2.
    for (int32_t r = 0; r < rows; ++r) draw::delete_texture(image.texture[c * IMAGE_SLOT_SIDE + r]);
  }
  // With columns and rows now 0, freeing the slot again deletes nothing.
  std::memset(static_cast<void*>(&image), 0, sizeof image);
}

void free_all_images(OpenGLOrlumex& screen) {
  if (screen.sprites != nullptr) {
    for (int32_t k = 0; k < FONT_SPRITE_BASE + FONT_SLOTS; ++k) free_sprite(screen, k);
  }
  for (int32_t slot = 0; slot < IMAGE_SLOTS; ++slot) free_image_slot(screen, slot);
}
