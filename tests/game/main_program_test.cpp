// The main program over the recording fake: the start, the tile pass with
// dragging and turning, the keys and clamps, Insert and Delete, the overlay
// and Delete of the tile being dragged or turned.
#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "core/math_random.h"
#include "core/program_end.h"
#include "core/string_operators.h"
#include "game/main_program.h"
#include "game_fake.h"

namespace game_fake {
namespace {

using MainProgram = GameFixture;

Tile& tile(int32_t k) { return *array_at<Tile>(tiles, k); }

TEST_F(MainProgram, StartLoadsTheModelsGoesFullScreenAndLaysOutFourTiles) {
  fake().script.desktop_width = 1280.9;
  fake().script.desktop_height = 800;
  seed_random(7);
  game_start();
  EXPECT_EQ(call_names(), (std::vector<std::string>{"load_object", "load_object", "load_object", "load_object",
                                                    "get_desktop_size", "set_screen"}));
  const std::vector<Call> loads = calls_named("load_object");
  const char* names[] = {"Square-Tile.vxm", "Triangle-Tile.vxm", "ArrowHead.vxm", "ArrowTail.vxm"};
  const double slots[] = {0, 1, 98, 99};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(loads[i].text, names[i]);
    EXPECT_EQ(loads[i].args[0], slots[i]);
  }
  EXPECT_EQ(calls_named("set_screen")[0].args, (std::vector<double>{1280, 800, 1}));

  // The same generator again: blue, green, red per tile, 17 to 289.
  seed_random(7);
  ASSERT_EQ(tiles.size0, 4);
  const Vector3 positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1.5, 1.5, 0}};
  for (int32_t k = 0; k < 4; ++k) {
    const double blue = random_int(16) * 17 + 17;
    const double green = random_int(16) * 17 + 17;
    const double red = random_int(16) * 17 + 17;
    const Tile& t = tile(k);
    EXPECT_EQ(t.colour.x, red) << k;
    EXPECT_EQ(t.colour.y, green) << k;
    EXPECT_EQ(t.colour.z, blue) << k;
    EXPECT_EQ(t.position.x, positions[k].x) << k;
    EXPECT_EQ(t.position.y, positions[k].y) << k;
    EXPECT_EQ(t.position.z, 0) << k;
    EXPECT_EQ(t.object_id, k == 0 ? 1 : 0) << k;
    EXPECT_EQ(t.object_offset, 0);
    EXPECT_EQ(t.rotation.z, k == 0 ? 15 : 0) << k;
    EXPECT_EQ(t.scale.x, k == 3 ? 2 : 1) << k;
    EXPECT_EQ(t.scale.z, k == 3 ? 2 : 1) << k;
  }
  EXPECT_EQ(camera.position.z, 3);
  EXPECT_EQ(camera.elevation, 90);
  EXPECT_EQ(camera.compass, 0);
  EXPECT_EQ(camera.distance, 3);
  EXPECT_EQ(camera.look_at.x, 0);
  EXPECT_EQ(mouse_cursor.head_colour, 16744448);
  EXPECT_EQ(mouse_cursor.tail_colour, 8453888);
  EXPECT_EQ(selected_tile, -1);
  EXPECT_EQ(dragging, 0);
  EXPECT_EQ(turning, 0);
}

TEST_F(MainProgram, FrameRunsItsStepsInOrder) {
  start_board();
  game_frame();
  const std::vector<std::string> names = call_names();
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names.front(), "start_3d_scene");
  EXPECT_EQ(calls_named("start_3d_scene")[0].args, (std::vector<double>{1, 1000, 45}));
  // Four tiles drawn and tested, then the plate under its two lights, the
  // end of the scene, the overlay, the present.
  EXPECT_EQ(calls_named("ray_object_distance").size(), 4u);
  const std::vector<Call> lights = calls_named("set_light");
  ASSERT_EQ(lights.size(), 6u);
  EXPECT_EQ(lights[4].args, (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(lights[5].args, (std::vector<double>{0, 255, 2, 3, 10, -2, -3, -10, 360}));
  const std::vector<Call> draws = calls_named("draw_object");
  ASSERT_EQ(draws.size(), 2u + 4u + 1u);
  EXPECT_EQ(draws.back().args, (std::vector<double>{0, 0}));
  std::vector<std::string> tail(names.end() - 4, names.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"print_text", "print_text", "print_text", "present_frame"}));
  size_t end_at = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "end_3d_scene") end_at = i;
  }
  EXPECT_EQ(names[end_at - 1], "draw_object");
  EXPECT_EQ(names[end_at + 1], "print_text");
  EXPECT_EQ(calls_named("draw_point_3d").size(), 0u);  // nothing selected
}

