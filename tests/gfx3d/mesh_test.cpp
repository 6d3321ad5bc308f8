// Mesh records, triangle lists, bounds and scaling.
#include "gfx3d/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/object_loading.h"
#include "mesh_builders.h"

namespace {

using mesh_test::add_frame;
using mesh_test::marker;
using mesh_test::node_at;

// set_vertex_colour keeps the raw value in colour and always sets alpha to 1. The values -4, -1
// and -3 give white. Any other value splits into bytes over 255: red from the lowest byte, green
// from the next and blue from the third. For 0xFF8000 that is r = 0, g = 128/255 and b = 1.
TEST(MeshVertexColour, MarkersAreWhiteAndColoursSplitIntoBytes) {
  const struct {
    int32_t colour;
    float r, g, b;
  } cases[] = {
      {-4, 1, 1, 1},
      {-1, 1, 1, 1},
      {-3, 1, 1, 1},
      {0, 0, 0, 0},
      {0xFF8000, 0, 128.0f / 255.0f, 1},
      {0x0000FF, 1, 0, 0},
      {0xFFFFFF, 1, 1, 1},
      {-5, 251.0f / 255.0f, 1, 1},  // not reserved: bytes of 0xFFFFFFFB
  };
  for (const auto& c : cases) {
    MeshVertex vertex{};
    set_vertex_colour(vertex, c.colour);
    EXPECT_EQ(vertex.colour, c.colour);
    EXPECT_FLOAT_EQ(vertex.r, c.r) << c.colour;
    EXPECT_FLOAT_EQ(vertex.g, c.g) << c.colour;
    EXPECT_FLOAT_EQ(vertex.b, c.b) << c.colour;
    EXPECT_FLOAT_EQ(vertex.a, 1.0f) << c.colour;
  }
}

// rebuild_palette runs on each add_frame and walks every frame, so the second frame's colours
// extend the same list. Markers take entries like colours do, so -3, met third, gets index 2.
// Traced: frame 0 gives A→0, B→1, A→0, -3→2. Frame 1 adds 0x777777 as entry 3 and so reads 1, 3,
// 0, 2.
TEST(MeshPalette, DistinctColoursInOrderOfFirstAppearance) {
  constexpr int32_t A = 0x102030;
  constexpr int32_t B = 0x405060;
  MeshObjectX mesh;
  add_frame(mesh, {node_at(0, 0, 0, A), node_at(1, 0, 0, B), node_at(2, 0, 0, A), marker(-3)});
  // A second frame's colours join the same palette.
  add_frame(mesh, {node_at(0, 0, 0, B), node_at(1, 0, 0, 0x777777), node_at(2, 0, 0, A), marker(-3)});
  ASSERT_EQ(mesh.palette.count, 4);
  EXPECT_EQ(std::vector<int32_t>(mesh.palette.data, mesh.palette.data + 4), (std::vector<int32_t>{A, B, -3, 0x777777}));
  const std::vector<int> first = {0, 1, 0, 2};
  const std::vector<int> second = {1, 3, 0, 2};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(mesh.frames.data[0].nodes.data[j].palette_index, first[j]) << j;
    EXPECT_EQ(mesh.frames.data[1].nodes.data[j].palette_index, second[j]) << j;
  }
}

// Colours repeat with a period of 3,000, so the second half of the nodes only finds entries
// already made. The expected palette is built with the same first-appearance rule, by a plain
// linear search.
TEST(MeshPalette, ThousandsOfColoursKeepTheirOrderAndIndicesKeepTheirLowByte) {
  // 3,000 colours, each met again later, with markers and colours that
  // differ only in the sign bit or the high byte among them.
  std::vector<MeshVertex> nodes;
  std::vector<int32_t> expected_palette;
  std::vector<int32_t> expected_index;
  for (int32_t j = 0; j < 6000; ++j) {
    // Multiplying by 0x010203 spreads j over the three low bytes, so each j below 3,000 gives its
    // own colour. Some of these are swapped for the fan marker or for a value with the sign bit
    // set.
    int32_t colour = (j % 3000) * 0x010203;
    if (j % 500 == 7) colour = MARKER_FAN;
    if (j % 700 == 3) colour = INT32_MIN | (j % 3000);
    nodes.push_back(node_at(0, 0, 0, colour));
    int32_t at = 0;
    while (at < static_cast<int32_t>(expected_palette.size()) && expected_palette[at] != colour) ++at;
    if (at == static_cast<int32_t>(expected_palette.size())) expected_palette.push_back(colour);
    // palette_index keeps only the low byte of the entry number: entry 300 is stored as 44, and
    // entry 256 as 0.
    expected_index.push_back(at & 255);
  }
  MeshObjectX mesh;
  add_frame(mesh, nodes);
  ASSERT_EQ(mesh.palette.count, static_cast<int32_t>(expected_palette.size()));
  EXPECT_EQ(std::vector<int32_t>(mesh.palette.data, mesh.palette.data + mesh.palette.count), expected_palette);
  for (int32_t j = 0; j < 6000; ++j) ASSERT_EQ(mesh.frames.data[0].nodes.data[j].palette_index, expected_index[j]) << j;
}

