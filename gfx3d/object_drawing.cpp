// Drawing objects: the frame pair, frustum culling, the vertex source (a
// static buffer of frame 0, or the render list streamed into a dynamic
// buffer), textures, the object matrix and the draw call.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/engine_globals.h"
#include "core/numeric.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/draw_runs.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/lit_modes.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"

namespace {

constexpr GLsizei VERTEX_STRIDE = sizeof(MeshVertex);

// Where an array starts: a byte offset into the bound buffer, or the field
// of the first record in memory.
const void* field_pointer(const MeshVertex* records, bool buffered, size_t offset) {
  if (buffered) return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
  return reinterpret_cast<const uint8_t*>(records) + offset;
}

bool multitexture_available() { return draw::texture_units() > 1; }

GLuint texture_of(const OpenGLOrlumex& screen, int32_t sprite, const int32_t* ids) {
  if (ids != nullptr) return static_cast<GLuint>(ids[sprite]);
  if (sprite < 0 || sprite >= SPRITE_RECORD_COUNT || screen.sprites == nullptr) return 0;
  const SpriteRecord& record = screen.sprites[sprite];
  return static_cast<GLuint>(screen.bound_mipmapped ? record.gl_mip_texture : record.gl_texture);
}

// The texture and its coordinates on a unit (the coordinate array is on).
void texture_on_unit(int32_t unit, GLuint texture, const void* coordinates) {
  draw::bind_texture(unit, texture);
  draw::texture_enabled(unit, true);
  draw::unit_tex_coord_pointer(unit, 2, GL_FLOAT, VERTEX_STRIDE, coordinates);
}

// The frames drawn and the weight of P: shape = P w + S (1 - w).
struct FramePair {
  int32_t primary;
  int32_t secondary;
  float weight;
};

int32_t clamp_frame(int64_t index, int32_t count) {
  if (index < 0) return 0;
  if (index >= count) return count - 1;
  return static_cast<int32_t>(index);
}

FramePair choose_frames(int32_t a, int32_t b, float x, bool wrap, int32_t count) {
  int64_t primary = b;
  int64_t secondary = a;
  float weight = x;
  if (wrap) {
    if (x > 1.0f || x < 0.0f) x = std::fabs(std::fmod(x, 1.0f));
    // In double, so that b - a and the frame after INT32_MAX stay exact.
    const double f = static_cast<double>(a) + (static_cast<double>(b) - static_cast<double>(a)) * x;
    // Rounded down, so that the rest lies in [0, 1) and the two frames are
    // neighbours on either side of f: truncated, an f between -1 and 0 would
    // weigh frames 0 and 1 beyond frame 0. An x that is no number (NaN or
    // infinite) gives INT32_MIN: frame 0.
    const int64_t i = truncate_to_int32(std::floor(f));
    const float rest = std::isnan(f) ? 0.0f : static_cast<float>(f - static_cast<double>(i));
    if (b > a) {
      primary = i;
      secondary = i + 1;
      weight = 1.0f - rest;
    } else if (b < a) {
      primary = i + 1;
      secondary = i;
      weight = rest;
    } else {
      primary = secondary = a;
      weight = 0.0f;
    }
  }
  return FramePair{clamp_frame(primary, count), clamp_frame(secondary, count), weight};
}

float column_length(const float* m, int32_t column) {
  const float* c = m + column * 4;
  return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

bool upper_block_is_identity(const float* m) {
  return m[0] == 1.0f && m[1] == 0.0f && m[2] == 0.0f && m[4] == 0.0f && m[5] == 1.0f && m[6] == 0.0f &&
         m[8] == 0.0f && m[9] == 0.0f && m[10] == 1.0f;
}

// The render list from S, blended towards P by w, texture offsets added.
void fill_render_list(VertexList& render, const VertexList& s, const VertexList& p, float w, float offset_u,
                      float offset_v) {
  const float rest = 1.0f - w;
  for (int32_t k = 0; k < render.count; ++k) {
    MeshVertex& out = render.data[k];
    out = s.data[k];
    if (w != 0.0f) {
      const MeshVertex& from = p.data[k];
      for (int32_t i = 0; i < 3; ++i) {
        out.position[i] = from.position[i] * w + out.position[i] * rest;
        out.normal[i] = from.normal[i] * w + out.normal[i] * rest;
      }
    }
    out.u += offset_u;
    out.v += offset_v;
  }
}

// Binds the part's buffer (making and filling it first when new); the
// dynamic one is refilled on every draw, the static one when it is stale.
void prepare_buffer(int32_t& name, bool is_static, bool stale, const MeshVertex* records, int32_t count) {
  const GLsizeiptrARB bytes = static_cast<GLsizeiptrARB>(count) * VERTEX_STRIDE;
  if (name != 0 && is_static && stale) {
    draw::bind_buffer(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(name));
    draw::buffer_data(GL_ARRAY_BUFFER_ARB, bytes, records, GL_STATIC_DRAW_ARB);
    return;
  }
  if (name == 0) {
    const GLuint made = draw::create_buffer();
    name = static_cast<int32_t>(made);
    draw::bind_buffer(GL_ARRAY_BUFFER_ARB, made);
    draw::buffer_data(GL_ARRAY_BUFFER_ARB, bytes, records, is_static ? GL_STATIC_DRAW_ARB : GL_STREAM_DRAW_ARB);
    return;
  }
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(name));
  if (!is_static) draw::buffer_data(GL_ARRAY_BUFFER_ARB, bytes, records, GL_STREAM_DRAW_ARB);
}

// A plain draw of frame 0 joins the run of draws in its state.
bool draw_in_run(Orlumex3D& e, MeshObjectX& part, const FramePair& pair, const int32_t* ids) {
  const bool plain = e.special_light_on == 0 && !e.casting_shadows() && pair.weight == 0.0f && pair.secondary == 0 &&
                     e.texture_offset_u == 0.0f && e.texture_offset_v == 0.0f && e.sphere_mapping == 0;
  if (!plain || !draw::has_buffer_objects()) return false;
  if (part.render.count == 0) part.build_triangles();
  if (!update_welded_mesh(part)) return false;
  const bool textured = e.screen->bound_sprite >= 0;
  // Without coordinates of its own a textured part draws alone (the
  // coordinates are zeros then, sent as an array).
  if (textured && !part.welded.has_uv) return false;
  RunKey key{};
  key.textured = textured ? 1 : 0;
  key.second = textured && e.screen->bound_second_sprite >= 0 && multitexture_available() ? 1 : 0;
  key.texture0 = textured ? texture_of(*e.screen, e.screen->bound_sprite, ids) : 0;
  key.texture1 = key.second ? texture_of(*e.screen, e.screen->bound_second_sprite, ids) : 0;
  key.alpha = e.screen->alpha;
  key.has_uv = part.welded.has_uv ? 1 : 0;
  key.has_colours = part.welded.has_colours ? 1 : 0;
  key.normals = e.lights_mask != 0 ? 1 : 0;
  key.streamed = e.current_shader < 0 ? 1 : 0;
  run_draw(*e.screen, part, e.levels[e.level].matrix, key);
  note_run_binding(e.screen->bound_sprite, e.screen->bound_second_sprite, e.screen->bound_mipmapped, ids, 0);
  return true;
}

Orlumex3D* engine() { return engine_globals.engine3d; }

// The kind of draw the part is drawn as (see run_binding_is).
int32_t draw_kind(const Orlumex3D& e) {
  const bool lit = e.special_light_on != 0 &&
                   (e.special_light_mode == SPECIAL_LIGHT_BUMP || e.special_light_mode == SPECIAL_LIGHT_CEL);
  return lit ? e.special_light_mode : 0;
}

// The binding of a draw; the open hold's last draw may have left it.
void bind_for_draw(Orlumex3D& e, int32_t a, int32_t b, int32_t mip, const int32_t* ids) {
  if (run_binding_is(a, b, mip, ids, draw_kind(e))) return;
  draw::begin_2d_draw();
  keeping_held_state([&] { bind_sprite_texture(*e.screen, a, b, mip, ids); });
}

}  // namespace

