#include "gfx2d/gl_state_cache.h"

#include <cstddef>

#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "draw/run.h"
#include "files/declared_functions.h"
#include "gfx2d/orientation.h"
#include "gfx2d/primitives.h"
#include "gfx2d/screen_object.h"

GlStateTracking gl_state_tracking;

namespace {

constexpr float RESET_ALPHA_REF = 0.05f;

// The texture id of sprite k; a number outside the table has none.
GLuint sprite_texture(const OpenGLOrlumex& screen, int32_t k, int32_t mip, const int32_t* ids) {
  if (ids != nullptr) return static_cast<GLuint>(ids[k]);
  if (k < 0 || k >= SPRITE_RECORD_COUNT || screen.sprites == nullptr) return 0;
  const SpriteRecord& record = screen.sprites[k];
  return static_cast<GLuint>(mip ? record.gl_mip_texture : record.gl_texture);
}

// Binds a texture on a unit, on, with the wrap.
void bind_texture_id(int32_t unit, GLuint texture, GLint wrap) {
  draw::bind_texture(unit, texture);
  draw::texture_enabled(unit, true);
  draw::texture_wrap(texture, wrap);
}

}  // namespace

namespace {

// The part of the 2D state a 3D scene's start sets again itself.
void scene_part_of_2d_state() {
  gl_cache_disable(GL_CACHE_DEPTH_TEST);
  gl_cache_disable(GL_CACHE_CULL_FACE);
  draw::front_face(GL_CCW);
  gl_cache_disable(GL_CACHE_FOG);
  gl_cache_disable(GL_CACHE_LINE_SMOOTH);
  gl_cache_disable(GL_CACHE_POINT_SMOOTH);
  gl_cache_disable(GL_CACHE_STENCIL_TEST);
  gl_cache_disable(GL_CACHE_NORMALIZE);
  gl_cache_disable(GL_CACHE_LIGHTING);
  draw::shade_model(GL_FLAT);
  gl_cache_disable(GL_CACHE_DITHER);
  gl_cache_default_polygon_state();
}

// The rest of it.
void other_part_of_2d_state(OpenGLOrlumex& screen) {
  set_viewport(screen, 0, 0, 0, 0);
  gl_cache_enable(GL_CACHE_ALPHA_TEST);
  draw::alpha_func(GL_GREATER, RESET_ALPHA_REF);
  screen.alpha_ref = RESET_ALPHA_REF;
  draw::colour(1.0f, 1.0f, 1.0f, 1.0f);
  gl_cache_disable(GL_CACHE_COLOR_MATERIAL);
  screen.smoothing = 1;
  bind_sprite_texture(screen, -1, -1, 0, nullptr);
  gl_cache_disable(GL_CACHE_BLEND);
  screen.alpha = 1.0f;
  draw::colour(1.0f, 1.0f, 1.0f, 1.0f);
}

// The scene part owed after a 3D scene, as a run with nothing to draw: the
// layer sends it before the first work that differs, or before a setting of
// its kinds; the next scene's start closes it unsent, setting all of it.
class OwedSceneState final : public draw::RunOwner {
 public:
  void send_run() override { scene_part_of_2d_state(); }
  void drop_run(bool) override {}
};

OwedSceneState owed_scene_state;

// GL that ran behind the layer (the game's own through a library function,
// or code that said it may) may have changed anything: then the fixed state
// is sent whole.
bool state_unknown() { return draw::foreign_gl_pending() || declared_function_bound(); }

}  // namespace

void reset_2d_state(OpenGLOrlumex& screen) {
  // Otherwise the layer saw every call since and sends only what differs.
  if (state_unknown()) draw::forget_state();
  draw::begin_2d_draw();
  draw::close_run_unsent(owed_scene_state);
  scene_part_of_2d_state();
  other_part_of_2d_state(screen);
}

void reset_2d_state_after_scene(OpenGLOrlumex& screen) {
  if (state_unknown() || !draw::ready()) {
    reset_2d_state(screen);
    return;
  }
  draw::begin_2d_draw();
  other_part_of_2d_state(screen);
  draw::open_run(owed_scene_state, draw::TOUCH_SCENE_STATE);
}

