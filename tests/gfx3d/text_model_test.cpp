// The text model: tokens, comments, versions and index checks.
#include "gfx3d/text_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/scratch_folder.h"
#include "gfx3d/model_file.h"
#include "mesh_builders.h"
#include "support/allocation_budget.h"

namespace {

using mesh_test::memory_name;
using scratch::write_bytes;

// The token sequence of one red triangle with normals, one pair.
const char* const RED_TRIANGLE =
    "VXMA 1.1 1 0 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1";

class TextModelFile : public scratch::ScratchWithLog {
 protected:
  // Reads the text from disk and from a memory file; both must agree.
  bool read(const std::string& text, MeshObjectX& mesh) {
    write_bytes("model.txt", text);
    MeshObjectX from_memory;
    const bool in_memory = read_model_file(from_memory, memory_name(text).c_str());
    const bool on_disk = read_model_file(mesh, "model.txt");
    EXPECT_EQ(in_memory, on_disk) << text;
    EXPECT_EQ(from_memory.frames.count, mesh.frames.count) << text;
    if (from_memory.frames.count > 0 && mesh.frames.count > 0) {
      EXPECT_EQ(from_memory.frames.data[0].nodes.count, mesh.frames.data[0].nodes.count) << text;
    }
    return on_disk;
  }
};

TEST_F(TextModelFile, RedTriangleBecomesOneFan) {
  MeshObjectX mesh;
  ASSERT_TRUE(read(RED_TRIANGLE, mesh));
  EXPECT_EQ(log(), "");
  EXPECT_EQ(mesh.normals_done, 1);
  ASSERT_EQ(mesh.frames.count, 1);
  const VertexList& nodes = mesh.frames.data[0].nodes;
  ASSERT_EQ(nodes.count, 4);
  EXPECT_EQ(nodes.data[0].colour, -3);
  EXPECT_EQ(nodes.data[0].r, 1.0f);
  EXPECT_EQ(nodes.data[0].palette_index, 0);
  const float positions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int j = 1; j <= 3; ++j) {
    const MeshVertex& corner = nodes.data[j];
    EXPECT_EQ(corner.colour, 0x0000FF);
    EXPECT_EQ(corner.r, 1.0f);
    EXPECT_EQ(corner.g, 0.0f);
    EXPECT_EQ(corner.palette_index, 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(corner.position[k], positions[j - 1][k]);
    EXPECT_EQ(corner.normal[2], 1.0f);
    EXPECT_EQ(corner.u, 0.0f);
    EXPECT_EQ(corner.v, 0.0f);
  }
  ASSERT_EQ(mesh.palette.count, 2);
  EXPECT_EQ(mesh.palette.data[0], -3);
  EXPECT_EQ(mesh.palette.data[1], 0x0000FF);
}

TEST_F(TextModelFile, CommentsAnywhereBetweenTokens) {
  const char* const texts[] = {
      ("# leading comment\nVXMA#right after the header word\n"
       "1.1 1 0 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1"),
      "VXMA 1.1 1 0 0 1 255 # between numbers\n 0 0 3 0 0 1 0 2 0 1 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1",
      "VXMA 1.1 1 0 0 1 255#glued to a number\r\n0 0 3 0 0 1 0 2 0 1 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1#end",
      "\t\r\nVXMA\t1.1\r\n1 0 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1",
  };
  for (const char* text : texts) {
    MeshObjectX mesh;
    ASSERT_TRUE(read(text, mesh)) << text;
    ASSERT_EQ(mesh.frames.count, 1);
    EXPECT_EQ(mesh.frames.data[0].nodes.count, 4);
    EXPECT_EQ(mesh.frames.data[0].nodes.data[2].position[0], 1.0f) << text;
    EXPECT_EQ(mesh.frames.data[0].nodes.data[3].colour, 0x0000FF) << text;
  }
}

// Windows editors begin a text file with a UTF-8 byte-order mark; it made
// the header word unreadable. Only one whole mark at the very start goes.
TEST_F(TextModelFile, AByteOrderMarkBeforeTheHeaderIsPassedOver) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {mark + RED_TRIANGLE, true},
      {mark + "# a comment first\r\n" + RED_TRIANGLE, true},
      {mark + "\r\n\t" + RED_TRIANGLE, true},
      {mark + mark + RED_TRIANGLE, false},
      {"\xEF\xBB" + std::string(RED_TRIANGLE), false},
      {" " + mark + RED_TRIANGLE, false},
      {mark, false},
  };
  for (const auto& c : cases) {
    MeshObjectX mesh;
    ASSERT_EQ(read(c.text, mesh), c.accepted) << c.text;
    if (!c.accepted) continue;
    ASSERT_EQ(mesh.frames.count, 1) << c.text;
    ASSERT_EQ(mesh.frames.data[0].nodes.count, 4) << c.text;
    EXPECT_EQ(mesh.frames.data[0].nodes.data[2].position[0], 1.0f) << c.text;
    EXPECT_EQ(mesh.frames.data[0].nodes.data[3].colour, 0x0000FF) << c.text;
  }
}

