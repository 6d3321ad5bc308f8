// Building objects by commands without a window: what the slot holds after
// each command sequence, the lines on standard output and the frame text.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/object_building.h"
#include "gfx3d/object_loading.h"
#include "platform/process.h"
#include "support/program_end_fixture.h"

namespace {

// Most cases build in this slot, and SLOT + 1 serves as a second one; both lie inside the table,
// whose last usable slot is 4095.
constexpr int32_t SLOT = 5;
// Red sits in the low byte: the node cases below turn 0x0000FF into r = 1, g = 0, b = 0, and
// 0xFF8000 into r = 0, g = 128/255, b = 1.
constexpr int32_t RED = 0x0000FF;

using Point = std::array<float, 3>;

// Each case gets its own screen and engine, installed as the global engine so the free build
// commands act on it, and the program-end fixture supplies the debugger text that frame mismatches
// produce.
class ObjectBuilding : public testing_support::ProgramEndFixture {
 protected:
  void SetUp() override {
    ProgramEndFixture::SetUp();
    screen_ = std::make_unique<OpenGLOrlumex>();
    engine_ = std::make_unique<Orlumex3D>(screen_.get());
    engine_globals.engine3d = engine_.get();
    // A slot of -1 means no object is under construction; every completed or rejected build is
    // expected to return to it.
    object_building_state.slot = -1;
  }
  // The global pointer is cleared before the engine is destroyed, and the engine goes before the
  // screen it was constructed with.
  void TearDown() override {
    object_building_state.slot = -1;
    engine_globals.engine3d = nullptr;
    engine_.reset();
    screen_.reset();
    ProgramEndFixture::TearDown();
  }
  ObjectSlot& slot(int32_t number = SLOT) { return engine_->object_slots.data[number]; }
  // Only the first part is inspected; a command-built object is expected to have exactly one.
  MeshObjectX& part(int32_t number = SLOT) { return slot(number).parts.data[0]; }
  // Nodes are the vertices as added, group markers included, while the triangles list holds the
  // corners that end_object expands from them.
  const VertexList& nodes(int32_t frame, int32_t number = SLOT) { return part(number).frames.data[frame].nodes; }
  const VertexList& corners(int32_t frame, int32_t number = SLOT) {
    return part(number).frames.data[frame].triangles;
  }
  // n vertices along a zigzag strip, shifted by dx; their output lines are kept.
  void add_strip_vertices(int n, float dx = 0.0f, int32_t colour = WHITE_COLOUR) {
    // Every added vertex prints a line while an object is being built, so stdout is captured and
    // accumulated in printed_.
    testing::internal::CaptureStdout();
    // A zigzag: for n = 4 and dx = 0 the points are (0,0), (0.5,1), (1,0), (1.5,1), so each vertex
    // after the second closes a strip triangle.
    for (int i = 0; i < n; ++i) add_object_vertex(dx + 0.5 * i, i % 2, 0, 0, 0, colour);
    printed_ += testing::internal::GetCapturedStdout();
  }
  // Frame f holds frames[f] groups, and its points are shifted by f in x; each group after the
  // first opens a new strip, so {{3,3},{6}} gives frame 0 two strips of three and frame 1 one
  // strip of six.
  void build(int32_t number, const std::vector<std::vector<int>>& frames) {
    start_object(number);
    for (size_t f = 0; f < frames.size(); ++f) {
      start_object_frame(static_cast<int32_t>(f));
      for (size_t g = 0; g < frames[f].size(); ++g) {
        if (g > 0) start_object_strip();
        add_strip_vertices(frames[f][g], static_cast<float>(f));
      }
    }
    end_object();
  }

