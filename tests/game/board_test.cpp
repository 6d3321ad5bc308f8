// The camera, the cursor and the tile routines over the recording fake.
#include <cmath>

#include "game/board.h"
#include "game/main_program.h"
#include "game_fake.h"

namespace game_fake {
namespace {

using Board = GameFixture;

// One orbit setting (target, elevation, compass, distance) with the eye position and up vector
// update_camera must produce.
struct CameraRow {
  Vector3 look_at;
  double elevation, compass, distance;
  Vector3 eye;
  Vector3 up;
};

// The up vector comes from the absolute eye position: far out along +x the
// picture is upside down (up points away from look_at's side).
const CameraRow CAMERA_ROWS[] = {
    {{0, 0, 0}, 90, 0, 3, {0, 0, 3}, {-100, 0, 100}},
    {{200, 0, 0}, 90, 0, 3, {200, 0, 3}, {100, 0, 100}},
    {{0, 0, 0}, 30, 90, 2, {0, std::sqrt(3.0), 1}, {0, std::sqrt(3.0) - 100, 100}},
    {{1, 2, 0.5}, 45, 180, 2, {1 - std::sqrt(2.0), 2, 0.5 + std::sqrt(2.0)}, {101 - std::sqrt(2.0), 2, 100}},
};

// The expected up vector is the eye's x and y stepped 100 back along the compass direction, with z
// 100. Row 3 (compass 90, elevation 30, distance 2) puts the eye at (0, 2·cos 30, 2·sin 30) = (0,
// √3, 1) and the up vector at (0, √3−100, 100).
TEST_F(Board, UpdateCameraPlacesTheEyeAndHandsUpThenEyeAndTarget) {
  for (const CameraRow& row : CAMERA_ROWS) {
    fake().calls.clear();
    OrbitCamera c{};
    c.look_at = row.look_at;
    c.elevation = row.elevation;
    c.compass = row.compass;
    c.distance = row.distance;
    EXPECT_EQ(update_camera(c), 0);
    EXPECT_NEAR(c.position.x, row.eye.x, 1e-9);
    EXPECT_NEAR(c.position.y, row.eye.y, 1e-9);
    EXPECT_NEAR(c.position.z, row.eye.z, 1e-9);
    // set_camera_up must come before set_camera; set_camera's first three arguments are the eye
    // and its last three the target.
    ASSERT_EQ(call_names(), (std::vector<std::string>{"set_camera_up", "set_camera"}));
    const Call& up = fake().calls[0];
    EXPECT_NEAR(up.args[0], row.up.x, 1e-9);
    EXPECT_NEAR(up.args[1], row.up.y, 1e-9);
    EXPECT_NEAR(up.args[2], row.up.z, 1e-9);
    const std::vector<double> target{row.look_at.x, row.look_at.y, row.look_at.z};
    EXPECT_EQ(std::vector<double>(fake().calls[1].args.begin() + 3, fake().calls[1].args.end()), target);
    EXPECT_NEAR(fake().calls[1].args[2], row.eye.z, 1e-9);
  }
  // The position alone, without a call.
  fake().calls.clear();
  OrbitCamera c{};
  c.elevation = 0;
  c.compass = 0;
  c.distance = 4;
  // With elevation 0 and compass 0 the eye lies along +x at the full distance, and computing the
  // position alone issues no fake call.
  EXPECT_EQ(camera_orbit_position(c), 0);
  EXPECT_NEAR(c.position.x, 4, 1e-12);
  EXPECT_TRUE(fake().calls.empty());
}

// pick0 and pick1 are two points on the line of sight; the ground point is where that line crosses
// z = 0.
struct GroundRow {
  Vector3 pick0, pick1;
  Vector3 ground;  // expected; before each row the ground is (7, 8, 0)
};

// Row 1 runs from (1,2,2) along (2,2,2), so it needs one step back to reach z = 0: (−1,0,0). Row 2
// runs along (1,−1,−1) and reaches z = 0 after two steps: (2.5,−2.5,0).
const GroundRow GROUND_ROWS[] = {
    {{1, 2, 2}, {3, 4, 4}, {-1, 0, 0}},
    {{0.5, -0.5, 2}, {1.5, -1.5, 1}, {2.5, -2.5, 0}},
    // Parallel to the ground: the previous value stays.
    {{1, 2, 3}, {5, 6, 3}, {7, 8, 0}},
};

TEST_F(Board, GroundPointIsWhereTheLineOfSightMeetsZZero) {
  for (const GroundRow& row : GROUND_ROWS) {
    MouseCursor3D cursor{};
    cursor.ground = Vector3{7, 8, 0};
    fake().script.pick0 = row.pick0;
    fake().script.pick1 = row.pick1;
    update_mouse_cursor(cursor, 90, 0);
    EXPECT_DOUBLE_EQ(cursor.ground.x, row.ground.x);
    EXPECT_DOUBLE_EQ(cursor.ground.y, row.ground.y);
    // The ground always lies on z = 0, and the parallel row must not divide by a zero z difference
    // into an infinite or NaN value.
    EXPECT_EQ(cursor.ground.z, 0);
    EXPECT_TRUE(std::isfinite(cursor.ground.x));
  }
  // A failed unprojection keeps the pick points.
  MouseCursor3D cursor{};
  cursor.pick0 = Vector3{1, 1, 1};
  // With the unprojection failing, pick0 must keep the value set just before.
  fake().script.screen_to_world_fails = true;
  update_mouse_cursor(cursor, 90, 0);
  EXPECT_EQ(cursor.pick0.x, 1);
  EXPECT_EQ(cursor.pick0.z, 1);
}

TEST_F(Board, CursorReadsTheMouseUnprojectsAndDrawsBothArrowParts) {
  MouseCursor3D cursor{};
  cursor.head_colour = 16744448;
  cursor.tail_colour = 8453888;
  fake().script.mouse_x = 12.5;
  fake().script.mouse_y = 34;
  fake().script.pick0 = Vector3{0.25, -0.5, 2};
  update_mouse_cursor(cursor, 60, 10);
  const std::vector<Call> unprojected = calls_named("screen_to_world");
  // The mouse position is unprojected twice, at depth 0 and at depth −1, which gives the two
  // points of the line of sight.
  ASSERT_EQ(unprojected.size(), 2u);
  EXPECT_EQ(unprojected[0].args, (std::vector<double>{12.5, 34, 0}));
  EXPECT_EQ(unprojected[1].args, (std::vector<double>{12.5, 34, -1}));
  // Each arrow part gets its own light colour, a move to pick0, two turns and a draw; the head
  // comes first, as object 98, and the tail follows as object 99.
  EXPECT_EQ(scene_call_names(),
            (std::vector<std::string>{"set_eye_light", "translate_transform", "rotate_transform", "rotate_transform",
                                      "draw_object", "set_eye_light", "translate_transform", "rotate_transform",
                                      "rotate_transform", "draw_object"}));
  const std::vector<Call> lights = calls_named("set_eye_light");
  EXPECT_EQ(lights[0].args, (std::vector<double>{0, 16744448}));
  EXPECT_EQ(lights[1].args, (std::vector<double>{0, 8453888}));
  const std::vector<Call> rotations = calls_named("rotate_transform");
  // For elevation 60 and compass 10 the turns are 30 degrees about x, then 100 about z.
  EXPECT_EQ(rotations[0].args, (std::vector<double>{30, 1, 0, 0}));
  EXPECT_EQ(rotations[1].args, (std::vector<double>{100, 0, 0, 1}));
  EXPECT_EQ(calls_named("translate_transform")[0].args, (std::vector<double>{0.25, -0.5, 2}));
  const std::vector<Call> draws = calls_named("draw_object");
  EXPECT_EQ(draws[0].args, (std::vector<double>{98, 0}));
  EXPECT_EQ(draws[1].args, (std::vector<double>{99, 0}));
}

TEST_F(Board, ButtonLatchesCopyThePressFieldsOnceAndClearOnRelease) {
  struct Step {
    double button1, button2, mouse_x;
    Vector3 ground_aim;
    double latch1, latch2, press_x, press_ground_x;
  };
  // press_ground is the ground of the frame before the press.
  const Step steps[] = {
      {0, 0, 10, {1, 0, 0}, 0, 0, 0, 0},   {1, 0, 20, {2, 0, 0}, 1, 0, 20, 1},
      {1, 0, 30, {3, 0, 0}, 1, 0, 20, 1},  {0, 1, 40, {4, 0, 0}, 0, 1, 40, 3},
      {1, 1, 50, {5, 0, 0}, 1, 1, 50, 4},  {0, 0, 60, {6, 0, 0}, 0, 0, 50, 4},
      {2, 0, 70, {7, 0, 0}, 0, 0, 50, 4},
  };
  MouseCursor3D cursor{};
  for (const Step& s : steps) {
    fake().script.button1 = s.button1;
    fake().script.button2 = s.button2;
    fake().script.mouse_x = s.mouse_x;
    aim_at(s.ground_aim.x, s.ground_aim.y);
    update_mouse_cursor(cursor, 90, 0);
    EXPECT_EQ(cursor.button1_latch, s.latch1) << s.mouse_x;
    EXPECT_EQ(cursor.button2_latch, s.latch2) << s.mouse_x;
    EXPECT_EQ(cursor.press_screen.x, s.press_x) << s.mouse_x;
    EXPECT_EQ(cursor.press_ground.x, s.press_ground_x) << s.mouse_x;
  }
}

// The transform order is scale, move, then turns about x, y and z, followed by the light and the
// draw.
TEST_F(Board, DrawTileSetsItsTransformLightAndSlot) {
  Tile tile{};
  tile.position = Vector3{1, 2, 3};
  tile.rotation = Vector3{10, 20, 30};
  tile.scale = Vector3{2, 4, 0.5};
  tile.colour = Vector3{300, 17, 255};
  tile.object_id = 1;
  tile.object_offset = 2;
  EXPECT_EQ(draw_tile(tile), 0);
  ASSERT_EQ(scene_call_names(),
            (std::vector<std::string>{"scale_transform", "translate_transform", "rotate_transform",
                                      "rotate_transform", "rotate_transform", "set_light", "draw_object"}));
  const std::vector<Call>& c = fake().calls;
  EXPECT_EQ(c[0].args, (std::vector<double>{2, 4, 0.5}));
  EXPECT_EQ(c[1].args, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(c[2].args, (std::vector<double>{10, 1, 0, 0}));
  EXPECT_EQ(c[3].args, (std::vector<double>{20, 0, 1, 0}));
  EXPECT_EQ(c[4].args, (std::vector<double>{30, 0, 0, 1}));
  // The colour channels pack as low byte red, then green, then blue: 300 keeps its low byte, 44.
  EXPECT_EQ(c[5].args, (std::vector<double>{0, 44 | 17 << 8 | 255 << 16, 2, 3, 10, -2, -3, -10, 360}));
  // The object drawn is object_id plus object_offset: 1 + 2 = 3.
  EXPECT_EQ(c[6].args, (std::vector<double>{3, 0}));
}

TEST_F(Board, ColourChannelsAreTruncatedThenTheirLowByteKept) {
  struct Row {
    Vector3 colour;
    int32_t expected;
  };
  // Each channel is truncated toward zero and then only its low byte kept: 255.9→255, 256→0,
  // 1.5→1, −1→255, −0.5→0, 511→255, −256→0.
  const Row rows[] = {
      {{300, 17, 255}, 44 | 17 << 8 | 255 << 16},
      {{-1, 0, 0}, 255},
      {{255.9, 256, 1.5}, 255 | 0 << 8 | 1 << 16},
      {{-0.5, 511, -256}, 0 | 255 << 8 | 0 << 16},
  };
  for (const Row& row : rows) {
    Tile tile{};
    tile.colour = row.colour;
    EXPECT_EQ(tile_colour(tile), row.expected) << row.colour.x;
  }
}

TEST_F(Board, TileRayUsesTheReciprocalScaleAndTheGroundAsOrigin) {
  Tile tile{};
  tile.position = Vector3{1, 2, 0};
  tile.rotation = Vector3{0, 0, 15};
  tile.scale = Vector3{2, 4, 0.5};
  tile.object_id = 1;
  tile.object_offset = 2;
  Vector3 pick{0.5, 0.25, 2};
  Vector3 ground{3, 4, 0};
  fake().script.ray_answers = {-1.75};
  EXPECT_EQ(tile_ray_distance(tile, pick, ground), -1.75);
  ASSERT_EQ(scene_call_names(),
            (std::vector<std::string>{"scale_transform", "translate_transform", "rotate_transform",
                                      "rotate_transform", "rotate_transform", "ray_object_distance"}));
  EXPECT_EQ(fake().calls[0].args, (std::vector<double>{0.5, 0.25, 2}));
  // The query takes object 3 and 0, then the ground (3,4,0) as origin and the pick (0.5,0.25,2) as
  // its last three values.
  EXPECT_EQ(fake().calls[5].args, (std::vector<double>{3, 0, 3, 4, 0, 0.5, 0.25, 2}));

  // A zero scale component: no hit, and no query at all.
  for (int axis = 0; axis < 3; ++axis) {
    fake().calls.clear();
    fake().script.ray_answers = {5};
    Tile flat = tile;
    (&flat.scale.x)[axis] = 0;
    EXPECT_EQ(tile_ray_distance(flat, pick, ground), 0) << axis;
    EXPECT_TRUE(fake().calls.empty()) << axis;
  }
}

TEST_F(Board, VectorRoutines) {
  Vector3 v{};
  EXPECT_EQ(vec3_set(v, 1, 2, 2), 0);
  EXPECT_EQ(vec3_length(v), 3);
  Vector3 w{0.5, -1, 4};
  EXPECT_EQ(vec3_add(v, w), 0);
  EXPECT_EQ(v.x, 1.5);
  EXPECT_EQ(v.y, 1);
  EXPECT_EQ(v.z, 6);
  // Adds w a second time, giving (2, 0, 10); the add_xyz that follows brings v to (−0.5, 1, 0),
  // whose dot product with (2,3,4) is 2.
  vec3_add_vector(v, w);
  EXPECT_EQ(v.z, 10);
  vec3_add_xyz(v, -2.5, 1, -10);
  EXPECT_EQ(v.x, -0.5);
  EXPECT_EQ(vec3_dot_xyz(v, 2, 3, 4), -1 + 3 + 0);
}

TEST_F(Board, TileRecordsCopyEveryFieldThroughTheArray) {
  EngineArray a{};
  // Dimensioning to 1 gives one zeroed element at index 0, so the push lands at index 1 and the
  // size becomes 2.
  array_dim<Tile>(a, 1, 0, 0, 0);
  Tile t{};
  // Treats the tile as 14 consecutive doubles from position.x onward: the four vectors plus
  // object_id and object_offset. Each gets a distinct value, so any field lost in the copy shows.
  for (int i = 0; i < 14; ++i) (&t.position.x)[i] = i + 0.5;
  array_push(a, t);
  ASSERT_EQ(a.size0, 2);
  const Tile& copy = *array_at<Tile>(a, 1);
  for (int i = 0; i < 14; ++i) EXPECT_EQ((&copy.position.x)[i], i + 0.5);
  EXPECT_EQ(array_at<Tile>(a, 0)->object_id, 0);
  array_release<Tile>(a);
}

}  // namespace
}  // namespace game_fake