TEST_F(TextModelFile, HeaderWordAndVersion) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"vxma 1.0 0 0 0", false},
      {"VXMA1 1.0 0 0 0", false},
      {"VXMA1.0 0 0 0", false},
      {"XVXMA 1.0 0 0 0", false},
      {"", false},
      {"   \n# only a comment\n", false},
      {"VXMA 1.2 0 0 0", false},
      {"VXMA 1.1 0 0 0", true},
      {"VXMA -7 0 0 0", true},
      {"VXMA", true},  // everything missing reads as 0
  };
  for (const auto& c : cases) {
    const std::string before = log();
    MeshObjectX mesh;
    EXPECT_EQ(read(c.text, mesh), c.accepted) << c.text;
    const std::string lines = log().substr(before.size());
    if (c.accepted) {
      EXPECT_EQ(lines, "") << c.text;
    } else {
      // The memory file's lines, then the disk file's.
      const std::string disk = std::string(MODEL_READ_ERROR_TEXT) + "model.txt\n";
      EXPECT_EQ(lines.substr(0, 13), MODEL_READ_ERROR_TEXT) << c.text;
      ASSERT_GE(lines.size(), disk.size());
      EXPECT_EQ(lines.substr(lines.size() - disk.size()), disk) << c.text;
    }
  }
}

TEST_F(TextModelFile, VersionDecidesTheNumbersPerVertex) {
  MeshObjectX old_mesh;
  // Version 1.0: x, y, z only, so the frame's second vertex starts at "4".
  ASSERT_TRUE(read("VXMA 1.0 0 1 0 0 0 2 0 0 1 0 1 2 1 2 3 4 5 6", old_mesh));
  ASSERT_EQ(old_mesh.frames.data[0].nodes.count, 3);
  EXPECT_EQ(old_mesh.frames.data[0].nodes.data[2].position[0], 4.0f);
  EXPECT_EQ(old_mesh.frames.data[0].nodes.data[1].normal[0], 0.0f);

  MeshObjectX new_mesh;
  ASSERT_TRUE(read("VXMA 1.1 0 1 0 0 0 1 0 0 1 1 1 2 3 4 5 6", new_mesh));
  EXPECT_EQ(new_mesh.frames.data[0].nodes.data[1].position[2], 3.0f);
  EXPECT_EQ(new_mesh.frames.data[0].nodes.data[1].normal[0], 4.0f);
}

TEST_F(TextModelFile, ColourComponentsKeepTheirLowByte) {
  MeshObjectX mesh;
  ASSERT_TRUE(read("VXMA 1.0 0 1 256 257 511.9 1 0 0 1 1 1 2 3", mesh));
  const MeshVertex& corner = mesh.frames.data[0].nodes.data[1];
  EXPECT_EQ(corner.colour, 0 | 1 << 8 | 255 << 16);
  EXPECT_EQ(corner.r, 0.0f);
  EXPECT_FLOAT_EQ(corner.g, 1 / 255.0f);
  EXPECT_EQ(corner.b, 1.0f);
}

TEST_F(TextModelFile, TexturePairsAreNegatedInV) {
  MeshObjectX mesh;
  ASSERT_TRUE(read("VXMA 1.0 2 0.25 0.5 0.75 -1 1 9 9 9 2 0 1 0 0 1 1 1 2 3", mesh));
  const VertexList& nodes = mesh.frames.data[0].nodes;
  EXPECT_EQ(nodes.data[1].u, 0.75f);
  EXPECT_EQ(nodes.data[1].v, 1.0f);
  EXPECT_EQ(nodes.data[2].u, 0.25f);
  EXPECT_EQ(nodes.data[2].v, -0.5f);
}

