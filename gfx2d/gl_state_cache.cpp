#include "gfx2d/gl_state_cache.h"

#include <cstddef>

#include "gfx2d/batch.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_object.h"

GlStateCache gl_state_cache = {{
    GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED,
    GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED,
    GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED,
    GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED,
    GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED,
    GL_STATE_UNDETERMINED, GL_STATE_UNDETERMINED,
}};

GlStateTracking gl_state_tracking;

namespace {

constexpr GLenum CACHE_CAPABILITIES[GL_STATE_CACHE_ENTRIES] = {
    GL_BLEND,   GL_ALPHA_TEST,   0,           0,           0,           0,
    GL_COLOR_MATERIAL, GL_CULL_FACE, GL_LIGHTING, GL_STENCIL_TEST, GL_DEPTH_TEST, GL_FOG,
    GL_DITHER,  GL_LINE_SMOOTH,  GL_POINT_SMOOTH, GL_NORMALIZE, 0,        GL_POLYGON_SMOOTH,
    GL_POLYGON_OFFSET_POINT, GL_AUTO_NORMAL, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T,
};

constexpr float RESET_ALPHA_REF = 0.05f;

bool valid_entry(int32_t entry) { return entry >= 0 && entry < GL_STATE_CACHE_ENTRIES; }

// The texture id of sprite k; a number outside the table has none.
GLuint sprite_texture(const OpenGLOrlumex& screen, int32_t k, int32_t mip, const int32_t* ids) {
  if (ids != nullptr) return static_cast<GLuint>(ids[k]);
  if (k < 0 || k >= SPRITE_RECORD_COUNT || screen.sprites == nullptr) return 0;
  const SpriteRecord& record = screen.sprites[k];
  return static_cast<GLuint>(mip ? record.gl_mip_texture : record.gl_texture);
}

void bind_texture_id(GLuint texture) {
  glBindTexture(GL_TEXTURE_2D, texture);
  glEnable(GL_TEXTURE_2D);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

}  // namespace

GLenum gl_cache_capability(int32_t entry) { return valid_entry(entry) ? CACHE_CAPABILITIES[entry] : 0; }

void gl_cache_switch(int32_t entry, bool on) {
  if (!valid_entry(entry)) return;
  // Depth writes need the depth test: from here on the depth may change.
  if (entry == GL_CACHE_DEPTH_TEST && on) gl_state_tracking.back_depth_clear = false;
  // Even a switch that changes nothing ends the 2D batch: the caller is
  // about to draw in the state it asks for.
  if (platform::gl_context_is_current()) flush_2d_batch();
  const int32_t wanted = on ? 1 : 0;
  if (gl_state_cache.entries[entry] == wanted) return;
  if (!platform::gl_context_is_current()) return;
  const GLenum capability = CACHE_CAPABILITIES[entry];
  if (capability != 0) {
    if (on) {
      glEnable(capability);
    } else {
      glDisable(capability);
    }
  }
  gl_state_cache.entries[entry] = wanted;
}

void gl_cache_enable(int32_t entry) { gl_cache_switch(entry, true); }
void gl_cache_disable(int32_t entry) { gl_cache_switch(entry, false); }

bool back_depth_known_clear() { return gl_state_tracking.back_depth_clear; }

void set_back_depth_known_clear(bool clear) { gl_state_tracking.back_depth_clear = clear; }

void gl_cache_forget_all() {
  for (int32_t& entry : gl_state_cache.entries) entry = GL_STATE_UNDETERMINED;
}

void gl_cache_default_polygon_state() {
  gl_cache_disable(GL_CACHE_POLYGON_SMOOTH);
  gl_cache_disable(GL_CACHE_POLYGON_OFFSET_POINT);
  gl_cache_disable(GL_CACHE_AUTO_NORMAL);
  if (platform::gl_context_is_current()) {
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  }
}

void reset_2d_state(OpenGLOrlumex& screen) {
  flush_2d_batch();
  set_viewport(screen, 0, 0, 0, 0);
  gl_cache_forget_all();
  const bool gl = platform::gl_context_is_current();
  gl_cache_disable(GL_CACHE_DEPTH_TEST);
  gl_cache_disable(GL_CACHE_CULL_FACE);
  if (gl) glFrontFace(GL_CCW);
  gl_cache_enable(GL_CACHE_ALPHA_TEST);
  if (gl) glAlphaFunc(GL_GREATER, RESET_ALPHA_REF);
  screen.alpha_ref = RESET_ALPHA_REF;
  if (gl) glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  gl_cache_disable(GL_CACHE_FOG);
  gl_cache_disable(GL_CACHE_LINE_SMOOTH);
  gl_cache_disable(GL_CACHE_POINT_SMOOTH);
  gl_cache_disable(GL_CACHE_STENCIL_TEST);
  gl_cache_disable(GL_CACHE_NORMALIZE);
  gl_cache_disable(GL_CACHE_LIGHTING);
  if (gl) glShadeModel(GL_FLAT);
  gl_cache_disable(GL_CACHE_COLOR_MATERIAL);
  gl_cache_disable(GL_CACHE_DITHER);
  gl_cache_default_polygon_state();
  screen.smoothing = 1;
  bind_sprite_texture(screen, -1, -1, 0, nullptr);
  gl_cache_disable(GL_CACHE_BLEND);
  screen.alpha = 1.0f;
  if (gl) glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

void set_smoothing_flag(OpenGLOrlumex& screen, int32_t flag) { screen.smoothing = static_cast<uint8_t>(flag & 0xFF); }

void apply_smoothing_filter(OpenGLOrlumex& screen) {
  if (!platform::gl_context_is_current()) return;
  flush_2d_batch();
  const GLint filter = screen.smoothing ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
}

void set_alpha_test_threshold(OpenGLOrlumex& screen, float threshold) {
  flush_2d_batch();
  if (threshold >= 1.0f) {
    gl_cache_disable(GL_CACHE_ALPHA_TEST);
    return;
  }
  gl_cache_enable(GL_CACHE_ALPHA_TEST);
  if (platform::gl_context_is_current()) glAlphaFunc(GL_GREATER, threshold);
  screen.alpha_ref = threshold;
}

void bind_sprite_texture(OpenGLOrlumex& screen, int32_t sprite, int32_t second_sprite, int32_t mip,
                         const int32_t* ids) {
  screen.bound_sprite = sprite;
  screen.bound_second_sprite = second_sprite;
  screen.bound_mipmapped = mip ? 1 : 0;
  gl_state_tracking.active_sprite = sprite;
  if (!platform::gl_context_is_current()) return;
  flush_2d_batch();
  const auto active_texture = platform::gl_functions.glActiveTextureARB;
  if (active_texture == nullptr) {
    if (sprite < 0) {
      glDisable(GL_TEXTURE_2D);
      gl_cache_enable(GL_CACHE_COLOR_MATERIAL);
    } else {
      bind_texture_id(sprite_texture(screen, sprite, mip, ids));
    }
    return;
  }
  // With two sprites the second is the base texture on unit 0 and the first
  // sits on unit 1.
  active_texture(GL_TEXTURE1_ARB);
  if (sprite >= 0 && second_sprite >= 0) {
    bind_texture_id(sprite_texture(screen, sprite, mip, ids));
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  active_texture(GL_TEXTURE0_ARB);
  if (sprite < 0) {
    glDisable(GL_TEXTURE_2D);
    return;
  }
  bind_texture_id(sprite_texture(screen, second_sprite >= 0 ? second_sprite : sprite, mip, ids));
}

void submit_quad(const QuadVertex* quad) {
  if (quad == nullptr || !platform::gl_context_is_current()) return;
  flush_2d_batch();
  const bool textured = gl_state_tracking.active_sprite >= 0;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, sizeof(QuadVertex), &quad[0].x);
  if (textured) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(QuadVertex), &quad[0].u);
  }
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableClientState(GL_VERTEX_ARRAY);
  if (textured) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

int32_t submit_text_vertices(OpenGLOrlumex& screen, GLenum mode) {
  const GrowList<TextVertex>& list = screen.text_vertices;
  if (list.count <= 0 || list.data == nullptr || !platform::gl_context_is_current()) return 0;
  flush_2d_batch();
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(TextVertex), &list.data[0].x);
  if (gl_state_tracking.active_sprite >= 0) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(TextVertex), &list.data[0].u);
  }
  glDrawArrays(mode, 0, list.count);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  return 0;
}

