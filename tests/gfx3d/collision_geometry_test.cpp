// The pure geometric tests behind the collision queries.
#include "gfx3d/collision_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The unit triangle lies in the z = 0 plane with its legs on the x and y axes, so its long edge is
// the line x + y = 1; the cases below put points on, just past and just short of that edge.
const Vec3 UNIT_TRIANGLE[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const Vec3 X{1, 0, 0};
const Vec3 Y{0, 1, 0};
const Vec3 Z{0, 0, 1};

// The expected value is the fraction t of the way from o to e where the line meets the triangle's
// plane, not clamped to the segment. For example, o.z = 4 and e.z = 2 give 4 + t·(2 − 4) = 0, so t
// = 2. Misses return 0, and so does a line lying in the plane.
TEST(RayTriangle, DistanceAlongTheWholeLine) {
  const struct {
    const char* name;
    Vec3 o, e;
    float t;
  } cases[] = {
      {"through the inside", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, 1},
      {"behind the start", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 2}, -1},
      {"beyond the end", {0.25f, 0.25f, 4}, {0.25f, 0.25f, 2}, 2},
      {"half way", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, 0.5f},
      {"outside the triangle", {2, 2, 1}, {2, 2, 0}, 0},
      {"in the triangle's plane", {-1, 0.25f, 0}, {2, 0.25f, 0}, 0},
      {"through a corner", {0, 0, 1}, {0, 0, 0}, 1},
      {"through the far corner", {0, 1, 1}, {0, 1, 0}, 1},
      {"on the long edge", {0.5f, 0.5f, 1}, {0.5f, 0.5f, 0}, 1},
      {"just past the long edge", {0.51f, 0.51f, 1}, {0.51f, 0.51f, 0}, 0},
      {"just outside an edge", {0.5f, -0.01f, 1}, {0.5f, -0.01f, 0}, 0},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(ray_triangle_distance(UNIT_TRIANGLE, c.o, c.e), c.t) << c.name;
  // These three corners are collinear, so they span no plane, and the expected result is 0 rather
  // than a hit.
  const Vec3 flat[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  EXPECT_EQ(ray_triangle_distance(flat, {0, 0, 1}, {0, 0, 0}), 0.0f);
}

// The box is given by its centre and three half-axis vectors, so it spans c ± u0 ± u1 ± u2.
// Touching counts as overlap: a box centred at z = 1 with a half-axis along z of length 1 reaches
// z = 0 exactly.
TEST(TriangleBox, SeparatingAxes) {
  const Vec3 big[3] = {{3, 0, 0}, {0, 3, 0}, {0, 0, 3}};
  const Vec3 half{0.1f, 0, 0};
  const struct {
    const char* name;
    Vec3 c, u0, u1, u2;
    const Vec3* triangle;
    bool overlap;
  } cases[] = {
      {"above along z", {0, 0, 2}, X, Y, Z, UNIT_TRIANGLE, false},
      {"touching from above", {0, 0, 1}, X, Y, Z, UNIT_TRIANGLE, true},
      {"touching from the side", {-1, 0.5f, 0}, X, Y, Z, UNIT_TRIANGLE, true},
      {"just apart at the side", {-1.01f, 0.5f, 0}, X, Y, Z, UNIT_TRIANGLE, false},
      {"around the triangle", {0.2f, 0.2f, 0}, X, Y, Z, UNIT_TRIANGLE, true},
      {"only the normal separates", {0.85f, 0.85f, 0.85f}, half, {0, 0.1f, 0}, {0, 0, 0.1f}, big, false},
      {"on the slanted face", {1, 1, 1}, half, {0, 0.1f, 0}, {0, 0, 0.1f}, big, true},
      // A box turned 45 degrees about z, beyond the long edge only along an edge-cross axis.
      {"turned box past the long edge", {0.95f, 0.95f, 0}, {0.2f, 0.2f, 0}, {-0.2f, 0.2f, 0}, {0, 0, 0.2f},
       UNIT_TRIANGLE, false},
  };
  // In the slanted-face rows, the triangle lies on x + y + z = 3. The box centred at 0.85 on each
  // axis reaches a sum of at most 2.55 + 0.3 = 2.85, so only the triangle's normal separates them.
  // In the turned-box row, the box spans x from 0.55 to 1.35, so the x axis does not separate it.
  // Its smallest x + y is 1.9 − 0.4 = 1.5, which is beyond the long edge at 1.
  for (const auto& c : cases) {
    EXPECT_EQ(triangle_box_overlap(c.c, c.u0, c.u1, c.u2, c.triangle[0], c.triangle[1], c.triangle[2]), c.overlap)
        << c.name;
  }
}

// Both exact-radius rows expect false, so a contact must be strictly closer than r. The corner row
// hits only through the corners and edges, since its centre projects outside the triangle.
TEST(SphereTriangle, ByPlaneInsideTestAndEdges) {
  const Vec3 triangle[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
  const struct {
    const char* name;
    Vec3 c;
    float r;
    bool hits;
  } cases[] = {
      {"near an edge's middle", {1, -0.4f, 0}, 0.5f, true},
      {"too far from that edge", {1, -0.6f, 0}, 0.5f, false},
      {"above the inside", {0.5f, 0.5f, 0.4f}, 0.5f, true},
      {"touching the plane", {0.5f, 0.5f, 0.5f}, 0.5f, false},
      {"touching an edge", {1, -0.5f, 0}, 0.5f, false},
      {"above a corner", {-0.3f, -0.3f, 0.1f}, 0.5f, true},
      {"off the plane beside the triangle", {3, 3, 0.1f}, 0.5f, false},
  };
  for (const auto& c : cases) EXPECT_EQ(sphere_hits_polygon(triangle, c.c, 3, c.r), c.hits) << c.name;
}

// The closing edge from the last vertex back to the first is tested too. The row at (-0.2, 0.5)
// lies beside only the edge from (0,1,0) to (0,0,0).
TEST(SphereEdges, StrictlyCloserThanTheRadius) {
  const Vec3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const Vec3 point[2] = {{0, 0, 0}, {0, 0, 0}};
  const struct {
    const char* name;
    Vec3 c;
    const Vec3* polygon;
    int32_t n;
    float r;
    bool hits;
  } cases[] = {
      {"beside an edge", {0.5f, -0.2f, 0}, square, 4, 0.25f, true},
      {"at the radius", {0.5f, -0.25f, 0}, square, 4, 0.25f, false},
      {"past a corner", {1.1f, 1.1f, 0}, square, 4, 0.2f, true},
      {"beyond the last edge's end", {-0.2f, 0.5f, 0}, square, 4, 0.25f, true},
      {"no edges", {0, 0, 0}, square, 0, 5, false},
      {"a zero-length edge is its start", {0.1f, 0, 0}, point, 2, 0.2f, true},
  };
  // A zero-length edge is measured to its start point, 0.1 away here. A count of 0 checks no
  // edges, so the result is false whatever the radius.
  for (const auto& c : cases) EXPECT_EQ(sphere_hits_polygon_edges(c.c, c.polygon, c.n, c.r), c.hits) << c.name;
}

// A point on an edge still passes. At (0.5, 0, 0) the angles are π + 63.4° + 53.1° + 63.4°, a full
// turn. A point far above the square sees every edge under a small angle, so its sum falls short.
TEST(PointInPolygon, AngleSum) {
  const Vec3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const struct {
    const char* name;
    Vec3 p;
    int32_t n;
    bool inside;
  } cases[] = {
      {"centre", {0.5f, 0.5f, 0}, 4, true},
      {"outside", {1.5f, 0.5f, 0}, 4, false},
      {"far above the centre", {0.5f, 0.5f, 5}, 4, false},
      {"no vertices", {0.5f, 0.5f, 0}, 0, false},
      {"on an edge", {0.5f, 0, 0}, 4, true},
  };
  for (const auto& c : cases) EXPECT_EQ(point_in_polygon(c.p, square, c.n), c.inside) << c.name;
  // The threshold is set just under a full turn, so sums that rounding leaves slightly below 2π
  // still count as inside.
  EXPECT_NEAR(INSIDE_ANGLE_SUM, 0.99f * 2 * static_cast<float>(M_PI), 1e-6f);
}

// The cone opens downward from apex q. A corner exactly on its surface counts: from (1,0,1), the
// corner (0,0,0) lies at 45°. The back_up rows show that a face turned away from the cone still
// counts when the axis meets it inside.
TEST(ConeTriangle, CornersEdgesAndFace) {
  const Vec3 down{0, 0, -1};
  const float cos45 = std::cos(static_cast<float>(M_PI) / 4);
  const float cos5 = std::cos(5 * static_cast<float>(M_PI) / 180);
  const Vec3 wide[3] = {{-5, -5, 0}, {5, -5, 0}, {0, 5, 0}};
  const Vec3 crossing[3] = {{-5, 0.5f, 1}, {5, 0.5f, 1}, {0, 9, 1}};
  const Vec3 back_up[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};  // its back faces +z
  const struct {
    const char* name;
    Vec3 q;
    const Vec3* triangle;
    float cos_half_angle;
    bool hits;
  } cases[] = {
      {"a corner inside the cone", {0, 0, 2}, UNIT_TRIANGLE, cos45, true},
      {"a corner on the cone's surface", {1, 0, 1}, UNIT_TRIANGLE, cos45, true},
      {"apex above the face's middle", {0, 0, 1}, wide, cos45, true},
      {"an edge crossing the cone", {0, 0, 2}, crossing, cos45, true},
      {"beside the triangle", {5, 5, 0.5f}, UNIT_TRIANGLE, cos45, false},
      {"pointing away", {0.2f, 0.2f, -1}, UNIT_TRIANGLE, cos45, false},
      {"a narrow cone on the back, beside", {0.8f, 0.8f, 1}, back_up, cos5, false},
      {"a narrow cone on the back, inside", {0.2f, 0.2f, 1}, back_up, cos5, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cone_hits_triangle(down, c.q, c.cos_half_angle, c.triangle[0], c.triangle[1], c.triangle[2]), c.hits)
        << c.name;
  }
}

// Taking the box as reaching ±1 on each axis, as the touching rows show, rr is compared with the
// squared distance. At (2,2,0) the nearest corner (1,1,0) is √2 away, a squared distance of 2, so
// rr = 2 hits and rr = 1.99 misses.
TEST(SphereBox, TouchingCounts) {
  const struct {
    Vec3 p;
    float rr;
    bool hits;
  } cases[] = {
      {{2, 0, 0}, 1, true},
      {{2.5f, 0, 0}, 1, false},
      {{0, -2, 0}, 1, true},
      {{0, 0, 0}, 0, true},
      {{2, 2, 0}, 2, true},
      {{2, 2, 0}, 1.99f, false},
      {{0, 0, 3}, 1, false},
      {{0, 0, 2}, 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sphere_hits_aabb(c.p, c.rr, 1, 1, 1), c.hits) << c.p.x << " " << c.p.y << " " << c.p.z << " " << c.rr;
  }
}

// An end lying on the plane does not count as crossing, and neither does a segment that crosses
// the plane outside the polygon.
TEST(SegmentPolygon, EndsStrictlyOnBothSides) {
  const struct {
    const char* name;
    Vec3 s0, s1;
    bool hits;
  } cases[] = {
      {"through the inside", {0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}, true},
      {"ending on the plane", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}, false},
      {"both ends above", {0.25f, 0.25f, 1}, {0.25f, 0.25f, 2}, false},
      {"through the plane outside", {2, 2, 1}, {2, 2, -1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(segment_hits_polygon(UNIT_TRIANGLE, c.s0, c.s1, 3), c.hits) << c.name;
}

// The plane here is z − 1 = 0. The segment from z = 3 to z = −1 meets it halfway, at (1,2,1). A
// segment parallel to the plane leaves out at its start.
TEST(SegmentPlane, CrossingPointOrTheStart) {
  Vec3 out{};
  segment_plane_point(out, Z, {1, 2, 3}, {1, 2, -1}, -1);
  EXPECT_FLOAT_EQ(out.x, 1);
  EXPECT_FLOAT_EQ(out.y, 2);
  EXPECT_FLOAT_EQ(out.z, 1);
  segment_plane_point(out, Z, {1, 2, 3}, {4, 2, 3}, 0);  // parallel
  EXPECT_EQ(out.x, 1);
  EXPECT_EQ(out.z, 3);
}

// The centre is measured against the plane through (5,5,0) with normal +z. Class 1 is less than r
// in front and class 2 is beyond r in front. The rows give 0 both for exactly r in front and for
// centres behind the plane, and every row writes the signed distance.
TEST(SpherePlane, Classes) {
  const struct {
    Vec3 c;
    float r;
    int32_t cls;
    float distance;
  } cases[] = {
      {{0, 0, 0.5f}, 1, 1, 0.5f},
      {{0, 0, 2}, 1, 2, 2},
      {{0, 0, 1}, 1, 0, 1},  // exactly r
      {{0, 0, -1}, 1, 0, -1},
      {{0, 0, -2}, 1, 0, -2},
  };
  for (const auto& c : cases) {
    float distance = 99;
    EXPECT_EQ(classify_sphere_plane(c.c, Z, {5, 5, 0}, c.r, distance), c.cls) << c.c.z;
    EXPECT_FLOAT_EQ(distance, c.distance);
  }
}

}  // namespace