// Two frames of one list triangle each, at z = 0 and z = 1, with the third corner red. The palette
// comes out as -1, white, red. Triangles are built, so each frame holds three triangle records.
MeshObjectX two_frame_part() {
  MeshObjectX part;
  add_frame(part, {marker(-1), node_at(0, 0, 0), node_at(1, 0, 0), node_at(0, 1, 0, 0x0000FF)});
  add_frame(part, {marker(-1), node_at(0, 0, 1), node_at(1, 0, 1), node_at(0, 1, 1, 0x0000FF)});
  part.build_triangles();
  return part;
}

// clear(false) resets the counts and both done flags but keeps every allocation, down to each
// frame's node list. So frames.data[0] stays readable past a count of 0, and refilling needs no
// new memory.
TEST(MeshClear, WithoutReleaseKeepsEveryCapacityWithReleaseFreesAll) {
  MeshObjectX part = two_frame_part();
  append(part.edges, EdgeRecord{1, 0});
  part.normals_done = part.tangents_done = 1;
  const int32_t node_capacity = part.frames.data[0].nodes.capacity;
  const int32_t frame_capacity = part.frames.capacity;
  part.clear(false);
  EXPECT_EQ(part.frames.count, 0);
  EXPECT_EQ(part.palette.count, 0);
  EXPECT_EQ(part.render.count, 0);
  EXPECT_EQ(part.edges.count, 0);
  EXPECT_EQ(part.normals_done, 0);
  EXPECT_EQ(part.tangents_done, 0);
  EXPECT_EQ(part.frames.capacity, frame_capacity);
  EXPECT_EQ(part.frames.data[0].nodes.capacity, node_capacity);
  EXPECT_EQ(part.frames.data[0].nodes.count, 0);
  EXPECT_EQ(part.frames.data[1].triangles.count, 0);
  EXPECT_GT(part.palette.capacity, 0);
  EXPECT_GT(part.render.capacity, 0);
  EXPECT_EQ(part.edges.grow_step, 64);

  // clear(true) instead frees every list, leaving a null frame pointer and zero capacities.
  part = two_frame_part();
  part.clear(true);
  EXPECT_EQ(part.frames.data, nullptr);
  EXPECT_EQ(part.frames.capacity, 0);
  EXPECT_EQ(part.palette.capacity, 0);
  EXPECT_EQ(part.render.capacity, 0);
  EXPECT_EQ(part.edges.capacity, 0);
  EXPECT_EQ(part.facing.capacity, 0);
}

