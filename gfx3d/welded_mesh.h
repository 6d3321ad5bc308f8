// Frame 0 of a part as the driver wants it: equal corners welded into one
// vertex, the triangles as indices, records holding only what the part's
// drawing needs (position and normal; texture coordinates when a corner has
// any, colours when the part has them).
#pragma once
#include <cstdint>
#include <vector>

struct WeldedVertex {
  float position[3];
  float normal[3];
  float u;
  float v;
  uint8_t rgba[4];
};

struct WeldedMesh {
  std::vector<WeldedVertex> vertices;
  std::vector<uint32_t> indices;  // three a triangle, frame 0's order
  bool has_uv = false;
  bool has_colours = false;
  bool built = false;
  uint32_t version = 0;        // the part's triangles_version it was built from
  // Unique in the process to one build of the vertices and indices (copies
  // share it, as they share the contents); 0 before the first build.
  uint64_t contents = 0;
  int32_t vertex_buffer = 0;   // GL names of the static copy, 0 = none
  int32_t index_buffer = 0;
  uint32_t buffer_version = 0;  // the version the static copy holds
  uint32_t buffer_context = 0;  // the GL context the names are of
  // Its last plain draw was placed by the engine (drawn with others in one
  // stream) rather than by the GL matrix (drawn alone).
  bool placed_by_engine = false;
};

// Bytes of one record and the offsets of its parts (-1: not held).
struct WeldedLayout {
  int32_t stride;
  int32_t uv;
  int32_t colour;
};
WeldedLayout welded_layout(bool has_uv, bool has_colours);

// A point placed by a column-major matrix (w = 1). Every position the
// engine places itself goes through this one function, so that surfaces
// and the shadow volumes drawn on them meet at the same depth.
inline void place_point(const float* m, const float* p, float* out) {
  const float x = p[0], y = p[1], z = p[2];
  out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
  out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
  out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
}

class MeshObjectX;
// Builds the welded copy of frame 0 when it is missing or older than the
// part's triangle lists. Returns whether it has any triangles.
bool update_welded_mesh(MeshObjectX& part);
// Writes the records of the welded vertices in the layout; with a matrix
// (column-major), positions placed by it and normals by its inverse
// transpose, so that the fixed pipeline lights them as the matrix would.
void write_welded_records(const WeldedMesh& mesh, const WeldedLayout& layout, const float* matrix,
                          const float* normal_matrix, uint8_t* out);
// The inverse transpose of the upper 3 x 3 block of a column-major matrix,
// column-major 3 x 3; false when the block cannot be inverted.
bool normal_matrix_of(const float* m, float out[9]);
