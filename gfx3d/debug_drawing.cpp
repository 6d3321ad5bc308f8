// Markers in the scene: the axis gizmo, points, lines, wire spheres and wire
// boxes, each primitive list one draw of positions from client memory. Each
// leaves lighting, the matrix stack and the drawing colour as 3D drawing
// expects them.
#include <cmath>
#include <vector>

#include "core/engine_globals.h"
#include "core/numeric.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/position_arrays.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"

namespace {

// The axis strips are one unit long, and the scale turns each arrow into 20 units in the scene.
constexpr float AXIS_LENGTH = 20.0f;
// Bounds for point sizes and line widths from the wrappers below: a size of 0.3 becomes 1, and a
// size of 1000 becomes 512.
constexpr float MIN_PRIMITIVE_SIZE = 1.0f;
constexpr float MAX_PRIMITIVE_SIZE = 512.0f;
// Each strip is drawn as one line strip: origin, tip, two barbs in one plane, back to the tip, two
// barbs in the other plane, and back to the tip.
constexpr int32_t AXIS_VERTICES = 8;
// Each level splits a triangle into four, so the 20 faces give 80 loops at depth 1.
constexpr int32_t SPHERE_SUBDIVISION = 1;
// The box is drawn as separate segments, so it needs 24 line ends.
constexpr int32_t BOX_EDGES = 12;

// The unit icosahedron.
constexpr float ICO_X = 0.525731112119133606f;
constexpr float ICO_Z = 0.850650808352039932f;
constexpr float ICOSAHEDRON[12][3] = {
    {-ICO_X, 0, ICO_Z}, {ICO_X, 0, ICO_Z},  {-ICO_X, 0, -ICO_Z}, {ICO_X, 0, -ICO_Z},
    {0, ICO_Z, ICO_X},  {0, ICO_Z, -ICO_X}, {0, -ICO_Z, ICO_X},  {0, -ICO_Z, -ICO_X},
    {ICO_Z, ICO_X, 0},  {-ICO_Z, ICO_X, 0}, {ICO_Z, -ICO_X, 0},  {-ICO_Z, -ICO_X, 0},
};
// Index triples into ICOSAHEDRON, one per face, which are handed to the subdivision in this order.
constexpr int32_t ICOSAHEDRON_FACES[20][3] = {
    {0, 4, 1},  {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},  {8, 10, 1}, {8, 3, 10},
    {5, 3, 8},  {5, 2, 3},  {2, 7, 3},  {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6},
    {0, 1, 6},  {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11},
};

// One row per axis (x, y, z), drawn from a single position array with offsets of axis times
// AXIS_VERTICES.
constexpr float AXIS_STRIPS[3][AXIS_VERTICES][3] = {
    {{0, 0, 0}, {1, 0, 0}, {0.75f, 0.25f, 0}, {0.75f, -0.25f, 0}, {1, 0, 0}, {0.75f, 0, 0.25f},
     {0.75f, 0, -0.25f}, {1, 0, 0}},
    {{0, 0, 0}, {0, 1, 0}, {0, 0.75f, 0.25f}, {0, 0.75f, -0.25f}, {0, 1, 0}, {0.25f, 0.75f, 0},
     {-0.25f, 0.75f, 0}, {0, 1, 0}},
    {{0, 0, 0}, {0, 0, 1}, {0.25f, 0, 0.75f}, {-0.25f, 0, 0.75f}, {0, 0, 1}, {0, 0.25f, 0.75f},
     {0, -0.25f, 0.75f}, {0, 0, 1}},
};

// The unsigned cast keeps a negative colour's shift from sign-extending. For example, colour
// 0x00FF8000 with shift 8 gives byte 0x80, so 128/255 ≈ 0.502.
float colour_byte(int32_t colour, int32_t shift) {
  return static_cast<float>((static_cast<uint32_t>(colour) >> shift) & 0xFFu) / 255.0f;
}

void gl_colour(int32_t colour) {
  // Byte 0 is red, byte 8 is green and byte 16 is blue; the top byte is ignored and alpha is
  // always 1.
  draw::colour(colour_byte(colour, 0), colour_byte(colour, 8), colour_byte(colour, 16), 1.0f);
}

float clamp_size(double size) {
  if (size < MIN_PRIMITIVE_SIZE) return MIN_PRIMITIVE_SIZE;
  if (size > MAX_PRIMITIVE_SIZE) return MAX_PRIMITIVE_SIZE;
  return static_cast<float>(size);
}

// Lighting is switched off only when lights_mask is nonzero and the cache has it on.
void lighting_off_by_mask(const Orlumex3D& e) {
  if (e.lights_mask != 0 && gl_state_cache.entries[GL_CACHE_LIGHTING] != 0) gl_cache_disable(GL_CACHE_LIGHTING);
}

// Lighting is re-enabled whenever lights_mask is nonzero, whatever its state was before the draw.
void lighting_back_by_mask(const Orlumex3D& e) {
  if (e.lights_mask != 0) gl_cache_enable(GL_CACHE_LIGHTING);
}

void untextured(Orlumex3D& e) {
  if (e.screen != nullptr) bind_sprite_texture(*e.screen, -1, -1, 0, nullptr);
}

// The colour becomes white again at the screen's alpha, or at alpha 1 when there is no screen.
void white_again(const Orlumex3D& e) { draw::colour(1.0f, 1.0f, 1.0f, e.screen != nullptr ? e.screen->alpha : 1.0f); }

// Texturing off or on for both units (unit 0 left active).
void switch_texturing(bool on) {
  // Unit 1 is switched before unit 0, so that unit 0 is the one left active.
  draw::texture_enabled(1, on);
  draw::texture_enabled(0, on);
  draw::active_texture(0);
}

// The vertices of a marker, kept from draw to draw: the array's place stays
// the same, so the driver's pointer to it does too.
std::vector<float>& marker_vertices() {
  // The static vector keeps its capacity between calls. Each call clears it, so a marker must be
  // drawn before the next marker asks for it.
  static std::vector<float> vertices;
  vertices.clear();
  return vertices;
}

void put(std::vector<float>& out, float x, float y, float z) {
  out.push_back(x);
  out.push_back(y);
  out.push_back(z);
}

void scaled_point(const float* centre, float radius, const float* p, std::vector<float>& out) {
  put(out, centre[0] + radius * p[0], centre[1] + radius * p[1], centre[2] + radius * p[2]);
}

// The sum of two unit vectors, normalised, points halfway along the arc between them. For example,
// (1,0,0) and (0,1,0) give (0.707,0.707,0).
void sum_normalised(const float* a, const float* b, float* out) {
  out[0] = a[0] + b[0];
  out[1] = a[1] + b[1];
  out[2] = a[2] + b[2];
  normalise3(out);
}

// The corners of the triangle's line loops, three a loop, in drawing order.
void draw_subdivided_triangle(const float* centre, float radius, const float* p1, const float* p2, const float* p3,
                              int32_t depth, std::vector<float>& out) {
  // At depth 0 the three corners are emitted. Each face gives 3 × 4^depth corners in total.
  if (depth <= 0) {
    scaled_point(centre, radius, p1, out);
    scaled_point(centre, radius, p2, out);
    scaled_point(centre, radius, p3, out);
    return;
  }
  float m12[3];
  float m23[3];
  float m31[3];
  sum_normalised(p1, p2, m12);
  sum_normalised(p2, p3, m23);
  sum_normalised(p3, p1, m31);
  // Three corner triangles come first, then the middle one; each child is listed in the same
  // turning order as its parent.
  draw_subdivided_triangle(centre, radius, p1, m12, m31, depth - 1, out);
  draw_subdivided_triangle(centre, radius, p2, m23, m12, depth - 1, out);
  draw_subdivided_triangle(centre, radius, p3, m31, m23, depth - 1, out);
  draw_subdivided_triangle(centre, radius, m12, m23, m31, depth - 1, out);
}

}  // namespace

