// Stencil shadow volumes: edge adjacency of a part's frame 0 (once), the
// triangles facing the light and the silhouette (every draw), and the volume
// sent into the stencil buffer, its sides and caps reaching to infinity.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/mesh.h"
#include "gfx3d/position_arrays.h"
#include "gfx3d/scene_math.h"
#include "gfx3d/welded_mesh.h"

namespace {

constexpr float WELD_DISTANCE = 0.00001f;
// Grid cells twice the welding distance wide: two vertices that weld lie in
// the same or neighbouring cells on every axis, whatever the rounding.
constexpr double CELLS_PER_UNIT = 50000.0;
// Far-out cells share one cell; the comparison itself stays exact.
constexpr double CELL_LIMIT = 4.0e18;
constexpr int32_t NONE = -1;

int64_t cell_of(float v) {
  const double c = std::floor(static_cast<double>(v) * CELLS_PER_UNIT);
  return static_cast<int64_t>(std::clamp(c, -CELL_LIMIT, CELL_LIMIT));
}

uint32_t mix(uint64_t a, uint64_t b, uint64_t c) {
  uint64_t h = a * 0x9E3779B97F4A7C15ull;
  h ^= b * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
  h ^= c * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
  return static_cast<uint32_t>(h ^ (h >> 31));
}

bool finite3(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

bool welds(const float* a, const float* b) {
  return std::fabs(a[0] - b[0]) < WELD_DISTANCE && std::fabs(a[1] - b[1]) < WELD_DISTANCE &&
         std::fabs(a[2] - b[2]) < WELD_DISTANCE;
}

// Chained buckets over flat arrays: bucket heads, and one link per entry.
struct Buckets {
  std::vector<int32_t> head;
  std::vector<int32_t> next;
  uint32_t mask = 0;

  explicit Buckets(int32_t entries) {
    uint32_t size = 16;
    while (size < static_cast<uint32_t>(entries) * 2u) size <<= 1;
    head.assign(size, NONE);
    next.assign(static_cast<size_t>(entries), NONE);
    mask = size - 1;
  }
  void insert(uint32_t hash, int32_t entry) {
    int32_t& first = head[hash & mask];
    next[static_cast<size_t>(entry)] = first;
    first = entry;
  }
};

// For every vertex the smallest earlier-or-same index within the welding
// distance on each axis. Not transitive: each vertex looks for its own first
// close vertex, so the candidates are every earlier vertex nearby. Buckets
// may hold other cells too; the exact test decides.
std::vector<int32_t> weld_representatives(const VertexList& list) {
  const int32_t n = list.count;
  std::vector<int32_t> rep(static_cast<size_t>(n));
  Buckets cells(n);
  for (int32_t i = 0; i < n; ++i) {
    const float* p = list.data[i].position;
    rep[static_cast<size_t>(i)] = i;
    // NaN and infinity compare close to nothing.
    if (!finite3(p)) continue;
    const int64_t cx = cell_of(p[0]);
    const int64_t cy = cell_of(p[1]);
    const int64_t cz = cell_of(p[2]);
    int32_t best = i;
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const uint32_t h = mix(static_cast<uint64_t>(cx + dx), static_cast<uint64_t>(cy + dy),
                                 static_cast<uint64_t>(cz + dz));
          for (int32_t j = cells.head[h & cells.mask]; j != NONE; j = cells.next[static_cast<size_t>(j)]) {
            if (j < best && welds(p, list.data[j].position)) best = j;
          }
        }
      }
    }
    rep[static_cast<size_t>(i)] = best;
    cells.insert(mix(static_cast<uint64_t>(cx), static_cast<uint64_t>(cy), static_cast<uint64_t>(cz)), i);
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

void put(std::vector<float>& out, float x, float y, float z, float w) {
  out.push_back(x);
  out.push_back(y);
  out.push_back(z);
  out.push_back(w);
}

// The vertex's point at infinity away from the light: w = 0.
void infinity_vertex(const float* v, const float* light, const float* place, std::vector<float>& out) {
  const float d[3] = {v[0] - light[0], v[1] - light[1], v[2] - light[2]};
  if (place == nullptr) {
    put(out, d[0], d[1], d[2], 0.0f);
    return;
  }
  // A direction: the matrix's translation does not apply.
  put(out, place[0] * d[0] + place[4] * d[1] + place[8] * d[2], place[1] * d[0] + place[5] * d[1] + place[9] * d[2],
      place[2] * d[0] + place[6] * d[1] + place[10] * d[2], 0.0f);
}

void near_vertex(const float* v, const float* place, std::vector<float>& out) {
  if (place == nullptr) {
    put(out, v[0], v[1], v[2], 1.0f);
    return;
  }
  float placed[3];
  place_point(place, v, placed);
  put(out, placed[0], placed[1], placed[2], 1.0f);
}

// The sides' quads, then the caps' triangles, four floats a vertex. Kept
// from volume to volume: its place, and so the driver's pointer, stays.
std::vector<float>& volume_vertices() {
  static std::vector<float> vertices;
  vertices.clear();
  return vertices;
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
  const auto pair_of = [&rep](int32_t e, uint32_t& a, uint32_t& b) {
    const int32_t t = e / 3;
    const int32_t k = e % 3;
    const auto u = static_cast<uint32_t>(rep[static_cast<size_t>(t * 3 + k)]);
    const auto v = static_cast<uint32_t>(rep[static_cast<size_t>(t * 3 + (k + 1) % 3)]);
    a = std::min(u, v);
    b = std::max(u, v);
  };
  // Edges by their unordered pair of representatives, met in index order:
  // the first edge of a pair leads its group, and the group remembers the
  // last triangle on it.
  Buckets pairs(edge_count);
  std::vector<int32_t> leader(static_cast<size_t>(edge_count));
  std::vector<int32_t> last_triangle(static_cast<size_t>(edge_count), NONE);
  for (int32_t e = 0; e < edge_count; ++e) {
    uint32_t a = 0;
    uint32_t b = 0;
    pair_of(e, a, b);
    const uint32_t h = mix(a, b, 0);
    int32_t found = NONE;
    for (int32_t g = pairs.head[h & pairs.mask]; g != NONE; g = pairs.next[static_cast<size_t>(g)]) {
      uint32_t c = 0;
      uint32_t d = 0;
      pair_of(g, c, d);
      if (c == a && d == b) {
        found = g;
        break;
      }
    }
    if (found == NONE) {
      found = e;
      pairs.insert(h, e);
    }
    leader[static_cast<size_t>(e)] = found;
    last_triangle[static_cast<size_t>(found)] = e / 3;
  }
  // The first triangle's edges take the last later sharer; every later
  // sharer points back at the first triangle.
  for (int32_t e = 0; e < edge_count; ++e) {
    const int32_t lead = leader[static_cast<size_t>(e)];
    const int32_t first = lead / 3;
    const int32_t last = last_triangle[static_cast<size_t>(lead)];
    if (e / 3 != first) {
      edges.data[e].neighbour = first;
    } else if (last > first) {
      edges.data[e].neighbour = last;
    }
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

void MeshObjectX::draw_shadow_volume(const VertexList& triangles, const float* light, bool caps,
                                     const float* place) {
  const int32_t triangle_count = std::min(shadow_triangle_count(*this, triangles), facing.count);
  if (triangle_count <= 0 || !draw::ready()) return;
  const bool sides = edges.count >= triangle_count * 3;
  std::vector<float>& vertices = volume_vertices();
  for (int32_t t = 0; sides && t < triangle_count; ++t) {
    if (facing.data[t] == 0) continue;
    for (int32_t k = 0; k < 3; ++k) {
      if (edges.data[t * 3 + k].silhouette == 0) continue;
      const float* v0 = triangles.data[t * 3 + k].position;
      const float* v1 = triangles.data[t * 3 + (k + 1) % 3].position;
      near_vertex(v1, place, vertices);
      near_vertex(v0, place, vertices);
      infinity_vertex(v0, light, place, vertices);
      infinity_vertex(v1, light, place, vertices);
    }
  }
  const auto side_vertices = static_cast<GLsizei>(vertices.size() / 4);
  for (int32_t t = 0; caps && t < triangle_count; ++t) {
    for (int32_t k = 0; k < 3; ++k) {
      const float* v = triangles.data[t * 3 + k].position;
      if (facing.data[t] != 0) {
        near_vertex(v, place, vertices);
      } else {
        infinity_vertex(v, light, place, vertices);
      }
    }
  }
  const auto cap_vertices = static_cast<GLsizei>(vertices.size() / 4) - side_vertices;
  // Culling is switched on for the passes straight away: off in between
  // would draw nothing.
  draw::disable(GL_TEXTURE_2D);
  gl_cache_disable(GL_CACHE_LIGHTING);
  draw::depth_func(GL_LESS);
  gl_cache_enable(GL_CACHE_CULL_FACE);
  draw::stencil_func(GL_ALWAYS, 0, ~0u);
  use_position_array(vertices.data(), 4);
  // Depth pass: faces towards the camera count up, faces away count down.
  for (int pass = 0; pass < 2; ++pass) {
    draw::stencil_op(GL_KEEP, GL_KEEP, pass == 0 ? GL_INCR : GL_DECR);
    draw::cull_face(pass == 0 ? GL_BACK : GL_FRONT);
    if (side_vertices > 0) draw::draw_arrays(GL_QUADS, 0, side_vertices);
    if (cap_vertices > 0) draw::draw_arrays(GL_TRIANGLES, side_vertices, cap_vertices);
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
  part.mark_light_facing(triangles, light);
  bind_sprite_texture(*screen, -1, -1, 0, nullptr);
  // Placed as a plain draw of the part places its surface, so that the
  // volume's near cap meets it at the very same depth.
  if (places_plain_draws() && part.welded.placed_by_engine) {
    part.draw_shadow_volume(triangles, light, true, m);
    return;
  }
  draw::push_matrix();
  draw::mult_matrix(m);
  part.draw_shadow_volume(triangles, light, true);
  draw::pop_matrix();
}
