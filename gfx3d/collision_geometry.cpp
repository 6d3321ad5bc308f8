/*
 * Intersection tests for collision: ray and triangle, triangle and oriented box by separating
 * axes, sphere against polygon, edges, plane and an origin-centred box, cone and triangle, and
 * segment and polygon. The functions share no state. The polygon tests take the plane from the
 * first three vertices and finish in point_in_polygon, which sums the angles consecutive vertices
 * subtend at the point.
 */
#include "gfx3d/collision_geometry.h"

#include <cmath>

namespace {

constexpr float ZERO_LENGTH_SQUARED = 1e-7f;
constexpr float ZERO_PRODUCT = 1e-8f;

Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Short vectors stay as they are.
Vec3 normalised(Vec3 a) {
  const float squared = dot(a, a);
  if (squared <= ZERO_LENGTH_SQUARED) return a;
  const float l = std::sqrt(squared);
  return {a.x / l, a.y / l, a.z / l};
}

float length_or_zero(Vec3 a) {
  const float squared = dot(a, a);
  return squared > ZERO_LENGTH_SQUARED ? std::sqrt(squared) : 0.0f;
}

// Projects the box (centre c, half-axis vectors u0 to u2) and the triangle onto axis; they are
// apart when the triangle's interval ends before the box's starts or begins after it ends. A zero
// axis projects everything to 0 and never separates.
bool separated_on(Vec3 axis, Vec3 c, Vec3 u0, Vec3 u1, Vec3 u2, Vec3 p0, Vec3 p1, Vec3 p2) {
  const float rad = std::fabs(dot(u0, axis)) + std::fabs(dot(u1, axis)) + std::fabs(dot(u2, axis));
  const float m = dot(c, axis);
  const float k0 = dot(p0, axis);
  const float k1 = dot(p1, axis);
  const float k2 = dot(p2, axis);
  const float high = std::fmax(k0, std::fmax(k1, k2));
  const float low = std::fmin(k0, std::fmin(k1, k2));
  return high < m - rad || low > m + rad;
}

}  // namespace

// Returns the parameter t of the plane crossing along o to e, with t = 1 at e: a triangle in z = 0
// with o = (0,0,2) and e = (0,0,1) gives 2. t is not limited to [0, 1], and 0 also means a
// degenerate triangle, a parallel ray or a miss.
float ray_triangle_distance(const Vec3* triangle, Vec3 o, Vec3 e) {
  const Vec3 p0 = triangle[0];
  const Vec3 e1 = triangle[1] - p0;
  const Vec3 e2 = triangle[2] - p0;
  const Vec3 n = cross(e1, e2);
  if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return 0.0f;
  const Vec3 d = e - o;
  const float den = dot(n, d);
  if (den == 0.0f) return 0.0f;
  const float t = -dot(n, o - p0) / den;
  const Vec3 w = (o + d * t) - p0;
  const float uu = dot(e1, e1);
  const float uv = dot(e1, e2);
  const float vv = dot(e2, e2);
  const float wu = dot(w, e1);
  const float wv = dot(w, e2);
  const float denominator = uv * uv - uu * vv;
  // s and tt are the crossing's weights on e1 and e2; it is inside when both are non-negative and
  // their sum is at most 1.
  const float s = (uv * wv - vv * wu) / denominator;
  if (s < 0.0f || s > 1.0f) return 0.0f;
  const float tt = (uv * wu - uu * wv) / denominator;
  if (tt < 0.0f || s + tt > 1.0f) return 0.0f;
  return t;
}

// Thirteen axes: the box's three, the triangle's normal and the nine edge-by-axis cross products.
// Overlap holds when none of them separates.
bool triangle_box_overlap(Vec3 c, Vec3 u0, Vec3 u1, Vec3 u2, Vec3 p0, Vec3 p1, Vec3 p2) {
  const Vec3 e0 = p1 - p0;
  const Vec3 e1 = p2 - p1;
  const Vec3 e2 = p0 - p2;
  const Vec3 axes[] = {
      u0,
      u1,
      u2,
      cross(e0, p2 - p0),
      cross(u0, e0),
      cross(u0, e1),
      cross(u0, e2),
      cross(u1, e0),
      cross(u1, e1),
      cross(u1, e2),
      cross(u2, e0),
      cross(u2, e1),
      cross(u2, e2),
  };
  for (const Vec3& axis : axes) {
    if (separated_on(axis, c, u0, u1, u2, p0, p1, p2)) return false;
  }
  return true;
}

