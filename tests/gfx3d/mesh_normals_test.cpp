// Vertex normals and tangents from the node lists.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx3d/mesh.h"
#include "mesh_builders.h"

namespace {

using mesh_test::add_frame;
using mesh_test::marker;
using mesh_test::node_at;

void expect_vector(const float* v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v[0], x, 1e-6f) << what;
  EXPECT_NEAR(v[1], y, 1e-6f) << what;
  EXPECT_NEAR(v[2], z, 1e-6f) << what;
}

TEST(MeshNormals, SingleTriangleFacesDown) {
  MeshObjectX part;
  add_frame(part, {marker(-1), node_at(0, 0, 0), node_at(1, 0, 0), node_at(0, 1, 0)});
  part.build_normals(true, false, false);
  EXPECT_EQ(part.normals_done, 1);
  EXPECT_EQ(part.tangents_done, 0);
  for (int j = 1; j <= 3; ++j) expect_vector(part.frames.data[0].nodes.data[j].normal, 0, 0, -1, "corner");
  // The triangle lists were rebuilt with the new normals.
  ASSERT_EQ(part.frames.data[0].triangles.count, 3);
  expect_vector(part.frames.data[0].triangles.data[2].normal, 0, 0, -1, "triangle list");
  expect_vector(part.render.data[0].normal, 0, 0, -1, "render list");
}

TEST(MeshNormals, PlanarStripAndFanShareOneNormal) {
  for (int32_t kind : {-2, -3}) {
    MeshObjectX part;
    std::vector<MeshVertex> nodes = {marker(kind)};
    const float xy[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
    for (const auto& p : xy) nodes.push_back(node_at(p[0], p[1], 0));
    if (kind == -3) nodes = {marker(-3), node_at(0, 0, 0), node_at(2, 0, 0), node_at(2, 1, 0), node_at(1, 2, 0),
                             node_at(0, 2, 0)};
    add_frame(part, nodes);
    part.build_normals(true, false, false);
    const VertexList& built = part.frames.data[0].nodes;
    for (int32_t j = 1; j < built.count; ++j) {
      expect_vector(built.data[j].normal, 0, 0, -1, kind == -2 ? "strip" : "fan");
    }
  }
}

TEST(MeshNormals, WeldingSharesTheFoldedEdge) {
  // Two triangles on the edge (0,0,0)-(1,0,0): one in z = 0, one folded up into y = 0.
  const std::vector<MeshVertex> nodes = {marker(-1),         node_at(0, 0, 0), node_at(1, 0, 0), node_at(0, 1, 0),
                                         node_at(1, 0, 0),   node_at(0, 0, 0), node_at(0, 0, 1)};
  MeshObjectX separate;
  add_frame(separate, nodes);
  separate.build_normals(true, false, false);
  const VertexList& own = separate.frames.data[0].nodes;
  expect_vector(own.data[1].normal, 0, 0, -1, "first triangle");
  expect_vector(own.data[5].normal, 0, -1, 0, "second triangle");

  MeshObjectX welded;
  add_frame(welded, nodes);
  welded.build_normals(true, true, false);
  const VertexList& shared = welded.frames.data[0].nodes;
  const float h = 1.0f / std::sqrt(2.0f);
  expect_vector(shared.data[1].normal, 0, -h, -h, "shared corner");
  expect_vector(shared.data[5].normal, 0, -h, -h, "shared corner again");
  expect_vector(shared.data[4].normal, 0, -h, -h, "other shared corner");
  expect_vector(shared.data[3].normal, 0, 0, -1, "lone corner");
  expect_vector(shared.data[6].normal, 0, -1, 0, "lone corner");
  // Markers take the first record's normal.
  expect_vector(shared.data[0].normal, 0, -h, -h, "marker");
}

TEST(MeshNormals, WeldingKeysOutOfRangeAreZero) {
  // A NaN corner's key is that of the origin, whose normal it then spoils;
  // a far corner's sum lies outside 64 bits and gets the same key.
  const float nan = std::nanf("");
  for (float far : {nan, 1e30f}) {
    MeshObjectX part;
    add_frame(part, {marker(-1), node_at(0, 0, 0), node_at(1, 0, 0), node_at(0, 1, 0), node_at(far, 0, 0),
                     node_at(2, 2, 5), node_at(2, 3, 5)});
    part.build_normals(true, true, false);
    const float* origin = part.frames.data[0].nodes.data[1].normal;
    const float* beside = part.frames.data[0].nodes.data[2].normal;
    EXPECT_TRUE(std::isnan(origin[2]) || std::fabs(origin[2] + 1.0f) > 1e-3f) << far;
    expect_vector(beside, 0, 0, -1, "a corner of its own key");
  }
}

TEST(MeshNormals, DegenerateTextureCoordinatesReuseTheLastTangent) {
  MeshObjectX part;
  std::vector<MeshVertex> nodes = {marker(-1), node_at(0, 0, 0), node_at(1, 0, 0), node_at(0, 1, 0),
                                   node_at(5, 5, 0), node_at(6, 5, 0), node_at(5, 6, 0)};
  // First triangle: u along x, v along y. Second: every corner at (0.5, 0.5).
  const float uv[][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}};
  for (int j = 0; j < 6; ++j) {
    nodes[j + 1].u = uv[j][0];
    nodes[j + 1].v = uv[j][1];
  }
  add_frame(part, nodes);
  part.normals_done = 1;  // as a loaded model: tangents only
  part.build_normals(true, false, true);
  EXPECT_EQ(part.tangents_done, 1);
  const VertexList& built = part.frames.data[0].nodes;
  expect_vector(built.data[1].normal, 0, 0, 0, "normals left alone");
  for (int j = 1; j <= 6; ++j) {
    expect_vector(built.data[j].tangent, 1, 0, 0, "tangent");
    expect_vector(built.data[j].bitangent, 0, 1, 0, "bitangent");
  }

  // Equal coordinates in the first triangle give zero vectors.
  MeshObjectX flat;
  add_frame(flat, {marker(-1), node_at(0, 0, 0), node_at(1, 0, 0), node_at(0, 1, 0)});
  flat.build_normals(true, false, true);
  expect_vector(flat.frames.data[0].nodes.data[1].tangent, 0, 0, 0, "first triangle degenerate");
}

