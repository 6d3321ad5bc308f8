// Node lists with their group markers become plain triangle lists.
#include <cstring>
#include <memory>
#include <vector>

#include "gfx3d/mesh.h"

namespace {

// A node is a marker by its palette entry; a node whose index the palette
// cannot hold is judged by its own colour.
int32_t group_of(const MeshVertex& node, const GrowList<int32_t>& palette) {
  const int32_t entry = node.palette_index < palette.count ? palette.data[node.palette_index] : node.colour;
  return is_group_marker(entry) ? entry : 0;
}

// Per node of the frame being built: its group marker (0 for a vertex) and,
// when bounds are taken, whether it became a corner of some triangle; and
// the positions of the corner nodes, each once, in a block of their own
// (the bounds' second pass reads these, not the far larger records).
struct FrameScratch {
  std::vector<int8_t> groups;
  std::vector<uint8_t> corner;
  std::unique_ptr<float[]> corner_positions;  // written before it is read
  int32_t corner_nodes = 0;
};

// The corner records are stored straight into the list reserved for the
// estimate, which is never below what is written. With sums, the corners'
// positions are added up in list order as they are stored (the order
// compute_frame_bounds adds them in) and the corner nodes gathered.
void build_frame_triangles(MeshFrame& frame, const GrowList<int32_t>& palette, FrameScratch& scratch,
                           float* sums) {
  const VertexList& nodes = frame.nodes;
  scratch.groups.resize(static_cast<size_t>(nodes.count));
  int8_t* groups = scratch.groups.data();
  int32_t estimate = 0;
  int32_t run = 0;
  for (int32_t j = 0; j < nodes.count; ++j) {
    const int32_t group = group_of(nodes.data[j], palette);
    groups[j] = static_cast<int8_t>(group);
    if (group != 0) {
      run = 0;
    } else if (++run > 2) {
      estimate += 3;
    }
  }
  VertexList& triangles = frame.triangles;
  triangles.count = 0;
  reserve_exactly(triangles, estimate);
  triangles.grow_step = TRIANGLE_LIST_STEP;
  triangles.first_capacity = TRIANGLE_LIST_STEP;
  uint8_t* corner = nullptr;
  float* positions = nullptr;
  if (sums != nullptr) {
    scratch.corner.assign(static_cast<size_t>(nodes.count), 0);
    scratch.corner_positions.reset(new float[3 * static_cast<size_t>(nodes.count)]);
    corner = scratch.corner.data();
    positions = scratch.corner_positions.get();
  }
  float* const first_position = positions;

  int32_t mode = MARKER_TRIANGLES;
  int32_t parity = 0;
  run = 0;
  int32_t last[3] = {0, 0, 0};
  // Locals throughout: the record stores could otherwise alias the sums.
  const MeshVertex* node = nodes.data;
  MeshVertex* const first = triangles.data;
  MeshVertex* out = first;
  float sum[3] = {0.0f, 0.0f, 0.0f};
  for (int32_t j = 0; j < nodes.count; ++j) {
    const int32_t marker = groups[j];
    if (marker != 0) {
      run = 0;
      mode = marker;
      if (marker == MARKER_STRIP) parity = 0;
      continue;
    }
    last[run++] = j;
    if (run < 3) continue;
    const MeshVertex& a = node[last[0]];
    const MeshVertex& b = node[last[1]];
    const MeshVertex& c = node[last[2]];
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out += 3;
    if (sums != nullptr) {
      for (int k = 0; k < 3; ++k) sum[k] += a.position[k];
      for (int k = 0; k < 3; ++k) sum[k] += b.position[k];
      for (int k = 0; k < 3; ++k) sum[k] += c.position[k];
      for (const int32_t index : last) {
        if (corner[index] != 0) continue;
        corner[index] = 1;
        std::memcpy(positions, node[index].position, sizeof node[index].position);
        positions += 3;
      }
    }
    if (mode == MARKER_TRIANGLES) {
      run = 0;
    } else if (mode == MARKER_FAN) {
      last[1] = last[2];
      run = 2;
    } else {
      parity = 1 - parity;
      run = 2;
      if (parity == 1) {
        last[0] = last[2];
      } else {
        last[1] = last[2];
      }
    }
  }
  triangles.count = static_cast<int32_t>(out - first);
  if (sums != nullptr) {
    for (int k = 0; k < 3; ++k) sums[k] = sum[k];
    scratch.corner_nodes = static_cast<int32_t>((positions - first_position) / 3);
  }
}

}  // namespace

namespace {

// The render list from frame 0's triangles, and the colour flag.
void finish_triangles(MeshObjectX& mesh) {
  // The render list keeps its storage when frame 0 still fits in it: a
  // fresh block of that size costs a page fault per page on first touch.
  const VertexList& first = mesh.frames.data[0].triangles;
  VertexList& render = mesh.render;
  if (render.capacity >= first.count && first.count > 0) {
    std::memcpy(render.data, first.data, static_cast<size_t>(first.count) * sizeof(MeshVertex));
    render.count = first.count;
  } else {
    VertexList fresh;
    reserve_exactly(fresh, first.count);
    if (first.count > 0) std::memcpy(fresh.data, first.data, static_cast<size_t>(first.count) * sizeof(MeshVertex));
    fresh.count = first.count;
    fresh.grow_step = first.grow_step;
    fresh.first_capacity = first.first_capacity;
    render = static_cast<VertexList&&>(fresh);
  }
  mesh.has_colours = palette_has_colours(mesh.palette);
}

}  // namespace

void MeshObjectX::build_triangles() {
  if (frames.count == 0) return;
  ++triangles_version;
  FrameScratch scratch;
  for (int32_t f = 0; f < frames.count; ++f) {
    if (frames.data[f].nodes.count > 0) build_frame_triangles(frames.data[f], palette, scratch, nullptr);
  }
  finish_triangles(*this);
}

void MeshObjectX::build_triangles_and_bounds() {
  for (int32_t f = 0; f < frames.count; ++f) build_frame_triangles_and_bounds(f);
  finish_triangles_and_bounds();
}

// A frame's bounds are gathered while its triangles are written, and its
// radius taken over the positions of the nodes that became corners, once
// each: the list itself is not read again.
void MeshObjectX::build_frame_triangles_and_bounds(int32_t f) {
  MeshFrame& frame = frames.data[f];
  if (frame.nodes.count == 0) {
    compute_frame_bounds(frame);
    return;
  }
  FrameScratch scratch;
  float sums[3];
  build_frame_triangles(frame, palette, scratch, sums);
  set_frame_bounds(frame, sums, scratch.corner_positions.get(), scratch.corner_nodes);
}

void MeshObjectX::finish_triangles_and_bounds() {
  if (frames.count == 0) {
    compute_bounds();
    return;
  }
  triangles_version += 2;
  finish_triangles(*this);
}