bool Orlumex3D::part_in_view(CullRecord& kept, const MeshFrame& frame, const float* m) const {
  if (kept.frustum_stamp == frustum_stamp && frustum_stamp != 0 &&
      std::memcmp(kept.matrix, m, sizeof kept.matrix) == 0 &&
      std::memcmp(kept.centre, frame.centre, sizeof kept.centre) == 0 &&
      std::memcmp(&kept.radius, &frame.radius, sizeof kept.radius) == 0) {
    return kept.in_view;
  }
  float centre[3];
  transform_point(m, frame.centre, centre);
  float scale = 1.0f;
  if (!upper_block_is_identity(m)) {
    scale = std::fmax(column_length(m, 0), std::fmax(column_length(m, 1), column_length(m, 2)));
  }
  kept.in_view = sphere_in_frustum(centre[0], centre[1], centre[2], frame.radius * scale);
  kept.frustum_stamp = frustum_stamp;
  std::memcpy(kept.matrix, m, sizeof kept.matrix);
  std::memcpy(kept.centre, frame.centre, sizeof kept.centre);
  kept.radius = frame.radius;
  return kept.in_view;
}

bool Orlumex3D::places_plain_draws() const { return current_shader < 0 && draw::has_buffer_objects(); }

void Orlumex3D::draw_object(int32_t slot, int32_t a, int32_t b, float x, bool wrap) {
  ObjectSlot* object = slot_at(slot);
  if (object == nullptr) return;
  // The object's calls go through the draw layer, which draws any 2D
  // waiting first: from here the layer's record holds again.
  draw::begin_2d_draw();
  if (object->multi_part == 0) {
    if (object->parts.count > 0) draw_part(object->parts.data[0], a, b, x, wrap, nullptr);
    return;
  }
  const int32_t* ids = reinterpret_cast<const int32_t*>(object->textures.data);
  const int32_t texture_count = object->textures.count;
  const auto in_list = [texture_count](int32_t index) { return index >= 0 && index < texture_count ? index : -1; };
  for (int32_t i = 0; i < object->parts.count; ++i) {
    MeshObjectX& part = object->parts.data[i];
    if (screen != nullptr) {
      if (texture_count > 0) {
        bind_for_draw(*this, in_list(part.texture_a), in_list(part.texture_b), 0, ids);
      } else {
        bind_for_draw(*this, -1, -1, 0, nullptr);
      }
    }
    draw_part(part, a, b, x, wrap, texture_count > 0 ? ids : nullptr);
  }
}

