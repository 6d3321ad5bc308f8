// The transform stack as command sequences, checked against matrices built
// in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/engine_array.h"
#include "gfx3d/scene_commands.h"
#include "scene_headless_fixture.h"

namespace {

using Matrix = std::vector<double>;  // column-major, 16 elements

// The stored order is column-major, so element c*4+r is row r of column c; the diagonal sits at 0,
// 5, 10 and 15 either way.
Matrix identity() {
  Matrix m(16, 0.0);
  m[0] = m[5] = m[10] = m[15] = 1.0;
  return m;
}

// Builds a times b: entry (r, c) sums a(r, k) * b(k, c). Applied to a column vector, the result
// applies b first and then a.
Matrix product(const Matrix& a, const Matrix& b) {
  Matrix out(16, 0.0);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) out[c * 4 + r] += a[k * 4 + r] * b[c * 4 + k];
    }
  }
  return out;
}

// In column-major order the offset is the fourth column, elements 12 to 14.
Matrix translation(double x, double y, double z) {
  Matrix m = identity();
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}

Matrix scaling(double x, double y, double z) {
  Matrix m = identity();
  m[0] = x, m[5] = y, m[10] = z;
  return m;
}

// Rotation about a unit axis (Rodrigues), column-major.
Matrix rotation(double degrees, double x, double y, double z) {
  // Dividing by the length makes the axis's size irrelevant. Callers here pass only nonzero axes.
  const double length = std::sqrt(x * x + y * y + z * z);
  x /= length, y /= length, z /= length;
  const double a = degrees * M_PI / 180.0;
  const double c = std::cos(a);
  const double s = std::sin(a);
  const double k = 1.0 - c;
  Matrix m = identity();
  // The rows are written row-major, and the loop below stores them transposed into column-major
  // slots. For rotation(90, 0, 0, 1), c = 0, s = 1 and k = 1, so rows[1][0] = 1 goes to m[1] and
  // rows[0][1] = -1 goes to m[4], which turns x onto y.
  const double rows[3][3] = {{x * x * k + c, x * y * k - z * s, x * z * k + y * s},
                             {y * x * k + z * s, y * y * k + c, y * z * k - x * s},
                             {x * z * k - y * s, y * z * k + x * s, z * z * k + c}};
  for (int r = 0; r < 3; ++r) {
    for (int col = 0; col < 3; ++col) m[col * 4 + r] = rows[r][col];
  }
  return m;
}

// Each case's commands run on a freshly started scene, and the resulting object matrix is compared
// with expected.
struct StackCase {
  std::string name;
  std::function<void()> commands;
  Matrix expected;
};

class TransformStack : public scene_test::HeadlessScene {
 protected:
  void SetUp() override {
    HeadlessScene::SetUp();
    // Starts a scene before every test, so tests outside the case loop also begin with a stack at
    // level 0.
    start_3d_scene(1, 1000, 45);
  }
  // The engine keeps floats while the expectations are doubles, so 1e-5 absorbs the rounding of
  // sin and cos.
  void expect_matrix(const Matrix& expected, const std::string& name) {
    const float* m = object_matrix();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-5) << name << " element " << i;
  }
};