TEST_F(MainProgram, PressGrabsTheFirstTileNearerThanThoseBeforeIt) {
  start_board();
  aim_at(0.25, -0.5);
  fake().script.button1 = 1;
  // Tile 0 missed, tile 1 the first hit, tile 2 nearer still, tile 3 farther.
  fake().script.ray_answers = {0, -5, 3, 4};
  const Vector3 before = tile(1).colour;
  game_frame();
  EXPECT_EQ(grabbed_tile, 1);
  EXPECT_EQ(selected_tile, 1);
  EXPECT_EQ(dragging, 1);
  EXPECT_EQ(nearest_index, 2);
  EXPECT_EQ(nearest_distance, 3);
  EXPECT_EQ(drag_offset.x, 1 - 0.25);
  EXPECT_EQ(drag_offset.y, 0.5);
  EXPECT_EQ(drag_offset.z, 0);
  // Recoloured at once with channels 0 to 255.
  EXPECT_FALSE(tile(1).colour.x == before.x && tile(1).colour.y == before.y && tile(1).colour.z == before.z);
  EXPECT_LE(tile(1).colour.x, 255);
  // The drag step of the same frame already moved it (offset + ground).
  EXPECT_EQ(tile(1).position.x, 1);
  // The marker sits just above its top.
  const std::vector<Call> marker = calls_named("draw_point_3d");
  ASSERT_EQ(marker.size(), 1u);
  EXPECT_EQ(marker[0].args[0], 1);
  EXPECT_NEAR(marker[0].args[2], 0.101, 1e-12);
  EXPECT_EQ(marker[0].args[3], 5);

  // The tile follows the ground with the offset it had at the press.
  fake().calls.clear();
  aim_at(2.25, 3.5);
  fake().script.ray_answers = {0, 2, 0, 0};
  game_frame();
  EXPECT_EQ(tile(1).position.x, 3);
  EXPECT_EQ(tile(1).position.y, 4);
  // The misses cleared the selection; the drag step selected it again.
  EXPECT_EQ(selected_tile, 1);

  // Released: the drag ends, the selection stays.
  fake().script.button1 = 0;
  game_frame();
  EXPECT_EQ(dragging, 0);
  EXPECT_EQ(selected_tile, 1);
  EXPECT_EQ(tile(1).position.x, 3);
}

// Only a strictly nearer hit becomes the nearest: an equal one later in the
// array changes nothing.
TEST_F(MainProgram, OnlyAStrictlyNearerHitBecomesTheNearest) {
  const struct {
    std::deque<double> answers;
    double index, distance;
  } cases[] = {
      {{0, 3, 3, 0}, 1, 3},
      {{0, -5, 3, 4}, 2, 3},
      {{4, 4, 4, 4}, 0, 4},
      {{0, 0, 0, 0}, -1, 1000},
  };
  for (const auto& c : cases) {
    start_board();
    fake().script.ray_answers = c.answers;
    game_frame();
    EXPECT_EQ(nearest_index, c.index) << c.answers[1];
    EXPECT_EQ(nearest_distance, c.distance) << c.answers[1];
  }
}

