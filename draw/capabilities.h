// Capabilities (glEnable and glDisable) as the draw layer keeps them.
#pragma once
#include <cstdint>

#include "platform/gl.h"

namespace draw {

// Switches a capability (anything glEnable takes but GL_TEXTURE_2D, which
// is a unit's: see texture_enabled). The 22 capabilities of the state cache
// (draw/state_cache.h) are kept there too.
void set_enabled(GLenum capability, bool on);
inline void enable(GLenum capability) { set_enabled(capability, true); }
inline void disable(GLenum capability) { set_enabled(capability, false); }
// What the capability will be at the next draw (asks the driver only when
// the layer does not know). GL_TEXTURE_2D answers for the selected unit.
bool is_enabled(GLenum capability);
// The same asked of the driver whatever the layer knows (and known from
// then on): for checks that must hold even against GL calls made behind
// the layer's back.
bool ask_enabled(GLenum capability);
// Asks the driver which texture unit and client unit are selected.
void ask_units();

}  // namespace draw