void Orlumex3D::draw_axes(float x, float y, float z) {
  if (!draw::ready()) return;
  draw::push_matrix();
  // The view matrix replaces the current matrix, so x, y and z are placed in the world. The push
  // and pop restore the caller's matrix.
  draw::load_matrix(view);
  gl_cache_enable(GL_CACHE_LINE_SMOOTH);
  const bool textured = screen != nullptr && screen->bound_sprite >= 0;
  // A second sprite textures unit 1 too: both go off.
  if (textured) switch_texturing(false);
  lighting_off_by_mask(*this);
  draw::translate(x, y, z);
  draw::scale(AXIS_LENGTH, AXIS_LENGTH, AXIS_LENGTH);
  use_position_array(&AXIS_STRIPS[0][0][0], 3);
  for (int32_t axis = 0; axis < 3; ++axis) {
    // Red is drawn for x, green for y and blue for z.
    draw::colour(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f, 1.0f);
    draw::draw_arrays(GL_LINE_STRIP, axis * AXIS_VERTICES, AXIS_VERTICES);
  }
  lighting_back_by_mask(*this);
  gl_cache_disable(GL_CACHE_LINE_SMOOTH);
  gl_cache_disable(GL_CACHE_COLOR_MATERIAL);
  // Unit 0 is always turned back on. Unit 1 is turned on only when a second sprite is bound, and
  // unit 0 is then made active again.
  if (textured) {
    draw::texture_enabled(0, true);
    if (screen->bound_second_sprite >= 0) {
      draw::texture_enabled(1, true);
      draw::active_texture(0);
    }
  }
  white_again(*this);
  draw::pop_matrix();
}