void Orlumex3D::draw_part(MeshObjectX& part, int32_t a, int32_t b, float x, bool wrap, const int32_t* ids) {
  if (part.frames.count <= 0) return;
  const MeshFrame& first = part.frames.data[0];
  if (first.nodes.count <= 0 || first.triangles.count <= 0) return;
  const FramePair pair = choose_frames(a, b, x, wrap, part.frames.count);
  const MeshFrame& primary = part.frames.data[pair.primary];
  const MeshFrame& secondary = part.frames.data[pair.secondary];

  update_object_matrix();
  const float* m = levels[level].matrix;
  // A part out of view may still throw its shadow into view.
  const bool shadows = casting_shadows();
  if (!shadows && !part_in_view(part.cull, primary, m)) return;
  if (!draw::ready() || screen == nullptr) return;
  if (draw_in_run(*this, part, pair, ids)) return;

  const bool lit = special_light_on != 0 &&
                   (special_light_mode == SPECIAL_LIGHT_BUMP || special_light_mode == SPECIAL_LIGHT_CEL);
  if (shadows) {
    // The volumes are drawn by their own code (setting the colour ends what
    // is held).
    draw::colour(1.0f, 1.0f, 1.0f, screen->alpha);
    gl_cache_enable(GL_CACHE_COLOR_MATERIAL);
    if (lit) prepare_lit_part(part, special_light_mode, normals_mode, screen->bgra_supported);
    prepare_shadow_part(part);
    if (part.render.count == 0) part.build_triangles();
    draw_part_shadow(part, pair.primary);
    return;
  }
  // A new cel texture is uploaded here, before the draw's state is held.
  if (lit) prepare_lit_part(part, special_light_mode, normals_mode, screen->bgra_supported);
  if (part.render.count == 0) part.build_triangles();

  // The special light (and for the outline the eye) in object space.
  float inverse[16];
  float light[3] = {0.0f, 0.0f, 0.0f};
  if (lit) {
    invert_matrix_or_keep(m, inverse);
    transform_point(inverse, special_light_position, light);
  }
  const bool multitexture = multitexture_available();

  const bool direct = !lit && pair.weight == 0.0f && texture_offset_u == 0.0f && texture_offset_v == 0.0f;
  const MeshVertex* records = nullptr;
  int32_t count = 0;
  bool use_static = false;
  if (direct) {
    records = secondary.triangles.data;
    count = secondary.triangles.count;
    use_static = pair.secondary == 0;
  } else {
    // Never read a frame past its own count.
    const bool fits = secondary.triangles.count == part.render.count &&
                      (pair.weight == 0.0f || primary.triangles.count == part.render.count);
    if (fits) {
      fill_render_list(part.render, secondary.triangles, primary.triangles, pair.weight, texture_offset_u,
                       texture_offset_v);
      if (lit && multitexture) add_light_terms(part.render, special_light_mode, light, part.cel_row_scale);
      records = part.render.data;
      count = part.render.count;
    }
  }
  if (count <= 0 || records == nullptr) {
    // Nothing drawn: what a draw alone leaves (setting the colour ends what
    // is held).
    draw::colour(1.0f, 1.0f, 1.0f, screen->alpha);
    gl_cache_disable(GL_CACHE_COLOR_MATERIAL);
    return;
  }

  const bool textured = screen->bound_sprite >= 0;
  const bool bump = lit && multitexture && special_light_mode == SPECIAL_LIGHT_BUMP;
  const bool cel = lit && multitexture && special_light_mode == SPECIAL_LIGHT_CEL;
  const bool second = !lit && textured && screen->bound_second_sprite >= 0 && multitexture;
  DrawState state{};
  state.alpha = screen->alpha;
  state.coords0 = bump || ((cel || !lit || !multitexture) && textured) ? 1 : 0;
  // Only a lit draw or one with a second sprite puts anything on unit 1;
  // any other leaves unit 0 selected and unit 1 as it found it.
  state.unit1 = bump || cel || (textured && screen->bound_second_sprite >= 0 && multitexture) ? 1 : 0;
  state.coords1 = bump || cel || second ? 1 : 0;
  state.colours = bump || (part.has_colours != 0 && !(lit && multitexture)) ? 1 : 0;
  state.normals = lights_mask != 0 || sphere_mapping != 0 ? 1 : 0;
  state.bump = bump ? 1 : 0;
  state.sphere_map = sphere_mapping != 0 ? 1 : 0;
  hold_draw_state(state);
  {
    draw::OwnerCalls own;
    const bool buffered = draw::has_buffer_objects();
    if (buffered) {
      part.names_to_current_context();
      prepare_buffer(use_static ? part.static_vbo : part.dynamic_vbo, use_static,
                     part.static_vbo_version != part.triangles_version, records, count);
      if (use_static) part.static_vbo_version = part.triangles_version;
    }
    draw::vertex_pointer(3, GL_FLOAT, VERTEX_STRIDE, field_pointer(records, buffered, offsetof(MeshVertex, position)));
    const void* coordinates = field_pointer(records, buffered, offsetof(MeshVertex, u));
    if (bump) {
      bind_bump_units(VERTEX_STRIDE, coordinates, field_pointer(records, buffered, offsetof(MeshVertex, light_rgb)));
    } else if (cel) {
      bind_cel_units(VERTEX_STRIDE, static_cast<GLuint>(part.cel_texture),
                     field_pointer(records, buffered, offsetof(MeshVertex, bitangent)), textured,
                     textured ? texture_of(*screen, screen->bound_sprite, ids) : 0, coordinates);
    } else if (textured) {
      if (screen->bound_second_sprite >= 0 && multitexture) {
        texture_on_unit(1, texture_of(*screen, screen->bound_second_sprite, ids), coordinates);
      }
      texture_on_unit(0, texture_of(*screen, screen->bound_sprite, ids), coordinates);
    }
    if (part.has_colours != 0 && !(lit && multitexture)) {
      draw::colour_pointer(4, GL_FLOAT, VERTEX_STRIDE, field_pointer(records, buffered, offsetof(MeshVertex, r)));
    }
    if (state.normals) {
      draw::normal_pointer(GL_FLOAT, VERTEX_STRIDE, field_pointer(records, buffered, offsetof(MeshVertex, normal)));
    }
    draw::push_matrix();
    draw::mult_matrix(m);
    draw::draw_arrays(GL_TRIANGLES, 0, count);
    const bool outline = lit && special_light_mode == SPECIAL_LIGHT_CEL && cull_mode != 0;
    if (outline) {
      // The outline draws its own vertices alone: the arrays a draw alone
      // leaves off are off for it.
      draw::client_array(GL_VERTEX_ARRAY, false);
      if (state.unit1 && multitexture) draw::unit_coord_array(1, false);
      draw::unit_coord_array(0, false);
      draw::client_array(GL_COLOR_ARRAY, false);
      draw::client_array(GL_NORMAL_ARRAY, false);
      draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
      draw_cel_outline(part, primary, inverse);
    }
    draw::pop_matrix();
    // The outline binds the sprites again from the sprite table.
    if (!outline) {
      note_run_binding(screen->bound_sprite, screen->bound_second_sprite, screen->bound_mipmapped, ids,
                       draw_kind(*this));
    }
  }
  end_held_draw();
}

