// The geometric tests behind the collision queries: pure functions over
// points of three 32-bit floats, all arithmetic in 32-bit floats.
#pragma once
#include <cstdint>

struct Vec3 {
  float x;
  float y;
  float z;
};

// The float nearest 0.99 x 2 pi: the angle sum at which a point is inside.
constexpr float INSIDE_ANGLE_SUM = 6.2203536f;

// t of the crossing of the line o + t (e - o) with the triangle, 0 for none.
float ray_triangle_distance(const Vec3* triangle, Vec3 o, Vec3 e);
// Box c + a u0 + b u1 + g u2 (a, b, g in [-1, 1]) against a triangle, by
// separating axes; touching overlaps.
bool triangle_box_overlap(Vec3 c, Vec3 u0, Vec3 u1, Vec3 u2, Vec3 p0, Vec3 p1, Vec3 p2);
// Reads three vertices; n goes on to the inside and edge tests.
bool sphere_hits_polygon(const Vec3* triangle, Vec3 c, int32_t n, float r);
bool sphere_hits_polygon_edges(Vec3 c, const Vec3* polygon, int32_t n, float r);
bool point_in_polygon(Vec3 p, const Vec3* polygon, int32_t n);
// Cone of apex q, unit axis a and the given cosine of its half angle.
bool cone_hits_triangle(Vec3 a, Vec3 q, float cosine, Vec3 p0, Vec3 p1, Vec3 p2);
// p relative to the box centre, rr the squared radius; touching hits.
bool sphere_hits_aabb(Vec3 p, float rr, float hx, float hy, float hz);
bool segment_hits_polygon(const Vec3* polygon, Vec3 s0, Vec3 s1, int32_t n);
// The point of the segment's line on the plane n . x + d = 0.
void segment_plane_point(Vec3& out, Vec3 n, Vec3 s0, Vec3 s1, float d);
// 1 cuts the plane, 2 wholly in front, 0 behind (or exactly at r).
int32_t classify_sphere_plane(Vec3 c, Vec3 n, Vec3 q, float r, float& distance);