  std::unique_ptr<OpenGLOrlumex> screen_;
  std::unique_ptr<Orlumex3D> engine_;
  std::string printed_;
};

MeshVertex corner_of(const VertexList& list, int32_t i) { return list.data[i]; }

Point position(const MeshVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// One strip of three vertices gives four nodes (a leading marker plus three) and one triangle of
// three corners.
TEST_F(ObjectBuilding, ThreeVerticesMakeAValidOneTriangleObject) {
  start_object(SLOT);
  EXPECT_EQ(object_building_state.slot, SLOT);
  EXPECT_EQ(slot().valid, 0);
  add_object_vertex(0, 0, 0, 0.25, 0.5, WHITE_COLOUR);
  add_object_vertex(3, 0, 0, 1, 0.5, WHITE_COLOUR);
  add_object_vertex(0, 3, 0, 0, 1, WHITE_COLOUR);
  end_object();
  EXPECT_EQ(object_building_state.slot, -1);
  EXPECT_EQ(slot().valid, 1);
  EXPECT_EQ(slot().multi_part, 0);
  ASSERT_EQ(slot().parts.count, 1);
  ASSERT_EQ(part().frames.count, 1);
  EXPECT_EQ(nodes(0).count, 4);
  ASSERT_EQ(corners(0).count, 3);
  EXPECT_EQ(count_object_faces(SLOT), 1);
  EXPECT_EQ(part().render.count, 3);
  EXPECT_EQ(position(corner_of(corners(0), 1)), (Point{3, 0, 0}));
  EXPECT_EQ(corner_of(corners(0), 0).u, 0.25f);
  // The v coordinate is stored negated: 0.5 becomes -0.5.
  EXPECT_EQ(corner_of(corners(0), 0).v, -0.5f);
  EXPECT_EQ(part().has_colours, 0);
  // The marker and white: palette -2, white; indices follow it.
  ASSERT_EQ(part().palette.count, 2);
  EXPECT_EQ(part().palette.data[0], MARKER_STRIP);
  EXPECT_EQ(part().palette.data[1], WHITE_COLOUR);
  EXPECT_EQ(nodes(0).data[0].palette_index, 0);
  EXPECT_EQ(nodes(0).data[3].palette_index, 1);
  // Bounds: the mean of the corners and the farthest one.
  EXPECT_EQ(part().frames.data[0].centre[0], 1.0f);
  EXPECT_EQ(part().frames.data[0].centre[1], 1.0f);
  EXPECT_FLOAT_EQ(part().frames.data[0].radius, std::sqrt(5.0f));
  // Welded normals by default: the triangle faces -z.
  EXPECT_EQ(part().normals_done, 1);
  EXPECT_EQ(corner_of(corners(0), 2).normal[2], -1.0f);
}

// White and the values -1 to -4 leave has_colours at 0; black (0) and a value above 24 bits set
// it, as does any ordinary colour.
TEST_F(ObjectBuilding, HasColoursOnlyForAColourOtherThanWhite) {
  struct Case {
    int32_t middle;
    int32_t has_colours;
  };
  const std::vector<Case> cases = {
      {WHITE_COLOUR, 0}, {RED, 1}, {0, 1}, {-1, 0}, {-2, 0}, {-3, 0}, {-4, 0}, {0x01FFFFFF, 1},
  };
  for (const Case& c : cases) {
    start_object(SLOT);
    add_object_vertex(0, 0, 0, 0, 0, WHITE_COLOUR);
    add_object_vertex(1, 0, 0, 0, 0, c.middle);
    add_object_vertex(0, 1, 0, 0, 0, WHITE_COLOUR);
    end_object();
    EXPECT_EQ(slot().valid, 1) << c.middle;
    EXPECT_EQ(part().has_colours, c.has_colours) << c.middle;
    EXPECT_EQ(corners(0).count, 3) << c.middle;
  }
}

TEST_F(ObjectBuilding, VertexAndMarkerNodesAsBuilt) {
  struct Case {
    int32_t colour;
    int32_t stored;
    float r, g, b;
  };
  // 0xFF8000 unpacks to red 0x00, green 0x80 and blue 0xFF, each divided by 255.
  const std::vector<Case> cases = {
      {0xFF8000, 0xFF8000, 0.0f, 128.0f / 255.0f, 1.0f},
      {RED, RED, 1.0f, 0.0f, 0.0f},
      {-1, WHITE_COLOUR, 1.0f, 1.0f, 1.0f},  // a marker value is kept as white
      {-2, WHITE_COLOUR, 1.0f, 1.0f, 1.0f},
      {-3, WHITE_COLOUR, 1.0f, 1.0f, 1.0f},
      {-4, -4, 1.0f, 1.0f, 1.0f},  // neither a marker nor a colour
      {0, 0, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    start_object(SLOT);
    // One vertex after start_object gives two nodes: the strip marker that start_object placed at
    // node 0, then the vertex.
    add_object_vertex(1.5, -2, 3, 0.25, 0.75, c.colour);
    ASSERT_EQ(nodes(0).count, 2);
    const MeshVertex marker = nodes(0).data[0];
    EXPECT_EQ(marker.colour, MARKER_STRIP);
    EXPECT_EQ(position(marker), (Point{0, 0, 0}));
    EXPECT_EQ(marker.u, 0.0f);
    // The marker node sits at the origin with all four colour channels at 1.
    EXPECT_EQ(marker.r + marker.g + marker.b + marker.a, 4.0f);
    const MeshVertex v = nodes(0).data[1];
    EXPECT_EQ(position(v), (Point{1.5f, -2, 3})) << c.colour;
    EXPECT_EQ(v.u, 0.25f);
    EXPECT_EQ(v.v, -0.75f);
    EXPECT_EQ(v.colour, c.stored) << c.colour;
    EXPECT_FLOAT_EQ(v.r, c.r) << c.colour;
    EXPECT_FLOAT_EQ(v.g, c.g) << c.colour;
    EXPECT_FLOAT_EQ(v.b, c.b) << c.colour;
    EXPECT_EQ(v.a, 1.0f);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(v.normal[k], 0.0f);
      EXPECT_EQ(v.light_rgb[k], 0.0f);
      EXPECT_EQ(v.tangent[k], 0.0f);
      EXPECT_EQ(v.bitangent[k], 0.0f);
    }
    EXPECT_EQ(v.palette_index, 0);
  }
  // The kept white vertex stays in the triangle: three vertices, one triangle.
  start_object(SLOT);
  // Marker values are kept as white vertices, so these three still form one triangle.
  add_object_vertex(0, 0, 0, 0, 0, -1);
  add_object_vertex(1, 0, 0, 0, 0, -2);
  add_object_vertex(0, 1, 0, 0, 0, -3);
  end_object();
  EXPECT_EQ(slot().valid, 1);
  EXPECT_EQ(count_object_faces(SLOT), 1);
}

TEST_F(ObjectBuilding, TooFewNodesAreDiscardedAndTwoVerticesMakeNoTriangle) {
  struct Case {
    int vertices;
    uint8_t valid;
    int32_t faces;
  };
  // Fewer than two vertices leave the slot invalid; two are valid with no face, and a strip of n
  // vertices gives n - 2 faces, e.g. five give three.
  const std::vector<Case> cases = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 1}, {5, 1, 3}};
  for (const Case& c : cases) {
    start_object(SLOT);
    add_strip_vertices(c.vertices);
    end_object();
    EXPECT_EQ(slot().valid, c.valid) << c.vertices;
    EXPECT_EQ(count_object_faces(SLOT), c.faces) << c.vertices;
    EXPECT_EQ(object_building_state.slot, -1);
    if (c.valid == 0) {
      // Cleared with its memory released.
      EXPECT_EQ(part().frames.count, 0);
      EXPECT_EQ(part().frames.capacity, 0);
    } else {
      // The node count includes frame 0's leading marker.
      EXPECT_EQ(nodes(0).count, c.vertices + 1);
    }
  }
  EXPECT_EQ(debugger_text(), "");
}