bool sphere_hits_polygon(const Vec3* triangle, Vec3 c, int32_t n, float r) {
  const Vec3 normal = normalised(cross(triangle[2] - triangle[0], triangle[1] - triangle[0]));
  const float dist = dot(normal, c) - dot(normal, triangle[0]);
  if (!(std::fabs(dist) < r)) return false;
  // The centre projected onto the plane; if it lies inside the polygon it is a hit, otherwise the
  // edges decide.
  const Vec3 foot = c - normal * dist;
  if (point_in_polygon(foot, triangle, n)) return true;
  return sphere_hits_polygon_edges(c, triangle, n, r);
}

// Clamps the centre's projection onto each edge, wrapping from the last vertex to the first: a =
// (0,0,0), b = (2,0,0), c = (3,1,0) give t = 3, past length 2, so b is nearest at √2. A distance
// of exactly r is no hit.
bool sphere_hits_polygon_edges(Vec3 c, const Vec3* polygon, int32_t n, float r) {
  for (int32_t i = 0; i < n; ++i) {
    const Vec3 a = polygon[i];
    const Vec3 b = polygon[(i + 1) % n];
    const Vec3 edge = b - a;
    const float edge_length = length(edge);
    Vec3 closest = a;
    if (!(edge_length < ZERO_PRODUCT)) {
      const Vec3 u = edge * (1.0f / edge_length);
      const float t = dot(u, c - a);
      if (t <= 0.0f) {
        closest = a;
      } else if (t >= edge_length) {
        closest = b;
      } else {
        closest = a + u * t;
      }
    }
    if (length(c - closest) < r) return true;
  }
  return false;
}

// The summed angles reach a full turn for a point inside and fall short outside; a vertex at the
// point itself adds nothing.
bool point_in_polygon(Vec3 p, const Vec3* polygon, int32_t n) {
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    const Vec3 a = polygon[i] - p;
    const Vec3 b = polygon[(i + 1) % n] - p;
    const float product = length_or_zero(a) * length_or_zero(b);
    // Not clamped: a cosine that rounding carries past 1 makes the sum NaN.
    if (product > ZERO_PRODUCT) sum += std::acos(dot(a, b) / product);
  }
  return sum >= INSIDE_ANGLE_SUM;
}

