// Vertex normals from the faces of the node lists, welded by position on
// request, and tangents from the texture coordinates.
#include <cmath>
#include <unordered_map>
#include <vector>

#include "gfx3d/mesh.h"

namespace {

// Squared lengths at or below this count as zero; normalise_in_place leaves such vectors
// unchanged, so a zero sum stays zero.
constexpr float ZERO_LENGTH_SQUARED = 1e-7f;
constexpr float SMALLEST_TEXTURE_AREA = 0.00001f;

void normalise_in_place(float* vector) {
  const float squared = vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2];
  if (squared <= ZERO_LENGTH_SQUARED) return;
  const float length = std::sqrt(squared);
  for (int k = 0; k < 3; ++k) vector[k] /= length;
}

void add(float* sum, const float* value) {
  for (int k = 0; k < 3; ++k) sum[k] += value[k];
}

// The low 32 bits of the position's sum, truncated; a sum that no signed
// 64-bit value holds (NaN included) gives the key of INT64_MIN, 0.
int32_t welding_key(const float* position) {
  // Example: (1, 0, 0) gives 256 and (0, 1, 0) gives 65536. Positions whose sums truncate to the
  // same integer share a key, so (0.001, 0, 0) and the origin both give 0 and weld together.
  const long double sum = 256.0L * position[0] + 65536.0L * position[1] + 16777216.0L * position[2];
  if (!(sum > -9223372036854775808.0L && sum < 9223372036854775808.0L)) return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(sum))));
}

// One triangle corner, with row pointing into FrameWalk::table.
struct Corner {
  const float* position;
  float u;
  float v;
  int32_t row;
};

// Running sums of one distinct vertex.
struct Accumulator {
  float normal[3];
  float tangent[3];
  float bitangent[3];
};

struct FrameWalk {
  bool want_normals;
  bool want_tangents;
  // One row per distinct key when welding, else one per non-marker node.
  std::vector<Accumulator> table;
  std::vector<int32_t> rows;  // table row of every node, 0 for markers
  std::unordered_map<int32_t, int32_t> rows_by_key;
  // These stay zero until a triangle has enough texture area. They are never reset between frames,
  // so a degenerate first triangle of a later frame takes the previous frame's last vectors.
  float last_tangent[3] = {0.0f, 0.0f, 0.0f};
  float last_bitangent[3] = {0.0f, 0.0f, 0.0f};

  void triangle(const Corner* p, bool flipped) {
    if (want_normals) {
      float a[3];
      float b[3];
      for (int k = 0; k < 3; ++k) {
        a[k] = p[2].position[k] - p[1].position[k];
        b[k] = p[1].position[k] - p[0].position[k];
      }
      // The face normal is not normalised, so larger faces weigh more in each corner's sum.
      // Example: corners (0,0,0), (1,0,0), (0,1,0) give a = (-1,1,0), b = (1,0,0) and n =
      // (0,0,-1).
      float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      if (flipped) {
        for (float& c : n) c = -c;
      }
      for (int i = 0; i < 3; ++i) add(table[static_cast<size_t>(p[i].row)].normal, n);
    }
    if (want_tangents) {
      float e1[3];
      float e2[3];
      for (int k = 0; k < 3; ++k) {
        e1[k] = p[1].position[k] - p[0].position[k];
        e2[k] = p[2].position[k] - p[0].position[k];
      }
      const float du1 = p[1].u - p[0].u;
      const float dv1 = p[1].v - p[0].v;
      const float du2 = p[2].u - p[0].u;
      const float dv2 = p[2].v - p[0].v;
      const float det = du1 * dv2 - dv1 * du2;
      // Degenerate texture coordinates reuse the previous triangle's vectors.
      if (std::fabs(det) > SMALLEST_TEXTURE_AREA) {
        for (int k = 0; k < 3; ++k) {
          // Example: the same corners with u,v of (0,0), (1,0), (0,1) give det 1, tangent (1,0,0)
          // and bitangent (0,1,0).
          last_tangent[k] = (dv2 * e1[k] - dv1 * e2[k]) / det;
          last_bitangent[k] = (du1 * e2[k] - du2 * e1[k]) / det;
        }
      }
      for (int i = 0; i < 3; ++i) {
        add(table[static_cast<size_t>(p[i].row)].tangent, last_tangent);
        add(table[static_cast<size_t>(p[i].row)].bitangent, last_bitangent);
      }
    }
  }