bool take_owed_scene_state() { return draw::close_run_unsent(owed_scene_state); }

void set_smoothing_flag(OpenGLOrlumex& screen, int32_t flag) { screen.smoothing = static_cast<uint8_t>(flag & 0xFF); }

void apply_smoothing_filter(OpenGLOrlumex& screen) {
  if (!draw::ready()) return;
  const GLint filter = screen.smoothing ? GL_LINEAR : GL_NEAREST;
  const GLuint texture = draw::bound_texture(draw::active_texture_unit());
  draw::texture_filter(texture, filter, filter);
}

void set_alpha_test_threshold(OpenGLOrlumex& screen, float threshold) {
  if (threshold >= 1.0f) {
    gl_cache_disable(GL_CACHE_ALPHA_TEST);
    return;
  }
  gl_cache_enable(GL_CACHE_ALPHA_TEST);
  draw::alpha_func(GL_GREATER, threshold);
  screen.alpha_ref = threshold;
}

namespace {

void bind_sprite_texture_wrapped(OpenGLOrlumex& screen, int32_t sprite, int32_t second_sprite, int32_t mip,
                                 const int32_t* ids, GLint wrap) {
  screen.bound_sprite = sprite;
  screen.bound_second_sprite = second_sprite;
  screen.bound_mipmapped = mip ? 1 : 0;
  gl_state_tracking.active_sprite = sprite;
  if (!draw::ready()) return;
  if (platform::gl_functions.glActiveTextureARB == nullptr) {
    if (sprite < 0) {
      draw::texture_enabled(0, false);
      gl_cache_enable(GL_CACHE_COLOR_MATERIAL);
    } else {
      bind_texture_id(0, sprite_texture(screen, sprite, mip, ids), wrap);
    }
    return;
  }
  // With two sprites the second is the base texture on unit 0 and the first
  // sits on unit 1.
  if (sprite >= 0 && second_sprite >= 0) {
    bind_texture_id(1, sprite_texture(screen, sprite, mip, ids), GL_REPEAT);
  } else {
    draw::texture_enabled(1, false);
  }
  if (sprite < 0) {
    draw::texture_enabled(0, false);
  } else {
    bind_texture_id(0, sprite_texture(screen, second_sprite >= 0 ? second_sprite : sprite, mip, ids), wrap);
  }
  // Unit-less calls after the binding are unit 0's.
  draw::active_texture(0);
}

}  // namespace

void bind_sprite_texture(OpenGLOrlumex& screen, int32_t sprite, int32_t second_sprite, int32_t mip,
                         const int32_t* ids) {
  bind_sprite_texture_wrapped(screen, sprite, second_sprite, mip, ids, GL_REPEAT);
}

void bind_sprite_texture_clamped(OpenGLOrlumex& screen, int32_t sprite) {
  bind_sprite_texture_wrapped(screen, sprite, -1, 0, nullptr, GL_CLAMP_TO_EDGE);
}

namespace {

// Four corners from client memory, with coordinates when textured; clamp
// sets the bound texture's wrap to its edges first.
void quad_arrays(const QuadVertex* quad, bool textured, GLenum mode, bool clamp) {
  if (quad == nullptr || !draw::ready()) return;
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
  draw::client_array(GL_VERTEX_ARRAY, true);
  draw::vertex_pointer(2, GL_FLOAT, sizeof(QuadVertex), &quad[0].x);
  if (textured) {
    draw::client_texture_unit(0);
    draw::client_array(GL_TEXTURE_COORD_ARRAY, true);
    draw::tex_coord_pointer(2, GL_FLOAT, sizeof(QuadVertex), &quad[0].u);
  }
  if (clamp) draw::texture_wrap(draw::bound_texture(draw::active_texture_unit()), GL_CLAMP_TO_EDGE);
  draw::draw_arrays(mode, 0, 4);
  draw::client_array(GL_VERTEX_ARRAY, false);
  if (textured) draw::client_array(GL_TEXTURE_COORD_ARRAY, false);
}

}  // namespace

void submit_quad(const QuadVertex* quad) {
  quad_arrays(quad, gl_state_tracking.active_sprite >= 0, GL_TRIANGLE_FAN, true);
}

