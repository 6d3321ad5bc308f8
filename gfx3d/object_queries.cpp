// Collision queries against the objects in the slots, at the current object
// transform: the shape is carried into object space and tested against the
// triangles of one frame of each part.
#include <cmath>

#include "core/engine_array.h"
#include "core/engine_globals.h"
#include "gfx3d/collision_geometry.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"

namespace {

// Squared length at or below which unit_or_same leaves a direction as given, so a zero direction
// is never divided by its length.
constexpr float DIRECTION_EPSILON = 1e-7f;
// Colours and line widths for the debug drawing that the commands below do when debug_mode is set.
constexpr int32_t HIT_COLOUR = 0x0000FF;
constexpr int32_t MISS_COLOUR = 0x00FF00;
constexpr int32_t BEHIND_COLOUR = 0x00FFFF;
constexpr int16_t THIN_LINE = 1;
constexpr int16_t THICK_LINE = 5;
// Length of the drawn ray when ray_object_distance answers 0.
constexpr float MISSED_RAY_LENGTH = 1000.0f;
// get_face_data answers one row per corner, each row holding position, texture u and v, colour and
// normal.
constexpr int32_t FACE_CORNERS = 3;
constexpr int32_t FACE_FIELDS = 9;

// World to object space: the transpose of the upper block, with its
// translation undone (exact for rotations only, as callers expect).
struct QueryInverse {
  float m[16];

  // The 3x3 block is transposed, then that transpose is applied to the object's translation
  // (elements 12 to 14) and negated, so a point has its translation removed and is then turned
  // back by the inverse rotation.
  explicit QueryInverse(const float* object) {
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t c = 0; c < 3; ++c) m[c * 4 + r] = object[r * 4 + c];
      m[r * 4 + 3] = 0.0f;
    }
    for (int32_t r = 0; r < 3; ++r) {
      m[12 + r] = -(m[r] * object[12] + m[4 + r] * object[13] + m[8 + r] * object[14]);
    }
    m[15] = 1.0f;
  }
  Vec3 apply(const float* p) const {
    float out[3];
    transform_point(m, p, out);
    return Vec3{out[0], out[1], out[2]};
  }
};

// The frame's triangle list when the part has frame f with a triangle.
const VertexList* testable_frame(const MeshObjectX& part, int32_t f, const MeshFrame** frame) {
  // The unsigned cast rejects a negative f as well as one past the last frame.
  if (static_cast<uint32_t>(f) >= static_cast<uint32_t>(part.frames.count)) return nullptr;
  const MeshFrame& chosen = part.frames.data[f];
  // frame is written only when a list is returned; fewer than three corners hold no triangle.
  if (chosen.triangles.count < 3) return nullptr;
  *frame = &chosen;
  return &chosen.triangles;
}

Vec3 corner(const VertexList& list, int32_t i) {
  const float* p = list.data[i].position;
  return Vec3{p[0], p[1], p[2]};
}

// Reads corners i to i + 2; every caller keeps i + 2 below the list's count.
void load_triangle(const VertexList& list, int32_t i, Vec3* triangle) {
  triangle[0] = corner(list, i);
  triangle[1] = corner(list, i + 1);
  triangle[2] = corner(list, i + 2);
}