TEST_F(ObjectBuilding, AFrameOfAnotherNodeCountGivesTheFrameText) {
  struct Case {
    std::vector<std::vector<int>> frames;
    std::string text;
  };
  // Counts include the marker each frame starts with: {{4},{5}} gives frame 0 1 + 4 = 5 nodes and
  // frame 1 1 + 5 = 6; {{3,3},{6}} gives 1+3+1+3 = 8 against 1+6 = 7.
  const std::vector<Case> cases = {
      {{{4}, {5}}, "TXFrame 1 has 6 nodes, but must have (like frame 0) 5 nodes\n"},
      {{{5}, {4}}, "TXFrame 1 has 5 nodes, but must have (like frame 0) 6 nodes\n"},
      // Only the first frame that differs is named.
      {{{3}, {3}, {2}, {7}}, "TXFrame 2 has 3 nodes, but must have (like frame 0) 4 nodes\n"},
      {{{3, 3}, {6}}, "TXFrame 1 has 7 nodes, but must have (like frame 0) 8 nodes\n"},
  };
  for (const Case& c : cases) {
    // The sink is cleared per case so each case's text is compared alone.
    platform::clear_debugger_sink();
    build(SLOT, c.frames);
    EXPECT_EQ(debugger_text(), c.text);
    EXPECT_EQ(slot().valid, 0);
    EXPECT_EQ(object_building_state.slot, -1);
    // Left as built, unfinished: no triangles, no palette.
    ASSERT_EQ(part().frames.count, static_cast<int32_t>(c.frames.size()));
    EXPECT_EQ(corners(0).count, 0);
    EXPECT_EQ(part().palette.count, 0);
  }
}

