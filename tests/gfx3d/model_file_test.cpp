// The model file: reading every version, validation of hostile files, and
// writing version 2.0.
#include "gfx3d/model_file.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "files/scratch_folder.h"
#include "mesh_builders.h"
#include "support/address_space_limit.h"
#ifdef KVX_TEST_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#endif
#include "support/process_io.h"

namespace {

using mesh_test::memory_name;
using mesh_test::add_frame;
using mesh_test::Bytes;
using mesh_test::FileNode;
using mesh_test::marker;
using mesh_test::model_bytes;
using mesh_test::node_at;
using scratch::read_bytes;
using scratch::write_bytes;
namespace fs = std::filesystem;

// Runs in a scratch folder with a captured log. write_bytes and read_bytes reach files there,
// log() returns everything logged so far, and entries() lists the folder. read_error_lines is the
// text that one failed read appends.
class ModelFile : public scratch::ScratchWithLog {
 protected:
  std::string read_error_lines(const std::string& name) { return std::string(MODEL_READ_ERROR_TEXT) + name + "\n"; }
  // A read that fails with the read-error lines and leaves the mesh cleared.
  void expect_read_error(const std::string& bytes, const std::string& what) {
    write_bytes("bad.vxm", bytes);
    const std::string before = log();
    // The mesh starts with a frame, so the checks below show that a failed read clears it and
    // frees its frame storage, not merely that nothing was added.
    MeshObjectX mesh;
    add_frame(mesh, {node_at(1, 2, 3)});
    EXPECT_FALSE(read_model_file(mesh, "bad.vxm")) << what;
    EXPECT_EQ(log().substr(before.size()), read_error_lines("bad.vxm")) << what;
    EXPECT_EQ(mesh.frames.count, 0) << what;
    EXPECT_EQ(mesh.frames.capacity, 0) << what;
    EXPECT_EQ(mesh.palette.count, 0) << what;
    EXPECT_EQ(mesh.normals_done, 0) << what;
  }
};

// Two frames of a fan marker and three corners, the second moved 4 along z. The u, v values match
// across frames because the file keeps one pair per node. Frame 0 takes normals from table entries
// 0, 10, 20 and 30, frame 1 from 20 to 23. The palette comes out as fan marker, red, green.
MeshObjectX sample_mesh() {
  MeshObjectX mesh;
  std::vector<MeshVertex> first = {marker(-3), node_at(0, 0, 0, 0x0000FF), node_at(1.5f, 0, 0, 0x00FF00),
                                   node_at(0, 2.25f, -1, 0x0000FF)};
  std::vector<MeshVertex> second = first;
  for (MeshVertex& node : second) node.position[2] += 4;
  for (int j = 0; j < 4; ++j) {
    first[j].u = second[j].u = 0.25f * j;
    first[j].v = second[j].v = -0.5f * j;
    std::memcpy(first[j].normal, MODEL_NORMAL_TABLE[10 * j], sizeof first[j].normal);
    std::memcpy(second[j].normal, MODEL_NORMAL_TABLE[20 + j], sizeof second[j].normal);
  }
  for (float& c : first[2].normal) c *= 3;  // unnormalised: quantised by direction
  add_frame(mesh, first);
  add_frame(mesh, second);
  return mesh;
}

// Size check: a 24-byte header (4-byte tag, 8-byte version, three 4-byte counts), 3 palette
// entries of 4 bytes and 4 pairs of 8. Each frame then adds a 4-byte node count and 14 bytes per
// node: 12 of position plus one byte each for the normal and the palette index.
TEST_F(ModelFile, VersionTwoRoundTrip) {
  const MeshObjectX mesh = sample_mesh();
  ASSERT_TRUE(write_model_file(mesh, "saved.vxm"));
  const std::string bytes = read_bytes("saved.vxm");
  EXPECT_EQ(bytes.substr(0, 12), std::string("\x17\xB3\xC6\x00\x00\x00\x00\x00\x00\x00\x00\x40", 12));
  EXPECT_EQ(bytes.size(), 24u + 4 * 3 + 8 * 4 + 2 * (4 + 14 * 4));

  MeshObjectX back;
  ASSERT_TRUE(read_model_file(back, "saved.vxm"));
  EXPECT_EQ(log(), "");
  // A read sets normals_done, since normals come from the file, and leaves tangents to be built.
  EXPECT_EQ(back.normals_done, 1);
  EXPECT_EQ(back.tangents_done, 0);
  ASSERT_EQ(back.palette.count, mesh.palette.count);
  for (int32_t i = 0; i < mesh.palette.count; ++i) EXPECT_EQ(back.palette.data[i], mesh.palette.data[i]);
  ASSERT_EQ(back.frames.count, 2);
  for (int f = 0; f < 2; ++f) {
    ASSERT_EQ(back.frames.data[f].nodes.count, 4);
    for (int j = 0; j < 4; ++j) {
      const MeshVertex& a = mesh.frames.data[f].nodes.data[j];
      const MeshVertex& b = back.frames.data[f].nodes.data[j];
      for (int k = 0; k < 3; ++k) EXPECT_EQ(b.position[k], a.position[k]);
      // u and v are compared with frame 0's nodes, because the file keeps one pair per node for
      // all frames.
      EXPECT_EQ(b.u, mesh.frames.data[0].nodes.data[j].u);
      EXPECT_EQ(b.v, mesh.frames.data[0].nodes.data[j].v);
      EXPECT_EQ(b.palette_index, a.palette_index);
      EXPECT_EQ(b.colour, a.colour);
      EXPECT_FLOAT_EQ(b.r, a.r);
      // Normals come back as the table entry they were quantised to, so the tripled normal still
      // reads as entry 20.
      const int entry = f == 0 ? 10 * j : 20 + j;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(b.normal[k], MODEL_NORMAL_TABLE[entry][k]) << f << " " << j;
    }
  }
  // Read from a memory file alike.
  MeshObjectX from_memory;
  // The same bytes, registered as a memory file, read alike: node 3 of frame 1 sits at z = -1 + 4
  // = 3.
  ASSERT_TRUE(read_model_file(from_memory, memory_name(bytes).c_str()));
  EXPECT_EQ(from_memory.frames.data[1].nodes.data[3].position[2], 3.0f);
}

// Below version 2.0, each frame stores three float offsets and three float scales, then per node
// three position bytes, a normal byte and a palette byte. A position is (byte - offset) * scale,
// so 130 gives (130 - 128) * 0.5 = 1, and 255 on z gives 63.5. Each v is negated on reading, and
// tangent and bitangent take table entry 0.
TEST_F(ModelFile, OlderVersionsUnpackBytesAndNegateV) {
  Bytes b;
  b.i32(MODEL_FILE_MAGIC).f64(1.5).i32(1).i32(1).i32(3);
  b.i32(0x336699);
  b.f32(0.25f).f32(0.5f).f32(0).f32(-1).f32(1).f32(0.125f);
  b.i32(3).f32(128).f32(128).f32(128).f32(0.5f).f32(0.5f).f32(0.5f);
  const uint8_t nodes[3][5] = {{128, 130, 126, 7, 0}, {0, 128, 255, 161, 0}, {128, 128, 128, 0, 0}};
  for (const auto& node : nodes) {
    for (uint8_t byte : node) b.u8(byte);
  }
  write_bytes("old.vxm", b.data);
  MeshObjectX mesh;
  ASSERT_TRUE(read_model_file(mesh, "old.vxm"));
  ASSERT_EQ(mesh.frames.count, 1);
  // The frame list read from a file has a grow step of 1.
  EXPECT_EQ(mesh.frames.grow_step, 1);
  const VertexList& read = mesh.frames.data[0].nodes;
  ASSERT_EQ(read.count, 3);
  EXPECT_EQ(read.data[0].position[0], 0.0f);
  EXPECT_EQ(read.data[0].position[1], 1.0f);
  EXPECT_EQ(read.data[0].position[2], -1.0f);
  EXPECT_EQ(read.data[1].position[0], -64.0f);
  EXPECT_EQ(read.data[1].position[2], 63.5f);
  EXPECT_EQ(read.data[0].u, 0.25f);
  EXPECT_EQ(read.data[0].v, -0.5f);
  EXPECT_EQ(read.data[1].v, 1.0f);
  EXPECT_EQ(read.data[2].v, -0.125f);
  EXPECT_EQ(read.data[1].normal[0], MODEL_NORMAL_TABLE[161][0]);
  EXPECT_EQ(read.data[0].normal[2], MODEL_NORMAL_TABLE[7][2]);
  EXPECT_EQ(read.data[2].tangent[0], MODEL_NORMAL_TABLE[0][0]);
  EXPECT_EQ(read.data[2].bitangent[2], MODEL_NORMAL_TABLE[0][2]);
  EXPECT_EQ(read.data[2].colour, 0x336699);
  // Blue is the third byte of 0x336699, that is 0x33.
  EXPECT_FLOAT_EQ(read.data[2].b, 0x33 / 255.0f);
}

// Every stored field of every node, in both layouts: offsets and scales of
// their own per axis and per frame, a pair per node, the colour and its
// components from the node's palette entry, a marker among the vertices.
TEST_F(ModelFile, EveryNodeReadsBackFieldByFieldInBothLayouts) {
  // Frame 1's z scale of -1 and its own offsets show that each axis and frame is unpacked on its
  // own. For frame 0, node 1, z, the byte is 40 + 34 = 74, and the position is (74 - 50) * 2 = 48.
  // Node 0 uses palette entry -2, a marker, so its colour components read as white.
  const std::vector<int32_t> palette = {-2, 0x336699, 0x0000FF};
  const uint8_t palette_of[4] = {0, 1, 2, 1};
  const uint8_t normal_of[2][4] = {{5, 161, 0, 77}, {6, 0, 160, 1}};
  const float offset[2][3] = {{128, 100, 50}, {130, 90, 44}};
  const float scale[2][3] = {{0.5f, 0.25f, 2}, {0.125f, 0.75f, -1}};
  const auto byte_of = [](int f, int j, int k) { return static_cast<uint8_t>(40 * j + 17 * k + 3 * f); };
  const auto packed_position = [&](int f, int j, int k) {
    return (static_cast<float>(byte_of(f, j, k)) - offset[f][k]) * scale[f][k];
  };
  const auto float_position = [](int f, int j, int k) { return 0.1f * j - 0.7f * k + 3.3f * f; };
  for (const bool packed : {true, false}) {
    const char* layout = packed ? "1.5" : "2.0";
    Bytes b;
    // Header: 2 frames, 3 palette entries and 4 pairs.
    b.i32(MODEL_FILE_MAGIC).f64(packed ? 1.5 : 2.0).i32(2).i32(3).i32(4);
    for (int32_t entry : palette) b.i32(entry);
    for (int j = 0; j < 4; ++j) b.f32(0.25f * j).f32(0.5f - j);
    for (int f = 0; f < 2; ++f) {
      b.i32(4);
      if (packed) {
        for (float c : offset[f]) b.f32(c);
        for (float c : scale[f]) b.f32(c);
      }
      for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 3; ++k) {
          if (packed) {
            b.u8(byte_of(f, j, k));
          } else {
            b.f32(float_position(f, j, k));
          }
        }
        b.u8(normal_of[f][j]).u8(palette_of[j]);
      }
    }
    write_bytes("fields.vxm", b.data);
    MeshObjectX mesh;
    ASSERT_TRUE(read_model_file(mesh, "fields.vxm")) << layout;
    ASSERT_EQ(mesh.frames.count, 2) << layout;
    ASSERT_EQ(mesh.palette.count, 3) << layout;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(mesh.palette.data[i], palette[i]) << layout;
    for (int f = 0; f < 2; ++f) {
      ASSERT_EQ(mesh.frames.data[f].nodes.count, 4) << layout;
      for (int j = 0; j < 4; ++j) {
        const MeshVertex& node = mesh.frames.data[f].nodes.data[j];
        const std::string where = std::string(layout) + " frame " + std::to_string(f) + " node " + std::to_string(j);
        for (int k = 0; k < 3; ++k) {
          EXPECT_EQ(node.position[k], packed ? packed_position(f, j, k) : float_position(f, j, k)) << where;
          EXPECT_EQ(node.normal[k], MODEL_NORMAL_TABLE[normal_of[f][j]][k]) << where;
          if (packed) {
            EXPECT_EQ(node.tangent[k], MODEL_NORMAL_TABLE[0][k]) << where;
            EXPECT_EQ(node.bitangent[k], MODEL_NORMAL_TABLE[0][k]) << where;
          }
        }
        EXPECT_EQ(node.u, 0.25f * j) << where;
        // Only the packed layout negates v.
        EXPECT_EQ(node.v, packed ? -(0.5f - j) : 0.5f - j) << where;
        const int32_t colour = palette[palette_of[j]];
        EXPECT_EQ(node.colour, colour) << where;
        EXPECT_EQ(node.palette_index, palette_of[j]) << where;
        const bool is_marker = colour < 0;
        EXPECT_EQ(node.r, is_marker ? 1.0f : static_cast<float>(colour & 255) / 255.0f) << where;
        EXPECT_EQ(node.g, is_marker ? 1.0f : static_cast<float>((colour >> 8) & 255) / 255.0f) << where;
        EXPECT_EQ(node.b, is_marker ? 1.0f : static_cast<float>((colour >> 16) & 255) / 255.0f) << where;
        EXPECT_EQ(node.a, 1.0f) << where;
      }
    }
  }
}

