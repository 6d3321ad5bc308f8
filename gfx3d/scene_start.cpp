// Entering and leaving a 3D scene: projection, viewport, the fixed GL state
// of 3D drawing, the look-at camera and the frustum planes.
#include <cmath>
#include <cstring>

#include "core/engine_globals.h"
#include "draw/draw_layer.h"
#include "files/declared_functions.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/offscreen_surfaces.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/surface_target.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"

namespace {

// 89 degrees in radians: the limit of the view tangent.
constexpr float VIEW_TANGENT_LIMIT_RADIANS = 1.5533430576324463f;
constexpr float VIEW_TANGENT_MARGIN_DEGREES = 5.0f;
constexpr float VIEW_TANGENT_LIMIT_DEGREES = 89.0f;
constexpr float HALF_TURN = 3.1415927f;
// Orthographic scenes span this many near distances.
constexpr float ORTHO_SPAN = 100.0f;

void size_from_negative(int32_t& position, int32_t& size) {
  if (size < 0) {
    position = position + size + 1;
    size = -size;
  }
}

// The viewport of the scene; the projection's starting matrix (the screen's
// turn, or none) into start.
void start_viewport(const OpenGLOrlumex& screen, float* start) {
  const int32_t* v = screen.viewport;
  const int32_t surface_id = screen.current_surface;
  set_identity(start);
  if (copy_back_surface_current(screen)) {
    // Drawn in the back buffer's top-left corner, unturned.
    draw::viewport(v[0], screen.height - v[3] - v[1], v[2], v[3]);
    return;
  }
  if (surface_id >= 0 && surface_id < SURFACE_SLOTS) {
    // Surfaces are not turned; the rectangle counts from the picture's
    // bottom edge.
    const int32_t sprite = screen.surfaces[surface_id].sprite;
    const int32_t picture_height = sprite >= 0 && sprite < SPRITE_RECORD_COUNT && screen.sprites != nullptr
                                       ? screen.sprites[sprite].image_height
                                       : 0;
    draw::viewport(v[0], picture_height - v[3] - v[1], v[2], v[3]);
    return;
  }
  copy_matrix(start, orientation_matrix(screen.orientation));
  ViewportRect r = logical_to_screen_rect(screen, v[0], v[1], v[2], v[3]);
  size_from_negative(r.x, r.width);
  size_from_negative(r.y, r.height);
  draw::viewport(r.x, screen.height - r.height - r.y, r.width, r.height);
}

// The fixed state of 3D drawing. Culling is left to the cull mode the
// scene start sets right after (off), so it is not switched on first.
void fixed_scene_state() {
  draw::front_face(GL_CCW);
  gl_cache_disable(GL_CACHE_FOG);
  gl_cache_disable(GL_CACHE_LINE_SMOOTH);
  gl_cache_disable(GL_CACHE_POINT_SMOOTH);
  gl_cache_default_polygon_state();
  gl_cache_disable(GL_CACHE_STENCIL_TEST);
  gl_cache_disable(GL_CACHE_NORMALIZE);
  gl_cache_disable(GL_CACHE_LIGHTING);
  draw::shade_model(GL_SMOOTH);
  gl_cache_enable(GL_CACHE_DITHER);
  draw::light_model_f(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
  gl_cache_enable(GL_CACHE_DEPTH_TEST);
  draw::depth_func(GL_LESS);
}

Orlumex3D* engine() { return engine_globals.engine3d; }

}  // namespace

void Orlumex3D::begin_scene(float near_distance, float far_distance, float fov) {
  if (screen != nullptr) screen->clear_depth_next_frame = 1;
  set_stencil_pass(0);
  view_tangent = fov + VIEW_TANGENT_MARGIN_DEGREES <= VIEW_TANGENT_LIMIT_DEGREES
                     ? std::tan((fov + VIEW_TANGENT_MARGIN_DEGREES) * DEGREES_TO_RADIANS)
                     : std::tan(VIEW_TANGENT_LIMIT_RADIANS);
  up[0] = 0.0f;
  up[1] = 1.0f;
  up[2] = 0.0f;
  near_plane = near_distance;
  far_plane = far_distance;
  float aspect = 1.0f;
  float start[16];
  set_identity(start);
  if (screen != nullptr) {
    aspect = static_cast<float>(screen->viewport[2]) / static_cast<float>(screen->viewport[3]);
    start_viewport(*screen, start);
  }
  if (fov > 0.0f) {
    const float t = tanpoly(fov * HALF_TURN / 360.0f);
    const float h = near_distance * t;
    const float w = aspect * h;
    build_frustum_matrix(-w, w, -h, h, near_distance, far_distance, projection);
  } else {
    const float t = tanpoly(fov * -HALF_TURN / 360.0f);
    const float h = near_distance * t * ORTHO_SPAN;
    const float w = aspect * h;
    build_ortho_matrix(-w, w, -h, h, near_distance, far_distance, projection);
    view_tangent = std::tan(VIEW_TANGENT_LIMIT_RADIANS);
  }
  // The turn's entries are 0 and +-1, so the product is the one GL would
  // make of the two: one load.
  float turned[16];
  multiply_matrix(turned, start, projection);
  draw::matrix_mode(GL_PROJECTION);
  draw::load_matrix(turned);
  // The modelview matrix is loaded with the camera below.
  draw::matrix_mode(GL_MODELVIEW);
  fixed_scene_state();
  sphere_mapping = 0;
  special_light_on = 0;
  reset_transform_stack();
  set_cull_mode(0);
  texture_offset_u = texture_offset_v = 0.0f;
  if (screen != nullptr) bind_sprite_texture(*screen, -1, -1, 0, nullptr);
  eye[0] = eye[1] = eye[2] = 0.0f;
  target[0] = target[1] = 0.0f;
  target[2] = -1.0f;
  load_look_at_matrix(eye, target, up, view);
  reset_transform_stack();
  update_frustum_planes();
}

void Orlumex3D::set_camera(float eye_x, float eye_y, float eye_z, float target_x, float target_y, float target_z) {
  eye[0] = eye_x;
  eye[1] = eye_y;
  eye[2] = eye_z;
  target[0] = target_x;
  target[1] = target_y;
  target[2] = target_z;
  load_look_at_matrix(eye, target, up, view);
  reset_transform_stack();
  update_frustum_planes();
}

void Orlumex3D::set_up_vector(float x, float y, float z) {
  up[0] = x;
  up[1] = y;
  up[2] = z;
}

namespace {
// Every engine's frustum stamps from one count: a kept test never meets
// another engine's planes under its stamp.
uint64_t frustum_stamps = 0;
}  // namespace

void Orlumex3D::update_frustum_planes() {
  FrustumPlane planes[FRUSTUM_PLANES];
  float k[16];
  multiply_matrix(k, projection, view);
  auto row = [&k](int32_t i, int32_t j) { return k[4 * j + i]; };
  // Row 3 plus or minus rows 0, 1 and 2, in the stored order.
  const int32_t rows[FRUSTUM_PLANES] = {0, 0, 1, 1, 2, 2};
  const float signs[FRUSTUM_PLANES] = {-1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
  for (int32_t p = 0; p < FRUSTUM_PLANES; ++p) {
    float values[4];
    for (int32_t j = 0; j < 4; ++j) values[j] = row(3, j) + signs[p] * row(rows[p], j);
    const float length = std::sqrt(values[0] * values[0] + values[1] * values[1] + values[2] * values[2]);
    planes[p] = FrustumPlane{values[0] / length, values[1] / length, values[2] / length, values[3] / length};
  }
  if (frustum_stamp != 0 && std::memcmp(planes, frustum, sizeof planes) == 0) return;
  std::memcpy(frustum, planes, sizeof planes);
  frustum_stamp = ++frustum_stamps;
}

bool Orlumex3D::sphere_in_frustum(float x, float y, float z, float r) const {
  for (const FrustumPlane& plane : frustum) {
    if (plane.a * x + plane.b * y + plane.c * z + plane.d < -r) return false;
  }
  return true;
}

void start_3d_scene(double near_distance, double far_distance, double fov) {
  Orlumex3D* e = engine();
  if (e == nullptr) return;
  // What the last scene's end still owes of the 2D state is set below anyway.
  take_owed_scene_state();
  // Right after the flip's depth clear, with nothing written since, a second
  // clear of the back buffer would change no pixel: only the pass closes.
  const bool already_clear = e->screen != nullptr && e->screen->current_surface == -1 && back_depth_known_clear() &&
                             !declared_function_bound();
  if (already_clear) {
    e->set_stencil_pass(0);
  } else {
    e->clear_depth();
  }
  e->begin_scene(static_cast<float>(near_distance), static_cast<float>(far_distance), static_cast<float>(fov));
  scene_command_state.cull_mode = 0;
  e->set_cull_mode(0);
  e->lights_mask = 0;
  e->special_light_on = 0;
  scene_command_state.selected_texture_a = scene_command_state.selected_texture_b = -1;
  if (e->screen != nullptr) {
    bind_sprite_texture(*e->screen, -1, -1, scene_command_state.texture_mipmapping, nullptr);
    apply_smoothing_filter(*e->screen);
  }
  // Only a shader has samplers to point at the units.
  if (e->current_shader >= 0) e->set_sampler_uniforms();
}

void end_3d_scene() {
  Orlumex3D* e = engine();
  if (e == nullptr) return;
  e->set_stencil_pass(0);
  if (e->screen != nullptr) reset_2d_state_after_scene(*e->screen);
}

void set_camera(double eye_x, double eye_y, double eye_z, double target_x, double target_y, double target_z) {
  Orlumex3D* e = engine();
  if (e == nullptr) return;
  e->set_camera(static_cast<float>(eye_x), static_cast<float>(eye_y), static_cast<float>(eye_z),
                static_cast<float>(target_x), static_cast<float>(target_y), static_cast<float>(target_z));
}

void set_camera_up(double x, double y, double z) {
  Orlumex3D* e = engine();
  if (e != nullptr) e->set_up_vector(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