TEST_F(ObjectBuilding, EqualCountsWithMarkersElsewhereLeaveTheSlotInvalidWithoutText) {
  // Both frames have 1+3+1+3 = 8 and 1+4+1+2 = 8 nodes, but their second markers sit at nodes 4
  // and 5, so the object is rejected with no text.
  build(SLOT, {{3, 3}, {4, 2}});
  EXPECT_EQ(slot().valid, 0);
  EXPECT_EQ(debugger_text(), "");
  EXPECT_EQ(corners(0).count, 0);
  build(SLOT, {{3, 3}, {3, 3}, {3, 3}});
  EXPECT_EQ(slot().valid, 1);
  // Two strips of three give two triangles, six corners, in every frame.
  for (int32_t f = 0; f < 3; ++f) EXPECT_EQ(corners(f).count, 6) << f;
  EXPECT_EQ(debugger_text(), "");
}

TEST_F(ObjectBuilding, StartingFrameThreeCreatesTheFramesBetween) {
  start_object(SLOT);
  add_strip_vertices(3);
  // Frames 1 and 2 are created empty, and frame 3 begins with a copy of frame 0's first node.
  start_object_frame(3);
  EXPECT_EQ(engine_->build_frame, 3);
  ASSERT_EQ(part().frames.count, 4);
  EXPECT_EQ(nodes(1).count, 0);
  EXPECT_EQ(nodes(2).count, 0);
  ASSERT_EQ(nodes(3).count, 1);  // frame 0's first node, the strip marker
  EXPECT_EQ(nodes(3).data[0].colour, MARKER_STRIP);
  add_strip_vertices(3, 1.0f);
  // A negative frame number changes neither the current frame nor the frame count.
  start_object_frame(-1);  // nothing
  EXPECT_EQ(engine_->build_frame, 3);
  EXPECT_EQ(part().frames.count, 4);
  end_object();
  EXPECT_EQ(slot().valid, 0);
  // Frame 1, left empty, is the first to differ from frame 0's four nodes.
  EXPECT_EQ(debugger_text(), "TXFrame 1 has 0 nodes, but must have (like frame 0) 4 nodes\n");

  // Filled in any order, all four frames agree.
  platform::clear_debugger_sink();
  start_object(SLOT);
  add_strip_vertices(3);
  start_object_frame(3);
  add_strip_vertices(3, 3.0f);
  start_object_frame(1);
  add_strip_vertices(3, 1.0f);
  start_object_frame(2);
  add_strip_vertices(3, 2.0f);
  start_object_frame(0);  // an existing frame keeps its nodes
  EXPECT_EQ(nodes(0).count, 4);
  end_object();
  EXPECT_EQ(slot().valid, 1);
  EXPECT_EQ(debugger_text(), "");
  for (int32_t f = 0; f < 4; ++f) {
    ASSERT_EQ(corners(f).count, 3) << f;
    // Frame f was filled with points shifted by f, so its first corner's x equals f whatever order
    // the frames were filled in.
    EXPECT_EQ(corner_of(corners(f), 0).position[0], static_cast<float>(f));
  }
}

// A frame number equal to a frame list's capacity needs one more frame than
// the list holds: the first capacity of a new list, and the capacity of 1
// that a loaded one-frame model leaves on the part.
TEST_F(ObjectBuilding, AFrameAtTheListsCapacityGetsRoomForItself) {
  // The second pass reuses the part left by the first, reset to a capacity of 1.
  for (const int32_t capacity : {GROW_LIST_FIRST_CAPACITY, 1}) {
    SCOPED_TRACE(capacity);
    if (slot().parts.count > 0) {
      // As a loaded one-frame model leaves it; a restart keeps the storage.
      clear(part().frames, true);
      part().frames.first_capacity = capacity;
      part().frames.grow_step = capacity;
    }
    start_object(SLOT);
    ASSERT_EQ(part().frames.capacity, capacity);
    add_strip_vertices(3);
    // Frame number equal to the capacity means capacity + 1 frames, one more than the list holds.
    start_object_frame(capacity);
    ASSERT_EQ(part().frames.count, capacity + 1);
    EXPECT_GT(part().frames.capacity, capacity);
    add_strip_vertices(3, 1.0f);
    ASSERT_EQ(nodes(capacity).count, 4);
    // The third vertex of a strip shifted by 1 lies at x = 1 + 0.5 * 2 = 2.
    EXPECT_EQ(nodes(capacity).data[3].position[0], 2.0f);
  }
}

