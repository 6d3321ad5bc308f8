// Shadow volume bookkeeping without GL: which triangle shares each edge,
// welding of close corners, the triangles facing a light and the silhouette.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "gfx3d/mesh.h"
#include "scene_parts.h"

namespace {

using scene_test::Corner;
using scene_test::Frame;
using scene_test::clockwise_box;

// Builds a part whose only frame is the given triangle list, three corners per triangle, so the
// tests can read frame 0 from it.
MeshObjectX part_of(const Frame& frame) {
  MeshObjectX part;
  scene_test::fill_part(part, {frame});
  return part;
}

// Gives the neighbour of each edge record in order. Record e runs from corner e to the next corner
// of triangle e / 3, and -1 means no other triangle shares that edge.
std::vector<int32_t> neighbours(const MeshObjectX& part) {
  std::vector<int32_t> out;
  for (int32_t e = 0; e < part.edges.count; ++e) out.push_back(part.edges.data[e].neighbour);
  return out;
}

std::vector<int> silhouettes(const MeshObjectX& part) {
  std::vector<int> out;
  for (int32_t e = 0; e < part.edges.count; ++e) out.push_back(part.edges.data[e].silhouette);
  return out;
}

using Key = std::pair<Corner, Corner>;
// Puts the smaller corner first, so two triangles walking one edge in opposite directions give the
// same map key.
Key undirected(const Corner& a, const Corner& b) { return a < b ? Key{a, b} : Key{b, a}; }

TEST(ShadowAdjacency, EveryEdgeOfAClosedCubeFindsTheOtherTriangleOnIt) {
  const Frame cube = clockwise_box({-1, -1, -1}, {1, 1, 1});
  MeshObjectX part = part_of(cube);
  part.build_edge_adjacency();
  ASSERT_EQ(part.edges.count, 36);
  // The triangles on each edge, by exact corner positions.
  std::map<Key, std::vector<int32_t>> sharers;
  // Counts every triangle on each undirected edge without using the code under test. On a closed
  // box the ASSERT below requires exactly two per edge.
  for (int32_t t = 0; t < 12; ++t) {
    for (int k = 0; k < 3; ++k) sharers[undirected(cube[t * 3 + k], cube[t * 3 + (k + 1) % 3])].push_back(t);
  }
  for (int32_t e = 0; e < 36; ++e) {
    const int32_t t = e / 3;
    // The edge's second corner wraps within its triangle: for e = 5, t = 1 and the corners are 5
    // and 3 * 1 + (2 + 1) % 3 = 3.
    const std::vector<int32_t>& on_edge = sharers[undirected(cube[e], cube[t * 3 + (e % 3 + 1) % 3])];
    ASSERT_EQ(on_edge.size(), 2u);
    EXPECT_EQ(part.edges.data[e].neighbour, on_edge[0] == t ? on_edge[1] : on_edge[0]) << "edge " << e;
  }
  // Built once: a second call keeps what is there.
  part.edges.data[0].neighbour = 99;
  part.build_edge_adjacency();
  EXPECT_EQ(part.edges.data[0].neighbour, 99);
}

TEST(ShadowAdjacency, TheSilhouetteOfACubeIsTheBorderOfItsLitSideOnce) {
  const Frame cube = clockwise_box({-1, -1, -1}, {1, 1, 1});
  struct Light {
    std::array<float, 3> at;
    int facing_triangles;
    int silhouette_edges;
  };
  // Three faces towards a corner light, one towards a light on an axis.
  const Light lights[] = {{{3, 4, 5}, 6, 6}, {{0, 0, 5}, 2, 4}, {{-6, 0.5f, 0.2f}, 2, 4}, {{-2, -3, -4}, 6, 6}};
  // Each light gets a fresh part, so marks left by one light never carry into the next.
  for (const Light& light : lights) {
    MeshObjectX part = part_of(cube);
    part.build_edge_adjacency();
    part.mark_light_facing(part.frames.data[0].triangles, light.at.data());
    ASSERT_EQ(part.facing.count, 12);
    int facing = 0;
    for (int32_t t = 0; t < 12; ++t) {
      // The face looks along its outward normal; the light is on that side.
      float centre[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) centre[i] += cube[t * 3 + k][i] / 3.0f;
      }
      // A box face's centroid has its largest coordinate along the face normal, at plus or minus 1
      // here, and the light faces it when it lies beyond that plane. For example, light (0, 0, 5)
      // only passes z > 1, which gives the two +z triangles.
      int axis = 0;
      for (int i = 1; i < 3; ++i) axis = std::fabs(centre[i]) > std::fabs(centre[axis]) ? i : axis;
      const bool towards = (centre[axis] > 0) ? light.at[axis] > 1 : light.at[axis] < -1;
      EXPECT_EQ(part.facing.data[t], towards ? 1 : 0) << "triangle " << t;
      facing += part.facing.data[t];
    }
    EXPECT_EQ(facing, light.facing_triangles);
    std::map<Key, int> flagged;
    int count = 0;
    for (int32_t e = 0; e < 36; ++e) {
      const EdgeRecord& edge = part.edges.data[e];
      const int32_t t = e / 3;
      // An edge is marked only on the facing side of a lit and unlit pair. For a corner light the
      // border of three faces gives six edges, each flagged once, while the diagonal inside a lit
      // face joins two facing triangles and stays unmarked.
      const bool border = part.facing.data[t] == 1 && part.facing.data[edge.neighbour] == 0;
      EXPECT_EQ(edge.silhouette, border ? 1 : 0) << "edge " << e;
      if (edge.silhouette != 0) {
        ++flagged[undirected(cube[e], cube[t * 3 + (e % 3 + 1) % 3])];
        ++count;
      }
    }
    EXPECT_EQ(count, light.silhouette_edges);
    for (const auto& entry : flagged) EXPECT_EQ(entry.second, 1);
  }
}