// Delete through the game's frame on a board of two tiles (0 the triangle,
// 1 the square): it removes the tile being dragged or turned, or the one
// last dragged or turned until a button is next pressed away from it. A
// miss of the other tile, or of the turned tile itself as the pointer
// circles it, does not lose the tile being turned.
TEST_F(MainProgram, DeleteRemovesTheTileBeingOrLastDraggedOrTurned) {
  struct Frame {
    double button1, button2;
    int32_t under;  // the tile the pointer's ray hits; -1 none
  };
  const struct {
    const char* what;
    std::vector<Frame> frames;  // Delete is down in the last one
    int32_t removed;            // -1 none
  } cases[] = {
      {"drag", {{1, 0, 1}, {1, 0, 1}}, 1},
      {"drag off the tile", {{1, 0, 0}, {1, 0, -1}}, 0},
      {"drag, released", {{1, 0, 0}, {0, 0, 0}, {0, 0, -1}}, 0},
      {"drag, then a click away", {{1, 0, 1}, {0, 0, 1}, {1, 0, -1}, {0, 0, -1}}, -1},
      {"turn, Delete at its first frame", {{0, 1, 0}}, 0},
      {"turn", {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}, 0},
      {"turn of the tile after a missed one", {{0, 1, 1}, {0, 1, 1}}, 1},
      {"turn off the tile", {{0, 1, 1}, {0, 1, -1}, {0, 1, -1}}, 1},
      {"turn, released", {{0, 1, 0}, {0, 1, -1}, {0, 0, -1}, {0, 0, -1}}, 0},
      {"turn, then a click away", {{0, 1, 1}, {0, 0, 1}, {0, 1, -1}, {0, 0, -1}}, -1},
      {"turn, then a press on the other tile", {{0, 1, 1}, {0, 0, -1}, {1, 0, 0}, {0, 0, -1}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_board();
    array_delete_at<Tile>(tiles, 3);
    array_delete_at<Tile>(tiles, 2);
    ASSERT_EQ(tiles.size0, 2);
    fake().script.keys_down = {};
    for (size_t f = 0; f < c.frames.size(); ++f) {
      const Frame& frame = c.frames[f];
      const bool last = f + 1 == c.frames.size();
      aim_at(0.5 + f, -2);
      fake().script.button1 = frame.button1;
      fake().script.button2 = frame.button2;
      fake().script.ray_answers = {frame.under == 0 ? 1.0 : 0.0, frame.under == 1 ? 1.0 : 0.0};
      if (last) {
        fake().script.keys_down = {211};
        fake().calls.clear();
      }
      game_frame();
    }
    // The frame of the Delete marks the tile it removes, and only then.
    EXPECT_EQ(calls_named("draw_point_3d").size(), c.removed == -1 ? 0u : 1u);
    if (c.removed == -1) {
      EXPECT_EQ(tiles.size0, 2);
      continue;
    }
    EXPECT_EQ(tiles.size0, 1);
    if (tiles.size0 != 1) continue;
    // The one left is the other: the square for 0, the triangle for 1.
    EXPECT_EQ(tile(0).object_id, c.removed == 0 ? 0 : 1);
    EXPECT_EQ(selected_tile, -1);
  }
}

TEST_F(MainProgram, CtrlTurnSnapsOnlyTheLaterAngle) {
  start_board();
  const double rad = 3.141592653589793 / 180;
  // The ground point seen from tile 0 (at the origin) at a given direction.
  auto aim_direction = [&](double degrees) { aim_at(-std::cos(degrees * rad), -std::sin(degrees * rad)); };
  fake().script.keys_down = {29};
  fake().script.button2 = 1;
  aim_direction(10);
  fake().script.ray_answers = {1};
  game_frame();
  EXPECT_EQ(turning, 1);
  EXPECT_EQ(grabbed_tile, 0);
  EXPECT_NEAR(turn_offset.z, 15 - 10, 1e-9);
  // The press frame's line, and the press angle snapped by the turn step.
  const std::vector<Call> lines = calls_named("draw_line_3d");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].args, (std::vector<double>{0, 0, 0, 10, 10, 0, 1, 255}));
  EXPECT_NEAR(tile(0).rotation.z, 5, 1e-9);

  const struct {
    double a;
    double rotation;
    std::set<uint32_t> keys;
  } steps[] = {{44, 35, {29}}, {-29, -10, {157}}, {44, 5 + 44, {}}, {-29, 5 - 29, {}}};
  for (const auto& s : steps) {
    fake().calls.clear();
    fake().script.keys_down = s.keys;
    aim_direction(s.a);
    game_frame();
    EXPECT_NEAR(tile(0).rotation.z, s.rotation, 1e-9) << s.a;
    EXPECT_TRUE(calls_named("draw_line_3d").empty()) << s.a;
  }
  fake().script.button2 = 0;
  game_frame();
  EXPECT_EQ(turning, 0);
}

