// Bounding spheres of a mesh's frames, and scaling in place.
#include <cmath>

#include "gfx3d/mesh.h"

namespace {

constexpr float ZERO_LENGTH_SQUARED = 1e-7f;

void scale_vector(float* vector, float x, float y, float z) {
  vector[0] *= x;
  vector[1] *= y;
  vector[2] *= z;
}

float squared_distance(const float* position, const float* centre) {
  float squared = 0.0f;
  for (int k = 0; k < 3; ++k) {
    const float d = position[k] - centre[k];
    squared += d * d;
  }
  return squared;
}

// The radius from the largest squared distance of the corners (a
// not-a-number one never counts): the root of the largest is the largest
// root, so one root serves; at most the tolerance counts as 0.
float radius_of(float largest_squared) {
  return largest_squared > ZERO_LENGTH_SQUARED ? std::sqrt(largest_squared) : 0.0f;
}

}  // namespace

void compute_frame_bounds(MeshFrame& frame) {
  const VertexList& corners = frame.triangles;
  frame.centre[0] = frame.centre[1] = frame.centre[2] = 0.0f;
  frame.radius = 0.0f;
  // An empty list has no mean: the origin with radius 0.
  if (corners.count == 0) return;
  float sum[3] = {0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < corners.count; ++i) {
    for (int k = 0; k < 3; ++k) sum[k] += corners.data[i].position[k];
  }
  for (int k = 0; k < 3; ++k) frame.centre[k] = sum[k] / static_cast<float>(corners.count);
  float largest = 0.0f;
  for (int32_t i = 0; i < corners.count; ++i) {
    const float squared = squared_distance(corners.data[i].position, frame.centre);
    if (squared > largest) largest = squared;
  }
  frame.radius = radius_of(largest);
}

void set_frame_bounds(MeshFrame& frame, const float* sum, const float* corner_positions, int32_t corner_nodes) {
  const int32_t corners = frame.triangles.count;
  frame.centre[0] = frame.centre[1] = frame.centre[2] = 0.0f;
  frame.radius = 0.0f;
  if (corners == 0) return;
  for (int k = 0; k < 3; ++k) frame.centre[k] = sum[k] / static_cast<float>(corners);
  // The largest distance is the same over each corner node once as over
  // every record of it.
  float largest = 0.0f;
  for (int32_t j = 0; j < corner_nodes; ++j) {
    const float squared = squared_distance(corner_positions + 3 * j, frame.centre);
    if (squared > largest) largest = squared;
  }
  frame.radius = radius_of(largest);
}

void MeshObject::compute_bounds() {
  ++triangles_version;
  for (int32_t f = 0; f < frames.count; ++f) compute_frame_bounds(frames.data[f]);
}

void MeshObject::scale(float x, float y, float z) {
  const float length_squared = x * x + y * y + z * z;
  float dx = x;
  float dy = y;
  float dz = z;
  if (length_squared > ZERO_LENGTH_SQUARED) {
    const float length = std::sqrt(length_squared);
    dx = x / length;
    dy = y / length;
    dz = z / length;
  }
  for (int32_t f = 0; f < frames.count; ++f) {
    MeshFrame& frame = frames.data[f];
    for (int32_t i = 0; i < frame.triangles.count; ++i) {
      MeshVertex& corner = frame.triangles.data[i];
      scale_vector(corner.position, x, y, z);
      scale_vector(corner.normal, x, y, z);
      scale_vector(corner.tangent, x, y, z);
      scale_vector(corner.bitangent, x, y, z);
    }
    for (int32_t i = 0; i < frame.nodes.count; ++i) {
      MeshVertex& node = frame.nodes.data[i];
      scale_vector(node.position, x, y, z);
      scale_vector(node.normal, dx, dy, dz);
      scale_vector(node.tangent, dx, dy, dz);
      scale_vector(node.bitangent, dx, dy, dz);
    }
  }
  compute_bounds();
}
