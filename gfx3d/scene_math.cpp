/*
 * Matrix and vector arithmetic for the 3D commands: building camera and projection matrices,
 * multiplying matrices and transforming points, inverting in two ways, and mapping between world
 * and window coordinates. Every result goes through an out pointer. multiply_matrix,
 * transform_point4, transform_point and invert_matrix compute into a local buffer first, so their
 * output may alias an input. project_to_window applies the view and then the projection.
 * unproject_from_window undoes both through the inverse of projection x view.
 */
#include "gfx3d/scene_math.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "draw/draw_layer.h"

void set_identity(float* m) {
  // A copy: the transform stack makes three a draw.
  static constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(m, IDENTITY, sizeof IDENTITY);
}

void copy_matrix(float* out, const float* m) { std::memcpy(out, m, 16 * sizeof(float)); }

// Column c of the result is a applied to column c of b, so element (r, c) is the sum over k of
// a(r, k) b(k, c), with a(r, k) at 4k + r.
void multiply_matrix(float* out, const float* a, const float* b) {
  float result[16];
  for (int32_t c = 0; c < 4; ++c) {
    for (int32_t r = 0; r < 4; ++r) {
      result[c * 4 + r] = a[r] * b[c * 4] + a[4 + r] * b[c * 4 + 1] + a[8 + r] * b[c * 4 + 2] + a[12 + r] * b[c * 4 + 3];
    }
  }
  // Copied only after every element is summed; writing out directly would corrupt a later sum when
  // out aliases a or b.
  copy_matrix(out, result);
}