TEST(MeshNormals, SecondCallWithTheFlagsSetDoesNothing) {
  MeshObjectX part;
  add_frame(part, {marker(-1), node_at(0, 0, 0), node_at(1, 0, 0), node_at(0, 1, 0)});
  part.normals_done = 1;
  part.build_normals(true, true, false);
  EXPECT_EQ(part.frames.data[0].triangles.count, 0);  // not even rebuilt
  EXPECT_EQ(part.frames.data[0].nodes.data[1].normal[2], 0.0f);

  MeshObjectX empty;
  empty.build_normals(true, true, true);
  EXPECT_EQ(empty.normals_done, 0);
}

TEST(MeshNormals, ColourMinusFourIsAVertex) {
  MeshObjectX part;
  // -4 is no marker: it is the third corner of the triangle, not a reset.
  add_frame(part, {marker(-1), node_at(0, 0, 0), node_at(1, 0, 0), node_at(0, 1, 0, -4)});
  part.build_normals(true, false, false);
  for (int j = 1; j <= 3; ++j) expect_vector(part.frames.data[0].nodes.data[j].normal, 0, 0, -1, "corner");
  EXPECT_EQ(part.frames.data[0].triangles.count, 3);
}

TEST(MeshNormals, EveryFrameStartsFromAnEmptyTable) {
  MeshObjectX part;
  add_frame(part, {marker(-1), node_at(0, 0, 0), node_at(1, 0, 0), node_at(0, 1, 0)});
  add_frame(part, {marker(-1), node_at(0, 0, 0), node_at(0, 1, 0), node_at(1, 0, 0)});  // turned over
  // Welded, frame 1's corners have frame 0's keys; they must not add onto
  // frame 0's results.
  part.build_normals(true, true, false);
  expect_vector(part.frames.data[0].nodes.data[1].normal, 0, 0, -1, "frame 0");
  expect_vector(part.frames.data[1].nodes.data[1].normal, 0, 0, 1, "frame 1");
}

}  // namespace