struct KeyRow {
  const char* what;
  std::set<uint32_t> keys;
  double elevation, compass, distance;
  double want_elevation, want_compass, want_distance;
  Vector3 want_look_at;  // from (1, 1, 0)
};

const KeyRow KEY_ROWS[] = {
    {"comma at 359", {51}, 60, 359, 3, 60, 360, 3, {1, 1, 0}},
    {"comma at 360", {51}, 60, 360, 3, 60, 15, 3, {1, 1, 0}},
    {"period at 0", {52}, 60, 0, 3, 60, 345, 3, {1, 1, 0}},
    {"period at 7", {52}, 60, 7, 3, 60, 0, 3, {1, 1, 0}},
    {"left at 360", {203}, 60, 360, 3, 60, 1, 3, {1, 1, 0}},
    {"right at 0", {205}, 60, 0, 3, 60, 359, 3, {1, 1, 0}},
    {"up at 90", {200}, 90, 0, 3, 90, 0, 3, {1, 1, 0}},
    {"down at 30", {208}, 30, 0, 3, 30, 0, 3, {1, 1, 0}},
    {"up and down", {200, 208}, 50, 0, 3, 50, 0, 3, {1, 1, 0}},
    {"equals at 2", {13}, 60, 0, 2, 60, 0, 2, {1, 1, 0}},
    {"minus at 2", {12}, 60, 0, 2, 60, 0, 2.1, {1, 1, 0}},
    {"minus far out", {12}, 60, 0, 50, 60, 0, 50.1, {1, 1, 0}},
    {"W at 0", {17}, 60, 0, 3, 60, 0, 3, {0.9, 1, 0}},
    {"A at 0", {30}, 60, 0, 3, 60, 0, 3, {1, 0.9, 0}},
    {"S at 90", {31}, 60, 90, 3, 60, 90, 3, {1, 1.1, 0}},
    {"D at 90", {32}, 60, 90, 3, 60, 90, 3, {0.9, 1, 0}},
    {"W at 90", {17}, 60, 90, 3, 60, 90, 3, {1, 0.9, 0}},
    {"space", {57}, 60, 0, 3, 60, 0, 3, {0, 0, 0}},
};

TEST_F(MainProgram, KeysThenClamps) {
  for (const KeyRow& row : KEY_ROWS) {
    camera.elevation = row.elevation;
    camera.compass = row.compass;
    camera.distance = row.distance;
    camera.look_at = Vector3{1, 1, 0};
    fake().script.keys_down = row.keys;
    game_apply_keys();
    EXPECT_DOUBLE_EQ(camera.elevation, row.want_elevation) << row.what;
    EXPECT_DOUBLE_EQ(camera.compass, row.want_compass) << row.what;
    EXPECT_NEAR(camera.distance, row.want_distance, 1e-12) << row.what;
    EXPECT_NEAR(camera.look_at.x, row.want_look_at.x, 1e-12) << row.what;
    EXPECT_NEAR(camera.look_at.y, row.want_look_at.y, 1e-12) << row.what;
    EXPECT_EQ(camera.look_at.z, 0) << row.what;
  }
}