void submit_quad_as_quads(const QuadVertex* quad) {
  quad_arrays(quad, gl_state_tracking.active_sprite >= 0, GL_QUADS, false);
}

void submit_textured_quad_as_quads(const QuadVertex* quad) { quad_arrays(quad, true, GL_QUADS, false); }

void submit_plain_vertices(const float* xy, int32_t n, GLenum mode) {
  if (xy == nullptr || n <= 0 || !draw::ready()) return;
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
  draw::client_array(GL_VERTEX_ARRAY, true);
  draw::vertex_pointer(2, GL_FLOAT, 2 * sizeof(float), xy);
  draw::draw_arrays(mode, 0, n);
  draw::client_array(GL_VERTEX_ARRAY, false);
}

void submit_polygon_vertices(const PolygonVertex* vertices, int32_t n, GLenum mode, bool textured, bool colours) {
  if (!draw::ready()) return;
  if (vertices != nullptr) {
    draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
    draw::client_array(GL_VERTEX_ARRAY, true);
    draw::vertex_pointer(2, GL_FLOAT, sizeof(PolygonVertex), &vertices[0].x);
    if (textured) {
      draw::client_texture_unit(0);
      draw::client_array(GL_TEXTURE_COORD_ARRAY, true);
      draw::tex_coord_pointer(2, GL_FLOAT, sizeof(PolygonVertex), &vertices[0].u);
    }
    if (colours) {
      draw::client_array(GL_COLOR_ARRAY, true);
      draw::colour_pointer(4, GL_UNSIGNED_BYTE, sizeof(PolygonVertex), &vertices[0].r);
    }
    if (n > 0) draw::draw_arrays(mode, 0, n);
  }
  draw::client_array(GL_VERTEX_ARRAY, false);
  draw::client_array(GL_TEXTURE_COORD_ARRAY, false);
}

int32_t submit_text_vertices(OpenGLOrlumex& screen, GLenum mode) {
  const GrowList<TextVertex>& list = screen.text_vertices;
  if (list.count <= 0 || list.data == nullptr || !draw::ready()) return 0;
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
  draw::client_array(GL_VERTEX_ARRAY, true);
  draw::vertex_pointer(3, GL_FLOAT, sizeof(TextVertex), &list.data[0].x);
  if (gl_state_tracking.active_sprite >= 0) {
    draw::client_texture_unit(0);
    draw::client_array(GL_TEXTURE_COORD_ARRAY, true);
    draw::tex_coord_pointer(2, GL_FLOAT, sizeof(TextVertex), &list.data[0].u);
  }
  draw::draw_arrays(mode, 0, list.count);
  draw::client_array(GL_VERTEX_ARRAY, false);
  draw::client_array(GL_TEXTURE_COORD_ARRAY, false);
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
  draw::begin_2d_draw();
  if (batch_accepts(key)) {
    // The binding this draw would have made is the one in effect.
    screen.bound_sprite = sprite;
    screen.bound_second_sprite = -1;
    screen.bound_mipmapped = 0;
    gl_state_tracking.active_sprite = sprite;
  } else {
    if (wrap == GL_CLAMP_TO_EDGE) {
      bind_sprite_texture_clamped(screen, sprite);
    } else {
      bind_sprite_texture(screen, sprite, -1, 0, nullptr);
      if (wrap != GL_REPEAT) draw::texture_wrap(key.texture, wrap);
    }
    if (filter) apply_smoothing_filter(screen);
    batch_open(key, BatchPutBack{});
  }
  return batch_append(n);
}

GLuint sprite_gl_texture(const OpenGLOrlumex& screen, int32_t sprite) {
  if (sprite < 0 || sprite >= SPRITE_RECORD_COUNT || screen.sprites == nullptr) return 0;
  return static_cast<GLuint>(screen.sprites[sprite].gl_texture);
}

void put_back_after_fills(const BatchPutBack& values) {
  draw::colour(1.0f, 1.0f, 1.0f, values.alpha);
  if (values.alpha_test) {
    gl_cache_switch(GL_CACHE_ALPHA_TEST, values.alpha_ref < 1.0f);
    if (values.alpha_ref < 1.0f) draw::alpha_func(GL_GREATER, values.alpha_ref);
  }
}