// Versions from 1.02 to 2.00 inclusive are read. Anything else, NaN and negatives included, fails
// with a line naming the version to two decimals, followed by the read-error text. A header with
// every count zero reads as an empty mesh with nothing logged.
TEST_F(ModelFile, VersionsOutsideTheRangeAreRefusedWithThreeLines) {
  const struct {
    double version;
    const char* shown;
    bool accepted;
  } cases[] = {
      {1.02, "1.02", true},
      {2.0, "2.00", true},
      {1.75, "1.75", true},
      {1.01, "1.01", false},
      {2.01, "2.01", false},
      {3.0, "3.00", false},
      {-1.0, "-1.00", false},
      {std::numeric_limits<double>::quiet_NaN(), "nan", false},
  };
  for (const auto& c : cases) {
    Bytes b;
    b.i32(MODEL_FILE_MAGIC).f64(c.version).i32(0).i32(0).i32(0);
    write_bytes("v.vxm", b.data);
    const std::string before = log();
    MeshObjectX mesh;
    EXPECT_EQ(read_model_file(mesh, "v.vxm"), c.accepted) << c.shown;
    const std::string lines = log().substr(before.size());
    if (c.accepted) {
      EXPECT_EQ(lines, "") << c.shown;
    } else {
      EXPECT_EQ(lines, std::string("Wrong .vxm version: ") + c.shown + ". Can use 1.02-2.00\n" + MODEL_READ_ERROR_TEXT +
                           "v.vxm\n");
    }
  }
}

