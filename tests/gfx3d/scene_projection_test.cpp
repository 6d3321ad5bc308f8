// The scene start's matrices and frustum without a window, and the
// projection between world and screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"
#include "scene_headless_fixture.h"

namespace {

class SceneProjection : public scene_test::HeadlessScene {};

// Trace for near 1, far 1000, fov 60 on a 4:3 screen (column-major). Element 5 is 1 / tan(30°) =
// 1.732 and element 0 is 1.732 / (640 / 480) = 1.299. Element 10 is -(1000 + 1) / 999 = -1.002,
// element 14 is -2 * 1000 * 1 / 999 = -2.002, and element 11 is -1, which puts -z into w.
TEST_F(SceneProjection, PerspectiveOnA640By480Screen) {
  start_3d_scene(1, 1000, 60);
  const float* p = engine_->projection;
  const std::vector<std::pair<int, float>> nonzero = {{0, 1.299f}, {5, 1.732f}, {10, -1.002f}, {11, -1.0f},
                                                      {14, -2.002f}};
  // Each element missing from the nonzero list must be zero within the tolerance.
  for (int i = 0; i < 16; ++i) {
    float expected = 0.0f;
    for (const auto& entry : nonzero) {
      if (entry.first == i) expected = entry.second;
    }
    EXPECT_NEAR(p[i], expected, 0.0005f) << "element " << i;
  }
}

TEST_F(SceneProjection, TangentsFollowThePolynomialAndTheLimit) {
  // The argument is half the field of view in radians, so 120 becomes π/3. The polynomial gives
  // 1.7310 here, against the true 1.7321.
  EXPECT_NEAR(tanpoly(120.0f * 3.1415927f / 360.0f), 1.7310f, 0.0001f);   // fov 120
  EXPECT_NEAR(tanpoly(170.0f * 3.1415927f / 360.0f), 7.056f, 0.001f);    // fov 170, not 11.43
  // A field of view of 45 is expected to give a view tangent of 1.192, while 100 gives the limit
  // value 57.29.
  start_3d_scene(1, 1000, 45);
  EXPECT_NEAR(engine_->view_tangent, 1.192f, 0.0005f);
  start_3d_scene(1, 1000, 100);
  EXPECT_NEAR(engine_->view_tangent, 57.29f, 0.01f);
  start_3d_scene(1, 1000, 170);
  // The projection's height comes from the polynomial too.
  EXPECT_NEAR(engine_->projection[5], 1.0f / 7.056f, 0.0005f);
}

// Mode 2 is orthographic. The half height is 100 * 2 * tan(30°) = 115.47, so element 5 is about
// 0.00866 and element 0 is that divided by 640 / 480.
TEST_F(SceneProjection, OrthographicHalfHeightSpansAHundredNearDistances) {
  start_3d_scene(2, 500, -60);
  const float half_height = 100.0f * 2.0f * std::tan(30.0f * 3.1415927f / 180.0f);
  EXPECT_NEAR(engine_->projection[5], 1.0f / half_height, 1e-6f);
  EXPECT_NEAR(engine_->projection[0], 1.0f / (half_height * 640.0f / 480.0f), 1e-6f);
  // Element 11 is 0 and element 15 is 1, so w stays 1 and does not depend on z.
  EXPECT_EQ(engine_->projection[11], 0.0f);
  EXPECT_EQ(engine_->projection[15], 1.0f);
  EXPECT_NEAR(engine_->view_tangent, 57.29f, 0.01f);
}

TEST_F(SceneProjection, SceneStartResetsTheCamera) {
  start_3d_scene(1, 100, 45);
  set_camera_up(0, 0, 1);
  set_camera(5, 5, 5, 0, 0, 0);
  translate_transform(1, 1, 1);
  // The second start must undo the camera, up vector, transform, depth clear flag, texture
  // selection and cull mode that were set before it.
  start_3d_scene(1, 100, 45);
  float identity[16];
  set_identity(identity);
  const float* object = object_matrix();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(engine_->view[i], identity[i]) << "view element " << i;
    EXPECT_EQ(object[i], identity[i]) << "object element " << i;
  }
  EXPECT_EQ(engine_->up[2], 0.0f);
  EXPECT_EQ(engine_->up[1], 1.0f);
  EXPECT_EQ(screen_->clear_depth_next_frame, 1);
  EXPECT_EQ(scene_command_state.selected_texture_a, -1);
  EXPECT_EQ(scene_command_state.cull_mode, 0);
}

