// Stencil shadow volumes: edge adjacency of a part's frame 0 (once), the
// triangles facing the light and the silhouette (every draw), and the volume
// sent into the stencil buffer, its sides and caps reaching to infinity.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gfx2d/gl_state_cache.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/mesh.h"
#include "gfx3d/scene_math.h"
#include "platform/gl.h"
#include "shell/screen_object.h"

namespace {

constexpr float WELD_DISTANCE = 0.00001f;
// Grid cells twice the welding distance wide: two vertices that weld lie in
// the same or neighbouring cells on every axis, whatever the rounding.
constexpr double CELLS_PER_UNIT = 50000.0;
// Far-out cells share one cell; the comparison itself stays exact.
constexpr double CELL_LIMIT = 4.0e18;

struct Cell {
  int64_t x;
  int64_t y;
  int64_t z;
  bool operator==(const Cell& other) const { return x == other.x && y == other.y && z == other.z; }
};

struct CellHash {
  size_t operator()(const Cell& c) const {
    uint64_t h = static_cast<uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(c.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

int64_t cell_of(float v) {
  const double c = std::floor(static_cast<double>(v) * CELLS_PER_UNIT);
  return static_cast<int64_t>(std::clamp(c, -CELL_LIMIT, CELL_LIMIT));
}

bool finite3(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

bool welds(const float* a, const float* b) {
  return std::fabs(a[0] - b[0]) < WELD_DISTANCE && std::fabs(a[1] - b[1]) < WELD_DISTANCE &&
         std::fabs(a[2] - b[2]) < WELD_DISTANCE;
}

// For every vertex the smallest earlier-or-same index within the welding
// distance on each axis. Not transitive: each vertex looks for its own first
// close vertex, so the candidates are every vertex, not representatives.
std::vector<int32_t> weld_representatives(const VertexList& list) {
  const int32_t n = list.count;
  std::vector<int32_t> rep(static_cast<size_t>(n));
  // Each cell lists its vertices in index order.
  std::unordered_map<Cell, std::vector<int32_t>, CellHash> cells;
  cells.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const float* p = list.data[i].position;
    rep[static_cast<size_t>(i)] = i;
    // NaN and infinity compare close to nothing.
    if (!finite3(p)) continue;
    const Cell home{cell_of(p[0]), cell_of(p[1]), cell_of(p[2])};
    int32_t best = i;
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto found = cells.find(Cell{home.x + dx, home.y + dy, home.z + dz});
          if (found == cells.end()) continue;
          for (int32_t j : found->second) {
            if (j >= best) break;
            if (welds(p, list.data[j].position)) {
              best = j;
              break;
            }
          }
        }
      }
    }
    rep[static_cast<size_t>(i)] = best;
    cells[home].push_back(i);
  }
  return rep;
}

// Triangles the facing marks and the volume cover: frame 0's, when the
// drawn list holds that many.
int32_t shadow_triangle_count(const MeshObjectX& part, const VertexList& triangles) {
  if (part.frames.count <= 0) return 0;
  const int32_t count = part.frames.data[0].triangles.count / 3;
  return triangles.count >= count * 3 ? count : 0;
}

void infinity_vertex(const float* v, const float* light) {
  glVertex4f(v[0] - light[0], v[1] - light[1], v[2] - light[2], 0.0f);
}

}  // namespace

void MeshObjectX::build_edge_adjacency() {
  if (edges.count > 0 || frames.count <= 0) return;
  const VertexList& list = frames.data[0].triangles;
  const int32_t triangle_count = list.count / 3;
  if (triangle_count <= 0) return;
  const int32_t edge_count = triangle_count * 3;
  reserve(edges, edge_count);
  edges.count = edge_count;
  for (int32_t e = 0; e < edge_count; ++e) edges.data[e] = EdgeRecord{-1, 0};

  const std::vector<int32_t> rep = weld_representatives(list);
  // Edges keyed by their unordered pair of representatives, then by index:
  // one run per shared edge, in the order the pairwise search meets them.
  std::vector<std::pair<uint64_t, int32_t>> keyed(static_cast<size_t>(edge_count));
  for (int32_t e = 0; e < edge_count; ++e) {
    const int32_t t = e / 3;
    const int32_t k = e % 3;
    const auto a = static_cast<uint32_t>(rep[static_cast<size_t>(t * 3 + k)]);
    const auto b = static_cast<uint32_t>(rep[static_cast<size_t>(t * 3 + (k + 1) % 3)]);
    const uint64_t key = static_cast<uint64_t>(std::min(a, b)) << 32 | std::max(a, b);
    keyed[static_cast<size_t>(e)] = {key, e};
  }
  std::sort(keyed.begin(), keyed.end());
  // In a run, the first triangle's edges take the last later sharer and
  // every later sharer points back at the first triangle.
  size_t start = 0;
  while (start < keyed.size()) {
    size_t end = start + 1;
    while (end < keyed.size() && keyed[end].first == keyed[start].first) ++end;
    const int32_t first = keyed[start].second / 3;
    const int32_t last = keyed[end - 1].second / 3;
    for (size_t i = start; i < end; ++i) {
      const int32_t e = keyed[i].second;
      if (e / 3 == first) {
        if (last > first) edges.data[e].neighbour = last;
      } else {
        edges.data[e].neighbour = first;
      }
    }
    start = end;
  }
}