// Assignment copies each list into storage of its own, so later writes to the source leave the
// copy as it was. GL names and texture numbers are copied as plain numbers, so both meshes end up
// holding the same names.
TEST(MeshCopy, DeepCopyOfEveryListWithTheSameGlNames) {
  MeshObjectX source = two_frame_part();
  source.static_vbo = 11;
  source.dynamic_vbo = 12;
  source.cel_texture = 13;
  source.texture_a = 2;
  source.texture_b = -1;
  source.normals_done = 1;
  append(source.facing, uint8_t{1});
  MeshObjectX copy;
  copy = source;
  // The source changes; the copy does not.
  source.frames.data[1].nodes.data[1].position[0] = 99;
  source.palette.data[0] = 5;
  source.render.data[0].position[1] = 99;
  ASSERT_EQ(copy.frames.count, 2);
  EXPECT_EQ(copy.frames.data[1].nodes.count, 4);
  EXPECT_EQ(copy.frames.data[1].nodes.data[1].position[0], 0.0f);
  EXPECT_EQ(copy.frames.data[1].triangles.count, 3);
  EXPECT_EQ(copy.palette.data[0], -1);
  // The render list holds three records, one frame's triangles, not the six of both frames.
  EXPECT_EQ(copy.render.count, 3);
  EXPECT_EQ(copy.render.data[0].position[1], 0.0f);
  EXPECT_EQ(copy.has_colours, 1);
  EXPECT_EQ(copy.normals_done, 1);
  EXPECT_EQ(copy.static_vbo, 11);
  EXPECT_EQ(copy.dynamic_vbo, 12);
  EXPECT_EQ(copy.cel_texture, 13);
  EXPECT_EQ(copy.texture_a, 2);
  EXPECT_EQ(copy.texture_b, -1);
  EXPECT_EQ(copy.facing.count, 1);
  // Both meshes carry the same GL names, and each drops them with forget_gl_names before it goes
  // out of scope.
  source.forget_gl_names();
  copy.forget_gl_names();

  // A mesh without frames copies without touching any.
  MeshObjectX empty;
  // Assigning a frameless mesh over a full one leaves zero frames.
  copy = empty;
  EXPECT_EQ(copy.frames.count, 0);
}

// Asking for fewer frames than the capacity returns true and keeps the same storage, capacity and
// count.
TEST(MeshLists, ReserveBelowCapacityChangesNothing) {
  MeshObjectX part = two_frame_part();
  MeshFrame* frames = part.frames.data;
  const int32_t capacity = part.frames.capacity;
  EXPECT_TRUE(reserve_frames(part.frames, capacity - 1));
  EXPECT_EQ(part.frames.data, frames);
  EXPECT_EQ(part.frames.capacity, capacity);
  EXPECT_EQ(part.frames.count, 2);
}

// Growing the parts list moves its parts to new storage. The moved part keeps its GL names and
// frames, and the slot past the count holds an empty part. Asking for 2 is expected to give a
// capacity of 3.
TEST(MeshLists, ReservePartsMovesPartsWithTheirGlNames) {
  GrowList<MeshObjectX> parts(1, 1);
  reserve_parts(parts, 1);
  parts.count = 1;
  parts.data[0] = two_frame_part();
  parts.data[0].static_vbo = 21;
  parts.data[0].dynamic_vbo = 22;
  parts.data[0].cel_texture = 23;
  const MeshObjectX* before = parts.data;
  EXPECT_TRUE(reserve_parts(parts, 2));
  EXPECT_NE(parts.data, before);
  EXPECT_EQ(parts.capacity, 3);
  ASSERT_EQ(parts.count, 1);
  EXPECT_EQ(parts.data[0].static_vbo, 21);
  EXPECT_EQ(parts.data[0].dynamic_vbo, 22);
  EXPECT_EQ(parts.data[0].cel_texture, 23);
  EXPECT_EQ(parts.data[0].frames.data[1].nodes.count, 4);
  EXPECT_EQ(parts.data[1].frames.count, 0);
  parts.data[0].forget_gl_names();
}

// Triangles as the ids (position x) of their corners.
std::vector<std::vector<int>> triangle_ids(const VertexList& triangles) {
  std::vector<std::vector<int>> ids;
  // Corners are read three at a time, and a trailing one or two records are left out.
  for (int32_t i = 0; i + 2 < triangles.count; i += 3) {
    ids.push_back({static_cast<int>(triangles.data[i].position[0]), static_cast<int>(triangles.data[i + 1].position[0]),
                   static_cast<int>(triangles.data[i + 2].position[0])});
  }
  return ids;
}

