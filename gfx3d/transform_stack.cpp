// The 16-level transform stack: a record of commands per level, turned into
// the object matrix when something needs it.
#include <cmath>

#include "core/engine_globals.h"
#include "draw/draw_layer.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"

namespace {

// Axis lengths at or below this skip the rotation.
constexpr float MIN_AXIS_LENGTH = 0.0001f;
constexpr int32_t MATRIX_ELEMENTS = 16;

// Builds the rotation of rotation.angle degrees about the axis (x, y, z) into out, starting from
// identity; skip is set when the axis is too short to normalise, and the caller must then leave
// the matrix out.
void rotation_matrix(const TransformRotation& rotation, float* out, bool& skip) {
  skip = false;
  set_identity(out);
  const float radians = rotation.angle * DEGREES_TO_RADIANS;
  float s = std::sin(radians);
  const float c = std::cos(radians);
  const float x = rotation.x;
  const float y = rotation.y;
  const float z = rotation.z;
  // Rows (r0, r1, r2) of the upper block go to column-major indices.
  auto set = [out](int32_t r, int32_t col, float value) { out[col * 4 + r] = value; };
  // An axis along one coordinate needs neither normalising nor the length test: any nonzero length
  // works, and a negative one only flips the sine. For example, 90 degrees about (0, 0, -2) gives
  // s = -1 and c ≈ 0, so row 0 column 1 becomes 1 and row 1 column 0 becomes -1.
  if (y == 0.0f && z == 0.0f && x != 0.0f) {
    if (x < 0.0f) s = -s;
    set(1, 1, c), set(1, 2, -s), set(2, 1, s), set(2, 2, c);
    return;
  }
  if (x == 0.0f && z == 0.0f && y != 0.0f) {
    if (y < 0.0f) s = -s;
    set(0, 0, c), set(0, 2, s), set(2, 0, -s), set(2, 2, c);
    return;
  }
  if (x == 0.0f && y == 0.0f && z != 0.0f) {
    if (z < 0.0f) s = -s;
    set(0, 0, c), set(0, 1, -s), set(1, 0, s), set(1, 1, c);
    return;
  }
  // Any other axis is normalised first; an all-zero axis lands here and is skipped.
  const float length = std::sqrt(x * x + y * y + z * z);
  if (length <= MIN_AXIS_LENGTH) {
    skip = true;
    return;
  }
  const float ux = x / length;
  const float uy = y / length;
  const float uz = z / length;
  // k = 1 - cos: the usual axis-angle terms, row by row.
  const float k = 1.0f - c;
  set(0, 0, ux * ux * k + c), set(0, 1, ux * uy * k - uz * s), set(0, 2, ux * uz * k + uy * s);
  set(1, 0, uy * ux * k + uz * s), set(1, 1, uy * uy * k + c), set(1, 2, uy * uz * k - ux * s);
  set(2, 0, ux * uz * k - uy * s), set(2, 1, uy * uz * k + ux * s), set(2, 2, uz * uz * k + c);
}

Orlumex3D* engine() { return engine_globals.engine3d; }

bool is_sixteen_list(const EngineArray& a) { return a.dims == 1 && a.size0 == MATRIX_ELEMENTS; }

void write_matrix(EngineArray& out, const float* m) {
  if (!is_sixteen_list(out)) array_dim_double(out, MATRIX_ELEMENTS, 0, 0, 0);
  for (int32_t i = 0; i < MATRIX_ELEMENTS; ++i) *array_at<double>(out, i) = m[i];
}

}  // namespace

// Rebuilds the current level's matrix from its record only when valid is 0. Factors go into m in a
// fixed order: start, the multiplied matrices in the order given, the translation, the rotations
// from the latest back to the first, then the scale.
void Orlumex3D::update_object_matrix() {
  TransformLevel& l = levels[level];
  if (l.valid != 0) return;
  float m[16];
  float factor[16];
  copy_matrix(m, l.start);
  for (int32_t i = 0; i < l.matrix_count; ++i) multiply_matrix(m, m, l.matrices[i]);
  // An untouched translation or scale costs no multiply.
  if (l.translation[0] != 0.0f || l.translation[1] != 0.0f || l.translation[2] != 0.0f) {
    set_identity(factor);
    factor[12] = l.translation[0];
    factor[13] = l.translation[1];
    factor[14] = l.translation[2];
    multiply_matrix(m, m, factor);
  }
  for (int32_t i = l.rotation_count - 1; i >= 0; --i) {
    bool skip = false;
    rotation_matrix(l.rotations[i], factor, skip);
    if (!skip) multiply_matrix(m, m, factor);
  }
  if (l.scale[0] != 1.0f || l.scale[1] != 1.0f || l.scale[2] != 1.0f) {
    set_identity(factor);
    factor[0] = l.scale[0];
    factor[5] = l.scale[1];
    factor[10] = l.scale[2];
    multiply_matrix(m, m, factor);
  }
  copy_matrix(l.matrix, m);
  l.valid = 1;
}

