// Parts for the drawing and query tests: triangle lists per frame, put into
// a slot the way building or loading leaves them.
#pragma once
#include <array>
#include <utility>
#include <vector>

#include "gfx3d/engine3d.h"
#include "mesh_builders.h"

namespace scene_test {

using Corner = std::array<float, 3>;
using Frame = std::vector<Corner>;  // three corners per triangle

// Frames as plain triangle groups of one colour; triangles, render list and
// bounds built.
// Frame k takes colours[k], or the last colour given.
inline void fill_part_coloured(MeshObjectX& part, const std::vector<Frame>& frames,
                               const std::vector<int32_t>& colours) {
  for (size_t k = 0; k < frames.size(); ++k) {
    const int32_t colour = colours[k < colours.size() ? k : colours.size() - 1];
    std::vector<MeshVertex> nodes{mesh_test::marker(MARKER_TRIANGLES)};
    for (const Corner& c : frames[k]) nodes.push_back(mesh_test::node_at(c[0], c[1], c[2], colour));
    mesh_test::add_frame(part, nodes);
  }
  part.build_triangles();
  part.compute_bounds();
}

inline void fill_part(MeshObjectX& part, const std::vector<Frame>& frames, int32_t colour = WHITE_COLOUR) {
  fill_part_coloured(part, frames, {colour});
}

// A slot of one part per entry.
inline void fill_slot(Orlumex3D& engine, int32_t number, const std::vector<std::vector<Frame>>& parts,
                      const std::vector<int32_t>& colours = {WHITE_COLOUR}) {
  ObjectSlot& slot = engine.object_slots.data[number];
  ObjectSlot::clear(slot, false);
  reserve_parts(slot.parts, static_cast<int32_t>(parts.size()));
  slot.parts.count = static_cast<int32_t>(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) fill_part_coloured(slot.parts.data[i], parts[i], colours);
  slot.valid = 1;
}

// Two triangles of the square x0..x1, y0..y1 at depth z, clockwise seen
// from +z, so that their vertex normals face +z.
inline Frame square(float x0, float y0, float x1, float y1, float z) {
  return {{x0, y0, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}, {x0, y1, z}, {x1, y1, z}};
}

// The box lo..hi as 12 outward-facing triangles.
inline Frame box(Corner lo, Corner hi) {
  const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
  return {
      {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y0, z1}, {x1, y1, z1}, {x0, y1, z1},  // +z
      {x0, y0, z0}, {x1, y1, z0}, {x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0},  // -z
      {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y0, z0}, {x0, y1, z1}, {x0, y1, z0},  // -x
      {x1, y0, z0}, {x1, y1, z1}, {x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1},  // +x
      {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z0}, {x1, y0, z1}, {x0, y0, z1},  // -y
      {x0, y1, z0}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1},  // +y
  };
}

// The same box clockwise seen from outside: the front faces of cull mode 1,
// as shadow volumes want them.
inline Frame clockwise_box(Corner lo, Corner hi) {
  Frame frame = box(lo, hi);
  for (size_t t = 0; t < frame.size(); t += 3) std::swap(frame[t + 1], frame[t + 2]);
  return frame;
}

}  // namespace scene_test