TEST_F(MainProgram, InsertAddsAUnitTileAtTheGroundOrAnAllZeroTileWhileOneIsSelected) {
  start_board();
  mouse_cursor.ground = Vector3{0.5, -2.25, 0};
  selected_tile = -1;
  fake().script.keys_down = {210};
  fake().script.key_answer = [](uint32_t code, int32_t query) { return code == 210 && query == 1 ? 1 : 0; };
  seed_random(3);
  game_apply_keys();
  ASSERT_EQ(tiles.size0, 5);
  seed_random(3);
  const double blue = random_int(16777215);
  const double green = random_int(16777215);
  const double red = random_int(16777215);
  const Tile& added = tile(4);
  EXPECT_EQ(added.position.x, 0.5);
  EXPECT_EQ(added.position.y, -2.25);
  EXPECT_EQ(added.scale.x, 1);
  EXPECT_EQ(added.scale.z, 1);
  EXPECT_EQ(added.rotation.z, 0);
  EXPECT_EQ(added.colour.x, red);
  EXPECT_EQ(added.colour.y, green);
  EXPECT_EQ(added.colour.z, blue);
  EXPECT_EQ(added.object_id, 0);

  fake().key_queries.clear();
  selected_tile = 2;
  game_apply_keys();
  ASSERT_EQ(tiles.size0, 6);
  const Tile& zero = tile(5);
  for (int i = 0; i < 14; ++i) EXPECT_EQ((&zero.position.x)[i], 0) << i;
  // The all-zero tile is never picked: no query, and it counts as a miss.
  fake().calls.clear();
  fake().script.key_answer = nullptr;
  fake().script.keys_down = {};
  game_frame();
  EXPECT_EQ(calls_named("ray_object_distance").size(), 5u);
}

TEST_F(MainProgram, InsertWaitsForTheReleaseOrAFocusLossWithoutPresenting) {
  start_board();
  // Released after 300 queries in the wait.
  fake().script.key_answer = [](uint32_t code, int32_t query) { return code == 210 && query <= 301 ? 1 : 0; };
  game_apply_keys();
  EXPECT_EQ(fake().key_queries[210], 302);
  EXPECT_EQ(tiles.size0, 5);
  EXPECT_TRUE(calls_named("present_frame").empty());

  // Held for ever, and the window loses the focus at the 4th look.
  fake().key_queries.clear();
  fake().script.key_answer = [](uint32_t code, int32_t) { return code == 210 ? 1 : 0; };
  fake().script.focus_answers = {1, 1, 1, 0};
  game_apply_keys();
  EXPECT_EQ(fake().key_queries[210], 1 + 4);
  EXPECT_EQ(tiles.size0, 6);
  EXPECT_TRUE(calls_named("present_frame").empty());
}

TEST_F(MainProgram, DeleteRemovesTheSelectedTileAndNothingWithoutOne) {
  start_board();
  fake().script.keys_down = {211};
  selected_tile = -1;
  game_apply_keys();
  EXPECT_EQ(tiles.size0, 4);
  selected_tile = 1.7;  // truncated
  const double moved = tile(2).position.y;
  game_apply_keys();
  ASSERT_EQ(tiles.size0, 3);
  EXPECT_EQ(tile(1).position.y, moved);
  EXPECT_EQ(selected_tile, -1);
}