void Orlumex3D::draw_point(const float* p, int32_t colour, float size) {
  if (!draw::ready()) return;
  draw::push_matrix();
  gl_cache_enable(GL_CACHE_COLOR_MATERIAL);
  gl_colour(colour);
  gl_cache_enable(GL_CACHE_POINT_SMOOTH);
  lighting_off_by_mask(*this);
  untextured(*this);
  draw::point_size(size);
  // The caller's three floats serve directly as the one-point position array.
  use_position_array(p, 3);
  draw::draw_arrays(GL_POINTS, 0, 1);
  // The size is reset to 1, which the other drawing code expects.
  draw::point_size(1.0f);
  gl_cache_disable(GL_CACHE_POINT_SMOOTH);
  white_again(*this);
  gl_cache_disable(GL_CACHE_COLOR_MATERIAL);
  lighting_back_by_mask(*this);
  draw::pop_matrix();
}

void Orlumex3D::draw_line(const float* p, const float* q, int32_t colour, float width) {
  if (!draw::ready()) return;
  draw::push_matrix();
  gl_cache_enable(GL_CACHE_COLOR_MATERIAL);
  gl_colour(colour);
  lighting_off_by_mask(*this);
  untextured(*this);
  draw::line_width(width);
  gl_cache_enable(GL_CACHE_LINE_SMOOTH);
  std::vector<float>& ends = marker_vertices();
  put(ends, p[0], p[1], p[2]);
  put(ends, q[0], q[1], q[2]);
  // The pointer into the shared vector is valid only until the next marker_vertices call.
  use_position_array(ends.data(), 3);
  draw::draw_arrays(GL_LINES, 0, 2);
  draw::line_width(1.0f);
  gl_cache_disable(GL_CACHE_LINE_SMOOTH);
  white_again(*this);
  gl_cache_disable(GL_CACHE_COLOR_MATERIAL);
  lighting_back_by_mask(*this);
  draw::pop_matrix();
}

void Orlumex3D::draw_wire_sphere(const float* centre, float radius, int32_t colour, int16_t width) {
  if (!draw::ready()) return;
  lighting_off_by_mask(*this);
  untextured(*this);
  // Blending is disabled here and is not turned back on by this method.
  gl_cache_disable(GL_CACHE_BLEND);
  gl_cache_enable(GL_CACHE_COLOR_MATERIAL);
  draw::line_width(static_cast<float>(width));
  draw::push_matrix();
  gl_colour(colour);
  std::vector<float>& corners = marker_vertices();
  for (const auto& face : ICOSAHEDRON_FACES) {
    draw_subdivided_triangle(centre, radius, ICOSAHEDRON[face[0]], ICOSAHEDRON[face[1]], ICOSAHEDRON[face[2]],
                             SPHERE_SUBDIVISION, corners);
  }
  // One loop a triangle, as the loops of a wire mesh are drawn.
  use_position_array(corners.data(), 3);
  // There are nine floats per triangle. At subdivision 1 this is 20 × 4 × 9 = 720 floats, which
  // gives 80 loops.
  const auto loops = static_cast<int32_t>(corners.size() / 9);
  // Each triangle is its own line loop, so every loop is one draw call.
  for (int32_t loop = 0; loop < loops; ++loop) draw::draw_arrays(GL_LINE_LOOP, loop * 3, 3);
  draw::line_width(1.0f);
  gl_cache_disable(GL_CACHE_COLOR_MATERIAL);
  draw::pop_matrix();
  lighting_back_by_mask(*this);
  white_again(*this);
}