TextVertex* batch_textured_draw(OpenGLOrlumex& screen, int32_t sprite, GLenum mode, GLint wrap, bool filter,
                                int32_t n) {
  BatchKey key{};
  key.mode = mode;
  key.texture = sprite_gl_texture(screen, sprite);
  key.textured = 1;
  key.wrap = wrap;
  key.filter = filter ? (screen.smoothing ? GL_LINEAR : GL_NEAREST) : 0;
  if (batch_accepts(key)) {
    // The binding this draw would have made is the one in effect.
    screen.bound_sprite = sprite;
    screen.bound_second_sprite = -1;
    screen.bound_mipmapped = 0;
    gl_state_tracking.active_sprite = sprite;
  } else {
    flush_2d_batch();
    bind_sprite_texture(screen, sprite, -1, 0, nullptr);
    if (filter) apply_smoothing_filter(screen);
    if (wrap != GL_REPEAT && platform::gl_context_is_current()) {
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(wrap));
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(wrap));
    }
    batch_open(key, BatchPutBack{});
  }
  return batch_append(n);
}

GLuint sprite_gl_texture(const OpenGLOrlumex& screen, int32_t sprite) {
  if (sprite < 0 || sprite >= SPRITE_RECORD_COUNT || screen.sprites == nullptr) return 0;
  return static_cast<GLuint>(screen.sprites[sprite].gl_texture);
}

void put_back_after_fills(const BatchPutBack& values) {
  glColor4f(1.0f, 1.0f, 1.0f, values.alpha);
  if (values.alpha_test) {
    gl_cache_switch(GL_CACHE_ALPHA_TEST, values.alpha_ref < 1.0f);
    if (values.alpha_ref < 1.0f) glAlphaFunc(GL_GREATER, values.alpha_ref);
  }
}