TEST(ShadowAdjacency, ALoneTriangleHasThreeOpenEdgesOnTheSilhouetteWhenLit) {
  // Clockwise seen from +z.
  MeshObjectX part = part_of({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
  part.build_edge_adjacency();
  // With no sharers every edge is open. Open edges of a facing triangle count as silhouette, and
  // they are unflagged again once the light moves behind the triangle.
  EXPECT_EQ(neighbours(part), (std::vector<int32_t>{-1, -1, -1}));
  const float above[3] = {0.2f, 0.2f, 3};
  part.mark_light_facing(part.frames.data[0].triangles, above);
  EXPECT_EQ(part.facing.data[0], 1);
  EXPECT_EQ(silhouettes(part), (std::vector<int>{1, 1, 1}));
  const float below[3] = {0.2f, 0.2f, -3};
  part.mark_light_facing(part.frames.data[0].triangles, below);
  EXPECT_EQ(part.facing.data[0], 0);
  EXPECT_EQ(silhouettes(part), (std::vector<int>{0, 0, 0}));
  // In the triangle's own plane it counts as facing.
  const float level[3] = {5, 5, 0};
  part.mark_light_facing(part.frames.data[0].triangles, level);
  EXPECT_EQ(part.facing.data[0], 1);
}

TEST(ShadowAdjacency, AnEdgeOfManyTrianglesKeepsTheLastAndTheOthersPointBack) {
  struct Case {
    const char* name;
    Frame triangles;
    std::vector<int32_t> expected;
  };
  // In the first case triangles 1 and 2 both reuse edge 0 of triangle 0. Triangle 0 ends up
  // holding 2, the last sharer, while each later sharer points back to 0 whichever direction it
  // walks the edge.
  const Case cases[] = {
      {"three on one edge",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
       {2, -1, -1, 0, -1, -1, 0, -1, -1}},
      {"four, the edge reversed in some",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
        {0, 0, 2}, {0, 0, 0}, {1, 0, 0},
        {1, 0, 0}, {0, 0, 0}, {0, 0, -1},
        {0, -1, 0}, {1, 0, 0}, {0, 0, 0}},
       {3, -1, -1, -1, 0, -1, 0, -1, -1, -1, 0, -1}},
      {"a strip of two",
       {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}},
       {-1, 1, -1, 0, -1, -1}},
  };
  for (const Case& c : cases) {
    MeshObjectX part = part_of(c.triangles);
    part.build_edge_adjacency();
    EXPECT_EQ(neighbours(part), c.expected) << c.name;
  }
}