Vec3 minus(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
float squared(Vec3 a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

// A direction too short to normalise comes back unchanged, so a zero vector stays zero.
Vec3 unit_or_same(const float* d) {
  Vec3 u{d[0], d[1], d[2]};
  const float dd = squared(u);
  if (dd > DIRECTION_EPSILON) {
    const float length = std::sqrt(dd);
    u = Vec3{u.x / length, u.y / length, u.z / length};
  }
  return u;
}

Vec3 centre_of(const MeshFrame& frame) { return Vec3{frame.centre[0], frame.centre[1], frame.centre[2]}; }

float to_f32(double value) { return static_cast<float>(value); }

// Keeps the nearest positive and the nearest negative distance.
struct NearestHits {
  // A distance of 0 stands for no hit, so offers of 0 are dropped and an empty record answers 0
  // with index -1.
  float best_pos = 0.0f;
  float best_neg = 0.0f;
  int32_t pos_index = -1;
  int32_t neg_index = -1;

  void offer(float t, int32_t index) {
    if (t == 0.0f) return;
    // A positive distance is preferred; negative ones count only while none is positive, the one
    // nearest zero winning. Offers -2, 5, 3 give 3; offers -4, -2 give -2.
    if (t > 0.0f) {
      if (best_pos == 0.0f || t < best_pos) best_pos = t, pos_index = index;
    } else if (best_neg == 0.0f || t > best_neg) {
      best_neg = t, neg_index = index;
    }
  }
  float result() const { return best_pos != 0.0f ? best_pos : best_neg; }
  int32_t result_index() const { return best_pos != 0.0f ? pos_index : neg_index; }
};

}  // namespace

bool Orlumex3D::box_hits_part(const MeshObjectX& part, int32_t f, const float* c, const float* a1, const float* a2,
                              const float* a3) {
  // Reset first, so every early return reports no face.
  scene_command_state.last_hit_index = -1;
  const MeshFrame* frame = nullptr;
  const VertexList* list = testable_frame(part, f, &frame);
  if (list == nullptr) return false;
  // The object matrix is updated before the level's matrix is read, so the query uses the current
  // object transform.
  update_object_matrix();
  const QueryInverse inverse(levels[level].matrix);
  const Vec3 centre = inverse.apply(c);
  Vec3 axes[3];
  const float* given[3] = {a1, a2, a3};
  for (int32_t k = 0; k < 3; ++k) {
    // Each half-axis is carried as an end point and then has the carried centre subtracted, so the
    // translation cancels and only the rotation acts on it.
    const float end[3] = {c[0] + given[k][0], c[1] + given[k][1], c[2] + given[k][2]};
    axes[k] = minus(inverse.apply(end), centre);
  }
  const Vec3 sum{a1[0] + a2[0] + a3[0], a1[1] + a2[1] + a3[1], a1[2] + a2[2] + a3[2]};
  // A cheap rejection before the triangle loop: the squared half-diagonal plus the squared frame
  // radius is compared with the squared distance between the box centre and the frame's centre.
  if (squared(sum) + frame->radius * frame->radius < squared(minus(centre, centre_of(*frame)))) return false;
  // Steps one triangle (three corners) at a time, skipping corners past the last whole triangle.
  // The first hit stops the search and records its first corner index, which get_last_hit_face
  // divides by 3.
  for (int32_t i = 0; i + 2 < list->count; i += 3) {
    if (triangle_box_overlap(centre, axes[0], axes[1], axes[2], corner(*list, i), corner(*list, i + 1),
                             corner(*list, i + 2))) {
      scene_command_state.last_hit_index = i;
      return true;
    }
  }
  return false;
}

bool Orlumex3D::sphere_hits_part(const MeshObjectX& part, int32_t f, float r, const float* c) {
  scene_command_state.last_hit_index = -1;
  const MeshFrame* frame = nullptr;
  const VertexList* list = testable_frame(part, f, &frame);
  if (list == nullptr) return false;
  update_object_matrix();
  const Vec3 centre = QueryInverse(levels[level].matrix).apply(c);
  const float reach = r + frame->radius;
  if (reach * reach < squared(minus(centre, centre_of(*frame)))) return false;
  // A first corner inside the sphere answers true at once, with last_hit_index still -1.
  if (squared(minus(centre, corner(*list, 0))) <= r * r) return true;
  Vec3 triangle[3];
  for (int32_t i = 0; i + 2 < list->count; i += 3) {
    load_triangle(*list, i, triangle);
    if (sphere_hits_polygon(triangle, centre, 3, r)) {
      scene_command_state.last_hit_index = i;
      return true;
    }
  }
  return false;
}

float Orlumex3D::ray_part_distance(const MeshObjectX& part, int32_t f, const float* o, const float* d) {
  const MeshFrame* frame = nullptr;
  const VertexList* list = testable_frame(part, f, &frame);
  // An untestable frame answers 0 and leaves last_hit_index as it was; ray_object_distance relies
  // on this by checking frames itself first.
  if (list == nullptr) return 0.0f;
  // The direction is made unit length in world space; carrying origin and origin + u leaves finish
  // minus origin as the object-space direction.
  const Vec3 u = unit_or_same(d);
  const float end[3] = {o[0] + u.x, o[1] + u.y, o[2] + u.z};
  update_object_matrix();
  const QueryInverse inverse(levels[level].matrix);
  const Vec3 origin = inverse.apply(o);
  const Vec3 finish = inverse.apply(end);
  NearestHits hits;
  Vec3 triangle[3];
  for (int32_t i = 0; i + 2 < list->count; i += 3) {
    load_triangle(*list, i, triangle);
    hits.offer(ray_triangle_distance(triangle, origin, finish), i);
  }
  scene_command_state.last_hit_index = hits.result_index();
  return hits.result();
}

float Orlumex3D::cone_hits_part(const MeshObjectX& part, int32_t f, const float* q, const float* d, float half_angle) {
  const MeshFrame* frame = nullptr;
  const VertexList* list = testable_frame(part, f, &frame);
  if (list == nullptr) return 0.0f;
  // half_angle is in degrees.
  const float radians = half_angle * DEGREES_TO_RADIANS;
  const Vec3 u = unit_or_same(d);
  update_object_matrix();
  const QueryInverse inverse(levels[level].matrix);
  const Vec3 apex = inverse.apply(q);
  const float ahead[3] = {q[0] + u.x, q[1] + u.y, q[2] + u.z};
  const Vec3 axis_end = minus(inverse.apply(ahead), apex);
  const float axis_values[3] = {axis_end.x, axis_end.y, axis_end.z};
  const Vec3 n = unit_or_same(axis_values);
  // w runs from the apex to the frame's centre; s is its length along the axis and is negative
  // when the centre lies behind the apex.
  const Vec3 w = minus(centre_of(*frame), apex);
  const float s = n.x * w.x + n.y * w.y + n.z * w.z;
  const float rr = frame->radius * frame->radius;
  if (s >= 0.0f) {
    // p is the point on the axis beside the centre, m the centre's offset from it, and rc the
    // cone's radius at that depth, |p| tan(angle). The frame is passed over unless the squared rim
    // plus the squared frame radius exceeds the squared offset; written as !(a > b), a NaN also
    // rejects.
    const Vec3 p{s * n.x, s * n.y, s * n.z};
    const Vec3 m = minus(w, p);
    const float m_values[3] = {m.x, m.y, m.z};
    const Vec3 m_hat = unit_or_same(m_values);
    const float rc = approx_sqrt(squared(p)) * std::tan(radians);
    const Vec3 rim{rc * m_hat.x, rc * m_hat.y, rc * m_hat.z};
    if (!(squared(rim) + rr > squared(m))) return 0.0f;
  } else if (!(squared(w) <= rr)) {
    return 0.0f;
  }
  const float cosine = std::cos(radians);
  // Answers 1 at the first triangle hit and 0 otherwise; the cone never sets last_hit_index.
  for (int32_t i = 0; i + 2 < list->count; i += 3) {
    if (cone_hits_triangle(n, apex, cosine, corner(*list, i), corner(*list, i + 1), corner(*list, i + 2))) {
      return 1.0f;
    }
  }
  return 0.0f;
}

bool Orlumex3D::box_hits_object(int32_t slot, int32_t f, const float* c, const float* a1, const float* a2,
                                const float* a3) {
  ObjectSlot* object = slot_at(slot);
  if (object == nullptr) return false;
  // The first part hit answers true; last_hit_index is then a corner index inside that part, with
  // no record of which part it was.
  for (int32_t i = 0; i < object->parts.count; ++i) {
    if (box_hits_part(object->parts.data[i], f, c, a1, a2, a3)) return true;
  }
  return false;
}

bool Orlumex3D::sphere_hits_object(int32_t slot, int32_t f, float r, const float* c) {
  ObjectSlot* object = slot_at(slot);
  if (object == nullptr) return false;
  for (int32_t i = 0; i < object->parts.count; ++i) {
    if (sphere_hits_part(object->parts.data[i], f, r, c)) return true;
  }
  return false;
}

float Orlumex3D::ray_object_distance(int32_t slot, int32_t f, const float* o, const float* d) {
  ObjectSlot* object = slot_at(slot);
  if (object == nullptr) return 0.0f;
  NearestHits hits;
  bool tested = false;
  // Parts without frame f are skipped, so their stale index is never offered; each tested part's
  // distance is merged by the NearestHits rule, together with the corner index ray_part_distance
  // left.
  for (int32_t i = 0; i < object->parts.count; ++i) {
    const MeshObjectX& part = object->parts.data[i];
    const MeshFrame* frame = nullptr;
    if (testable_frame(part, f, &frame) == nullptr) continue;
    tested = true;
    const float t = ray_part_distance(part, f, o, d);
    hits.offer(t, scene_command_state.last_hit_index);
  }
  // When no part was tested, last_hit_index keeps what it held.
  if (tested) scene_command_state.last_hit_index = hits.result_index();
  return hits.result();
}

float Orlumex3D::cone_hits_object(int32_t slot, int32_t f, const float* q, const float* d, float half_angle) {
  ObjectSlot* object = slot_at(slot);
  if (object == nullptr) return 0.0f;
  for (int32_t i = 0; i < object->parts.count; ++i) {
    if (cone_hits_part(object->parts.data[i], f, q, d, half_angle) != 0.0f) return 1.0f;
  }
  return 0.0f;
}

bool Orlumex3D::sphere_hits_box(const float* c, float r, float hx, float hy, float hz) {
  update_object_matrix();
  // The box is centred on the object's origin and lies along its axes; the carried centre is
  // tested against the squared radius.
  return sphere_hits_aabb(QueryInverse(levels[level].matrix).apply(c), r * r, hx, hy, hz);
}

int32_t sphere_hits_object(int32_t slot, int32_t frame, double radius, double x, double y, double z) {
  Orlumex3D* e = engine_globals.engine3d;
  if (e == nullptr) return 0;
  // The game language's doubles are narrowed to float; without a 3D engine the answer is 0.
  const float c[3] = {to_f32(x), to_f32(y), to_f32(z)};
  const float r = to_f32(radius);
  const bool hit = e->sphere_hits_object(slot, frame, r, c);
  if (engine_globals.project_options.debug_mode != 0) {
    e->draw_wire_sphere(c, r, hit ? HIT_COLOUR : MISS_COLOUR, hit ? THICK_LINE : THIN_LINE);
  }
  return hit ? 1 : 0;
}

int32_t box_hits_object(int32_t slot, int32_t frame, double x, double y, double z, double size_x, double size_y,
                        double size_z) {
  Orlumex3D* e = engine_globals.engine3d;
  if (e == nullptr) return 0;
  const float c[3] = {to_f32(x), to_f32(y), to_f32(z)};
  // Half-axes in the order x, z, y.
  const float a1[3] = {to_f32(size_x) / 2.0f, 0.0f, 0.0f};
  const float a2[3] = {0.0f, 0.0f, to_f32(size_z) / 2.0f};
  const float a3[3] = {0.0f, to_f32(size_y) / 2.0f, 0.0f};
  const bool hit = e->box_hits_object(slot, frame, c, a1, a2, a3);
  if (engine_globals.project_options.debug_mode != 0) {
    e->draw_wire_box(c, a1, a2, a3, hit ? HIT_COLOUR : MISS_COLOUR, hit ? THICK_LINE : THIN_LINE);
  }
  return hit ? 1 : 0;
}

int32_t sphere_hits_box(double x, double y, double z, double radius, double size_x, double size_y, double size_z) {
  Orlumex3D* e = engine_globals.engine3d;
  if (e == nullptr) return 0;
  const float c[3] = {to_f32(x), to_f32(y), to_f32(z)};
  // The sizes are full lengths and are halved to half-extents; this command draws nothing.
  return e->sphere_hits_box(c, to_f32(radius), to_f32(size_x) / 2.0f, to_f32(size_y) / 2.0f, to_f32(size_z) / 2.0f)
             ? 1
             : 0;
}

double ray_object_distance(int32_t slot, int32_t frame, double x, double y, double z, double dx, double dy,
                           double dz) {
  Orlumex3D* e = engine_globals.engine3d;
  if (e == nullptr) return 0.0;
  const float o[3] = {to_f32(x), to_f32(y), to_f32(z)};
  const float d[3] = {to_f32(dx), to_f32(dy), to_f32(dz)};
  const float distance = e->ray_object_distance(slot, frame, o, d);
  if (engine_globals.project_options.debug_mode != 0) {
    const Vec3 u = unit_or_same(d);
    // In debug drawing, a 0 distance gives a thin line MISSED_RAY_LENGTH long; any other distance
    // gives a thick line ending that far along the unit direction, coloured by its sign.
    const float length = distance == 0.0f ? MISSED_RAY_LENGTH : distance;
    const float end[3] = {o[0] + u.x * length, o[1] + u.y * length, o[2] + u.z * length};
    const int32_t colour = distance == 0.0f ? HIT_COLOUR : (distance > 0.0f ? MISS_COLOUR : BEHIND_COLOUR);
    e->draw_line(o, end, colour, distance == 0.0f ? 1.0f : 5.0f);
  }
  return distance;
}

// Integer division truncates toward zero: corner index 9 gives face 3, and -1 (no hit) gives 0.
int32_t get_last_hit_face() { return scene_command_state.last_hit_index / 3; }

int32_t last_hit_face() { return get_last_hit_face(); }

void get_face_data(int32_t slot, int32_t frame, int32_t face, EngineArray& out) {
  // The array is sized first, so every early return, including a face past the last one, still
  // leaves three rows of nine fields.
  array_dim_double(out, FACE_CORNERS, FACE_FIELDS, 0, 0);
  Orlumex3D* e = engine_globals.engine3d;
  const ObjectSlot* object = e == nullptr ? nullptr : e->slot_at(slot);
  if (object == nullptr || face < 0) return;
  int64_t faces_before = 0;
  // Faces are numbered across the parts in order, counting only parts that have this frame and
  // only their whole triangles. Example: a first part of 12 corners holds faces 0 to 3, so face 5
  // is the second face of the next part, with its corners starting at 3.
  for (int32_t i = 0; i < object->parts.count; ++i) {
    const MeshObjectX& part = object->parts.data[i];
    if (static_cast<uint32_t>(frame) >= static_cast<uint32_t>(part.frames.count)) continue;
    const VertexList& list = part.frames.data[frame].triangles;
    const int64_t faces = list.count / 3;
    if (face < faces_before + faces) {
      const int32_t first = static_cast<int32_t>(face - faces_before) * 3;
      for (int32_t k = 0; k < FACE_CORNERS; ++k) {
        const MeshVertex& v = list.data[first + k];
        // The colour is read as unsigned before widening, so its field is never negative.
        const double fields[FACE_FIELDS] = {v.position[0], v.position[1], v.position[2], v.u, v.v,
                                            static_cast<double>(static_cast<uint32_t>(v.colour)),
                                            v.normal[0], v.normal[1], v.normal[2]};
        for (int32_t j = 0; j < FACE_FIELDS; ++j) *array_at<double>(out, k, j) = fields[j];
      }
      return;
    }
    faces_before += faces;
  }
}