void Orlumex3D::draw_wire_box(const float* centre, const float* a, const float* b, const float* c, int32_t colour,
                              int16_t width) {
  if (!draw::ready()) return;
  untextured(*this);
  gl_cache_disable(GL_CACHE_BLEND);
  gl_cache_enable(GL_CACHE_COLOR_MATERIAL);
  draw::line_width(static_cast<float>(width));
  draw::push_matrix();
  gl_colour(colour);
  lighting_off_by_mask(*this);
  // a, b and c are half axes, and the walk starts at the corner centre − a − b − c.
  float p[3] = {centre[0] - a[0] - b[0] - c[0], centre[1] - a[1] - b[1] - c[1], centre[2] - a[2] - b[2] - c[2]};
  std::vector<float>& ends = marker_vertices();
  // Segment from P along sign x 2 v; moving P along sign x 2 v.
  auto edge = [&p, &ends](const float* v, float sign) {
    put(ends, p[0], p[1], p[2]);
    put(ends, p[0] + sign * 2.0f * v[0], p[1] + sign * 2.0f * v[1], p[2] + sign * 2.0f * v[2]);
  };
  auto move = [&p](const float* v, float sign) {
    for (int32_t i = 0; i < 3; ++i) p[i] += sign * 2.0f * v[i];
  };
  // The walk traced: 3 edges at (−,−,−); at (+,−,−) along b and c; at (+,+,−) along −a and c; at
  // (+,+,+) along −a and −b; at (−,+,+) along −b and −c; at (−,−,+) along +a. That gives 12
  // distinct edges.
  edge(a, 1), edge(b, 1), edge(c, 1);
  move(a, 1), edge(b, 1), edge(c, 1);
  move(b, 1), edge(a, -1), edge(c, 1);
  move(c, 1), edge(a, -1), edge(b, -1);
  move(a, -1), edge(b, -1), edge(c, -1);
  move(b, -1), edge(a, 1);
  use_position_array(ends.data(), 3);
  // 2 × BOX_EDGES = 24 ends, matching the 12 edge calls above.
  draw::draw_arrays(GL_LINES, 0, 2 * BOX_EDGES);
  draw::line_width(1.0f);
  gl_cache_disable(GL_CACHE_COLOR_MATERIAL);
  draw::pop_matrix();
  lighting_back_by_mask(*this);
  white_again(*this);
}

// Without a 3D engine these wrappers do nothing. The doubles are narrowed to float.
void draw_axes(double x, double y, double z) {
  if (engine_globals.engine3d != nullptr) {
    engine_globals.engine3d->draw_axes(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  }
}

void draw_point_3d(double x, double y, double z, double size, int32_t colour) {
  if (engine_globals.engine3d == nullptr) return;
  const float p[3] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  // The size is clamped to [1, 512] before it reaches draw_point.
  engine_globals.engine3d->draw_point(p, colour, clamp_size(size));
}

// Width comes before colour here, whereas draw_point_3d takes size first. The colour arrives as a
// double and goes through truncate_to_int32.
void draw_line_3d(double x1, double y1, double z1, double x2, double y2, double z2, double width, double colour) {
  if (engine_globals.engine3d == nullptr) return;
  const float p[3] = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(z1)};
  const float q[3] = {static_cast<float>(x2), static_cast<float>(y2), static_cast<float>(z2)};
  engine_globals.engine3d->draw_line(p, q, truncate_to_int32(colour), clamp_size(width));
}
