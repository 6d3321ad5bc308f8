// The welded copy of a part's frame 0: which corners become one vertex, the
// record each part needs, and the placing of records by a matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx3d/mesh.h"
#include "gfx3d/welded_mesh.h"
#include "mesh_builders.h"

namespace {

using mesh_test::add_frame;
using mesh_test::marker;
using mesh_test::node_at;

// A slab of six faces, each a fan of four corners of its own, as the
// game's tile is: 12 triangles, 36 corners, 24 distinct corners.
void add_slab(MeshObjectX& part, int32_t top_colour) {
  const float faces[6][4][3] = {
      {{-0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.1f}, {0.5f, -0.5f, 0.1f}, {-0.5f, -0.5f, 0.1f}},
      {{0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}},
      {{0.5f, -0.5f, 0.1f}, {0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}},
      {{-0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.1f}, {-0.5f, -0.5f, 0.1f}, {-0.5f, -0.5f, 0.0f}},
      {{0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.1f}, {-0.5f, 0.5f, 0.1f}, {-0.5f, 0.5f, 0.0f}},
      {{-0.5f, -0.5f, 0.1f}, {0.5f, -0.5f, 0.1f}, {0.5f, -0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}},
  };
  std::vector<MeshVertex> nodes;
  for (int f = 0; f < 6; ++f) {
    nodes.push_back(marker(MARKER_FAN));
    for (const auto& c : faces[f]) nodes.push_back(node_at(c[0], c[1], c[2], f == 0 ? top_colour : WHITE_COLOUR));
  }
  add_frame(part, nodes);
  part.build_normals(true, false, false);
  part.build_triangles();
}

TEST(WeldedMesh, CornersWeldByEverythingDrawnAndRecordsHoldWhatThePartHas) {
  struct Case {
    const char* name;
    int32_t top_colour;
    float top_u;
    float top_v;
    float split_red;  // >= 0: the red of the top's first corner in its first triangle only
    size_t vertices;
    int32_t stride;
    uint8_t split_red_byte;
  };
  const Case cases[] = {
      {"white slab: position and normal", WHITE_COLOUR, 0.0f, 0.0f, -1.0f, 24, 24, 0},
      {"a red top: colours too", 0x0000FF, 0.0f, 0.0f, -1.0f, 24, 28, 0},
      {"coordinates on the top: uv too", WHITE_COLOUR, 0.25f, 0.0f, -1.0f, 24, 32, 0},
      {"a v coordinate alone on the top: uv too", WHITE_COLOUR, 0.0f, 0.25f, -1.0f, 24, 32, 0},
      // Half red is 127.5 of 255: the driver rounds it to 128.
      {"two corners apart only by colour: two vertices, the byte rounded", 0x0000FF, 0.0f, 0.0f, 0.5f, 25, 28,
       128},
  };
  for (const Case& c : cases) {
    MeshObjectX part;
    add_slab(part, c.top_colour);
    // The top's first corner gets coordinates of its own: in both of the
    // fan's triangles the same, so it stays one vertex.
    VertexList& corners = part.frames.data[0].triangles;
    ASSERT_EQ(corners.count, 36) << c.name;
    int32_t first = -1;
    for (int32_t k = 0; k < 6; ++k) {
      if (corners.data[k].position[0] == -0.5f && corners.data[k].position[1] == 0.5f) {
        corners.data[k].u = c.top_u;
        corners.data[k].v = c.top_v;
        if (first < 0) first = k;
      }
    }
    ASSERT_GE(first, 0) << c.name;
    if (c.split_red >= 0) corners.data[first].r = c.split_red;
    ++part.triangles_version;
    ASSERT_TRUE(update_welded_mesh(part)) << c.name;
    const WeldedMesh& mesh = part.welded;
    EXPECT_EQ(mesh.vertices.size(), c.vertices) << c.name;
    ASSERT_EQ(mesh.indices.size(), 36u) << c.name;
    EXPECT_EQ(welded_layout(mesh.has_uv, mesh.has_colours).stride, c.stride) << c.name;
    // Every corner is its welded vertex.
    for (int32_t k = 0; k < 36; ++k) {
      const WeldedVertex& w = mesh.vertices[mesh.indices[static_cast<size_t>(k)]];
      EXPECT_EQ(std::memcmp(w.position, corners.data[k].position, 12), 0) << c.name << " corner " << k;
      EXPECT_EQ(std::memcmp(w.normal, corners.data[k].normal, 12), 0) << c.name << " corner " << k;
      EXPECT_EQ(w.u, corners.data[k].u) << c.name << " corner " << k;
      EXPECT_EQ(w.v, corners.data[k].v) << c.name << " corner " << k;
    }
    if (c.split_red >= 0) {
      EXPECT_EQ(mesh.vertices[mesh.indices[static_cast<size_t>(first)]].rgba[0], c.split_red_byte) << c.name;
    }
  }
}

TEST(WeldedMesh, FollowsTheTriangleListsWhenTheyChange) {
  MeshObjectX part;
  add_slab(part, WHITE_COLOUR);
  ASSERT_TRUE(update_welded_mesh(part));
  EXPECT_EQ(part.welded.vertices[0].position[2], part.frames.data[0].triangles.data[0].position[2]);
  part.scale(1, 1, 4);
  ASSERT_TRUE(update_welded_mesh(part));
  float top = 0;
  for (const WeldedVertex& w : part.welded.vertices) top = std::fmax(top, w.position[2]);
  EXPECT_FLOAT_EQ(top, 0.4f);
}

TEST(WeldedMesh, RecordsPlacedByAMatrixAndNormalsByItsInverseTranspose) {
  MeshObjectX part;
  add_slab(part, WHITE_COLOUR);
  ASSERT_TRUE(update_welded_mesh(part));
  // Scaled 2 in x, then moved by (5, 6, 7).
  const float m[16] = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
  float n[9];
  ASSERT_TRUE(normal_matrix_of(m, n));
  const WeldedLayout layout = welded_layout(false, false);
  std::vector<uint8_t> records(part.welded.vertices.size() * 24);
  write_welded_records(part.welded, layout, m, n, records.data());
  for (size_t i = 0; i < part.welded.vertices.size(); ++i) {
    const WeldedVertex& w = part.welded.vertices[i];
    float r[6];
    std::memcpy(r, records.data() + i * 24, 24);
    EXPECT_FLOAT_EQ(r[0], w.position[0] * 2 + 5);
    EXPECT_FLOAT_EQ(r[1], w.position[1] + 6);
    EXPECT_FLOAT_EQ(r[2], w.position[2] + 7);
    EXPECT_FLOAT_EQ(r[3], w.normal[0] * 0.5f);
    EXPECT_FLOAT_EQ(r[4], w.normal[1]);
    EXPECT_FLOAT_EQ(r[5], w.normal[2]);
  }
  // A turned, sheared and scaled block, every entry its own: the normal
  // matrix times the block's transpose is the identity.
  const float general[16] = {0.8f, 0.3f, -0.5f, 0, -0.4f, 1.2f, 0.2f, 0, 0.6f, -0.7f, 0.9f, 0, 1, 2, 3, 1};
  ASSERT_TRUE(normal_matrix_of(general, n));
  for (int32_t row = 0; row < 3; ++row) {
    for (int32_t column = 0; column < 3; ++column) {
      float sum = 0;
      for (int32_t k = 0; k < 3; ++k) sum += n[3 * row + k] * general[4 * column + k];
      EXPECT_NEAR(sum, row == column ? 1.0f : 0.0f, 1e-5f) << "row " << row << ", column " << column;
    }
  }
  const float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_FALSE(normal_matrix_of(flat, n));
}

}  // namespace