void draw_object(int32_t slot, int32_t frame) {
  Orlumex3D* e = engine();
  if (e == nullptr) return;
  if (e->screen != nullptr) {
    bind_for_draw(*e, scene_command_state.selected_texture_a, scene_command_state.selected_texture_b,
                  scene_command_state.texture_mipmapping, nullptr);
  }
  e->draw_object(slot, frame, frame, 0.0f, false);
}

void draw_object_blended(int32_t slot, int32_t a, int32_t b, double x, int32_t wrap) {
  Orlumex3D* e = engine();
  if (e == nullptr) return;
  if (e->screen != nullptr) {
    bind_for_draw(*e, scene_command_state.selected_texture_a, scene_command_state.selected_texture_b,
                  scene_command_state.texture_mipmapping, nullptr);
  }
  e->draw_object(slot, a, b, static_cast<float>(x), wrap != 0);
}

void select_3d_textures(int32_t a, int32_t b) {
  scene_command_state.selected_texture_a = a;
  scene_command_state.selected_texture_b = b;
  Orlumex3D* e = engine();
  if (e == nullptr || e->screen == nullptr) return;
  draw::begin_2d_draw();
  keeping_held_state([&] {
    bind_sprite_texture(*e->screen, a, b, scene_command_state.texture_mipmapping, nullptr);
    apply_smoothing_filter(*e->screen);
  });
  // Only a current shader takes the units as uniforms.
  if (e->current_shader >= 0) e->set_sampler_uniforms();
}

void set_texture_mipmapping(int32_t flag) { scene_command_state.texture_mipmapping = flag; }

void set_texture_offset(double u, double v) {
  if (engine() != nullptr) engine()->set_texture_offset(static_cast<float>(u), static_cast<float>(v));
}

void set_sphere_mapping(int32_t flag) {
  if (engine() != nullptr) engine()->sphere_mapping = flag != 0 ? 1 : 0;
}