TEST_F(TextModelFile, LongTokensKeepTheirFirstBytes) {
  // 1022 bytes of "2.000…", then "e5": cut at 1023 bytes the exponent is lost.
  const std::string token = "2." + std::string(1020, '0') + "e5";
  MeshObjectX mesh;
  ASSERT_TRUE(read("VXMA 1.0 1 " + token + " 0.5 1 0 0 0 1 0 0 1 1 2 3", mesh));
  EXPECT_EQ(mesh.frames.data[0].nodes.data[1].u, 2.0f);
  EXPECT_EQ(mesh.frames.data[0].nodes.data[1].v, -0.5f);
}

TEST_F(TextModelFile, FilesCutShortReadZeros) {
  MeshObjectX mesh;
  ASSERT_TRUE(read("VXMA 1.1 0 1 10 20 30 3 0 0 1 0 2 0 1 3 1 2 3 4 5 6 7", mesh));
  const VertexList& nodes = mesh.frames.data[0].nodes;
  EXPECT_EQ(nodes.data[2].position[0], 7.0f);
  EXPECT_EQ(nodes.data[2].position[1], 0.0f);
  EXPECT_EQ(nodes.data[3].position[0], 0.0f);
}

TEST_F(TextModelFile, IndicesAndCountsThatDoNotFitAreReadErrors) {
  const char* const cases[] = {
      "VXMA 1.0 0 1 0 0 0 3 -1 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0",    // negative vertex index
      "VXMA 1.0 0 1 0 0 0 3 1e30 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0",  // huge vertex index
      "VXMA 1.0 0 1 0 0 0 3 0 0 1 0 3 0 1 3 0 0 0 1 0 0 0 1 0",     // index at the vertex count
      "VXMA 1.0 0 1 0 0 0 3 0 0 1 0 2 0 2 3 0 0 0 1 0 0 0 1 0 2 0 0 0 1 1 1",  // past a later frame's count
      "VXMA 1.0 1 0 0 1 0 0 0 3 0 0 1 1 2 0 1 3 0 0 0 1 0 0 0 1 0",  // pair index at the pair count
      "VXMA 1.0 1 0 0 1 0 0 0 3 0 0 1 -1 2 0 1 3 0 0 0 1 0 0 0 1 0", // negative pair index
      "VXMA 1.0 999 0 0",                                           // more pairs than bytes
      "VXMA 1.0 0 999 0",                                           // more faces than bytes
      "VXMA 1.0 0 1 0 0 0 999 0 0",                                 // more corners than bytes
      "VXMA 1.0 0 0 999",                                           // more frames than bytes
      "VXMA 1.0 0 0 1 999 1 2 3",                                   // more vertices than bytes
  };
  for (const char* text : cases) {
    const std::string before = log();
    MeshObjectX mesh;
    EXPECT_FALSE(read(text, mesh)) << text;
    EXPECT_EQ(mesh.frames.count, 0) << text;
    EXPECT_EQ(log().substr(before.size(), 13), MODEL_READ_ERROR_TEXT) << text;
  }
  // Without pairs the pair indices are not used, so not checked.
  MeshObjectX mesh;
  EXPECT_TRUE(read("VXMA 1.0 0 1 0 0 0 3 0 -5 1 77 2 0 1 3 0 0 0 1 0 0 0 1 0", mesh));
}

// One face of `corners` corners (all vertex 0) and `frames` frames of one
// vertex, version 1.0, padded with blanks to `size` bytes when longer.
std::string one_face_many_frames(int32_t corners, int32_t frames, size_t size = 0) {
  std::string text = "VXMA 1.0 0 1 0 0 0 " + std::to_string(corners) + " ";
  for (int32_t k = 0; k < corners; ++k) text += "0 0 ";
  text += std::to_string(frames) + " ";
  for (int32_t f = 0; f < frames; ++f) text += "1 0 0 0 ";
  if (text.size() < size) text.append(size - text.size(), ' ');
  return text;
}