  void walk(VertexList& nodes, bool weld) {
    table.clear();
    rows_by_key.clear();
    rows.assign(static_cast<size_t>(nodes.count), 0);
    // Nodes before any marker are read as a plain triangle list.
    int32_t group = MARKER_TRIANGLES;
    Corner window[3];
    int32_t corners = 0;
    bool winding = false;
    for (int32_t j = 0; j < nodes.count; ++j) {
      const MeshVertex& node = nodes.data[j];
      if (is_group_marker(node.colour)) {
        group = node.colour;
        corners = 0;
        winding = false;
        continue;
      }
      // Without welding every node is its own key, never met before.
      int32_t row;
      if (weld) {
        // A new key gets the row index the push_back below is about to create; an existing key
        // returns its earlier row.
        const auto found = rows_by_key.emplace(welding_key(node.position), static_cast<int32_t>(table.size()));
        row = found.first->second;
        if (found.second) table.push_back(Accumulator{});
      } else {
        row = static_cast<int32_t>(table.size());
        table.push_back(Accumulator{});
      }
      rows[static_cast<size_t>(j)] = row;
      window[corners++] = Corner{node.position, node.u, node.v, row};
      if (corners < 3) continue;
      // Only odd strip triangles reverse their winding. For strip nodes a b c d, abc is taken as
      // it stands and bcd is flipped.
      triangle(window, group == MARKER_STRIP && winding);
      winding = !winding;
      if (group == MARKER_TRIANGLES) {
        corners = 0;
        winding = false;
      } else {
        // Outside plain lists the window slides by one node, so each further node makes a triangle
        // with the two nodes before it.
        window[0] = window[1];
        window[1] = window[2];
        corners = 2;
      }
    }
    // With no non-marker node there are no rows, and the marker rows of 0 would index an empty
    // table.
    if (table.empty()) return;
    for (int32_t j = 0; j < nodes.count; ++j) {
      Accumulator& sums = table[static_cast<size_t>(rows[static_cast<size_t>(j)])];
      MeshVertex& node = nodes.data[j];
      if (want_normals) {
        // Welded nodes share a row, so a row may be normalised more than once; after the first
        // time it is already unit length.
        normalise_in_place(sums.normal);
        for (int k = 0; k < 3; ++k) node.normal[k] = sums.normal[k];
      }
      if (want_tangents) {
        normalise_in_place(sums.bitangent);
        normalise_in_place(sums.tangent);
        for (int k = 0; k < 3; ++k) {
          node.tangent[k] = sums.tangent[k];
          node.bitangent[k] = sums.bitangent[k];
        }
      }
    }
  }
};

}  // namespace

void MeshObject::build_normals(bool want_normals, bool weld, bool want_tangents) {
  // An empty mesh, or a frame 0 with no nodes, is left as it is.
  if (frames.count == 0 || frames.data[0].nodes.count == 0) return;
  // Each kind is computed at most once per mesh. read_binary_model sets normals_done, so normals
  // loaded from a file are kept.
  want_normals = want_normals && normals_done == 0;
  want_tangents = want_tangents && tangents_done == 0;
  if (!want_normals && !want_tangents) return;
  normals_done = 1;
  FrameWalk walk;
  walk.want_normals = want_normals;
  walk.want_tangents = want_tangents;
  // The table holds at most one row per node of a frame.
  walk.table.reserve(static_cast<size_t>(frames.data[0].nodes.count) + 1);
  for (int32_t f = 0; f < frames.count; ++f) {
    // Each frame starts from an empty table.
    walk.walk(frames.data[f].nodes, weld);
    if (want_tangents) tangents_done = 1;
  }
  // The triangle lists can now be remade from nodes that hold the new vectors; the base class's
  // version does nothing.
  build_triangles();
}