// build_triangles turns each frame's nodes into a flat list of corners. After -1, every three
// vertices make a triangle and a short tail is dropped. After -3, the first vertex is the hub of
// each triangle. After -2, each new vertex joins the two before it, with those two swapped on
// every second triangle: (1,2,3), (3,2,4), (3,4,5), (5,4,6). Vertices before any marker act as a
// list, and each marker restarts the group, dropping vertices that made no triangle.
TEST(TriangleLists, NodeListsBecomeTriangles) {
  // Positive numbers are vertices (their x), negative ones markers.
  const struct {
    const char* name;
    std::vector<int> nodes;
    std::vector<std::vector<int>> triangles;
  } cases[] = {
      {"list", {-1, 1, 2, 3, 4, 5, 6}, {{1, 2, 3}, {4, 5, 6}}},
      {"list with a dropped tail", {-1, 1, 2, 3, 4, 5}, {{1, 2, 3}}},
      {"strip", {-2, 1, 2, 3, 4, 5}, {{1, 2, 3}, {3, 2, 4}, {3, 4, 5}}},
      {"strip of six", {-2, 1, 2, 3, 4, 5, 6}, {{1, 2, 3}, {3, 2, 4}, {3, 4, 5}, {5, 4, 6}}},
      {"fan", {-3, 1, 2, 3, 4, 5}, {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}}},
      {"strip marker in mid-strip", {-2, 1, 2, 3, 4, -2, 5, 6, 7, 8}, {{1, 2, 3}, {3, 2, 4}, {5, 6, 7}, {7, 6, 8}}},
      {"vertices before any marker", {1, 2, 3, 4, 5, 6, 7}, {{1, 2, 3}, {4, 5, 6}}},
      {"a marker drops the unfinished tail", {-3, 1, 2, -1, 3, 4, 5}, {{3, 4, 5}}},
      {"groups in a row", {-3, 1, 2, 3, 4, -2, 5, 6, 7, -1, 8, 9, 10},
       {{1, 2, 3}, {1, 3, 4}, {5, 6, 7}, {8, 9, 10}}},
      {"markers only", {-1, -2, -3}, {}},
  };
  for (const auto& c : cases) {
    MeshObjectX part;
    std::vector<MeshVertex> nodes;
    // Negative ids become marker nodes of that colour; the others become nodes at x = id.
    for (int n : c.nodes) nodes.push_back(n < 0 ? marker(n) : node_at(static_cast<float>(n), 0, 0));
    add_frame(part, nodes);
    part.build_triangles();
    const VertexList& triangles = part.frames.data[0].triangles;
    EXPECT_EQ(triangle_ids(triangles), c.triangles) << c.name;
    // Rebuilt triangle lists get a grow step and a first capacity of 8.
    EXPECT_EQ(triangles.grow_step, 8) << c.name;
    EXPECT_EQ(triangles.first_capacity, 8) << c.name;
    // With a single frame, the render list equals that frame's triangle list.
    ASSERT_EQ(part.render.count, triangles.count) << c.name;
    EXPECT_EQ(triangle_ids(part.render), c.triangles) << c.name;
  }
}

