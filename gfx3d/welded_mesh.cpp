/*
 * Merges equal corners of a part's frame 0 into one vertex list plus an index list, and packs
 * those vertices into byte records for drawing. update_welded_mesh rebuilds only when the part's
 * triangles_version changes, and stamps each build with a process-wide counter. welded_layout
 * fixes the record's stride and offsets, which write_welded_records fills. Given a matrix, it
 * places positions through place_point and turns normals by a 3 x 3 that the caller gets from
 * normal_matrix_of.
 */
#include "gfx3d/welded_mesh.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "gfx3d/mesh.h"

namespace {

// The bytes a corner is welded by: everything its drawing can send.
struct CornerKey {
  // Nine 32-bit words span all 36 bytes of a WeldedVertex, so corners merge only when every bit
  // matches; 0.0 and -0.0 count as different.
  uint32_t words[9];
  bool operator==(const CornerKey& o) const { return std::memcmp(words, o.words, sizeof words) == 0; }
};

struct CornerHash {
  size_t operator()(const CornerKey& k) const {
    uint64_t h = 1469598103934665603ull;
    // Folds each word in by xor, then multiply, over 64 bits.
    for (uint32_t w : k.words) h = (h ^ w) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

uint8_t colour_byte(float c) {
  const float scaled = c * 255.0f + 0.5f;
  // Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, which is returned as 128; negatives and NaN
  // give 0.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return static_cast<uint8_t>(scaled);
}

}  // namespace

WeldedLayout welded_layout(bool has_uv, bool has_colours) {
  // Position and normal take 24 bytes. With both optional parts the uv sits at 24 and the colour
  // at 32, stride 36; with colour alone the colour sits at 24, stride 28.
  WeldedLayout layout{24, -1, -1};
  if (has_uv) {
    layout.uv = layout.stride;
    layout.stride += 8;
  }
  if (has_colours) {
    layout.colour = layout.stride;
    layout.stride += 4;
  }
  return layout;
}

bool update_welded_mesh(MeshObjectX& part) {
  WeldedMesh& mesh = part.welded;
  // A build that found no triangles stays marked built, so later calls answer false until the
  // version changes.
  if (mesh.built && mesh.version == part.triangles_version) return !mesh.indices.empty();
  // A version alone is one part's: a part freed and another made in its
  // place would count from the same start.
  static std::atomic<uint64_t> last_contents{0};
  mesh.built = true;
  mesh.version = part.triangles_version;
  mesh.contents = ++last_contents;
  mesh.vertices.clear();
  mesh.indices.clear();
  mesh.has_uv = false;
  mesh.has_colours = part.has_colours != 0;
  if (part.frames.count <= 0) return false;
  const VertexList& corners = part.frames.data[0].triangles;
  // A trailing partial triangle is dropped: 10 corners weld as 9.
  const int32_t count = corners.count - corners.count % 3;
  if (count <= 0 || corners.data == nullptr) return false;
  std::unordered_map<CornerKey, uint32_t, CornerHash> seen;
  seen.reserve(static_cast<size_t>(count));
  mesh.indices.reserve(static_cast<size_t>(count));
  for (int32_t k = 0; k < count; ++k) {
    const MeshVertex& c = corners.data[k];
    // Zeroed so that an uncoloured part's rgba bytes are 0 in every key.
    WeldedVertex w{};
    std::memcpy(w.position, c.position, sizeof w.position);
    std::memcpy(w.normal, c.normal, sizeof w.normal);
    w.u = c.u;
    w.v = c.v;
    if (mesh.has_colours) {
      w.rgba[0] = colour_byte(c.r);
      w.rgba[1] = colour_byte(c.g);
      w.rgba[2] = colour_byte(c.b);
      w.rgba[3] = colour_byte(c.a);
    }
    if (c.u != 0.0f || c.v != 0.0f) mesh.has_uv = true;
    CornerKey key{};
    std::memcpy(key.words, &w, sizeof key.words);
    // A duplicate corner keeps the first copy's index and adds no vertex.
    const auto found = seen.emplace(key, static_cast<uint32_t>(mesh.vertices.size()));
    if (found.second) mesh.vertices.push_back(w);
    mesh.indices.push_back(found.first->second);
  }
  return true;
}

bool normal_matrix_of(const float* m, float out[9]) {
  // Cofactors of the block over its determinant: the inverse transposed.
  const float a = m[0], b = m[4], c = m[8];
  const float d = m[1], e = m[5], f = m[9];
  const float g = m[2], h = m[6], i = m[10];
  const float ca = e * i - f * h, cb = -(d * i - f * g), cc = d * h - e * g;
  const float cd = -(b * i - c * h), ce = a * i - c * g, cf = -(a * h - b * g);
  const float cg = b * f - c * e, ch = -(a * f - c * d), ci = a * e - b * d;
  const float det = a * ca + b * cb + c * cc;
  // Rejects near-singular blocks; a NaN determinant also fails the comparison.
  if (!(std::fabs(det) > 1e-30f) || !std::isfinite(det)) return false;
  const float r = 1.0f / det;
  // Row r, column c of the inverse transpose at index 3c + r.
  out[0] = ca * r, out[3] = cb * r, out[6] = cc * r;
  out[1] = cd * r, out[4] = ce * r, out[7] = cf * r;
  out[2] = cg * r, out[5] = ch * r, out[8] = ci * r;
  return true;
}

void write_welded_records(const WeldedMesh& mesh, const WeldedLayout& layout, const float* m, const float* n,
                          uint8_t* out) {
  for (const WeldedVertex& w : mesh.vertices) {
    float record[6];
    // With a matrix, n must point to its 3 x 3 normal matrix.
    if (m != nullptr) {
      place_point(m, w.position, record);
      const float nx = w.normal[0], ny = w.normal[1], nz = w.normal[2];
      record[3] = n[0] * nx + n[3] * ny + n[6] * nz;
      record[4] = n[1] * nx + n[4] * ny + n[7] * nz;
      record[5] = n[2] * nx + n[5] * ny + n[8] * nz;
    } else {
      std::memcpy(record, w.position, 12);
      std::memcpy(record + 3, w.normal, 12);
    }
    std::memcpy(out, record, sizeof record);
    if (layout.uv >= 0) {
      std::memcpy(out + layout.uv, &w.u, 4);
      std::memcpy(out + layout.uv + 4, &w.v, 4);
    }
    if (layout.colour >= 0) std::memcpy(out + layout.colour, w.rgba, 4);
    out += layout.stride;
  }
}