// On a square screen with a field of view of 90, each side plane leans 45° (s = √0.5). A plane's
// distance is a x + b y + c z + d. With the eye at z = 10 the near plane is z ≤ 9 (near distance
// 1) and the far plane is z ≥ -91 (far distance 101).
TEST_F(SceneProjection, FrustumPlanesOfAKnownCamera) {
  set_screen(100, 100);
  start_3d_scene(1, 101, 90);
  set_camera(0, 0, 10, 0, 0, 0);  // looking down -z from z = 10
  const float s = std::sqrt(0.5f);
  // right, left, bottom, top, far, near
  const float expected[6][4] = {{-s, 0, -s, 10 * s}, {s, 0, -s, 10 * s}, {0, s, -s, 10 * s},
                                {0, -s, -s, 10 * s}, {0, 0, 1, 91},       {0, 0, -1, 9}};
  for (int p = 0; p < 6; ++p) {
    const FrustumPlane& plane = engine_->frustum[p];
    const float got[4] = {plane.a, plane.b, plane.c, plane.d};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[p][k], 2e-3f) << "plane " << p << " value " << k;
  }
  // Just behind the near plane (z = 9), reaching into the volume.
  EXPECT_TRUE(engine_->sphere_in_frustum(0, 0, 9.5f, 1.0f));
  // This centre lies behind the eye, so its near distance is -2, which is beyond the radius of 1.
  EXPECT_FALSE(engine_->sphere_in_frustum(0, 0, 11.0f, 1.0f));
}

// A sphere counts as inside while each plane distance is at least minus its radius, the boundary
// included.
TEST_F(SceneProjection, ASphereTouchingAPlaneFromOutsideIsInside) {
  start_3d_scene(1, 100, 45);
  const FrustumPlane& near_plane = engine_->frustum[FRUSTUM_NEAR];
  // Place the centre where the near plane's distance is exactly -1.
  const float z = -(near_plane.d + 1.0f) / near_plane.c;
  // The float arithmetic must land exactly on -1, or the two checks below would not sit on the
  // boundary.
  ASSERT_EQ(near_plane.c * z + near_plane.d, -1.0f);
  EXPECT_TRUE(engine_->sphere_in_frustum(0, 0, z, 1.0f));
  EXPECT_FALSE(engine_->sphere_in_frustum(0, 0, z, 0.999f));
}

// The Part's rows: identity matrices over the whole 640 x 480 screen.
class WorldScreen : public scene_test::HeadlessScene {
 protected:
  // With identity matrices, clip coordinates equal world coordinates. x from -1 to 1 spans columns
  // 0 to 640, y from 1 to -1 spans rows 0 to 480, and z from -1 to 1 spans depth 0 to 1.
  void SetUp() override {
    HeadlessScene::SetUp();
    set_identity(engine_->projection);
    set_identity(engine_->view);
  }
};

TEST_F(WorldScreen, IdentityRows) {
  struct Row {
    double x, y, z, sx, sy, depth;
  };
  const std::vector<Row> rows = {{0, 0, 0, 320, 240, 0.5}, {1, 1, 1, 640, 0, 1}, {-1, -1, -1, 0, 480, 0}};
  for (const Row& row : rows) {
    double sx = 0, sy = 0, depth = 0;
    ASSERT_EQ(world_to_screen(row.x, row.y, row.z, sx, sy, depth), 1);
    EXPECT_DOUBLE_EQ(sx, row.sx);
    EXPECT_DOUBLE_EQ(sy, row.sy);
    EXPECT_DOUBLE_EQ(depth, row.depth);
  }
  // The way back measures rows as 479 - sy. Row 239 gives 240 / 480 * 2 - 1 = 0, and row 479 gives
  // -1.
  const std::vector<Row> back = {{0, 0, 0, 320, 239, 0.5}, {-1, -1, -1, 0, 479, 0}};
  for (const Row& row : back) {
    double x = 9, y = 9, z = 9;
    ASSERT_EQ(screen_to_world(row.sx, row.sy, row.depth, x, y, z), 1);
    EXPECT_NEAR(x, row.x, 1e-6);
    EXPECT_NEAR(y, row.y, 1e-6);
    EXPECT_NEAR(z, row.z, 1e-6);
  }
}

TEST_F(WorldScreen, ZeroClipWFailsAndKeepsTheOutputs) {
  start_3d_scene(1, 100, 45);
  double sx = 7, sy = 8, depth = 9;
  // With a perspective matrix and an identity view, w is -z, so a point at z = 0 cannot be
  // divided. The call returns 0 and leaves the outputs at their sentinels.
  EXPECT_EQ(world_to_screen(0, 0, 0, sx, sy, depth), 0);  // the eye itself
  EXPECT_EQ(sx, 7);
  EXPECT_EQ(sy, 8);
  EXPECT_EQ(depth, 9);
}

TEST_F(WorldScreen, AllZeroProjectionGivesDeviceCoordinates) {
  std::memset(engine_->projection, 0, sizeof(engine_->projection));
  double x = 0, y = 0, z = 0;
  // The result equals the device coordinates of the pixel. x is 480 / 640 * 2 - 1 = 0.5, y is (479
  // - 119) / 480 * 2 - 1 = 0.5, and z is 1 * 2 - 1 = 1.
  ASSERT_EQ(screen_to_world(480, 119, 1, x, y, z), 1);
  EXPECT_NEAR(x, 0.5, 1e-6);
  EXPECT_NEAR(y, 0.5, 1e-6);
  EXPECT_NEAR(z, 1.0, 1e-6);
}