// A file that ends inside the palette count reads as having no palette, no pairs and no frames. It
// succeeds with nothing logged.
TEST_F(ModelFile, MissingHeaderCountsStayZero) {
  Bytes b;
  b.i32(MODEL_FILE_MAGIC).f64(2.0).i32(0).u8(1);  // the palette count cut short
  write_bytes("short.vxm", b.data);
  MeshObjectX mesh;
  EXPECT_TRUE(read_model_file(mesh, "short.vxm"));
  EXPECT_EQ(mesh.frames.count, 0);
  EXPECT_EQ(log(), "");
}

// A file that cannot be opened, or an empty name, returns false without logging, unlike a file
// that opens but is malformed.
TEST_F(ModelFile, MissingFilesFailSilently) {
  MeshObjectX mesh;
  EXPECT_FALSE(read_model_file(mesh, "nowhere.vxm"));
  EXPECT_FALSE(read_model_file(mesh, ""));
  EXPECT_EQ(log(), "");
}

// Each malformed file must fail with the read-error text and leave the mesh cleared. The cases
// cover counts the file size cannot hold, indices past the normal table or the palette, and more
// nodes than pairs. They also cover later frames that differ from frame 0 in node count or marker
// places, cut files, and bytes that are no model at all.
TEST_F(ModelFile, HostileFilesAreReadErrors) {
  const std::vector<std::pair<float, float>> pairs3 = {{0, 0}, {1, 0}, {0, 1}};
  const std::vector<FileNode> fan = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 1}};
  const std::string good = model_bytes({-3, 0xFF}, pairs3, {fan, fan});
  const auto with_counts = [](int32_t frames, int32_t palette, int32_t pairs) {
    Bytes b;
    b.i32(MODEL_FILE_MAGIC).f64(2.0).i32(frames).i32(palette).i32(pairs);
    return b;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"huge frame count in a 40-byte file",
       with_counts(INT32_MAX, 0, 0).i32(0).i32(0).i32(0).i32(0).data},
      {"frames that cannot fit", with_counts(3, 0, 0).i32(0).i32(0).data},
      {"old frames that cannot fit", [] {
         Bytes b;
         // Version 1.5 with two frames: each needs a 4-byte count plus 24 bytes of offsets and
         // scales, 56 bytes in all, but only 40 follow.
         b.i32(MODEL_FILE_MAGIC).f64(1.5).i32(2).i32(0).i32(0);
         return b.data + std::string(40, '\0');
       }()},
      {"palette larger than the file", with_counts(0, 1000, 0).i32(1).data},
      {"pairs larger than the file", with_counts(0, 0, 1000).f32(0).f32(0).data},
      {"node count larger than the file", with_counts(1, 1, 2000).i32(1) .data + std::string(8 * 2000, '\0') +
                                              Bytes().i32(1000).data},
      {"node count of 2^31 - 1 in a small file", with_counts(1, 1, 3).i32(0xFF).data + std::string(24, '\0') +
                                                     Bytes().i32(INT32_MAX).data},
      {"normal index 162", model_bytes({-3, 0xFF}, pairs3, {{{0, 0, 0, 0, 0}, {1, 0, 0, 162, 1}, {0, 1, 0, 0, 1}}})},
      {"palette index at the count", model_bytes({-3, 0xFF}, pairs3, {{{0, 0, 0, 0, 0}, {1, 0, 0, 0, 2}, {0, 1, 0, 0, 1}}})},
      {"more nodes than pairs", model_bytes({-3, 0xFF}, {{0, 0}, {1, 0}}, {fan})},
      {"a frame of another node count", model_bytes({-3, 0xFF}, pairs3, {fan, {fan[0], fan[1]}})},
      {"markers moved in a later frame",
       model_bytes({-3, 0xFF}, pairs3, {fan, {{0, 0, 0, 0, 1}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 1}}})},
      {"file cut in a node block", good.substr(0, good.size() - 5)},
      {"file cut before a frame's node count", good.substr(0, good.size() - 14 * 3 - 2)},
      {"version cut short", Bytes().i32(MODEL_FILE_MAGIC).f32(2).data},
      {"old frame nodes past the end", [] {
         Bytes b;
         // One old frame of four nodes: the 4 pairs and the frame header are present, then 15
         // bytes, that is three 5-byte nodes, so the fourth runs past the end.
         b.i32(MODEL_FILE_MAGIC).f64(1.5).i32(1).i32(1).i32(4).i32(0xFF);
         for (int i = 0; i < 8; ++i) b.f32(0);
         b.i32(4);
         for (int i = 0; i < 6; ++i) b.f32(1);
         return b.data + std::string(5 * 3, '\0');
       }()},
      {"not a model at all", "plain words"},
  };
  // The good file cut 5 bytes short ends inside its last node. Cutting 14 * 3 + 2 bytes removes
  // frame 1's three nodes and 2 bytes of its node count.
  for (const auto& c : cases) expect_read_error(c.bytes, c.what);

  // The good file itself reads.
  write_bytes("good.vxm", good);
  // The untouched good file reads with both frames, so each failure above comes from its own
  // change.
  MeshObjectX mesh;
  EXPECT_TRUE(read_model_file(mesh, "good.vxm"));
  EXPECT_EQ(mesh.frames.count, 2);
}

