// A recording stand-in for the engine commands the game calls: it scripts
// the mouse, the keys, the pick points and the ray answers, and records
// every call in order. The runtime core and the end of the program stay
// real, the exit behind the exit seam.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "game/board.h"
#include "game/engine_calls.h"

namespace game_fake {

struct Call {
  std::string name;
  std::vector<double> args;
  std::string text;  // print_text and load_object
};

struct Script {
  double mouse_x = 320;
  double mouse_y = 240;
  double button1 = 0;
  double button2 = 0;
  std::set<uint32_t> keys_down;
  // Overrides keys_down when set: the answer for the n-th query (from 1) of
  // that code.
  std::function<int32_t(uint32_t code, int32_t query)> key_answer;
  Vector3 pick0{0, 0, 2};
  Vector3 pick1{0, 0, 1};
  bool screen_to_world_fails = false;
  // Answers of the ray queries in call order; 0 once used up.
  std::deque<double> ray_answers;
  double desktop_width = 1920;
  double desktop_height = 1080;
  // Answers of the focus query in call order; 1 once used up.
  std::deque<int32_t> focus_answers;
};

struct Record {
  Script script;
  std::vector<Call> calls;
  std::vector<int32_t> key_queries;  // queries per code
};

Record& fake();
extern const GameEngineCalls FAKE_CALLS;

// The recorded calls of one name, in order.
std::vector<Call> calls_named(const std::string& name);
// Every name in call order.
std::vector<std::string> call_names();
// The names of the 3D state calls only (transforms, lights, drawing, rays).
std::vector<std::string> scene_call_names();

// The game unit over the fake, its globals fresh and the generator seeded;
// the program's end goes to the exit seam.
class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  static std::vector<int>& exit_codes();
  // Puts the ground point under the mouse at (x, y): a vertical line of
  // sight through it.
  static void aim_at(double x, double y);
  // Four tiles as the start lays them out, without the start's calls.
  static void start_board();
};

}  // namespace game_fake
