// Collision queries against slots: rays, spheres, boxes and cones at the
// current object transform, the last-hit record and face data.
#include <gtest/gtest.h>

#include <vector>

#include "core/engine_array.h"
#include "gfx3d/scene_commands.h"
#include "scene_headless_fixture.h"
#include "scene_parts.h"

namespace {

using scene_test::box;
using scene_test::fill_slot;
using scene_test::square;

constexpr int32_t TRIANGLE = 1;
constexpr int32_t CUBE = 2;
constexpr int32_t TWO_FRAMES = 3;
constexpr int32_t SCENE = 4;

class ObjectQueries : public scene_test::HeadlessScene {
 protected:
  void SetUp() override {
    HeadlessScene::SetUp();
    start_3d_scene(1, 1000, 45);
    fill_slot(*engine_, TRIANGLE, {{{{0, -1, -1}, {0, 1, -1}, {0, 0, 1}}}});
    fill_slot(*engine_, CUBE, {{box({-1, -1, -1}, {1, 1, 1})}});
    fill_slot(*engine_, TWO_FRAMES, {{box({-1, -1, -1}, {1, 1, 1}), box({-2, -2, -2}, {2, 2, 2})}});
    // Two parts: a square at z = 5 and a cube at the origin.
    fill_slot(*engine_, SCENE, {{square(-1, -1, 1, 1, 5)}, {box({-1, -1, -1}, {1, 1, 1})}});
    scene_command_state.last_hit_index = -1;
  }
};

TEST_F(ObjectQueries, RayDistanceIsInWorldUnitsWhateverTheDirectionsLength) {
  for (double length : {1.0, 0.01, 250.0}) {
    EXPECT_FLOAT_EQ(ray_object_distance(CUBE, 0, -10, 0, 0, length, 0, 0), 9.0f) << length;
  }
  // The nearest of the cube's crossings is a face of x = -1.
  const int32_t face = get_last_hit_face();
  EXPECT_TRUE(face == 4 || face == 5) << face;
}

TEST_F(ObjectQueries, RayBehindTheOriginGivesTheNearestNegativeDistance) {
  EXPECT_FLOAT_EQ(ray_object_distance(CUBE, 0, 10, 0, 0, 1, 0, 0), -9.0f);
  EXPECT_FLOAT_EQ(ray_object_distance(TRIANGLE, 0, 3, 0, 0, 1, 0, 0), -3.0f);
}

TEST_F(ObjectQueries, AMissGivesZeroAndFaceZero) {
  ray_object_distance(CUBE, 0, -10, 0, 0, 1, 0, 0);
  ASSERT_NE(scene_command_state.last_hit_index, -1);
  EXPECT_EQ(ray_object_distance(CUBE, 0, -10, 5, 0, 1, 0, 0), 0.0);
  EXPECT_EQ(scene_command_state.last_hit_index, -1);
  EXPECT_EQ(last_hit_face(), 0);
}

TEST_F(ObjectQueries, MissingFramesMissWithTheirLastHitRules) {
  for (int32_t frame : {5, -1}) {
    scene_command_state.last_hit_index = 12;
    EXPECT_EQ(ray_object_distance(TWO_FRAMES, frame, -10, 0, 0, 1, 0, 0), 0.0) << frame;
    EXPECT_EQ(scene_command_state.last_hit_index, 12) << "the ray leaves it, frame " << frame;
    EXPECT_EQ(sphere_hits_object(TWO_FRAMES, frame, 5, 0, 0, 0), 0);
    EXPECT_EQ(scene_command_state.last_hit_index, -1);
    scene_command_state.last_hit_index = 12;
    EXPECT_EQ(box_hits_object(TWO_FRAMES, frame, 0, 0, 0, 4, 4, 4), 0);
    EXPECT_EQ(scene_command_state.last_hit_index, -1);
  }
  EXPECT_FLOAT_EQ(ray_object_distance(TWO_FRAMES, 1, -10, 0, 0, 1, 0, 0), 8.0f);
}

TEST_F(ObjectQueries, ScaleIsTestedAtItsReciprocal) {
  scale_transform(2, 2, 2);
  // The cube is tested at half size: its face at x = -0.5.
  EXPECT_FLOAT_EQ(ray_object_distance(CUBE, 0, -10, 0, 0, 1, 0, 0), 9.5f);
  scale_transform(0.5, 0.5, 0.5);
  EXPECT_FLOAT_EQ(ray_object_distance(CUBE, 0, -10, 0, 0, 1, 0, 0), 8.0f);
}

TEST_F(ObjectQueries, TransformsCarryTheRayIntoObjectSpace) {
  translate_transform(0, 5, 0);
  EXPECT_FLOAT_EQ(ray_object_distance(CUBE, 0, -10, 5, 0, 1, 0, 0), 9.0f);
  EXPECT_EQ(ray_object_distance(CUBE, 0, -10, 0, 0, 1, 0, 0), 0.0);
  // The triangle in the plane x = 0, turned to face along z.
  translate_transform(0, 0, 0);
  rotate_transform(90, 0, 1, 0);
  EXPECT_FLOAT_EQ(ray_object_distance(TRIANGLE, 0, 0, 0, 10, 0, 0, -1), 10.0f);
}

TEST_F(ObjectQueries, NearestHitAcrossPartsKeepsItsOwnTriangleIndex) {
  // Down -z from z = 10: the square at 5 (part 0) is met before the cube.
  EXPECT_FLOAT_EQ(ray_object_distance(SCENE, 0, 0.5, 0.5, 10, 0, 0, -1), 5.0f);
  const int32_t& hit = scene_command_state.last_hit_index;
  EXPECT_TRUE(hit == 0 || hit == 3) << hit;
  // From z = 3 the square lies behind and the cube ahead.
  EXPECT_FLOAT_EQ(ray_object_distance(SCENE, 0, 0.5, 0.5, 3, 0, 0, -1), 2.0f);
  EXPECT_TRUE(hit == 0 || hit == 3) << "the cube's +z face, " << hit;
}

TEST_F(ObjectQueries, SpheresHitByTriangleOrByTheFirstCorner) {
  EXPECT_EQ(sphere_hits_object(CUBE, 0, 0.5, 0, 0, 1.2), 1);
  EXPECT_EQ(scene_command_state.last_hit_index % 3, 0);
  EXPECT_NE(scene_command_state.last_hit_index, -1);
  EXPECT_EQ(sphere_hits_object(CUBE, 0, 0.1, 0, 0, 1.2), 0);
  // Around the first corner (-1, -1, 1): a hit without a triangle test.
  EXPECT_EQ(sphere_hits_object(CUBE, 0, 0.05, -1, -1, 1), 1);
  EXPECT_EQ(scene_command_state.last_hit_index, -1);
  EXPECT_EQ(sphere_hits_object(CUBE, 0, 1, 10, 10, 10), 0);
}

TEST_F(ObjectQueries, BoxSizesReachAlongTheirOwnAxes) {
  // 6 high: reaches down to y 0.4, into the cube's top at y = 1.
  EXPECT_EQ(box_hits_object(CUBE, 0, 0, 3.4, 0, 0.4, 6, 0.4), 1);
  EXPECT_NE(scene_command_state.last_hit_index, -1);
  EXPECT_EQ(box_hits_object(CUBE, 0, 0, 3.4, 0, 0.4, 0.4, 6), 0);
  EXPECT_EQ(box_hits_object(CUBE, 0, 0, 0, 3.4, 0.4, 0.4, 6), 1);
  EXPECT_EQ(box_hits_object(CUBE, 0, 3.4, 0, 0, 6, 0.4, 0.4), 1);
  // The pre-test adds squared lengths: 9.08 + 3 < 3.9 squared rejects a box
  // that does reach the cube.
  EXPECT_EQ(box_hits_object(CUBE, 0, 0, 3.9, 0, 0.4, 6, 0.4), 0);
  EXPECT_EQ(scene_command_state.last_hit_index, -1);
}

TEST_F(ObjectQueries, SphereAgainstTheTransformsBox) {
  EXPECT_EQ(sphere_hits_box(2.4, 0, 0, 0.5, 4, 2, 2), 1);
  EXPECT_EQ(sphere_hits_box(2.6, 0, 0, 0.5, 4, 2, 2), 0);
  translate_transform(1, 0, 0);
  EXPECT_EQ(sphere_hits_box(3.4, 0, 0, 0.5, 4, 2, 2), 1);
}

TEST_F(ObjectQueries, ConesAreTestedAgainstTheObject) {
  const float apex[3] = {-5, 0, 0};
  const float along[3] = {1, 0, 0};
  const float away[3] = {-1, 0, 0};
  EXPECT_EQ(engine_->cone_hits_object(CUBE, 0, apex, along, 10), 1.0f);
  EXPECT_EQ(engine_->cone_hits_object(CUBE, 0, apex, away, 10), 0.0f);
  EXPECT_EQ(engine_->cone_hits_object(CUBE, 7, apex, along, 10), 0.0f);
}

TEST_F(ObjectQueries, SlotsOutsideTheTableAnswerAsEmpty) {
  for (int32_t slot : {-1, 4096, 1 << 30}) {
    EXPECT_EQ(ray_object_distance(slot, 0, -10, 0, 0, 1, 0, 0), 0.0);
    EXPECT_EQ(sphere_hits_object(slot, 0, 100, 0, 0, 0), 0);
    EXPECT_EQ(box_hits_object(slot, 0, 0, 0, 0, 100, 100, 100), 0);
  }
}

TEST_F(ObjectQueries, FaceDataCountsAcrossParts) {
  EngineArray out{};
  get_face_data(SCENE, 0, 2, out);  // the cube's first triangle
  ASSERT_EQ(out.size0, 3);
  ASSERT_EQ(out.size1, 9);
  EXPECT_EQ(*array_at<double>(out, 0, 0), -1.0);
  EXPECT_EQ(*array_at<double>(out, 0, 2), 1.0);
  EXPECT_EQ(*array_at<double>(out, 1, 0), 1.0);
  EXPECT_EQ(*array_at<double>(out, 0, 5), static_cast<double>(WHITE_COLOUR));
  get_face_data(SCENE, 0, 0, out);
  EXPECT_EQ(*array_at<double>(out, 0, 2), 5.0);
  for (int32_t face : {14, -1, 1 << 30}) {
    get_face_data(SCENE, 0, face, out);
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 9; ++j) EXPECT_EQ(*array_at<double>(out, k, j), 0.0) << face;
    }
  }
  get_face_data(-5, 0, 0, out);
  EXPECT_EQ(*array_at<double>(out, 0, 0), 0.0);
  array_release<double>(out);
}

}  // namespace
