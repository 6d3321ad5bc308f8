// Matrix and vector arithmetic of the 3D engine: 4 x 4 single-precision
// matrices in OpenGL's column-major order (element (r, c) at 4c + r).
#pragma once
#include <cstdint>

// 0.017453292: degrees to radians as the engine has always rounded it.
constexpr float DEGREES_TO_RADIANS = 0.017453292f;
// Squared lengths at or below this are left unnormalised.
constexpr float NORMALISE_EPSILON = 0.0000001f;

void set_identity(float* m);
void copy_matrix(float* out, const float* m);
// out = a x b, each element the sum of four f32 products; out may alias a.
void multiply_matrix(float* out, const float* a, const float* b);
// out = m (x, y, z, w).
void transform_point4(const float* m, const float* p, float* out);
// m (x, y, z, 1), the w row dropped.
void transform_point(const float* m, const float* p, float* out);

// tan(a) by the engine's polynomial (exact to f32 up to 45 degrees, below
// tan above).
float tanpoly(float a);
// x x x + y y + z z.
float dot3(const float* a, const float* b);
// Divided by its length when the squared length exceeds NORMALISE_EPSILON.
void normalise3(float* v);
// The square root by halving the exponent bits; within a few per cent.
float approx_sqrt(float x);

// The matrices of the scene start, built into out only.
void build_look_at_matrix(const float* eye, const float* target, const float* up, float* out);
void build_frustum_matrix(float l, float r, float b, float t, float n, float f, float* out);
void build_ortho_matrix(float l, float r, float b, float t, float n, float f, float* out);
// The look-at matrix, then loaded into GL's current matrix.
void load_look_at_matrix(const float* eye, const float* target, const float* up, float* out);

// The projection's starting matrix for quarter turns 0 to 3 (identity for
// any other value).
const float* orientation_matrix(int32_t orientation);

// World point to window coordinates, y down from the viewport's top; false
// (outputs untouched) for a clip w of 0.
bool project_to_window(float x, float y, float z, float& wx, float& wy, float& wz, const int32_t* viewport,
                       const float* projection, const float* view);
// Window point (y up from the bottom) back to the world; a singular P x V
// is taken as the identity. False (outputs untouched) for a w of 0.
bool unproject_from_window(float wx, float wy, float wz, float& x, float& y, float& z, const int32_t* viewport,
                           const float* projection, const float* view);
// The inverse by cofactors; false with out untouched when the determinant is 0.
bool invert_matrix(const float* m, float* out);
// The inverse by Gauss-Jordan elimination with row exchanges, as the special
// light modes take it; on a zero pivot out is a copy of m.
void invert_matrix_or_keep(const float* m, float* out);