// Apex q, axis a and the cosine of the half angle. A corner is inside when it lies in front of the
// apex and (a·d)² ≥ cos²|d|²; side marks the corners in front.
bool cone_hits_triangle(Vec3 a, Vec3 q, float cosine, Vec3 p0, Vec3 p1, Vec3 p2) {
  const float cs = cosine * cosine;
  const Vec3 e0 = p1 - p0;
  const Vec3 e1 = p2 - p0;
  const Vec3 d[3] = {p0 - q, (p0 - q) + e0, (p0 - q) + e1};
  float ad[3];
  float test[3];
  int32_t side = 0;
  for (int k = 0; k < 3; ++k) {
    ad[k] = dot(a, d[k]);
    // Corners behind the apex are only tested along their edges.
    test[k] = ad[k] * ad[k] - cs * dot(d[k], d[k]);
    if (ad[k] >= 0.0f) {
      if (test[k] >= 0.0f) return true;
      side |= 1 << k;
    }
  }
  struct EdgeCase {
    Vec3 e;
    int first;
    int second;
  };
  const EdgeCase edge_cases[3] = {{e0, 0, 1}, {e1, 0, 2}, {e1 - e0, 1, 2}};
  for (const EdgeCase& edge : edge_cases) {
    const int first_bit = 1 << edge.first;
    const int second_bit = 1 << edge.second;
    if ((side & (first_bit | second_bit)) == 0) continue;
    const float adf = ad[edge.first];
    const float ads = ad[edge.second];
    const Vec3 df = d[edge.first];
    const float ade = ads - adf;
    // Along the edge the test is c2 t² + 2 c1 t + test_f. With c2 < 0, its peak at t = -c1 / c2
    // reaches 0 when c1² ≥ test_f · c2, and 0 ≤ c1 ≤ -c2 puts that peak on the edge.
    const float c2 = ade * ade - cs * dot(edge.e, edge.e);
    if (!(c2 < 0.0f)) continue;
    const float c1 = ade * adf - cs * dot(edge.e, df);
    const float test_f = test[edge.first];
    const bool has_first = (side & first_bit) != 0;
    const bool has_second = (side & second_bit) != 0;
    bool hits;
    if (has_first && has_second) {
      hits = 0.0f <= c1 && c1 <= -c2 && c1 * c1 >= test_f * c2;
    } else if (has_first) {
      hits = 0.0f <= c1 && c2 * adf <= c1 * ade && c1 * c1 >= test_f * c2;
    } else {
      hits = c1 <= -c2 && c2 * adf <= c1 * ade && c1 * c1 >= test_f * c2;
    }
    if (hits) return true;
  }
  // Last, the axis line through the apex must cross the triangle: u / nda is that crossing
  // relative to p0, and w's dot products with the edges bound it, with the sign of nda fixing
  // which way the inequalities run.
  if (side != 0) {
    const Vec3 normal = cross(e0, e1);
    const float nda = dot(normal, a);
    const float ndd = dot(normal, d[0]);
    const Vec3 u = a * ndd - d[0] * nda;
    const Vec3 w = cross(normal, u);
    const float w0 = dot(w, e0);
    const float w1 = dot(w, e1);
    const float limit = nda * dot(normal, normal);
    if (nda >= 0.0f) return w0 <= 0.0f && w1 >= 0.0f && w1 - w0 <= limit;
    return w0 >= 0.0f && w1 <= 0.0f && w1 - w0 >= limit;
  }
  return false;
}

// The box is centred on the origin; s is the squared distance from p to it, so rr is compared as a
// squared radius. p = (2,0,0) with half sides 1 gives s = 1.
bool sphere_hits_aabb(Vec3 p, float rr, float hx, float hy, float hz) {
  const float position[3] = {p.x, p.y, p.z};
  const float half[3] = {hx, hy, hz};
  float s = 0.0f;
  for (int k = 0; k < 3; ++k) {
    if (position[k] < -half[k]) {
      s += (position[k] + half[k]) * (position[k] + half[k]);
    } else if (position[k] > half[k]) {
      s += (position[k] - half[k]) * (position[k] - half[k]);
    }
  }
  return s <= rr;
}

bool segment_hits_polygon(const Vec3* polygon, Vec3 s0, Vec3 s1, int32_t n) {
  const Vec3 normal = normalised(cross(polygon[2] - polygon[0], polygon[1] - polygon[0]));
  const float d = -dot(normal, polygon[0]);
  // Needs the endpoints strictly on opposite sides; an endpoint on the plane, or a NaN, is no hit.
  if (!((dot(normal, s1) + d) * (dot(normal, s0) + d) < 0.0f)) return false;
  Vec3 crossing;
  segment_plane_point(crossing, normal, s0, s1, d);
  return point_in_polygon(crossing, polygon, n);
}

// Moves from s0 along the unit direction to the plane n·x + d = 0; a segment parallel to the plane
// gives s0.
void segment_plane_point(Vec3& out, Vec3 n, Vec3 s0, Vec3 s1, float d) {
  const Vec3 u = normalised(s1 - s0);
  const float den = dot(n, u);
  if (den == 0.0f) {
    out = s0;
    return;
  }
  const float t = -(dot(n, s0) + d) / den;
  out = s0 + u * t;
}

// distance is always written. The result is 1 when the sphere straddles the plane, 2 when it lies
// wholly on the normal's side, and 0 otherwise, including a distance of exactly r.
int32_t classify_sphere_plane(Vec3 c, Vec3 n, Vec3 q, float r, float& distance) {
  distance = dot(n, c) - dot(n, q);
  if (std::fabs(distance) < r) return 1;
  if (distance > r) return 2;
  return 0;
}