TEST_F(WorldScreen, OffsetViewportMapsBothWays) {
  // This viewport spans rows 100 to 299, so y = -1 lands on 100 + 200 = 300.
  set_viewport_rect(0, 100, 640, 200);
  double sx = 0, sy = 0, depth = 0;
  ASSERT_EQ(world_to_screen(0, 1, 0, sx, sy, depth), 1);
  EXPECT_DOUBLE_EQ(sy, 100);  // the viewport's top edge
  ASSERT_EQ(world_to_screen(0, -1, 0, sx, sy, depth), 1);
  EXPECT_DOUBLE_EQ(sy, 300);
  double x = 0, y = 0, z = 0;
  ASSERT_EQ(screen_to_world(320, 199, 0.5, x, y, z), 1);  // the viewport's middle row
  EXPECT_NEAR(y, 0.0, 1e-6);
  ASSERT_EQ(screen_to_world(320, 100, 0.5, x, y, z), 1);
  // Row 100 measures as 100 + 199 - 100 = 199 rows up, and 199 / 200 * 2 - 1 = 0.99.
  EXPECT_NEAR(y, 1.0 - 1.0 / 100.0, 1e-5);
}

TEST_F(WorldScreen, TurnedScreenMeasuresFromItsLogicalHeight) {
  // With the logical size at 480 x 640, the origin maps to (240, 320). Row 639 measures as 0,
  // which gives y = -1.
  set_screen(640, 480, 1);  // logical 480 x 640
  double sx = 0, sy = 0, depth = 0;
  ASSERT_EQ(world_to_screen(0, 0, 0, sx, sy, depth), 1);
  EXPECT_DOUBLE_EQ(sx, 240);
  EXPECT_DOUBLE_EQ(sy, 320);
  double x = 9, y = 9, z = 9;
  ASSERT_EQ(screen_to_world(240, 319, 0.5, x, y, z), 1);
  EXPECT_NEAR(x, 0.0, 1e-6);
  EXPECT_NEAR(y, 0.0, 1e-6);
  ASSERT_EQ(screen_to_world(0, 639, 0, x, y, z), 1);
  EXPECT_NEAR(x, -1.0, 1e-6);
  EXPECT_NEAR(y, -1.0, 1e-6);
}

TEST_F(WorldScreen, PickRayOfAPerspectiveCameraMeetsTheLookedAtPoint) {
  start_3d_scene(1, 1000, 45);
  set_camera(0, -3, 3, 0, 0, 0);
  double nx = 0, ny = 0, nz = 0, fx = 0, fy = 0, fz = 0;
  // Row 239 is the row that maps back to the centre. Depths 0 and -1 give two points on the same
  // pixel's ray.
  ASSERT_EQ(screen_to_world(320, 239, 0, nx, ny, nz), 1);
  ASSERT_EQ(screen_to_world(320, 239, -1, fx, fy, fz), 1);
  // The line through both points passes the origin.
  const double t = nz / (nz - fz);
  EXPECT_NEAR(nx + t * (fx - nx), 0.0, 1e-3);
  EXPECT_NEAR(ny + t * (fy - ny), 0.0, 1e-2);
}

}  // namespace

// A light brought into object space needs the true inverse of the object
// matrix; a singular one is used as it stands.
TEST(ObjectSpaceInverse, GaussJordanInvertsATurnedScaledMoveAndKeepsASingularMatrix) {
  // Scale (2, 4, 0.5), a quarter turn about z, then a move by (3, -1, 7);
  // the zero in the top-left corner needs a row exchange.
  const float m[16] = {0, 2, 0, 0, -4, 0, 0, 0, 0, 0, 0.5f, 0, 3, -1, 7, 1};
  float inverse[16];
  // m is column-major, and its top-left zero forces a pivot swap.
  invert_matrix_or_keep(m, inverse);
  float product[16];
  multiply_matrix(product, m, inverse);
  // Elements 0, 5, 10 and 15 are the diagonal, since i % 5 == 0 only there.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-6f) << i;
  const float light[3] = {3, -1, 7};
  float local[3];
  // The light sits exactly at the move, so in object space it is the origin.
  transform_point(inverse, light, local);
  EXPECT_NEAR(local[0], 0.0f, 1e-6f);
  EXPECT_NEAR(local[1], 0.0f, 1e-6f);
  EXPECT_NEAR(local[2], 0.0f, 1e-6f);

  // The second column is twice the first, so the determinant is zero and the input is expected
  // back unchanged.
  const float singular[16] = {1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  invert_matrix_or_keep(singular, inverse);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(inverse[i], singular[i]) << i;
}
