/*
 * Implements the recording fake behind the game's engine-call table. Each fake command appends its
 * name, its numbers as doubles and any text to the single Record returned by fake(). The query
 * commands also take their answers from that Record's script. GameFixture::SetUp resets the
 * Record, sends the program's end to exit_codes(), rebuilds the game globals and points
 * game_engine at FAKE_CALLS. TearDown points game_engine back at ENGINE_CALLS, so tests must run
 * between the two.
 */
#include "game_fake.h"

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/math_random.h"
#include "core/program_end.h"
#include "game/main_program.h"
#include "platform/process.h"

namespace game_fake {
namespace {

// The args vector is taken by value and moved into the Call, and text stays empty for commands
// that carry none.
void note(const char* name, std::vector<double> args, std::string text = std::string()) {
  fake().calls.push_back(Call{name, std::move(args), std::move(text)});
}

void fake_start_3d_scene(double n, double f, double fov) { note("start_3d_scene", {n, f, fov}); }
void fake_end_3d_scene() { note("end_3d_scene", {}); }
void fake_set_camera(double ex, double ey, double ez, double tx, double ty, double tz) {
  note("set_camera", {ex, ey, ez, tx, ty, tz});
}
void fake_set_camera_up(double x, double y, double z) { note("set_camera_up", {x, y, z}); }
void fake_translate(double x, double y, double z) { note("translate_transform", {x, y, z}); }
void fake_rotate(double a, double x, double y, double z) { note("rotate_transform", {a, x, y, z}); }
void fake_scale(double x, double y, double z) { note("scale_transform", {x, y, z}); }
void fake_set_light(int32_t n, int32_t colour, double px, double py, double pz, double dx, double dy, double dz,
                    double cutoff) {
  note("set_light", {double(n), double(colour), px, py, pz, dx, dy, dz, cutoff});
}
void fake_set_eye_light(int32_t n, int32_t colour) { note("set_eye_light", {double(n), double(colour)}); }
void fake_draw_line_3d(double x1, double y1, double z1, double x2, double y2, double z2, double width,
                       double colour) {
  note("draw_line_3d", {x1, y1, z1, x2, y2, z2, width, colour});
}
void fake_draw_point_3d(double x, double y, double z, double size, int32_t colour) {
  note("draw_point_3d", {x, y, z, size, double(colour)});
}
void fake_draw_object(int32_t slot, int32_t frame) { note("draw_object", {double(slot), double(frame)}); }
void fake_load_object(const EngineString& name, int32_t slot) { note("load_object", {double(slot)}, name.c_str()); }
// Answers are used up in call order: with {0, -5, 3, 4}, the four tile queries of one frame get
// those values, and a fifth query gets 0.
double fake_ray(int32_t slot, int32_t frame, double x, double y, double z, double dx, double dy, double dz) {
  note("ray_object_distance", {double(slot), double(frame), x, y, z, dx, dy, dz});
  std::deque<double>& answers = fake().script.ray_answers;
  if (answers.empty()) return 0;
  const double answer = answers.front();
  answers.pop_front();
  return answer;
}
// A depth of exactly 0 reads pick0 and any other depth reads pick1. On scripted failure, x, y and
// z are left unchanged.
int32_t fake_screen_to_world(double sx, double sy, double depth, double& x, double& y, double& z) {
  note("screen_to_world", {sx, sy, depth});
  if (fake().script.screen_to_world_fails) return 0;
  const Vector3& p = depth == 0 ? fake().script.pick0 : fake().script.pick1;
  x = p.x;
  y = p.y;
  z = p.z;
  return 1;
}
int32_t fake_print_text(const EngineString& text, double x, double y, int32_t kerning) {
  note("print_text", {x, y, double(kerning)}, text.c_str());
  return 0;
}
void fake_get_desktop_size(double& width, double& height) {
  note("get_desktop_size", {});
  width = fake().script.desktop_width;
  height = fake().script.desktop_height;
}
void fake_present_frame() { note("present_frame", {}); }
// Key queries are counted but not appended to calls, so call_names never shows them. The vector
// grows to fit the code: a first query of 211 resizes it to 212 zeros, and n becomes 1.
int32_t fake_key_state(uint32_t code) {
  std::vector<int32_t>& queries = fake().key_queries;
  if (queries.size() <= code) queries.resize(code + 1, 0);
  const int32_t n = ++queries[code];
  if (fake().script.key_answer) return fake().script.key_answer(code, n);
  return fake().script.keys_down.count(code) != 0 ? 1 : 0;
}
void fake_mouse_state(double& x, double& y, double& b1, double& b2) {
  note("mouse_state", {});
  x = fake().script.mouse_x;
  y = fake().script.mouse_y;
  b1 = fake().script.button1;
  b2 = fake().script.button2;
}
void fake_set_screen(int32_t width, int32_t height, int32_t fullscreen) {
  note("set_screen", {double(width), double(height), double(fullscreen)});
}
// Like key queries, focus queries are not recorded. An empty deque keeps answering 1.
int32_t fake_focused() {
  std::deque<int32_t>& answers = fake().script.focus_answers;
  if (answers.empty()) return 1;
  const int32_t answer = answers.front();
  answers.pop_front();
  return answer;
}

}  // namespace

// A function-local static, so one Record lives for the whole test binary. SetUp replaces it with a
// fresh one.
Record& fake() {
  static Record record;
  return record;
}

// The aggregate is initialised by position, so these pointers must stay in the same order as the
// members of GameEngineCalls.
const GameEngineCalls FAKE_CALLS = {
    &fake_start_3d_scene, &fake_end_3d_scene,    &fake_set_camera,       &fake_set_camera_up, &fake_translate,
    &fake_rotate,         &fake_scale,           &fake_set_light,        &fake_set_eye_light, &fake_draw_line_3d,
    &fake_draw_point_3d,  &fake_draw_object,     &fake_load_object,      &fake_ray,           &fake_screen_to_world,
    &fake_print_text,     &fake_get_desktop_size, &fake_present_frame,   &fake_key_state,     &fake_mouse_state,
    &fake_set_screen,     &fake_focused,
};

std::vector<Call> calls_named(const std::string& name) {
  std::vector<Call> out;
  for (const Call& call : fake().calls) {
    if (call.name == name) out.push_back(call);
  }
  return out;
}

std::vector<std::string> call_names() {
  std::vector<std::string> out;
  for (const Call& call : fake().calls) out.push_back(call.name);
  return out;
}

// get_desktop_size, set_screen, load_object and present_frame are not filtered out, so they still
// appear here when recorded.
std::vector<std::string> scene_call_names() {
  std::vector<std::string> out;
  for (const Call& call : fake().calls) {
    if (call.name != "print_text" && call.name != "mouse_state" && call.name != "screen_to_world") {
      out.push_back(call.name);
    }
  }
  return out;
}

std::vector<int>& GameFixture::exit_codes() {
  static std::vector<int> codes;
  return codes;
}

void GameFixture::SetUp() {
  // Drops the scripts, calls and key counts left by an earlier test.
  fake() = Record{};
  exit_codes().clear();
  // The lambda captures nothing and reaches the static vector through exit_codes(), so it stays
  // valid until TearDown clears the seam.
  platform::set_exit_seam([](int code) { exit_codes().push_back(code); });
  reset_program_end_guards();
  last_error = LastErrorState{0, 0, 0};
  engine_globals = ENGINE_GLOBALS_INITIAL;
  game_engine = &FAKE_CALLS;
  // Releases the tile array before the globals are constructed again.
  array_release<Tile>(tiles);
  game_globals_construct();
  // The chained assignment sets all five globals to 0.
  selected_tile = grabbed_tile = nearest_index = nearest_distance = turn_angle = 0;
  // A fixed seed makes the random tile colours reproducible within each test.
  seed_random(1);
}

void GameFixture::TearDown() {
  game_engine = &ENGINE_CALLS;
  platform::set_exit_seam(nullptr);
  reset_program_end_guards();
  game_globals_destruct();
}

void GameFixture::aim_at(double x, double y) {
  fake().script.pick0 = Vector3{x, y, 2};
  fake().script.pick1 = Vector3{x, y, 1};
}

// Only the recorded calls are cleared. The script and the tiles laid out by game_start remain for
// the test to use.
void GameFixture::start_board() {
  game_start();
  fake().calls.clear();
}

}  // namespace game_fake
