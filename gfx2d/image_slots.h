// Image slots: tiled pictures larger than one texture; slot 0 is the
// background that flip redraws.
#pragma once
#include <cstdint>

struct OpenGLOrlumex;

// Deletes the slot's tile textures (columns x rows of them) and zeroes the
// slot; a slot number outside 0..7 is ignored.
void free_image_slot(OpenGLOrlumex& screen, int32_t slot);
// Frees sprites 0..65535 (fonts included) and then every image slot; the
// window's teardown calls it while the context is still current.
void free_all_images(OpenGLOrlumex& screen);
