// The 2D layer's test seam, which the tests' seams library
// (gfx2d/testing/seams.cpp) sets: the engine's library holds the hook it
// reads, and no setter a game could call.
#pragma once
#include <cstdint>

namespace gfx2d_seam_hooks {

// 0: the driver's own largest texture side.
extern int32_t& max_texture_size_override;

}  // namespace gfx2d_seam_hooks
