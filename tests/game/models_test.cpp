// The game's four models: made by the project's tool from their
// descriptions, read back by the engine's reader.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "gfx3d/mesh.h"
#include "gfx3d/model_file.h"

#ifndef KVX_GAME_MODEL_DIR
// These empty fallbacks apply only when the build defines no model locations, so the file still
// compiles.
#define KVX_GAME_MODEL_DIR ""
#define KVX_GAME_MODEL_SOURCES ""
#define KVX_MAKE_MODEL ""
#endif

namespace {

namespace fs = std::filesystem;

// One row per shipped model: its triangle count in frame 0 and the lowest and highest corner value
// on each axis.
struct ModelCase {
  const char* name;
  int32_t triangles;
  float low[3];
  float high[3];
};

// Bounds of every triangle corner, and the triangle count of frame 0.
const ModelCase MODELS[] = {
    {"Square-Tile", 12, {-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.1f}},
    {"Triangle-Tile", 8, {-0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.1f}},
    {"ArrowHead", 1, {0.0f, -0.016971f, -0.002f}, {0.016971f, 0.0f, -0.002f}},
    {"ArrowTail", 2, {0.009193f, -0.030406f, -0.002f}, {0.030406f, -0.009193f, -0.002f}},
};

// A path that cannot be opened yields an empty string, which the size checks below report.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// FNV-1a, 64 bits.
uint64_t fnv1a64(const std::string& bytes) {
  // Each byte is XORed in before the multiply. That order is what makes this FNV-1a rather than
  // FNV-1.
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The committed hash of a shipped model file, from the checksums beside the
// descriptions; empty when the file names none.
std::string committed_hash(const std::string& file_name) {
  // Each line holds a hash and a file name separated by whitespace. Blank lines, lines starting
  // with '#' and lines missing either field are skipped, and the first matching name wins. A
  // missing checksum file returns empty.
  std::ifstream in(fs::path(KVX_GAME_MODEL_SOURCES) / "checksums.fnv1a64");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string hash, name;
    if (fields >> hash >> name && name == file_name) return hash;
  }
  return "";
}

// Sixteen hex digits plus the terminating NUL need 17 chars. Zero padding makes 1 print as
// 0000000000000001, matching the committed text.
std::string hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

class GameModels : public ::testing::TestWithParam<ModelCase> {};

TEST_P(GameModels, ShippedFileReadsBackWithItsTrianglesAndBounds) {
  const ModelCase& c = GetParam();
  const fs::path file = fs::path(KVX_GAME_MODEL_DIR) / (std::string(c.name) + ".vxm");
  const std::string bytes = read_bytes(file);
  // Twelve bytes are needed before the two header substrings can be compared.
  ASSERT_GE(bytes.size(), 12u) << file;
  // A model file of version 2.0, not the text variant.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x17\xB3\xC6\x00", 4));
  EXPECT_EQ(bytes.substr(4, 8), std::string("\0\0\0\0\0\0\0\x40", 8));

  MeshObjectX mesh;
  ASSERT_TRUE(read_model_file(mesh, file.c_str()));
  mesh.build_triangles();
  ASSERT_EQ(mesh.frames.count, 1);
  const VertexList& triangles = mesh.frames.data[0].triangles;
  // Triangles are flattened to three vertices each, so Square-Tile's 12 triangles must give 36
  // vertices.
  ASSERT_EQ(triangles.count, c.triangles * 3);
  // The bounds start far outside any corner, so the first vertex sets both low and high.
  float low[3] = {1e9f, 1e9f, 1e9f};
  float high[3] = {-1e9f, -1e9f, -1e9f};
  for (int32_t i = 0; i < triangles.count; ++i) {
    const MeshVertex& v = triangles.data[i];
    for (int k = 0; k < 3; ++k) {
      low[k] = std::fmin(low[k], v.position[k]);
      high[k] = std::fmax(high[k], v.position[k]);
    }
    // Every face white.
    EXPECT_EQ(v.colour, 0xFFFFFF);
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(low[k], c.low[k], 1e-6f) << "axis " << k;
    EXPECT_NEAR(high[k], c.high[k], 1e-6f) << "axis " << k;
  }
  // Each triangle faces the way its stored normal says (counter-clockwise
  // seen from outside), so the winding and the light agree.
  for (int32_t t = 0; t < triangles.count; t += 3) {
    const float* a = triangles.data[t].position;
    const float* b = triangles.data[t + 1].position;
    const float* d = triangles.data[t + 2].position;
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    // The cross product e1 × e2 follows the winding. For a=(0,0,0), b=(1,0,0), d=(0,1,0) it gives
    // (0,0,1), and its dot with the first vertex's stored normal must be positive.
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float* stored = triangles.data[t].normal;
    EXPECT_GT(n[0] * stored[0] + n[1] * stored[1] + n[2] * stored[2], 0.0f) << "triangle " << t / 3;
  }
}

// The tool's output and the build's file both match the hash committed
// beside the description: a fault in the tool shows even though the build
// made its file with the same tool.
TEST_P(GameModels, MakingItAgainFromItsDescriptionGivesTheSameBytes) {
  const ModelCase& c = GetParam();
  const std::string expected = committed_hash(std::string(c.name) + ".vxm");
  ASSERT_FALSE(expected.empty()) << "no checksum for " << c.name;
  // A random suffix keeps separate runs from writing into the same scratch directory.
  const fs::path scratch = fs::temp_directory_path() / ("kvx-models-" + std::to_string(std::random_device()()));
  fs::create_directories(scratch);
  const fs::path again = scratch / "again.vxm";
  const fs::path description = fs::path(KVX_GAME_MODEL_SOURCES) / (std::string(c.name) + ".txt");
  // Each of the tool's paths is wrapped in single quotes for the shell, so paths with spaces stay
  // one argument.
  const std::string command = std::string("'") + KVX_MAKE_MODEL + "' '" + description.string() + "' '" +
                              again.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::string shipped = read_bytes(fs::path(KVX_GAME_MODEL_DIR) / (std::string(c.name) + ".vxm"));
  EXPECT_FALSE(shipped.empty());
  // Both the freshly made bytes and the shipped file are compared with the committed hash, not
  // with each other.
  EXPECT_EQ(hex64(fnv1a64(read_bytes(again))), expected) << "made again";
  EXPECT_EQ(hex64(fnv1a64(shipped)), expected) << "shipped";
  // The error_code overload keeps a failed cleanup from throwing.
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

// Parameter names in gtest must be alphanumeric, so the hyphen is removed: "Square-Tile" names the
// case SquareTile.
INSTANTIATE_TEST_SUITE_P(Shipped, GameModels, ::testing::ValuesIn(MODELS),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           std::string name = info.param.name;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// A missing description must give a nonzero exit status and leave no output file. Stderr is
// discarded to keep the run quiet.
TEST(MakeModel, RefusesAMissingDescriptionAndAnUnwritableOutput) {
  const fs::path scratch = fs::temp_directory_path() / ("kvx-models-" + std::to_string(std::random_device()()));
  fs::create_directories(scratch);
  const std::string missing = std::string("'") + KVX_MAKE_MODEL + "' /nonexistent/none.txt '" +
                              (scratch / "x.vxm").string() + "' 2>/dev/null";
  EXPECT_NE(std::system(missing.c_str()), 0);
  EXPECT_FALSE(fs::exists(scratch / "x.vxm"));
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  // A real description with an output path that cannot be written must also fail.
  const std::string description = std::string(KVX_GAME_MODEL_SOURCES) + "/ArrowHead.txt";
  const std::string unwritable =
      std::string("'") + KVX_MAKE_MODEL + "' '" + description + "' /nonexistent/out.vxm 2>/dev/null";
  EXPECT_NE(std::system(unwritable.c_str()), 0);
}

}  // namespace