// The heap the process holds, in bytes: the sanitizer's own count under it.
size_t heap_in_use() {
#ifdef KVX_TEST_UNDER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  // In glibc's mallinfo2, uordblks counts bytes in use in the heap arenas, and hblkhd counts bytes
  // in blocks mapped on their own, where large allocations go.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// A loaded model costs its frames, nodes and palette and nothing spare:
// what it holds after the load is what those take, with no more than the
// allocator's bookkeeping on each block.
TEST_F(ModelFile, AReadModelHoldsNoSpareFramesOrNodes) {
  constexpr int32_t FRAMES = 300;
  constexpr int32_t NODES = 40;
  std::vector<FileNode> frame;
  std::vector<std::pair<float, float>> pairs;
  for (int32_t j = 0; j < NODES; ++j) {
    frame.push_back({static_cast<float>(j), 1, 2, 0, 1});
    pairs.push_back({0, 0});
  }
  write_bytes("small.vxm", model_bytes({-3, 0xFF}, pairs, std::vector<std::vector<FileNode>>(FRAMES, frame)));
  const size_t before = heap_in_use();
  // The mesh is allocated on the heap so that its own block is counted, matching
  // sizeof(MeshObjectX) in needed.
  MeshObjectX* mesh = new MeshObjectX();
  ASSERT_TRUE(read_model_file(*mesh, "small.vxm"));
  const size_t cost = heap_in_use() - before;
  // needed is the mesh object, a frames array of exactly 300, one node block of exactly 40 per
  // frame, and a two-entry palette. blocks counts those 300 node blocks plus the mesh, the frames
  // array and the palette, each allowed 32 bytes of allocator overhead. Spare slots in any list
  // would add their size to the cost.
  const size_t needed = sizeof(MeshObjectX) + FRAMES * sizeof(MeshFrame) +
                        size_t{FRAMES} * NODES * sizeof(MeshVertex) + 2 * sizeof(int32_t);
  const size_t blocks = FRAMES + 3;
  EXPECT_GE(cost, needed);
  EXPECT_LE(cost, needed + 32 * blocks) << "needed " << needed;
  EXPECT_EQ(mesh->frames.count, FRAMES);
  delete mesh;
}

// The read calls the process has made so far, as the system counts them.
bool read_calls_so_far(int64_t& calls) { return test_support::process_io_count("syscr:", calls); }

// Files past the reader's block, with frame headers and node records that
// straddle its edges, read back node for node.
TEST_F(ModelFile, ManySmallFramesAreReadInBlocks) {
  int64_t probe = 0;
  // Where no read-call count is available, the read calls cannot be measured and the test is
  // skipped.
  if (!read_calls_so_far(probe)) GTEST_SKIP() << "the system counts no read calls here";
  const struct {
    const char* what;
    double version;
    int32_t frames;
    int32_t nodes;  // in every frame, and as many u, v pairs
  } cases[] = {
      {"empty frames", 2.0, 100000, 0},
      {"empty older frames", 1.5, 20000, 0},
      {"frames of one node", 2.0, 30000, 1},
      {"older frames of three nodes", 1.5, 20000, 3},
  };
  // Node j of frame f: its position and normal tell where it came from.
  const auto coordinate = [](int32_t f, int32_t j, int k) {
    // Coordinates stay within 0 to 255, and the packed frames use offset 0 and scale 1. So a byte
    // holds each value exactly, and both layouts read back the same floats.
    return k == 0 ? static_cast<float>((f + j) % 256) : k == 1 ? static_cast<float>(f % 256) : static_cast<float>(j);
  };
  const auto normal_of = [](int32_t f, int32_t j) { return static_cast<uint8_t>((f + 7 * j) % MODEL_NORMAL_COUNT); };
  for (const auto& c : cases) {
    const bool packed = c.version < 2.0;
    Bytes b;
    // Header with one palette entry, 0xFF, and as many pairs as nodes per frame; every node uses
    // palette index 0.
    b.i32(MODEL_FILE_MAGIC).f64(c.version).i32(c.frames).i32(1).i32(c.nodes).i32(0xFF);
    for (int32_t j = 0; j < c.nodes; ++j) b.f32(0).f32(0);
    for (int32_t f = 0; f < c.frames; ++f) {
      b.i32(c.nodes);
      if (packed) b.f32(0).f32(0).f32(0).f32(1).f32(1).f32(1);
      for (int32_t j = 0; j < c.nodes; ++j) {
        for (int k = 0; k < 3; ++k) {
          if (packed) {
            b.u8(static_cast<uint8_t>(coordinate(f, j, k)));
          } else {
            b.f32(coordinate(f, j, k));
          }
        }
        b.u8(normal_of(f, j)).u8(0);
      }
    }
    write_bytes("frames.vxm", b.data);
    MeshObjectX mesh;
    int64_t before = 0;
    int64_t after = 0;
    ASSERT_TRUE(read_calls_so_far(before));
    ASSERT_TRUE(read_model_file(mesh, "frames.vxm")) << c.what;
    ASSERT_TRUE(read_calls_so_far(after));
    ASSERT_EQ(mesh.frames.count, c.frames) << c.what;
    // Fewer than 100 read calls, for files of up to 100,000 frames, shows that the reader fetches
    // in blocks rather than per frame or per node. The 100,000 empty frames alone come to 400,000
    // bytes of counts.
    EXPECT_LT(after - before, 100) << c.what << ": " << b.data.size() << " bytes";
    int32_t wrong = 0;
    std::string first_wrong;
    for (int32_t f = 0; f < c.frames; ++f) {
      const VertexList& nodes = mesh.frames.data[f].nodes;
      bool right = nodes.count == c.nodes;
      for (int32_t j = 0; right && j < c.nodes; ++j) {
        for (int k = 0; k < 3; ++k) {
          right = right && nodes.data[j].position[k] == coordinate(f, j, k) &&
                  nodes.data[j].normal[k] == MODEL_NORMAL_TABLE[normal_of(f, j)][k];
        }
      }
      // Only the number of wrong frames and the first one are reported, which keeps the output
      // short across tens of thousands of frames.
      if (!right && wrong++ == 0) first_wrong = std::to_string(f);
    }
    EXPECT_EQ(wrong, 0) << c.what << ": frames read wrong, the first " << first_wrong;
  }
}

// A file in the text form is recognised from its contents and loaded by the text variant. It gives
// one frame of four nodes, with normals_done set.
TEST_F(ModelFile, TextFilesLoadThroughTheTextVariant) {
  write_bytes("text.vxm", "VXMA 1.0 0 1 255 255 255 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0");
  MeshObjectX mesh;
  ASSERT_TRUE(read_model_file(mesh, "text.vxm"));
  ASSERT_EQ(mesh.frames.count, 1);
  EXPECT_EQ(mesh.frames.data[0].nodes.count, 4);
  EXPECT_EQ(mesh.normals_done, 1);
}

// quantise_normal maps a vector to a table entry by direction alone. The zero vector gives 0, each
// entry maps to itself, and five times or half of entry 42 both still give 42.
TEST_F(ModelFile, NormalsQuantiseToTheirTableEntry) {
  const float zero[3] = {0, 0, 0};
  EXPECT_EQ(quantise_normal(zero), 0);
  for (int k = 0; k < MODEL_NORMAL_COUNT; ++k) EXPECT_EQ(quantise_normal(MODEL_NORMAL_TABLE[k]), k);
  const float longer[3] = {MODEL_NORMAL_TABLE[42][0] * 5, MODEL_NORMAL_TABLE[42][1] * 5, MODEL_NORMAL_TABLE[42][2] * 5};
  EXPECT_EQ(quantise_normal(longer), 42);
  const float shorter[3] = {MODEL_NORMAL_TABLE[42][0] * 0.5f, MODEL_NORMAL_TABLE[42][1] * 0.5f,
                            MODEL_NORMAL_TABLE[42][2] * 0.5f};
  EXPECT_EQ(quantise_normal(shorter), 42);
  EXPECT_FLOAT_EQ(MODEL_NORMAL_TABLE[0][0], -0.525731f);
  EXPECT_FLOAT_EQ(MODEL_NORMAL_TABLE[1][1], 0.238856f);
  EXPECT_FLOAT_EQ(MODEL_NORMAL_TABLE[161][2], -0.425325f);

  MeshObjectX mesh;
  add_frame(mesh, {marker(-1), node_at(0, 0, 0), node_at(1, 0, 0)});
  std::memcpy(mesh.frames.data[0].nodes.data[2].normal, MODEL_NORMAL_TABLE[99], 12);
  ASSERT_TRUE(write_model_file(mesh, "normals.vxm"));
  const std::string bytes = read_bytes("normals.vxm");
  // Node records start at byte 60: after the 24-byte header, 2 palette entries (8 bytes), 3 pairs
  // (24) and the frame's 4-byte node count. Each record is 14 bytes, with the normal at offset 12
  // and the palette index at 13. Node 1's zero normal writes 0 and node 2's writes 99, and its
  // white colour is palette index 1, after the -1 marker.
  const size_t nodes = 24 + 4 * 2 + 8 * 3 + 4;
  EXPECT_EQ(static_cast<uint8_t>(bytes[nodes + 14 * 1 + 12]), 0);
  EXPECT_EQ(static_cast<uint8_t>(bytes[nodes + 14 * 2 + 12]), 99);
  EXPECT_EQ(static_cast<uint8_t>(bytes[nodes + 14 * 2 + 13]), 1);
}

// write_model_file refuses names in the memory-file form and meshes without frames, creating
// nothing in the folder and logging nothing.
TEST_F(ModelFile, NothingIsWrittenForMemoryNamesOrFramelessMeshes) {
  const MeshObjectX mesh = sample_mesh();
  EXPECT_FALSE(write_model_file(mesh, "mem://       4.       1"));
  EXPECT_FALSE(write_model_file(mesh, "mem://anything"));
  MeshObjectX empty;
  EXPECT_FALSE(write_model_file(empty, "empty.vxm"));
  EXPECT_EQ(entries(), std::vector<std::string>{});
  EXPECT_EQ(log(), "");
}

// The writer checks the same rules the reader enforces: equal node counts, a non-empty palette,
// indices inside it, and markers where frame 0 has them. When it refuses, the old content stays
// and no other file is left in the folder.
TEST_F(ModelFile, AMeshTheReaderWouldRefuseIsNotWrittenAndTheOldFileStays) {
  // The sample's palette is {fan marker, red, green}.
  const struct {
    const char* what;
    void (*spoil)(MeshObjectX&);
  } cases[] = {
      {"frame 1 has a node fewer", [](MeshObjectX& m) { m.frames.data[1].nodes.count = 3; }},
      {"frame 0 has a node fewer", [](MeshObjectX& m) { m.frames.data[0].nodes.count = 3; }},
      {"no palette", [](MeshObjectX& m) { m.palette.count = 0; }},
      {"an index past the palette", [](MeshObjectX& m) { m.frames.data[1].nodes.data[2].palette_index = 3; }},
      {"a marker where frame 0 has a corner", [](MeshObjectX& m) { m.frames.data[1].nodes.data[1].palette_index = 0; }},
      {"a corner where frame 0 has a marker", [](MeshObjectX& m) { m.frames.data[1].nodes.data[0].palette_index = 1; }},
  };
  write_bytes("kept.vxm", "the old model");
  for (const auto& c : cases) {
    MeshObjectX mesh = sample_mesh();
    ASSERT_EQ(mesh.palette.count, 3);
    ASSERT_EQ(mesh.palette.data[0], MARKER_FAN);
    c.spoil(mesh);
    EXPECT_FALSE(write_model_file(mesh, "kept.vxm")) << c.what;
    EXPECT_EQ(read_bytes("kept.vxm"), "the old model") << c.what;
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"kept.vxm"});
  // Another colour of the same kind is read back.
  MeshObjectX mesh = sample_mesh();
  // Index 1 (red) becomes 2 (green) at a corner. Both are colours, not markers, so the mesh is
  // written and reads back with nothing logged.
  mesh.frames.data[1].nodes.data[1].palette_index = 2;
  EXPECT_TRUE(write_model_file(mesh, "kept.vxm"));
  MeshObjectX back;
  EXPECT_TRUE(read_model_file(back, "kept.vxm"));
  EXPECT_EQ(log(), "");
}

// A successful save replaces the existing file and leaves it as the only entry, so no side file
// remains. A save into a missing folder returns false and logs nothing.
TEST_F(ModelFile, SavingReplacesTheOldFileOrLeavesIt) {
  write_bytes("model.vxm", "old bytes");
  const MeshObjectX mesh = sample_mesh();
  ASSERT_TRUE(write_model_file(mesh, "model.vxm"));
  EXPECT_EQ(read_bytes("model.vxm").substr(0, 3), "\x17\xB3\xC6");
  EXPECT_EQ(entries(), std::vector<std::string>{"model.vxm"});

  EXPECT_FALSE(write_model_file(mesh, "no/such/folder/model.vxm"));
  EXPECT_EQ(log(), "");
}

}  // namespace
