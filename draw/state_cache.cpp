/*
 * Maps the 22 cache entries to GL capabilities and switches them through the draw layer. Entries
 * with no capability (0 in the table) are only written into the shared table. The file also holds
 * the layer's back-depth flag, which switching the depth test on clears.
 */
#include "draw/state_cache.h"

#include "draw/draw_layer.h"
#include "draw/driver_record.h"

// Binds the global name to the layer's own cache, so both refer to the same table.
GlStateCache& gl_state_cache = draw::detail::layer().cache;

namespace {

// The index is the GlCacheEntry value; the zeros keep later entries at their enum positions.
constexpr GLenum CACHE_CAPABILITIES[GL_STATE_CACHE_ENTRIES] = {
    GL_BLEND,   GL_ALPHA_TEST,   0,           0,           0,           0,
    GL_COLOR_MATERIAL, GL_CULL_FACE, GL_LIGHTING, GL_STENCIL_TEST, GL_DEPTH_TEST, GL_FOG,
    GL_DITHER,  GL_LINE_SMOOTH,  GL_POINT_SMOOTH, GL_NORMALIZE, 0,        GL_POLYGON_SMOOTH,
    GL_POLYGON_OFFSET_POINT, GL_AUTO_NORMAL, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
};

bool valid_entry(int32_t entry) { return entry >= 0 && entry < GL_STATE_CACHE_ENTRIES; }

}  // namespace

GLenum gl_cache_capability(int32_t entry) { return valid_entry(entry) ? CACHE_CAPABILITIES[entry] : 0; }

void gl_cache_switch(int32_t entry, bool on) {
  if (!valid_entry(entry)) return;
  // Depth writes need the depth test: from here on the depth may change.
  if (entry == GL_CACHE_DEPTH_TEST && on) draw::detail::layer().back_depth_clear = false;
  if (!draw::ready()) return;
  const GLenum capability = CACHE_CAPABILITIES[entry];
  if (capability != 0) {
    draw::set_enabled(capability, on);
  } else {
    // Only capability-less entries are written here directly, as 0 or 1.
    gl_state_cache.entries[entry] = on ? 1 : 0;
  }
}

void gl_cache_enable(int32_t entry) { gl_cache_switch(entry, true); }
void gl_cache_disable(int32_t entry) { gl_cache_switch(entry, false); }

bool back_depth_known_clear() { return draw::detail::layer().back_depth_clear; }

void set_back_depth_known_clear(bool clear) { draw::detail::layer().back_depth_clear = clear; }

// The back-depth flag is left as it is.
void gl_cache_forget_all() {
  for (int32_t& entry : gl_state_cache.entries) entry = GL_STATE_UNDETERMINED;
}

void gl_cache_default_polygon_state() {
  gl_cache_disable(GL_CACHE_POLYGON_SMOOTH);
  gl_cache_disable(GL_CACHE_POLYGON_OFFSET_POINT);
  gl_cache_disable(GL_CACHE_AUTO_NORMAL);
  // The hints go through draw::hint, not through the cache table.
  draw::hint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  draw::hint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
}