void MeshObjectX::mark_light_facing(const VertexList& triangles, const float* light) {
  const int32_t triangle_count = shadow_triangle_count(*this, triangles);
  reserve(facing, triangle_count);
  facing.count = triangle_count;
  for (int32_t t = 0; t < triangle_count; ++t) {
    const float* p1 = triangles.data[t * 3].position;
    const float* p2 = triangles.data[t * 3 + 1].position;
    const float* p3 = triangles.data[t * 3 + 2].position;
    const float a[3] = {p1[0] - p2[0], p1[1] - p2[1], p1[2] - p2[2]};
    const float b[3] = {p3[0] - p2[0], p3[1] - p2[1], p3[2] - p2[2]};
    const float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    float to_light[3];
    for (int i = 0; i < 3; ++i) to_light[i] = light[i] - (p1[i] + p2[i] + p3[i]) / 3.0f;
    facing.data[t] = dot3(n, to_light) >= 0.0f ? 1 : 0;
  }
  const int32_t edge_count = std::min(edges.count, triangle_count * 3);
  for (int32_t e = 0; e < edge_count; ++e) {
    EdgeRecord& edge = edges.data[e];
    const bool open = edge.neighbour < 0 || edge.neighbour >= triangle_count;
    edge.silhouette = facing.data[e / 3] == 1 && (open || facing.data[edge.neighbour] == 0) ? 1 : 0;
  }
}

void MeshObjectX::draw_shadow_volume(const VertexList& triangles, const float* light, bool caps) {
  const int32_t triangle_count = std::min(shadow_triangle_count(*this, triangles), facing.count);
  if (triangle_count <= 0 || !platform::gl_context_is_current()) return;
  const bool sides = edges.count >= triangle_count * 3;
  gl_cache_disable(GL_CACHE_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  gl_cache_disable(GL_CACHE_LIGHTING);
  glDepthFunc(GL_LESS);
  // Depth pass: faces towards the camera count up, faces away count down.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      gl_cache_enable(GL_CACHE_CULL_FACE);
      glStencilFunc(GL_ALWAYS, 0, ~0u);
      glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
      glCullFace(GL_BACK);
    } else {
      glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
      glCullFace(GL_FRONT);
    }
    glBegin(GL_QUADS);
    for (int32_t t = 0; sides && t < triangle_count; ++t) {
      if (facing.data[t] == 0) continue;
      for (int32_t k = 0; k < 3; ++k) {
        if (edges.data[t * 3 + k].silhouette == 0) continue;
        const float* v0 = triangles.data[t * 3 + k].position;
        const float* v1 = triangles.data[t * 3 + (k + 1) % 3].position;
        glVertex3fv(v1);
        glVertex3fv(v0);
        infinity_vertex(v0, light);
        infinity_vertex(v1, light);
      }
    }
    glEnd();
    if (!caps) continue;
    glBegin(GL_TRIANGLES);
    for (int32_t t = 0; t < triangle_count; ++t) {
      for (int32_t k = 0; k < 3; ++k) {
        const float* v = triangles.data[t * 3 + k].position;
        if (facing.data[t] != 0) {
          glVertex3fv(v);
        } else {
          infinity_vertex(v, light);
        }
      }
    }
    glEnd();
  }
}

bool Orlumex3D::casting_shadows() const {
  return special_light_on != 0 && special_light_mode == SPECIAL_LIGHT_SHADOWS && stencil_pass == 1;
}

void Orlumex3D::prepare_shadow_part(MeshObjectX& part) {
  part.build_normals(true, false, false);
  part.build_edge_adjacency();
}

void Orlumex3D::draw_part_shadow(MeshObjectX& part, int32_t frame) {
  const float* m = levels[level].matrix;
  float inverse[16];
  invert_matrix_or_keep(m, inverse);
  float light[3];
  transform_point(inverse, special_light_position, light);
  const VertexList& triangles = part.frames.data[frame].triangles;
  glPushMatrix();
  update_object_matrix();
  glMultMatrixf(m);
  part.mark_light_facing(triangles, light);
  bind_sprite_texture(*screen, -1, -1, 0, nullptr);
  part.draw_shadow_volume(triangles, light, true);
  glPopMatrix();
}
