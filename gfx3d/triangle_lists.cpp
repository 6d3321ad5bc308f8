// Node lists with their group markers become plain triangle lists.
#include <cstring>
#include <memory>

#include "gfx3d/mesh.h"

namespace {

// A node is a marker by its palette entry; a node whose index the palette
// cannot hold is judged by its own colour.
int32_t group_of(const MeshVertex& node, const GrowList<int32_t>& palette) {
  const int32_t entry = node.palette_index < palette.count ? palette.data[node.palette_index] : node.colour;
  return is_group_marker(entry) ? entry : 0;
}

// The corner records are stored straight into the list reserved for the
// estimate, which is never below what is written. With sums, the corners'
// positions are added up in list order as they are stored (the order
// compute_frame_bounds adds them in), and the position of each node that
// becomes a corner is gathered once into corner_positions (room for every
// node): a triangle after the first of its strip or fan brings one new
// corner, the latest node, while the first of a group and every one of a
// list bring three. Answers how many nodes were gathered.
int32_t build_frame_triangles(MeshFrame& frame, const GrowList<int32_t>& palette, float* sums,
                              float* corner_positions) {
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
  bool fresh = true;  // no corner of the current group yet
  int32_t last[3] = {0, 0, 0};
  // Locals throughout: the record stores could otherwise alias the sums.
  const MeshVertex* node = nodes.data;
  MeshVertex* const first = triangles.data;
  MeshVertex* out = first;
  float* gathered = corner_positions;
  float sum[3] = {0.0f, 0.0f, 0.0f};
  for (int32_t j = 0; j < nodes.count; ++j) {
    const int32_t marker = group_of(node[j], palette);
    if (marker != 0) {
      run = 0;
      mode = marker;
      fresh = true;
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
      if (fresh) {
        std::memcpy(gathered, a.position, sizeof a.position);
        std::memcpy(gathered + 3, b.position, sizeof b.position);
        gathered += 6;
      }
      std::memcpy(gathered, c.position, sizeof c.position);
      gathered += 3;
    }
    if (mode == MARKER_TRIANGLES) {
      run = 0;
      fresh = true;
    } else if (mode == MARKER_FAN) {
      last[1] = last[2];
      run = 2;
      fresh = false;
    } else {
      parity = 1 - parity;
      run = 2;
      fresh = false;
      if (parity == 1) {
        last[0] = last[2];
      } else {
        last[1] = last[2];
      }
    }
  }
  triangles.count = static_cast<int32_t>(out - first);
  if (sums == nullptr) return 0;
  for (int k = 0; k < 3; ++k) sums[k] = sum[k];
  return static_cast<int32_t>((gathered - corner_positions) / 3);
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
    if (frames.data[f].nodes.count > 0) build_frame_triangles(frames.data[f], palette, nullptr, nullptr);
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
  // A small part's corner positions stay on the stack.
  constexpr int32_t LOCAL_NODES = 64;
  float local[3 * LOCAL_NODES];
  std::unique_ptr<float[]> large;
  float* positions = local;
  if (frame.nodes.count > LOCAL_NODES) {
    large.reset(new float[3 * static_cast<size_t>(frame.nodes.count)]);
    positions = large.get();
  }
  float sums[3];
  const int32_t corner_nodes = build_frame_triangles(frame, palette, sums, positions);
  set_frame_bounds(frame, sums, positions, corner_nodes);
}

void MeshObjectX::finish_triangles_and_bounds() {
  if (frames.count == 0) {
    compute_bounds();
    return;
  }
  triangles_version += 2;
  finish_triangles(*this);
}
