// Parts for the drawing and query tests: triangle lists per frame, put into
// a slot the way building or loading leaves them.
#pragma once
#include <array>
#include <vector>

#include "gfx3d/engine3d.h"
#include "mesh_builders.h"

namespace scene_test {

using Corner = std::array<float, 3>;
using Frame = std::vector<Corner>;  // three corners per triangle

// Frames as plain triangle groups of one colour; triangles, render list and
// bounds built.
inline void fill_part(MeshObjectX& part, const std::vector<Frame>& frames, int32_t colour = WHITE_COLOUR) {
  for (const Frame& corners : frames) {
    std::vector<MeshVertex> nodes{mesh_test::marker(MARKER_TRIANGLES)};
    for (const Corner& c : corners) nodes.push_back(mesh_test::node_at(c[0], c[1], c[2], colour));
    mesh_test::add_frame(part, nodes);
  }
  part.build_triangles();
  part.compute_bounds();
}

// A slot of one part per entry.
inline void fill_slot(Orlumex3D& engine, int32_t number, const std::vector<std::vector<Frame>>& parts,
                      int32_t colour = WHITE_COLOUR) {
  ObjectSlot& slot = engine.object_slots.data[number];
  ObjectSlot::clear(slot, false);
  reserve_parts(slot.parts, static_cast<int32_t>(parts.size()));
  slot.parts.count = static_cast<int32_t>(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) fill_part(slot.parts.data[i], parts[i], colour);
  slot.valid = 1;
}

// Two triangles of the square x0..x1, y0..y1 at depth z, facing +z.
inline Frame square(float x0, float y0, float x1, float y1, float z) {
  return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y0, z}, {x1, y1, z}, {x0, y1, z}};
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

}  // namespace scene_test