TEST_F(ObjectBuilding, EachVertexPrintsItsFrameAndNodeCount) {
  start_object(SLOT);
  add_strip_vertices(3);
  start_object_frame(2);
  add_strip_vertices(1);
  start_object_frame(0);
  start_object_strip();
  add_strip_vertices(2);
  start_object_frame(1);
  add_strip_vertices(1);
  end_object();
  // Each line is the current frame and its node count after the vertex: frame 0 reaches 2, 3, 4;
  // frame 2 starts with its copied marker, so 2; the new strip's marker takes frame 0 to 5 before
  // its vertices give 6 and 7; frame 1 gives 2.
  EXPECT_EQ(printed_, "0 2\n0 3\n0 4\n2 2\n0 6\n0 7\n1 2\n");
  // Nothing is printed without an object under construction.
  printed_.clear();
  add_strip_vertices(2);
  EXPECT_EQ(printed_, "");
}

TEST_F(ObjectBuilding, StripsMadeByTheCommands) {
  struct Case {
    std::vector<int> groups;  // vertices per strip
    int32_t faces;
  };
  // {2,4} gives 0 + 2 faces, and an empty middle strip in {3,0,3} adds none.
  const std::vector<Case> cases = {{{4}, 2}, {{6}, 4}, {{3, 3}, 2}, {{2, 4}, 2}, {{3, 0, 3}, 2}};
  for (const Case& c : cases) {
    build(SLOT, {c.groups});
    EXPECT_EQ(count_object_faces(SLOT), c.faces) << c.groups.size();
  }
  // The second strip triangle is (p3, p2, p4).
  build(SLOT, {{4}});
  ASSERT_EQ(corners(0).count, 6);
  // With p1 = (0,0), p2 = (0.5,1), p3 = (1,0), p4 = (1.5,1), the second triangle's corners come
  // out as p3, p2, p4.
  EXPECT_EQ(position(corner_of(corners(0), 3)), (Point{1.0f, 0, 0}));
  EXPECT_EQ(position(corner_of(corners(0), 4)), (Point{0.5f, 1, 0}));
  EXPECT_EQ(position(corner_of(corners(0), 5)), (Point{1.5f, 1, 0}));
}

TEST_F(ObjectBuilding, GroupTypesOfTheEngineOperations) {
  struct Case {
    int32_t type;
    int32_t marker;
  };
  // Types outside the three group kinds, such as 3 or -1, fall back to the strip marker.
  const std::vector<Case> cases = {{GROUP_TRIANGLES, MARKER_TRIANGLES}, {GROUP_STRIP, MARKER_STRIP},
                                   {GROUP_FAN, MARKER_FAN}, {3, MARKER_STRIP}, {-1, MARKER_STRIP}};
  for (const Case& c : cases) {
    engine_->begin_object(SLOT, c.type);
    engine_->begin_group(c.type);
    engine_->begin_frame(1);
    // begin_object and begin_group each leave a marker, so frame 0 has two nodes.
    ASSERT_EQ(nodes(0).count, 2);
    EXPECT_EQ(nodes(0).data[0].colour, c.marker) << c.type;
    EXPECT_EQ(nodes(0).data[1].colour, c.marker) << c.type;
    // A new frame starts with frame 0's first marker.
    ASSERT_EQ(nodes(1).count, 1);
    EXPECT_EQ(nodes(1).data[0].colour, c.marker) << c.type;
    engine_->end_object();
  }
  // Frame 1 has a fan where frame 0 has a list: markers at the same nodes,
  // but one triangle against two.
  for (int32_t second_kind : {GROUP_TRIANGLES, GROUP_FAN}) {
    testing::internal::CaptureStdout();
    // Each frame has a 2-vertex list group and then a 4-vertex group, 1+2+1+4 = 8 nodes; a
    // 4-vertex list makes one triangle and a 4-vertex fan two, so only the all-list build is
    // accepted.
    engine_->begin_object(SLOT, GROUP_TRIANGLES);
    for (int32_t f = 0; f < 2; ++f) {
      engine_->begin_frame(f);
      for (int i = 0; i < 2; ++i) engine_->add_vertex(static_cast<float>(i), 0, 0, 0, 0, RED);
      engine_->begin_group(f == 0 ? GROUP_TRIANGLES : second_kind);
      for (int i = 0; i < 4; ++i) engine_->add_vertex(static_cast<float>(i), static_cast<float>(i % 2), 0, 0, 0, RED);
    }
    // Set just before the end, to show that end_object leaves multi_part at 0 either way.
    slot().multi_part = 1;
    engine_->end_object();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(nodes(1).count, nodes(0).count);
    EXPECT_EQ(slot().valid, second_kind == GROUP_TRIANGLES ? 1 : 0);
    EXPECT_EQ(slot().multi_part, 0);
    EXPECT_EQ(debugger_text(), "");
  }
}