void transform_point4(const float* m, const float* p, float* out) {
  float result[4];
  for (int32_t r = 0; r < 4; ++r) result[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
  std::memcpy(out, result, sizeof(result));
}

// The translation column m[12..14] is added as if w were 1, and there is no perspective divide, so
// this suits affine matrices only.
void transform_point(const float* m, const float* p, float* out) {
  float result[3];
  for (int32_t r = 0; r < 3; ++r) result[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  std::memcpy(out, result, sizeof(result));
}

// An odd polynomial in a, evaluated by Horner's rule on a squared; a is in radians and 0 gives 0.
float tanpoly(float a) {
  const float m = a * a;
  return a * (1.0f + m * (0.3333314f + m * (0.1333924f + m * (0.05337406f + m * (0.02456509f +
                                                                                    m * (0.002900525f + m * 0.009516809f))))));
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A zero or near-zero vector is left as it is rather than divided by a length close to 0.
void normalise3(float* v) {
  const float squared = dot3(v, v);
  if (squared > NORMALISE_EPSILON) {
    const float length = std::sqrt(squared);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
}

// Subtracting the bits of 1.0 removes the exponent bias, the shift halves the exponent, and adding
// the bits back restores it. For 4.0, 0x40800000 - 0x3F800000 = 0x01000000, shifted to 0x00800000,
// plus 0x3F800000 gives 0x40000000, which is 2.0.
float approx_sqrt(float x) {
  uint32_t bits;
  uint32_t one;
  const float one_value = 1.0f;
  std::memcpy(&bits, &x, sizeof(bits));
  std::memcpy(&one, &one_value, sizeof(one));
  const uint32_t result_bits = ((bits - one) >> 1) + one;
  float result;
  std::memcpy(&result, &result_bits, sizeof(result));
  return result;
}

namespace {

// out must differ from a and b, because each element is written while the inputs are still being
// read.
void cross3(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Divided by its length only when that length is not 0.
void divide_by_length(float* v) {
  // Unlike normalise3, there is no epsilon here, so even a tiny nonzero vector is scaled to unit
  // length.
  const float length = std::sqrt(dot3(v, v));
  if (length != 0.0f) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
}

// Quarter turns about z, column-major, each keeping z and w; entry 0 is the identity.
constexpr float ORIENTATIONS[4][16] = {
    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
    {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},   // x' = y, y' = -x
    {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},  // half turn
    {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},   // x' = -y, y' = x
};

}  // namespace

// f runs from the target to the eye, so the camera looks down -f. The rows of the rotation are the
// right (s), up (u) and back (f) axes. Each translation entry, -dot(axis, eye), moves the eye to
// the origin. When the eye equals the target, f stays zero, and so do s and u.
void build_look_at_matrix(const float* eye, const float* target, const float* up, float* out) {
  float f[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
  divide_by_length(f);
  float s[3];
  float u[3];
  // s = up x f and u = f x s. u already has the length of s, because f is unit length and
  // perpendicular to s, so both are normalised afterwards.
  cross3(up, f, s);
  cross3(f, s, u);
  divide_by_length(s);
  divide_by_length(u);
  out[0] = s[0];
  out[4] = s[1];
  out[8] = s[2];
  out[12] = -dot3(s, eye);
  out[1] = u[0];
  out[5] = u[1];
  out[9] = u[2];
  out[13] = -dot3(u, eye);
  out[2] = f[0];
  out[6] = f[1];
  out[10] = f[2];
  out[14] = -dot3(f, eye);
  // The bottom row is 0 0 0 1, leaving w unchanged.
  out[3] = out[7] = out[11] = 0.0f;
  out[15] = 1.0f;
}

// The glFrustum layout; it needs r != l, t != b and f != n. out[11] = -1 puts -z of the eye point
// into w for the perspective divide.
void build_frustum_matrix(float l, float r, float b, float t, float n, float f, float* out) {
  std::memset(out, 0, 16 * sizeof(float));
  out[0] = 2.0f * n / (r - l);
  out[5] = 2.0f * n / (t - b);
  out[8] = (r + l) / (r - l);
  out[9] = (t + b) / (t - b);
  out[10] = -(f + n) / (f - n);
  out[11] = -1.0f;
  out[14] = -2.0f * f * n / (f - n);
}

// The glOrtho layout; w stays 1, so there is no perspective divide.
void build_ortho_matrix(float l, float r, float b, float t, float n, float f, float* out) {
  std::memset(out, 0, 16 * sizeof(float));
  out[0] = 2.0f / (r - l);
  out[5] = 2.0f / (t - b);
  out[10] = -2.0f / (f - n);
  out[12] = -(r + l) / (r - l);
  out[13] = -(t + b) / (t - b);
  out[14] = -(f + n) / (f - n);
  out[15] = 1.0f;
}

// out keeps the built matrix for the caller as well as GL loading it.
void load_look_at_matrix(const float* eye, const float* target, const float* up, float* out) {
  build_look_at_matrix(eye, target, up, out);
  draw::load_matrix(out);
}

// An orientation outside 0 to 3 falls back to entry 0.
const float* orientation_matrix(int32_t orientation) {
  return ORIENTATIONS[orientation >= 0 && orientation < 4 ? orientation : 0];
}

bool project_to_window(float x, float y, float z, float& wx, float& wy, float& wz, const int32_t* viewport,
                       const float* projection, const float* view) {
  const float point[4] = {x, y, z, 1.0f};
  float eye_point[4];
  float clip[4];
  transform_point4(view, point, eye_point);
  transform_point4(projection, eye_point, clip);
  // Returns before any output is written, leaving wx, wy and wz as they were.
  if (clip[3] == 0.0f) return false;
  const float nx = clip[0] / clip[3];
  const float ny = clip[1] / clip[3];
  const float nz = clip[2] / clip[3];
  const float vw = static_cast<float>(viewport[2]);
  const float vh = static_cast<float>(viewport[3]);
  // With viewport {0, 0, 640, 480}, a device x of 0 gives wx = 320, and a device y of 1 (the top)
  // gives wy = 480 - 480 + 0 = 0. Device z from -1 to 1 maps to wz from 0 to 1.
  wx = static_cast<float>(viewport[0]) + (nx + 1.0f) * vw * 0.5f;
  // Down from the viewport's top edge, which sits vy below the screen's.
  wy = (vh - (ny + 1.0f) * vh * 0.5f) + static_cast<float>(viewport[1]);
  wz = (nz + 1.0f) * 0.5f;
  return true;
}

// inv is the adjugate, the transposed cofactors. The determinant below expands along m's first
// column, reusing those cofactors.
bool invert_matrix(const float* m, float* out) {
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // Only an exact 0 is rejected; a nearly singular matrix is still divided through.
  if (det == 0.0f) return false;
  for (int32_t i = 0; i < 16; ++i) out[i] = inv[i] / det;
  return true;
}

// Partial pivoting: each column's pivot is the row with the largest magnitude, which keeps the
// divisions well scaled.
void invert_matrix_or_keep(const float* m, float* out) {
  // Rows of [m | I], element (r, c) of m at 4c + r.
  float a[4][8];
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      a[r][c] = m[4 * c + r];
      a[r][c + 4] = r == c ? 1.0f : 0.0f;
    }
  for (int32_t col = 0; col < 4; ++col) {
    int32_t pivot = col;
    for (int32_t r = col + 1; r < 4; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    // No usable pivot means m is singular, so out becomes m itself.
    if (a[pivot][col] == 0.0f) {
      copy_matrix(out, m);
      return;
    }
    if (pivot != col)
      for (int32_t c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
    const float scale = 1.0f / a[col][col];
    for (int32_t c = 0; c < 8; ++c) a[col][c] *= scale;
    for (int32_t r = 0; r < 4; ++r) {
      // Rows already zero in this column need no elimination.
      if (r == col || a[r][col] == 0.0f) continue;
      const float f = a[r][col];
      for (int32_t c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
    }
  }
  // The right half now holds the inverse in row order, transposed back to column-major.
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) out[4 * c + r] = a[r][c + 4];
}

// Unlike project_to_window, wy counts up from the viewport's bottom edge.
bool unproject_from_window(float wx, float wy, float wz, float& x, float& y, float& z, const int32_t* viewport,
                           const float* projection, const float* view) {
  float combined[16];
  float inverse[16];
  // P x V, so the inverse undoes the projection first and then the view, the reverse of
  // project_to_window.
  multiply_matrix(combined, projection, view);
  // With the identity fallback, the result is just the device coordinates, since w stays 1.
  if (!invert_matrix(combined, inverse)) set_identity(inverse);
  // Maps the viewport to -1 to 1; for example, wx = viewport[0] + viewport[2] / 2 gives 0.
  const float device[4] = {2.0f * (wx - static_cast<float>(viewport[0])) / static_cast<float>(viewport[2]) - 1.0f,
                           2.0f * (wy - static_cast<float>(viewport[1])) / static_cast<float>(viewport[3]) - 1.0f,
                           2.0f * wz - 1.0f, 1.0f};
  float r[4];
  transform_point4(inverse, device, r);
  // A zero w leaves x, y and z untouched.
  if (r[3] == 0.0f) return false;
  x = r[0] / r[3];
  y = r[1] / r[3];
  z = r[2] / r[3];
  return true;
}
