// The GL state cache: which of the 22 managed capabilities are on.
#pragma once
#include <cstdint>

#include "platform/gl.h"

constexpr int32_t GL_STATE_CACHE_ENTRIES = 22;
// What filling the table with the byte 0x7F gives: not known yet.
constexpr int32_t GL_STATE_UNDETERMINED = 0x7F7F7F7F;

// Entries of the cache; 2-5 and 16 belong to no capability.
enum GlCacheEntry : int32_t {
  GL_CACHE_BLEND = 0,
  GL_CACHE_ALPHA_TEST = 1,
  GL_CACHE_COLOR_MATERIAL = 6,
  GL_CACHE_CULL_FACE = 7,
  GL_CACHE_LIGHTING = 8,
  GL_CACHE_STENCIL_TEST = 9,
  GL_CACHE_DEPTH_TEST = 10,
  GL_CACHE_FOG = 11,
  GL_CACHE_DITHER = 12,
  GL_CACHE_LINE_SMOOTH = 13,
  GL_CACHE_POINT_SMOOTH = 14,
  GL_CACHE_NORMALIZE = 15,
  GL_CACHE_POLYGON_SMOOTH = 17,
  GL_CACHE_POLYGON_OFFSET_POINT = 18,
  GL_CACHE_AUTO_NORMAL = 19,
  GL_CACHE_TEXTURE_GEN_S = 20,
  GL_CACHE_TEXTURE_GEN_T = 21,
};

// Each entry: 0 off, 1 on, GL_STATE_UNDETERMINED not known.
struct GlStateCache {
  int32_t entries[GL_STATE_CACHE_ENTRIES];
};
// All undetermined from the start of the process; the draw layer's record
// holds it.
extern GlStateCache& gl_state_cache;

// The GL capability of an entry, 0 for an entry without one.
GLenum gl_cache_capability(int32_t entry);
// Switches the capability through the cache: the GL call is issued only when
// the entry does not already hold that state (and only with a current
// context; without one nothing changes). Unknown entries are ignored.
void gl_cache_enable(int32_t entry);
void gl_cache_disable(int32_t entry);
// Polygon smoothing, polygon offset for points and automatic normals off
// through the cache, the perspective and polygon-smoothing hints at their
// nicest: the state both the 2D reset and the 3D scene start set.
void gl_cache_default_polygon_state();
void gl_cache_switch(int32_t entry, bool on);
// Marks every entry undetermined.
void gl_cache_forget_all();

// Whether the back buffer's depth is known to hold only the clear value:
// the flip cleared it while the depth test was off, and since then the
// depth test has not been switched on through the cache, and no context,
// window mode or video swap has come between. Only the flip sets it.
bool back_depth_known_clear();
void set_back_depth_known_clear(bool clear);