// Delete of the tile being dragged or turned ends that drag or turn: the
// tile that slides into its index stays where it was, and deleting the last
// tile while its button is still held does not end the game.
TEST_F(MainProgram, DeletingTheGrabbedTileEndsItsDragOrTurnAndTheGameGoesOn) {
  const struct {
    const char* what;
    double button1, button2;
    std::deque<double> press;
    int32_t grabbed;
  } cases[] = {
      {"drag of the last tile", 1, 0, {0, 0, 0, 1}, 3},
      {"turn of the last tile", 0, 1, {0, 0, 0, 1}, 3},
      {"drag and turn of the last tile", 1, 1, {0, 0, 0, 1}, 3},
      {"drag of a middle tile", 1, 0, {0, 0, 1, 2}, 2},
      {"turn of a middle tile", 0, 1, {0, 0, 1, 2}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_board();
    aim_at(5, 5);
    fake().script.keys_down = {};
    fake().script.button1 = c.button1;
    fake().script.button2 = c.button2;
    fake().script.ray_answers = c.press;
    game_frame();
    ASSERT_EQ(grabbed_tile, c.grabbed);
    ASSERT_EQ(selected_tile, c.grabbed);

    // Every ray hits, so a turn alone keeps its selection.
    fake().script.ray_answers = {2, 2, 2, 2};
    fake().script.keys_down = {211};
    game_frame();
    ASSERT_EQ(tiles.size0, 3);
    EXPECT_EQ(dragging, 0);
    EXPECT_EQ(turning, 0);
    EXPECT_EQ(selected_tile, -1);

    // The buttons still held, the cursor moved, every ray missing.
    fake().script.keys_down = {};
    aim_at(6, 7);
    std::vector<Tile> before;
    for (int32_t k = 0; k < tiles.size0; ++k) before.push_back(tile(k));
    testing::internal::CaptureStderr();
    game_frame();
    game_frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(exit_codes().empty());
    EXPECT_EQ(last_error.error_code, 0);
    EXPECT_EQ(err, "");
    ASSERT_EQ(tiles.size0, 3);
    for (int32_t k = 0; k < tiles.size0; ++k) {
      EXPECT_EQ(tile(k).position.x, before[k].position.x) << k;
      EXPECT_EQ(tile(k).position.y, before[k].position.y) << k;
      EXPECT_EQ(tile(k).rotation.z, before[k].rotation.z) << k;
    }
  }
}

TEST_F(MainProgram, OverlayPrintsEachLineAtItsOwnPlace) {
  camera.position = Vector3{1.05, -1.25, 3};
  camera.look_at = Vector3{-0.5, 0.29, -0.004};
  camera.elevation = 45.5;
  camera.compass = 0;
  camera.distance = 2.25;
  mouse_cursor.ground = Vector3{-0.73, -2.75, 12345.678};
  mouse_cursor.screen_x = 320.7;
  mouse_cursor.screen_y = 240.2;
  drag_offset = Vector3{0.25, -0.1, 1e300};
  game_overlay();
  const EngineString huge = cstr_plus_double("z: ", 1e300);
  struct Line {
    const char* text;
    double x, y;
  };
  const Line golden[] = {
      {"Camera", 0, 0},
      {"location", 10, 10},
      {"x: 1.05", 20, 20},
      {"y: -1.25", 20, 30},
      {"z: 3.00", 20, 40},
      {"look_at", 10, 50},
      {"x: -0.50", 20, 60},
      {"y: 0.29", 20, 70},
      {"z: 0.00", 20, 80},
      {"(elevation, compass, distance): (45.5,0,2.25)", 10, 90},
      {"Mouse", 10, 100},
      {"x: -0.73", 20, 110},
      {"y: -2.75", 20, 120},
      {"z: 12345.68", 20, 130},
      {"x: 320", 100, 110},
      {"y: 240", 100, 120},
      {"tpos", 10, 140},
      {"x: 0.25", 20, 150},
      {"y: -0.10", 20, 160},
      // Too large for hundredths: the engine's number-to-text rule.
      {huge.data, 20, 170},
  };
  const std::vector<Call> printed = calls_named("print_text");
  ASSERT_EQ(printed.size(), std::size(golden));
  for (size_t i = 0; i < printed.size(); ++i) {
    EXPECT_EQ(printed[i].text, golden[i].text) << i;
    EXPECT_EQ(printed[i].args, (std::vector<double>{golden[i].x, golden[i].y, 1})) << i;
    for (size_t j = 0; j < i; ++j) EXPECT_NE(printed[j].args, printed[i].args) << j << " and " << i;
  }
}

TEST_F(MainProgram, StaticInitZeroesTheGlobalsAndFreesTheTiles) {
  start_board();
  ASSERT_NE(tiles.data, nullptr);
  dragging = turning = 1;
  camera.distance = 5;
  game_globals_destruct();
  EXPECT_EQ(tiles.data, nullptr);
  game_globals_construct();
  EXPECT_EQ(tiles.size0, 0);
  EXPECT_EQ(dragging, 0);
  EXPECT_EQ(turning, 0);
  EXPECT_EQ(camera.distance, 0);
  EXPECT_EQ(game_stub_function(), 0);
}

}  // namespace
}  // namespace game_fake
