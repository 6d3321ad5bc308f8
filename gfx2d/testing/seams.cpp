// The setter of the 2D layer's test seam, in the tests' seams library only.
#include "gfx2d/testing/seam_hooks.h"
#include "gfx2d/texture_upload.h"

void set_max_texture_size_override(int32_t size) { gfx2d_seam_hooks::max_texture_size_override = size > 0 ? size : 0; }