// With no object under construction the commands print nothing and touch neither slot 0 nor the
// default slot.
TEST_F(ObjectBuilding, CommandsWithoutAnObjectDoNothing) {
  start_object_frame(2);
  start_object_strip();
  add_strip_vertices(3);
  end_object();
  EXPECT_EQ(object_building_state.slot, -1);
  EXPECT_EQ(printed_, "");
  for (int32_t s : {0, SLOT}) {
    EXPECT_EQ(slot(s).valid, 0);
    EXPECT_EQ(slot(s).parts.count, 0);
  }
  // After an end the finished object takes nothing more.
  build(SLOT, {{3}});
  printed_.clear();
  add_strip_vertices(1);
  start_object_strip();
  start_object_frame(1);
  end_object();
  EXPECT_EQ(nodes(0).count, 4);
  EXPECT_EQ(part().frames.count, 1);
  EXPECT_EQ(slot().valid, 1);
  EXPECT_EQ(printed_, "");
}

TEST_F(ObjectBuilding, SlotsOutsideTheTableBuildNothing) {
  // The extremes of int32_t and the values just outside 0 to 4095 are all refused.
  for (int32_t s : {-1, 4096, -2147483647 - 1, 2147483647}) {
    start_object(s);
    EXPECT_EQ(object_building_state.slot, -1) << s;
    add_strip_vertices(3);
    end_object();
  }
  EXPECT_EQ(printed_, "");
  // Slot 0 is still free, so none of the refused starts built anything.
  EXPECT_EQ(find_free_object_slot(), 0);
  build(4095, {{3}});
  EXPECT_EQ(slot(4095).valid, 1);
}

TEST_F(ObjectBuilding, ASecondStartAbandonsTheFirstAndARestartClearsTheSlot) {
  start_object(SLOT);
  add_strip_vertices(3);
  // Starting slot SLOT + 1 abandons the first build, leaving slot SLOT invalid.
  start_object(SLOT + 1);
  add_strip_vertices(4);
  end_object();
  EXPECT_EQ(slot().valid, 0);
  EXPECT_EQ(slot(SLOT + 1).valid, 1);
  EXPECT_EQ(count_object_faces(SLOT + 1), 2);
  end_object();  // the first is not ended later
  EXPECT_EQ(slot().valid, 0);

  // Building again over a finished object empties it and reuses its storage.
  build(SLOT, {{5}, {5}});
  ASSERT_EQ(slot().valid, 1);
  const MeshObjectX* parts = slot().parts.data;
  const MeshVertex* first_nodes = nodes(0).data;
  start_object(SLOT);
  EXPECT_EQ(slot().valid, 0);
  EXPECT_EQ(slot().parts.data, parts);
  EXPECT_EQ(nodes(0).data, first_nodes);
  EXPECT_EQ(part().frames.count, 1);
  EXPECT_EQ(nodes(0).count, 1);
  EXPECT_EQ(corners(0).count, 0);
  EXPECT_EQ(part().render.count, 0);
  EXPECT_EQ(part().normals_done, 0);
  EXPECT_EQ(engine_->build_frame, 0);
  end_object();
}

TEST_F(ObjectBuilding, ASlotEmptiedDuringTheBuildTakesNoMoreNodes) {
  start_object(SLOT);
  add_strip_vertices(2);
  // Emptying the slot mid-build stops the build: later vertices print nothing, and the slot ends
  // invalid with no parts.
  ObjectSlot::clear(slot(), true);  // as loading into the slot does
  printed_.clear();
  add_strip_vertices(3);
  start_object_strip();
  start_object_frame(2);
  end_object();
  EXPECT_EQ(printed_, "");
  EXPECT_EQ(object_building_state.slot, -1);
  EXPECT_EQ(slot().valid, 0);
  EXPECT_EQ(slot().parts.count, 0);
}