TEST(ShadowAdjacency, CornersCloserThanTheWeldingDistanceOnEveryAxisShareAnEdge) {
  struct Case {
    Corner base;
    Corner offset;
    bool welds;
  };
  // Welding is strict and per axis: 0.99e-5 on every axis welds, exactly 1e-5 on any one axis does
  // not, and a single far axis (2e-5 on z) stops the weld even though the other axes are close.
  const Case cases[] = {
      {{0, 0, 0}, {0.99e-5f, 0, 0}, true},
      {{0, 0, 0}, {1e-5f, 0, 0}, false},
      {{0, 0, 0}, {0, -0.99e-5f, 0}, true},
      {{0, 0, 0}, {0, 0, -1e-5f}, false},
      {{0, 0, 0}, {0.99e-5f, 0.99e-5f, -0.99e-5f}, true},
      {{0, 0, 0}, {0.99e-5f, 0.99e-5f, 2e-5f}, false},
      // Close corners on both sides of round numbers.
      {{1.99e-5f, 0, 0}, {0.02e-5f, 0, 0}, true},
      {{-0.5e-5f, 0.5e-5f, -4e-5f}, {0.9e-5f, -0.9e-5f, 0.9e-5f}, true},
      {{0, 0, 0}, {0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    const Corner a = c.base;
    const Corner moved{a[0] + c.offset[0], a[1] + c.offset[1], a[2] + c.offset[2]};
    const Corner b{a[0] + 1, a[1], a[2]};
    // Two triangles on the edge a-b; the second has a moved copy of a.
    MeshObjectX part = part_of({a, b, {a[0], a[1] + 1, a[2]}, b, moved, {a[0], a[1] - 1, a[2]}});
    part.build_edge_adjacency();
    // Edge 0 is a-b of the first triangle and edge 3 is b-moved of the second, so a weld links
    // records 0 and 3 to each other.
    const int32_t expected_first = c.welds ? 1 : -1;
    const int32_t expected_second = c.welds ? 0 : -1;
    EXPECT_EQ(part.edges.data[0].neighbour, expected_first) << a[0] << " + " << c.offset[0] << ", " << c.offset[1]
                                                            << ", " << c.offset[2];
    EXPECT_EQ(part.edges.data[3].neighbour, expected_second);
  }
}

// A default part and a part with one empty frame both give zero edge records, and marking the
// empty frame gives zero facing marks.
TEST(ShadowAdjacency, APartWithoutTrianglesBuildsAndMarksNothing) {
  MeshObjectX empty;
  empty.build_edge_adjacency();
  EXPECT_EQ(empty.edges.count, 0);
  MeshObjectX part = part_of({});
  part.build_edge_adjacency();
  EXPECT_EQ(part.edges.count, 0);
  const float light[3] = {0, 0, 1};
  part.mark_light_facing(part.frames.data[0].triangles, light);
  EXPECT_EQ(part.facing.count, 0);
  // Without a context the volume is not sent; nothing to crash on.
  part.draw_shadow_volume(part.frames.data[0].triangles, light, true);
}

TEST(ShadowAdjacency, AFrameShorterThanFrameZeroGetsNoFacingMarks) {
  MeshObjectX part;
  scene_test::fill_part(part, {clockwise_box({-1, -1, -1}, {1, 1, 1}), {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}});
  part.build_edge_adjacency();
  const float light[3] = {3, 4, 5};
  // Frame 1 holds one triangle against frame 0's twelve. Marking it leaves facing empty and every
  // silhouette flag at 0.
  part.mark_light_facing(part.frames.data[1].triangles, light);
  EXPECT_EQ(part.facing.count, 0);
  for (int s : silhouettes(part)) EXPECT_EQ(s, 0);
}

}  // namespace
