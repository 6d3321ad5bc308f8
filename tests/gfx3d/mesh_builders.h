// Small meshes for the 3D data tests: nodes by position and colour, and
// model files built byte by byte.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/memory_blocks.h"
#include "gfx3d/mesh.h"

namespace mesh_test {

inline MeshVertex node_at(float x, float y, float z, int32_t colour = WHITE_COLOUR) {
  MeshVertex node{};
  node.position[0] = x;
  node.position[1] = y;
  node.position[2] = z;
  set_vertex_colour(node, colour);
  return node;
}

inline MeshVertex marker(int32_t kind) { return node_at(0, 0, 0, kind); }

// Appends a frame of these nodes; the palette is rebuilt.
inline void add_frame(MeshObject& mesh, const std::vector<MeshVertex>& nodes) {
  reserve_frames(mesh.frames, mesh.frames.count + 1);
  MeshFrame& frame = mesh.frames.data[mesh.frames.count++];
  for (const MeshVertex& node : nodes) append(frame.nodes, node);
  mesh.rebuild_palette();
}

// The bytes as a registered memory file; its name.
inline std::string memory_name(const std::string& bytes) {
  const uint32_t id = register_memory_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(bytes.size()), id, name);
  return name;
}

// Little-endian bytes.
struct Bytes {
  std::string data;
  Bytes& i32(int32_t value) {
    for (int i = 0; i < 4; ++i) data += static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    return *this;
  }
  Bytes& f32(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return i32(static_cast<int32_t>(bits));
  }
  Bytes& f64(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    i32(static_cast<int32_t>(bits));
    return i32(static_cast<int32_t>(bits >> 32));
  }
  Bytes& u8(uint8_t value) {
    data += static_cast<char>(value);
    return *this;
  }
};

// A version 2.0 node.
struct FileNode {
  float x, y, z;
  uint8_t normal;
  uint8_t palette;
};

// A version 2.0 model file: header, palette, pairs and frames as given.
inline std::string model_bytes(const std::vector<int32_t>& palette, const std::vector<std::pair<float, float>>& pairs,
                               const std::vector<std::vector<FileNode>>& frames, double version = 2.0) {
  Bytes b;
  b.i32(13021975).f64(version).i32(static_cast<int32_t>(frames.size())).i32(static_cast<int32_t>(palette.size()));
  b.i32(static_cast<int32_t>(pairs.size()));
  for (int32_t entry : palette) b.i32(entry);
  for (const auto& pair : pairs) b.f32(pair.first).f32(pair.second);
  for (const auto& frame : frames) {
    b.i32(static_cast<int32_t>(frame.size()));
    for (const FileNode& n : frame) b.f32(n.x).f32(n.y).f32(n.z).u8(n.normal).u8(n.palette);
  }
  return b.data;
}

// One fan triangle: marker then three corners, palette {-3, red}.
inline std::string fan_model_bytes() {
  return model_bytes({-3, 0x0000FF}, {{0, 0}, {0, 0.25f}, {1, 0.5f}, {0, 1}},
                     {{{0, 0, 0, 0, 0}, {0, 0, 0, 3, 1}, {1, 0, 0, 4, 1}, {0, 1, 0, 5, 1}}});
}

}  // namespace mesh_test