// build_triangles_and_bounds must give, bit for bit, what build_triangles followed by
// compute_bounds gives. That covers the render list, each frame's triangle records, centre and
// radius, triangles_version and has_colours. The frames cover strips, fans, an empty frame, far
// corners and nodes before any marker.
TEST(TriangleLists, BuildingWithBoundsEqualsBuildingThenBounding) {
  MeshObjectX apart;
  add_frame(apart, {marker(-2), node_at(0, 0, 0, 0xFF), node_at(1, 0, 0), node_at(0, 1, 0), node_at(1, 1, 3),
                    marker(-3), node_at(5, 5, 5), node_at(6, 5, 5), node_at(6, 7, 5), node_at(5, 9, 5)});
  add_frame(apart, {marker(-2), node_at(0, 0, 1, 0xFF), node_at(2, 0, 0), node_at(0, 2, 0), node_at(2, 2, 3),
                    marker(-3), node_at(-5, 5, 5), node_at(6, -5, 5), node_at(6, 7, -5), node_at(5, 9, 5)});
  add_frame(apart, {});
  // Corners whose sums round, so the order of adding shows; vertices that
  // end no triangle lie very far out and must not reach the radius, while
  // the farthest corners open a fan and a list's second triangle.
  std::vector<MeshVertex> rounding = {marker(-2)};
  // Forty strip corners with fractional coordinates whose float sums depend on the order of
  // adding. A centre summed in another order would differ in its last bits.
  for (int i = 0; i < 40; ++i) {
    rounding.push_back(node_at(0.1f * i, 0.3f * std::sin(0.7f * i), 1.0f / (3 + i)));
  }
  // The fan holding (900,900,900) and (-900,0,0) has too few vertices to make a triangle.
  // (800,0,0) and (0,800,0) are a list's dropped tail. So only (0,0,40), which opens the list's
  // second triangle, and the fan hub (-30,0,0) push the radius out.
  for (MeshVertex far : {marker(-3), node_at(900, 900, 900), node_at(-900, 0, 0), marker(-1), node_at(1, 2, 3),
                         node_at(2, 3, 1), node_at(3, 1, 2), node_at(0, 0, 40), node_at(1, 0, 0), node_at(0, 1, 0),
                         node_at(800, 0, 0), node_at(0, 800, 0), marker(-3), node_at(-30, 0, 0), node_at(-29, 1, 0),
                         node_at(-29, -1, 0), node_at(-28, 0, 0)}) {
    rounding.push_back(far);
  }
  add_frame(apart, rounding);
  // The first node of all, with no marker before it, lies farthest out.
  add_frame(apart, {node_at(40, 0, 0), node_at(0, 1, 0), node_at(1, 0, 0), node_at(0, 0, 1), node_at(1, 1, 0),
                    node_at(0, 1, 1)});
  MeshObjectX together = apart;
  apart.build_triangles();
  apart.compute_bounds();
  together.build_triangles_and_bounds();
  EXPECT_EQ(together.triangles_version, apart.triangles_version);
  EXPECT_EQ(together.has_colours, apart.has_colours);
  ASSERT_EQ(together.render.count, apart.render.count);
  // memcmp compares every byte of each record, so every field must match, not only positions.
  EXPECT_EQ(std::memcmp(together.render.data, apart.render.data, sizeof(MeshVertex) * apart.render.count), 0);
  for (int32_t f = 0; f < apart.frames.count; ++f) {
    const MeshFrame& a = apart.frames.data[f];
    const MeshFrame& b = together.frames.data[f];
    ASSERT_EQ(b.triangles.count, a.triangles.count) << f;
    if (a.triangles.count > 0) {
      EXPECT_EQ(std::memcmp(b.triangles.data, a.triangles.data, sizeof(MeshVertex) * a.triangles.count), 0) << f;
    }
    EXPECT_EQ(b.radius, a.radius) << f;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.centre[k], a.centre[k]) << f;
  }
  EXPECT_GT(apart.frames.data[1].radius, 0.0f);
  // A radius between 30 and 100 shows that the 800 and 900 coordinates were left out.
  EXPECT_GT(apart.frames.data[3].radius, 30.0f);
  EXPECT_LT(apart.frames.data[3].radius, 100.0f);
  // (40,0,0) is a corner of frame 4's first list triangle, so its radius passes 30.
  EXPECT_GT(apart.frames.data[4].radius, 30.0f);
}

// Each triangle corner is a copy of the whole node record, so u, v, normal, colour and palette
// index come along. The palette is -1 then green, so the corner's index is 1.
TEST(TriangleLists, CornersAreWholeRecords) {
  MeshObjectX part;
  MeshVertex corner = node_at(1, 2, 3, 0x00FF00);
  corner.u = 0.5f;
  corner.v = -0.25f;
  corner.normal[2] = 1;
  add_frame(part, {marker(-1), corner, corner, corner});
  part.build_triangles();
  ASSERT_EQ(part.frames.data[0].triangles.count, 3);
  const MeshVertex& made = part.frames.data[0].triangles.data[2];
  EXPECT_EQ(made.u, 0.5f);
  EXPECT_EQ(made.v, -0.25f);
  EXPECT_EQ(made.normal[2], 1.0f);
  EXPECT_EQ(made.colour, 0x00FF00);
  EXPECT_EQ(made.palette_index, 1);
}

// build_triangles skips frames without nodes. Frame 1 keeps its hand-made triangle, and its list
// keeps a grow step of 128 rather than the 8 that a rebuild sets.
TEST(TriangleLists, FramesWithoutNodesKeepTheirTriangles) {
  MeshObjectX part;
  add_frame(part, {marker(-1), node_at(1, 0, 0), node_at(2, 0, 0), node_at(3, 0, 0)});
  // Setting the count directly adds an empty frame without rebuilding the palette.
  reserve_frames(part.frames, 2);
  part.frames.count = 2;
  append(part.frames.data[1].triangles, node_at(7, 0, 0));
  part.build_triangles();
  EXPECT_EQ(part.frames.data[1].triangles.count, 1);
  EXPECT_EQ(part.frames.data[1].triangles.data[0].position[0], 7.0f);
  EXPECT_EQ(part.frames.data[1].triangles.grow_step, 128);

  // A part without frames keeps its render list and colour flag.
  MeshObjectX bare;
  append(bare.render, node_at(5, 0, 0));
  bare.has_colours = 1;
  bare.build_triangles();
  EXPECT_EQ(bare.render.count, 1);
  EXPECT_EQ(bare.has_colours, 1);
}