TEST_F(TransformStack, CommandSequencesGiveTheirMatrices) {
  const std::vector<StackCase> cases = {
      {"nothing", [] {}, identity()},
      {"translate", [] { translate_transform(1, 2, 3); }, translation(1, 2, 3)},
      {"axis (0, 0, 5) as (0, 0, 1)", [] { rotate_transform(90, 0, 0, 5); }, rotation(90, 0, 0, 1)},
      {"axis (0, 0, -1) turns back", [] { rotate_transform(90, 0, 0, -1); }, rotation(-90, 0, 0, 1)},
      {"axis (-3, 0, 0)", [] { rotate_transform(30, -3, 0, 0); }, rotation(30, -1, 0, 0)},
      {"axis (0, 2, 0)", [] { rotate_transform(40, 0, 2, 0); }, rotation(40, 0, 1, 0)},
      {"axis (0, -1, 0) turns back", [] { rotate_transform(90, 0, -1, 0); }, rotation(-90, 0, 1, 0)},
      {"general axis", [] { rotate_transform(33, 1, 2, 3); }, rotation(33, 1, 2, 3)},
      {"zero axis skipped", [] { rotate_transform(90, 0, 0, 0); }, identity()},
      {"tiny axis skipped", [] { rotate_transform(30, 0.00001, 0.00001, 0); }, identity()},
      {"scale, translate, rotations x y z (the tile order)",
       [] {
         // The commands are issued scale first, yet the expected matrix is T·Rz·Ry·Rx·S. A point
         // is therefore scaled, turned about x, then y, then z, and moved last.
         scale_transform(2, 3, 4);
         translate_transform(5, 6, 7);
         rotate_transform(10, 1, 0, 0);
         rotate_transform(20, 0, 1, 0);
         rotate_transform(30, 0, 0, 1);
       },
       product(product(product(product(translation(5, 6, 7), rotation(30, 0, 0, 1)), rotation(20, 0, 1, 0)),
                       rotation(10, 1, 0, 0)),
               scaling(2, 3, 4))},
      {"scale restarts the level and drops the rotation",
       [] {
         // The expected result holds no trace of the 45-degree turn, because the scale replaces
         // the level's matrix rather than composing with it.
         rotate_transform(45, 0, 1, 0);
         scale_transform(2, 2, 2);
       },
       scaling(2, 2, 2)},
      {"pop at level 0 resets level 0",
       [] {
         translate_transform(4, 5, 6);
         pop_transform();
       },
       identity()},
      {"a rotation added after a read is applied once",
       [] {
         // Reading the matrix back in between must not fold the first turn in twice, so the
         // expected total is 60 degrees, not 90.
         rotate_transform(30, 0, 0, 1);
         EngineArray read{};
         get_object_matrix(read);
         array_release<double>(read);
         rotate_transform(30, 0, 0, 1);
       },
       rotation(60, 0, 0, 1)},
  };
  // Restarting the scene for each case keeps one case's commands out of the next case's matrix.
  for (const StackCase& c : cases) {
    start_3d_scene(1, 1000, 45);
    c.commands();
    expect_matrix(c.expected, c.name);
  }
}

TEST_F(TransformStack, PushInheritsAndPopReturnsToTheParent) {
  rotate_transform(90, 0, 1, 0);
  push_transform();
  EXPECT_EQ(engine_->level, 1);
  translate_transform(0, 5, 0);
  // The child's matrix is parent times translation, so the translation is applied inside the
  // parent's rotation.
  expect_matrix(product(rotation(90, 0, 1, 0), translation(0, 5, 0)), "child");
  pop_transform();
  EXPECT_EQ(engine_->level, 0);
  expect_matrix(rotation(90, 0, 1, 0), "parent");
}

TEST_F(TransformStack, TheSixteenthPushIsIgnored) {
  // Sixteen pushes leave the level at 15, so the level is capped and the push past the cap changes
  // nothing.
  for (int i = 0; i < 16; ++i) push_transform();
  EXPECT_EQ(engine_->level, 15);
}

TEST_F(TransformStack, MultiplyTakesOnlyAListOfSixteen) {
  EngineArray square{};
  array_dim_double(square, 4, 4, 0, 0);
  EngineArray short_list{};
  array_dim_double(short_list, 15, 0, 0, 0);
  for (int i = 0; i < 15; ++i) *array_at<double>(short_list, i) = 7.0;
  // A 4 by 4 array and a list of 15 are both refused; only a flat list of 16 values is taken.
  multiply_transform(square);
  multiply_transform(short_list);
  expect_matrix(identity(), "refused shapes");

  EngineArray list{};
  const Matrix moved = translation(1, -2, 3);
  array_fill_double(list, 16, moved.data());
  rotate_transform(90, 1, 0, 0);
  multiply_transform(list);
  // Appended matrices sit outside the rotations.
  expect_matrix(product(moved, rotation(90, 1, 0, 0)), "appended");
  array_release<double>(square);
  array_release<double>(short_list);
  array_release<double>(list);
}

TEST_F(TransformStack, ReadBackDimensionsTheArray) {
  EngineArray out{};
  array_dim_double(out, 3, 0, 0, 0);
  // The array was dimensioned to 3, but the read resizes it to 16. A newly started scene's view
  // matrix is the identity.
  get_view_matrix(out);
  ASSERT_EQ(out.size0, 16);
  const Matrix expected = identity();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(*array_at<double>(out, i), expected[i]);
  translate_transform(1, 2, 3);
  get_object_matrix(out);
  // Column-major puts the translation at elements 12 to 14, and element 15 stays 1.
  EXPECT_EQ(*array_at<double>(out, 12), 1.0);
  EXPECT_EQ(*array_at<double>(out, 13), 2.0);
  EXPECT_EQ(*array_at<double>(out, 14), 3.0);
  EXPECT_EQ(*array_at<double>(out, 15), 1.0);
  array_release<double>(out);
}

}  // namespace