void Orlumex3D::apply_object_matrix() {
  update_object_matrix();
  draw::mult_matrix(levels[level].matrix);
}

// Back to level 0 with identity and an empty record; valid is 1 because matrix already equals
// start.
void Orlumex3D::reset_transform_stack() {
  level = 0;
  TransformLevel& l = levels[0];
  set_identity(l.start);
  set_identity(l.matrix);
  l.matrix_count = 0;
  l.rotation_count = 0;
  l.scale[0] = l.scale[1] = l.scale[2] = 1.0f;
  l.translation[0] = l.translation[1] = l.translation[2] = 0.0f;
  l.valid = 1;
}

// Clears the level's matrices and rotations and restarts from the parent's cached matrix (identity
// at level 0). Scale and translation are kept, so a translate keeps the level's earlier scale and
// the other way round.
void Orlumex3D::restart_level() {
  TransformLevel& l = levels[level];
  if (level == 0) {
    set_identity(l.start);
  } else {
    copy_matrix(l.start, levels[level - 1].matrix);
  }
  copy_matrix(l.matrix, l.start);
  l.matrix_count = 0;
  l.rotation_count = 0;
  l.valid = 0;
}

void Orlumex3D::push_level() {
  // At the top level a push is ignored, so the level does not change.
  if (level >= TRANSFORM_LEVELS - 1) return;
  // The parent's matrix is made current before it is copied. Only the current level is ever
  // changed, so this copy stays the parent's matrix for as long as the child lives.
  update_object_matrix();
  const float* parent = levels[level].matrix;
  ++level;
  TransformLevel& l = levels[level];
  copy_matrix(l.start, parent);
  copy_matrix(l.matrix, parent);
  l.matrix_count = 0;
  l.rotation_count = 0;
  l.scale[0] = l.scale[1] = l.scale[2] = 1.0f;
  l.translation[0] = l.translation[1] = l.translation[2] = 0.0f;
  l.valid = 1;
}

// Popping level 0 resets the whole stack instead of going below it.
void Orlumex3D::pop_level() {
  if (level > 0) {
    --level;
  } else {
    reset_transform_stack();
  }
}

// Each command does nothing while no 3D engine exists.
void rotate_transform(double angle, double x, double y, double z) {
  Orlumex3D* e = engine();
  if (e == nullptr) return;
  TransformLevel& l = e->levels[e->level];
  // Rotations past LEVEL_ROTATIONS are dropped; the level is still recomputed on its next use.
  l.valid = 0;
  if (l.rotation_count >= LEVEL_ROTATIONS) return;
  l.rotations[l.rotation_count++] = TransformRotation{static_cast<float>(angle), static_cast<float>(x),
                                                      static_cast<float>(y), static_cast<float>(z)};
}

void translate_transform(double x, double y, double z) {
  Orlumex3D* e = engine();
  if (e == nullptr) return;
  // A translation or scale restarts the level, dropping the rotations and matrices recorded so
  // far.
  e->restart_level();
  TransformLevel& l = e->levels[e->level];
  l.translation[0] = static_cast<float>(x);
  l.translation[1] = static_cast<float>(y);
  l.translation[2] = static_cast<float>(z);
}

void scale_transform(double x, double y, double z) {
  Orlumex3D* e = engine();
  if (e == nullptr) return;
  e->restart_level();
  TransformLevel& l = e->levels[e->level];
  l.scale[0] = static_cast<float>(x);
  l.scale[1] = static_cast<float>(y);
  l.scale[2] = static_cast<float>(z);
}

void multiply_transform(const EngineArray& values) {
  Orlumex3D* e = engine();
  // Only a one-dimensional list of exactly 16 numbers is taken; anything else is ignored.
  if (e == nullptr || !is_sixteen_list(values)) return;
  TransformLevel& l = e->levels[e->level];
  l.valid = 0;
  if (l.matrix_count >= LEVEL_MATRICES) return;
  float* m = l.matrices[l.matrix_count];
  for (int32_t i = 0; i < MATRIX_ELEMENTS; ++i) m[i] = static_cast<float>(*array_at<double>(values, i));
  ++l.matrix_count;
}

void push_transform() {
  if (engine() != nullptr) engine()->push_level();
}

void pop_transform() {
  if (engine() != nullptr) engine()->pop_level();
}

// Redimensions out to a 16-element double list when needed and fills it with the current level's
// matrix, brought up to date first.
void get_object_matrix(EngineArray& out) {
  Orlumex3D* e = engine();
  if (e == nullptr) return;
  if (!is_sixteen_list(out)) array_dim_double(out, MATRIX_ELEMENTS, 0, 0, 0);
  e->update_object_matrix();
  write_matrix(out, e->levels[e->level].matrix);
}

void get_view_matrix(EngineArray& out) {
  Orlumex3D* e = engine();
  if (e == nullptr) return;
  // The view matrix is copied as stored, with no recomputation.
  write_matrix(out, e->view);
}