TEST_F(TextModelFile, MeshesPastTheirCostAreReadErrors) {
  // 300 frames of one 300-corner fan: 301 nodes and 298 triangles of three
  // records each a frame, frame 0's corners again as the render list. The
  // bound allows them from a file of a 128th of those records' bytes on.
  const int64_t records = 300 * (301 + 3 * 298) + 3 * 298;
  const int64_t bytes = records * static_cast<int64_t>(sizeof(MeshVertex));
  ASSERT_EQ(text_model_mesh_bytes(300, 301, 298), bytes);
  const size_t smallest =
      static_cast<size_t>((bytes + TEXT_MODEL_MESH_BYTES_PER_BYTE - 1) / TEXT_MODEL_MESH_BYTES_PER_BYTE);
  const struct {
    size_t size;
    bool accepted;
  } cases[] = {{0, false}, {smallest - 1, false}, {smallest, true}};
  for (const auto& c : cases) {
    const std::string text = one_face_many_frames(300, 300, c.size);
    const std::string before = log();
    MeshObjectX mesh;
    EXPECT_EQ(read(text, mesh), c.accepted) << text.size() << " bytes";
    if (c.accepted) {
      ASSERT_EQ(mesh.frames.count, 300);
      EXPECT_EQ(mesh.frames.data[299].nodes.count, 301);
      EXPECT_EQ(log(), before);
    } else {
      EXPECT_EQ(mesh.frames.count, 0);
      // The memory file's lines, then the disk file's.
      const std::string disk = std::string(MODEL_READ_ERROR_TEXT) + "model.txt\n";
      const std::string lines = log().substr(before.size());
      ASSERT_GE(lines.size(), disk.size());
      EXPECT_EQ(lines.substr(0, 13), MODEL_READ_ERROR_TEXT);
      EXPECT_EQ(lines.substr(lines.size() - disk.size()), disk);
    }
  }
}

// A text model's lists cost what its bytes do. A list reserved at its first
// capacity of 512 for each face or frame (the face's indices, the frame's
// vertices, the mesh frame's nodes), or a face count taken at its word,
// asked here for hundreds of megabytes: 20,000 one-node frames (160 KB)
// took 940 MB; a face of many corners over a few frames becomes a mesh of
// hundreds of times its bytes and is refused before it is made. What each
// read asks of operator new stays within 50 times the file, the same in
// every build; the budget makes a read asking for more fail where it does.
TEST_F(TextModelFile, ListsCostWhatTheFileHolds) {
  constexpr int32_t MANY = 20000;
  constexpr int64_t BYTES_PER_FILE_BYTE = 50;
  std::string one_node_frames = "VXMA 1.0 0 1 0 0 0 1 0 0 " + std::to_string(MANY) + " ";  // one face, one corner
  for (int32_t f = 0; f < MANY; ++f) one_node_frames += "1 0 0 0 ";
  std::string many_faces = "VXMA 1.0 0 " + std::to_string(MANY) + " ";
  for (int32_t i = 0; i < MANY; ++i) many_faces += "0 0 0 3 0 0 0 0 0 0 ";
  many_faces += "1 1 0 0 0";
  // The blanks after the count read as one face of zeros.
  const std::string claimed_faces = "VXMA 1.0 0 1000000 " + std::string(1000000, ' ');
  const struct {
    const char* what;
    std::string text;
    bool reads;
    int32_t frames;
    int32_t nodes;  // in the last frame
  } cases[] = {
      {"one-node frames", one_node_frames, true, MANY, 2},
      {"many faces", many_faces, true, 1, 4 * MANY},
      {"a face count past the faces", claimed_faces, true, 0, 0},
      {"a 1,000-corner face over 8 frames", one_face_many_frames(1000, 8), false, 0, 0},
      {"a 250,000-corner face over 8 frames", one_face_many_frames(250000, 8), false, 0, 0},
  };
  for (const auto& c : cases) {
    write_bytes("model.txt", c.text);
    const int64_t allowed = BYTES_PER_FILE_BYTE * static_cast<int64_t>(c.text.size());
    MeshObjectX mesh;
    bool read = false;
    int64_t asked = 0;
    {
      test_support::AllocationBudget budget(allowed);
      read = read_model_file(mesh, "model.txt");
      asked = budget.asked();
    }
    EXPECT_LE(asked, allowed) << c.what;
    EXPECT_EQ(read, c.reads) << c.what;
    EXPECT_EQ(mesh.frames.count, c.frames) << c.what;
    if (c.frames > 0 && mesh.frames.count == c.frames) {
      EXPECT_EQ(mesh.frames.data[c.frames - 1].nodes.count, c.nodes) << c.what;
    }
  }
}

}  // namespace