// has_colours turns on only for a node colour that is not WHITE_COLOUR and not negative: -4 does
// not count, while black does. Each list here has only two vertices and makes no triangle. So the
// flag is taken from the nodes, not from triangle corners.
TEST(TriangleLists, HasColoursOnlyForRealColoursOtherThanWhite) {
  const struct {
    std::vector<int32_t> colours;
    int32_t has_colours;
  } cases[] = {
      {{WHITE_COLOUR, WHITE_COLOUR}, 0},
      {{WHITE_COLOUR, 0x0000FF}, 1},
      {{-4, -4}, 0},
      {{-4, 0}, 1},  // black is a colour
  };
  for (const auto& c : cases) {
    MeshObjectX part;
    std::vector<MeshVertex> nodes = {marker(-1)};
    for (int32_t colour : c.colours) nodes.push_back(node_at(0, 0, 0, colour));
    add_frame(part, nodes);
    part.build_triangles();
    EXPECT_EQ(part.has_colours, c.has_colours) << c.colours[1];
  }
}

float length_of(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// compute_bounds puts each frame's centre at the mean of its triangle corners and its radius at
// the distance to the farthest corner. In the second case the mean is (2, 1/3, 0), and (6,0,0)
// lies sqrt(16 + 1/9) = sqrt(145)/3 away. A frame with no triangles gets radius 0 and centre 0
// without dividing by its zero count, and its preset radius of 5 is overwritten.
TEST(MeshBounds, SphereAroundTheTriangleCorners) {
  // The mean of the corners, out to the farthest corner wherever it stands.
  const struct {
    float corners[3][3];
    float centre[3];
    float radius;
  } cases[] = {
      {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {2.0f / 3.0f, 2.0f / 3.0f, 0}, std::sqrt(20.0f) / 3.0f},
      {{{6, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {2, 1.0f / 3.0f, 0}, std::sqrt(145.0f) / 3.0f},
  };
  for (const auto& c : cases) {
    MeshObjectX part;
    std::vector<MeshVertex> nodes = {marker(-1)};
    for (const float* p : c.corners) nodes.push_back(node_at(p[0], p[1], p[2]));
    add_frame(part, nodes);
    reserve_frames(part.frames, 2);
    part.frames.count = 2;  // an empty frame
    part.frames.data[1].radius = 5;
    part.build_triangles();
    part.compute_bounds();
    const MeshFrame& frame = part.frames.data[0];
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(frame.centre[k], c.centre[k]) << c.corners[0][0] << " " << k;
    EXPECT_FLOAT_EQ(frame.radius, c.radius) << c.corners[0][0];
    const MeshFrame& empty = part.frames.data[1];
    EXPECT_EQ(empty.radius, 0.0f);
    EXPECT_EQ(empty.centre[0], 0.0f);
    EXPECT_FALSE(std::isnan(empty.centre[1]));
  }
}

// scale multiplies positions and the triangle records' vectors by the factors per axis, and here
// the radius doubles. Node normals and tangents are multiplied by the factors over the factors'
// length. With (2,2,2), whose length is sqrt(12), a unit normal becomes about 0.577 long.
TEST(MeshBounds, ScaleMovesPositionsRadiusAndBothNormalLengths) {
  MeshObjectX part;
  std::vector<MeshVertex> nodes = {marker(-1), node_at(0, 0, 0), node_at(2, 0, 0), node_at(0, 2, 1)};
  for (MeshVertex& node : nodes) {
    node.normal[2] = 1;
    node.tangent[0] = 1;
  }
  add_frame(part, nodes);
  part.build_triangles();
  part.compute_bounds();
  const float radius = part.frames.data[0].radius;

  part.scale(2, 2, 2);
  const MeshFrame& frame = part.frames.data[0];
  EXPECT_FLOAT_EQ(frame.radius, 2 * radius);
  EXPECT_EQ(frame.nodes.data[2].position[0], 4.0f);
  EXPECT_EQ(frame.nodes.data[3].position[2], 2.0f);
  EXPECT_EQ(frame.triangles.data[2].position[1], 4.0f);
  EXPECT_FLOAT_EQ(length_of(frame.triangles.data[0].normal), 2.0f);
  EXPECT_FLOAT_EQ(length_of(frame.triangles.data[0].tangent), 2.0f);
  EXPECT_FLOAT_EQ(length_of(frame.nodes.data[1].normal), 2.0f / std::sqrt(12.0f));
  EXPECT_FLOAT_EQ(length_of(frame.nodes.data[1].tangent), 2.0f / std::sqrt(12.0f));

  // Uneven factors scale each axis.
  part.scale(1, 3, 0.5f);
  // Node 3 was at (0,4,2) after the doubling; times (1,3,0.5) it lands at (0,12,1).
  EXPECT_EQ(frame.nodes.data[3].position[1], 12.0f);
  EXPECT_EQ(frame.nodes.data[3].position[2], 1.0f);

  // Factors of no length scale the node vectors by themselves, not by NaN.
  part.scale(0, 0, 0);
  EXPECT_EQ(frame.nodes.data[1].normal[2], 0.0f);
  EXPECT_EQ(frame.radius, 0.0f);
}

// Each test gets a fresh Orlumex3D, built with a null argument and placed in
// engine_globals.engine3d for the slot functions tested below. The previous pointer is saved
// before the swap and restored after the delete.
class ObjectCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = engine_globals.engine3d;
    engine_ = new Orlumex3D(nullptr);
    engine_globals.engine3d = engine_;
  }
  void TearDown() override {
    delete engine_;
    engine_globals.engine3d = saved_;
  }
  Orlumex3D* engine_ = nullptr;
  Orlumex3D* saved_ = nullptr;
};

// A new engine holds 4,096 empty slots, with room for one more grow step of 128, 4,224 in all.
// slot_at gives null for any number outside 0 to 4095.
TEST_F(ObjectCommands, EngineStartsWithEveryEmptySlot) {
  EXPECT_EQ(engine_->object_slots.count, 4096);
  EXPECT_EQ(engine_->object_slots.capacity, 4224);
  EXPECT_EQ(engine_->object_slots.grow_step, 128);
  for (int32_t i : {0, 1, 4095}) {
    const ObjectSlot& slot = engine_->object_slots.data[i];
    EXPECT_EQ(slot.valid, 0);
    EXPECT_EQ(slot.multi_part, 0);
    EXPECT_EQ(slot.parts.count, 0);
    EXPECT_EQ(slot.textures.count, 0);
    EXPECT_EQ(slot.parts.grow_step, 1);
    EXPECT_EQ(slot.parts.first_capacity, 1);
    EXPECT_EQ(slot.textures.first_capacity, 1);
  }
  EXPECT_EQ(engine_->slot_at(-1), nullptr);
  EXPECT_EQ(engine_->slot_at(4096), nullptr);
}

// count_object_faces sums triangle records over three across a slot's parts: the strip of six
// gives 12 records, so 4 faces. Empty or out-of-range slots give 0, and scale_object leaves them
// alone. Node 6, at x = 5, doubles to 10.
TEST_F(ObjectCommands, FaceCountsAndScalingBySlot) {
  ObjectSlot& slot = engine_->object_slots.data[3];
  reserve_parts(slot.parts, 2);
  slot.parts.count = 2;
  std::vector<MeshVertex> nodes = {marker(-2)};
  for (int i = 0; i < 6; ++i) nodes.push_back(node_at(static_cast<float>(i), static_cast<float>(i % 2), 0));
  add_frame(slot.parts.data[0], nodes);  // a strip of six: 4 triangles, 12 records
  slot.parts.data[0].build_triangles();
  ASSERT_EQ(slot.parts.data[0].frames.data[0].triangles.count, 12);
  EXPECT_EQ(count_object_faces(3), 4);  // the frameless part adds nothing
  EXPECT_EQ(count_object_faces(4), 0);
  EXPECT_EQ(count_object_faces(-1), 0);
  EXPECT_EQ(count_object_faces(4096), 0);

  scale_object(3, 2, 2, 2);
  EXPECT_EQ(slot.parts.data[0].frames.data[0].nodes.data[6].position[0], 10.0f);
  scale_object(5000, 2, 2, 2);  // nothing
  scale_object(-7, 2, 2, 2);
}

}  // namespace