TEST_F(ObjectBuilding, NormalsModeIsTheTruncatedRemainder) {
  // The default mode is 2.
  EXPECT_EQ(engine_->normals_mode, 2);
  struct Case {
    int32_t n, mode;
  };
  // The stored mode is n % 3 with the sign of n: 4 gives 1, -1 gives -1, -5 gives -2, and 3 or -3
  // give 0.
  for (const Case& c : std::vector<Case>{{4, 1}, {-1, -1}, {-3, 0}, {5, 2}, {3, 0}, {-5, -2}, {1, 1}}) {
    set_normals_mode(c.n);
    EXPECT_EQ(engine_->normals_mode, c.mode) << c.n;
  }
}

TEST_F(ObjectBuilding, NormalsByMode) {
  // Two strips of one triangle each, meeting along x = 0 at a right angle;
  // the shared corners are separate nodes.
  const auto build_bent = [] {
    // Nodes: 0 is frame 0's marker, 1 to 3 the first triangle, 4 the second strip's marker and 5
    // to 7 its triangle, so nodes 1 and 5 are both the origin.
    start_object(SLOT);
    add_object_vertex(0, 0, 0, 0, 0, WHITE_COLOUR);
    add_object_vertex(0, 1, 0, 0, 0, WHITE_COLOUR);
    add_object_vertex(1, 0, 0, 0, 0, WHITE_COLOUR);  // faces +z
    start_object_strip();
    add_object_vertex(0, 0, 0, 0, 0, WHITE_COLOUR);
    add_object_vertex(0, 0, 1, 0, 0, WHITE_COLOUR);
    add_object_vertex(0, 1, 0, 0, 0, WHITE_COLOUR);  // faces +x
    end_object();
  };
  struct Case {
    int32_t n;
    int32_t normals_done;
    float z_of_shared;  // the normal's z at frame 0's first vertex
  };
  const float half = 1.0f / std::sqrt(2.0f);
  // Mode 1 keeps each face's own normal (z = 1 at node 1); mode 2, also from 5, averages +z and +x
  // to 1/sqrt(2) each; modes -1 and 0 compute no normals, leaving zeros.
  const std::vector<Case> cases = {{1, 1, 1.0f}, {5, 1, half}, {2, 1, half}, {-1, 0, 0.0f}, {3, 0, 0.0f}};
  for (const Case& c : cases) {
    set_normals_mode(c.n);
    testing::internal::CaptureStdout();
    build_bent();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(slot().valid, 1) << c.n;
    EXPECT_EQ(part().normals_done, c.normals_done) << c.n;
    EXPECT_NEAR(nodes(0).data[1].normal[2], c.z_of_shared, 1e-6f) << c.n;
    EXPECT_NEAR(corner_of(corners(0), 0).normal[2], c.z_of_shared, 1e-6f) << c.n;
    // The second triangle's corner at the origin: +x alone, or the weld.
    EXPECT_NEAR(nodes(0).data[5].normal[0], c.n == 1 ? 1.0f : c.z_of_shared, 1e-6f) << c.n;
    // No mode computes tangents.
    EXPECT_EQ(part().tangents_done, 0);
  }
}

TEST_F(ObjectBuilding, FindFreeObjectSlot) {
  // The lowest slot that is not valid is returned.
  EXPECT_EQ(find_free_object_slot(), 0);
  build(0, {{3}});
  build(1, {{3}});
  EXPECT_EQ(find_free_object_slot(), 2);
  // Mismatched frames leave slot 1 invalid again, so it is free once more.
  build(1, {{2}, {3}});  // invalid again
  EXPECT_EQ(find_free_object_slot(), 1);
  for (int32_t s = 0; s < OBJECT_SLOT_COUNT; ++s) slot(s).valid = 1;
  EXPECT_EQ(find_free_object_slot(), -1);
  slot(4095).valid = 0;
  EXPECT_EQ(find_free_object_slot(), 4095);
  // Without an engine there is no free slot, and start_object starts nothing.
  engine_globals.engine3d = nullptr;
  EXPECT_EQ(find_free_object_slot(), -1);
  start_object(SLOT);
  EXPECT_EQ(object_building_state.slot, -1);
}

}  // namespace
