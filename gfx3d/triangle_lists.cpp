// Node lists with their group markers become plain triangle lists.
#include <cstring>

#include "gfx3d/mesh.h"

namespace {

// A node is a marker by its palette entry; a node whose index the palette
// cannot hold is judged by its own colour.
int32_t group_of(const MeshVertex& node, const GrowList<int32_t>& palette) {
  const int32_t entry = node.palette_index < palette.count ? palette.data[node.palette_index] : node.colour;
  return is_group_marker(entry) ? entry : 0;
}

void build_frame_triangles(MeshFrame& frame, const GrowList<int32_t>& palette) {
  const VertexList& nodes = frame.nodes;
  int32_t estimate = 0;
  int32_t run = 0;
  for (int32_t j = 0; j < nodes.count; ++j) {
    if (group_of(nodes.data[j], palette) != 0) {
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

  int32_t mode = MARKER_TRIANGLES;
  int32_t parity = 0;
  run = 0;
  const MeshVertex* last[3] = {nullptr, nullptr, nullptr};
  for (int32_t j = 0; j < nodes.count; ++j) {
    const MeshVertex& node = nodes.data[j];
    const int32_t marker = group_of(node, palette);
    if (marker != 0) {
      run = 0;
      mode = marker;
      if (marker == MARKER_STRIP) parity = 0;
      continue;
    }
    last[run++] = &node;
    if (run < 3) continue;
    append(triangles, *last[0]);
    append(triangles, *last[1]);
    append(triangles, *last[2]);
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
  for (int32_t f = 0; f < frames.count; ++f) {
    if (frames.data[f].nodes.count > 0) build_frame_triangles(frames.data[f], palette);
  }
  finish_triangles(*this);
}

void MeshObjectX::build_triangles_and_bounds() {
  if (frames.count == 0) {
    compute_bounds();
    return;
  }
  triangles_version += 2;
  // A frame's bounds are taken while its fresh triangles are still cached.
  for (int32_t f = 0; f < frames.count; ++f) {
    if (frames.data[f].nodes.count > 0) build_frame_triangles(frames.data[f], palette);
    compute_frame_bounds(frames.data[f]);
  }
  finish_triangles(*this);
}
