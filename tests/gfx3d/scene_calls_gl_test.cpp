// The calls a 3D scene's set-up hands the driver, recorded: a second
// identical frame's scene start, camera, cull mode, lights and scene end
// send no setting the driver already has; a changed light or camera sends
// just its change; the scene end after GL behind the layer sends the fixed
// 2D state whole; a scene sprite between object draws keeps the game's
// order, draws once with its texture clamped and puts the scene's cull
// mode back; the 3D state a scene leaves stays on to the next scene's
// start, which sets it again, and the first 2D draw between gets the 2D
// state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gfx2d/draw_fixture.h"
#include "gfx2d/primitives.h"
#include "draw/draw_layer.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_sprites.h"
#include "scene_parts.h"

namespace {

using namespace draw_testing;

constexpr int32_t SPRITE = 9;
constexpr int32_t LEFT_SLOT = 4;
constexpr int32_t RIGHT_SLOT = 5;
constexpr int32_t RED = 0x0000FF;
constexpr int32_t GREEN = 0x00FF00;
constexpr int32_t BLUE = 0xFF0000;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::vector<std::string> arguments(const std::string& call) {
  std::vector<std::string> out;
  const size_t open = call.find('(');
  std::string rest = call.substr(open + 1, call.size() - open - 2);
  while (!rest.empty()) {
    const size_t comma = rest.find(", ");
    out.push_back(rest.substr(0, comma));
    rest = comma == std::string::npos ? "" : rest.substr(comma + 2);
  }
  return out;
}

std::string hex(GLenum value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The driver's settings as the recorded calls leave them: which setting a
// call makes (the texture unit, bound texture and light it applies to
// counted in) and whether it leaves that setting as it was.
class DriverShadow {
 public:
  // False for calls that make no setting the layer keeps: draws, clears,
  // matrix operations, pointers, queries, and light positions and spot
  // directions (taken through the modelview matrix in force).
  bool setting(const std::string& call, std::string& key, std::string& value) {
    for (const char* free : {"glDraw", "glClear", "glLoad", "glMult", "glPush", "glPop", "glOrtho", "glTranslate",
                             "glRotate", "glScale", "glGet", "glIsEnabled", "glNormal3f", "glBufferData", "glGen",
                             "glDelete", "glTexImage", "glTexSubImage", "glReadPixels", "SwapBuffers"}) {
      if (starts_with(call, free)) return false;
    }
    if (call.find("Pointer(") != std::string::npos) return false;
    const std::string name = call.substr(0, call.find('('));
    const std::vector<std::string> a = arguments(call);
    const std::string first = a.empty() ? "" : a[0];
    key = name;
    value = call.substr(name.size());
    if (name == "glEnable" || name == "glDisable") {
      key = "capability " + first + (first == "GL_TEXTURE_2D" ? " on " + active_ : "");
      value = name;
    } else if (name == "glEnableClientState" || name == "glDisableClientState") {
      key = "array " + first + (first == "GL_TEXTURE_COORD_ARRAY" ? " of " + client_ : "");
      value = name;
    } else if (name == "glActiveTextureARB") {
      active_ = first;
    } else if (name == "glClientActiveTextureARB") {
      client_ = first;
    } else if (name == "glBindTexture") {
      key = "texture on " + active_;
      value = a[1];
      bound_[active_] = a[1];
    } else if (name == "glTexParameteri") {
      key = "parameter " + a[1] + " of texture " + bound_[active_];
      value = a[2];
    } else if (name == "glTexEnvi") {
      key = "environment " + a[1] + " of " + active_;
      value = a[2];
    } else if (name == "glLightf" || name == "glLightfv") {
      if (a[1] == hex(GL_POSITION) || a[1] == hex(GL_SPOT_DIRECTION)) return false;
      key = "light " + first + " " + a[1];
      value = a[2];
    } else if (name == "glHint" || name == "glLightModelf" || name == "glLightModelfv" || name == "glFogf" ||
               name == "glFogfv" || name == "glFogi" || name == "glPixelStorei" || name == "glBindBufferARB") {
      key = name + " " + first;
    }
    return true;
  }
  // Whether the call leaves a kept setting as the driver already had it.
  bool repeats(const std::string& call) {
    std::string key;
    std::string value;
    if (!setting(call, key, value)) return false;
    const auto it = values_.find(key);
    const bool same = it != values_.end() && it->second == value;
    values_[key] = value;
    return same;
  }
  // The value the calls so far left for a key ("" when none set it).
  std::string value(const std::string& key) const {
    const auto it = values_.find(key);
    return it == values_.end() ? "" : it->second;
  }

 private:
  std::map<std::string, std::string> values_;
  std::map<std::string, std::string> bound_;
  std::string active_ = "GL_TEXTURE0_ARB";
  std::string client_ = "GL_TEXTURE0_ARB";
};

struct Piece {
  const char* name;
  std::function<void()> run;
};

class SceneCalls : public DrawSuite<platform::GL_GROUP_NONE> {
 protected:
  void SetUp() override {
    DrawSuite::SetUp();
    engine_ = new Orlumex3D(&screen());
    engine_globals.engine3d = engine_;
    make_sprite(screen(), SPRITE, 16, 16, [](int32_t, int32_t) { return rgb(GREEN); });
    scene_test::fill_slot(*engine_, LEFT_SLOT, {{scene_test::square(-2.0f, -0.5f, 0.0f, 0.5f, 0.0f)}}, {RED});
    scene_test::fill_slot(*engine_, RIGHT_SLOT, {{scene_test::square(0.0f, -0.5f, 2.0f, 0.5f, 0.0f)}}, {BLUE});
  }
  void TearDown() override {
    draw::record_calls(nullptr);
    end_3d_scene();
    engine_globals.engine3d = nullptr;
    delete engine_;
    screen().scene = nullptr;
    free_sprite(screen(), SPRITE);
    DrawSuite::TearDown();
  }
  static std::vector<std::string> record(const std::function<void()>& run) {
    std::vector<std::string> calls;
    draw::record_calls(&calls);
    run();
    draw::record_calls(nullptr);
    return calls;
  }
  // Each piece's calls, in the frame's order.
  static std::vector<std::vector<std::string>> record_frame(const std::vector<Piece>& pieces) {
    std::vector<std::vector<std::string>> out;
    for (const Piece& p : pieces) out.push_back(record(p.run));
    return out;
  }

  Orlumex3D* engine_ = nullptr;
};

// The camera at (0, 0, z) looking at the origin, two GL lights.
struct FrameSettings {
  double eye_z = 5.0;
  int32_t colour = 0xFFFFFF;
  double light_x = 2.0;
  double spot_cutoff = 45.0;
};

std::vector<Piece> frame_pieces(const FrameSettings& s) {
  return {
      {"scene start", [] { start_3d_scene(1, 100, 45); }},
      {"camera", [s] { set_camera(0, 0, s.eye_z, 0, 0, 0); }},
      {"cull mode", [] { set_cull_mode(1); }},
      {"the same cull mode again", [] { set_cull_mode(1); }},
      {"point light", [s] { set_light(0, s.colour, s.light_x, 3, 10, 0, 0, 0, 360); }},
      {"spot light", [s] { set_light(1, 0x00FF00, 0, 10, 0, 0, -1, 0, s.spot_cutoff); }},
      {"directional light", [] { set_light(2, 0x8080FF, 0, 0, 0, 0, -1, -1, 180); }},
      {"eye light", [] { set_eye_light(3, 0x404040); }},
      {"scene end", [] { end_3d_scene(); }},
  };
}

TEST_F(SceneCalls, ASecondIdenticalFrameSendsNoSettingTheDriverAlreadyHas) {
  const std::vector<Piece> pieces = frame_pieces(FrameSettings{});
  // The set-up's GL is done with; then from a layer that knows nothing, so
  // that the first frame sends every setting it makes and the shadow
  // learns them all.
  record_frame(pieces);
  draw::forget_state();
  DriverShadow shadow;
  for (const std::vector<std::string>& calls : record_frame(pieces)) {
    for (const std::string& call : calls) shadow.repeats(call);
  }
  const std::vector<std::vector<std::string>> second = record_frame(pieces);
  for (size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(pieces[i].name);
    for (const std::string& call : second[i]) {
      EXPECT_FALSE(shadow.repeats(call)) << call;
      // The layer knows the whole state: nothing is asked of the driver.
      EXPECT_FALSE(starts_with(call, "glGet") || starts_with(call, "glIsEnabled")) << call;
    }
  }
  // The camera sends its matrix, a light its position: the pieces are not
  // silent for want of recording.
  EXPECT_FALSE(second[1].empty());
  EXPECT_FALSE(second[4].empty());
}

TEST_F(SceneCalls, AChangedLightOrCameraSendsJustItsChange) {
  const auto light = [](const char* name, GLenum l, GLenum setting, const char* value = "ptr") {
    return std::string(name) + "(" + hex(l) + ", " + hex(setting) + ", " + value + ")";
  };
  struct Case {
    const char* what;
    std::function<void(FrameSettings&)> change;
    const char* piece;  // the piece of frame_pieces that sends them
    std::vector<std::string> calls;
  };
  // The scene start switches lighting off: the first light of a frame
  // switches it on again. A position goes through the camera's matrix, so
  // it is sent every time.
  const std::string lighting = "glEnable(GL_LIGHTING)";
  const std::vector<Case> table = {
      {"nothing changed", [](FrameSettings&) {}, "point light", {lighting, light("glLightfv", GL_LIGHT0, GL_POSITION)}},
      {"camera moved", [](FrameSettings& s) { s.eye_z = 7.0; }, "camera", {"glLoadMatrixf(ptr)"}},
      {"light moved",
       [](FrameSettings& s) { s.light_x = -4.0; },
       "point light",
       {lighting, light("glLightfv", GL_LIGHT0, GL_POSITION)}},
      {"light coloured",
       [](FrameSettings& s) { s.colour = 0x2040FF; },
       "point light",
       {lighting, light("glLightfv", GL_LIGHT0, GL_POSITION), light("glLightfv", GL_LIGHT0, GL_DIFFUSE),
        light("glLightfv", GL_LIGHT0, GL_SPECULAR)}},
      {"spot narrowed",
       [](FrameSettings& s) { s.spot_cutoff = 30.0; },
       "spot light",
       {light("glLightf", GL_LIGHT1, GL_SPOT_CUTOFF, "30"), light("glLightfv", GL_LIGHT1, GL_POSITION),
        light("glLightfv", GL_LIGHT1, GL_SPOT_DIRECTION)}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    const FrameSettings base;
    record_frame(frame_pieces(base));
    record_frame(frame_pieces(base));
    FrameSettings changed = base;
    c.change(changed);
    const std::vector<Piece> pieces = frame_pieces(changed);
    const std::vector<std::vector<std::string>> calls = record_frame(pieces);
    size_t piece = 0;
    while (piece < pieces.size() && std::string(pieces[piece].name) != c.piece) ++piece;
    ASSERT_LT(piece, pieces.size());
    EXPECT_EQ(calls[piece], c.calls);
  }
}

// What the layer cannot know (GL it was told may run behind it) the scene
// end's 2D reset sends whole; what it knows, it does not.
TEST_F(SceneCalls, TheSceneEndSendsTheFixedStateWholeOnlyAfterGLBehindTheLayer) {
  const std::vector<std::string> fixed = {"glDisable(GL_FOG)", "glHint(0xC50, 0x1102)", "glAlphaFunc(GL_GREATER, 0.05)",
                                          "glColor4f(1, 1, 1, 1)"};
  // The set-up's GL is done with.
  start_3d_scene(1, 100, 45);
  end_3d_scene();
  for (bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "after GL behind the layer" : "the layer saw every call");
    start_3d_scene(1, 100, 45);
    if (behind) draw::foreign_gl_may_run();
    const std::vector<std::string> calls = record([] { end_3d_scene(); });
    for (const std::string& setting : fixed) {
      EXPECT_EQ(std::count(calls.begin(), calls.end(), setting), behind ? 1 : 0) << setting;
    }
  }
}

TEST_F(SceneCalls, ASceneSpriteBetweenObjectDrawsKeepsTheirOrderDrawsOnceClampedAndPutsTheCullModeBack) {
  std::vector<std::string> sprite_calls;
  const auto draw_frame = [&] {
    start_3d_scene(1, 100, 45);
    set_camera(0, 0, 5, 0, 0, 0);
    set_cull_mode(1);
    // The later draw covers the earlier one.
    set_depth_test(0);
    draw_object(LEFT_SLOT, 0);
    sprite_calls = record([] { draw_billboard(SPRITE, 0, -1, 0, 0.25); });
    draw_object(RIGHT_SLOT, 0);
  };
  for (int32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first frame" : "second frame");
    set_clear_colour(screen(), 0);
    draw_frame();
    const Frame f = frame();
    // The world's x and y in pixels: 2.76 and 2.07 units a half screen.
    const auto at = [&f](float x, float y) {
      return f.rgb_at(static_cast<int32_t>(80.0f + x / 2.761f * 80.0f),
                      static_cast<int32_t>(60.0f - y / 2.071f * 60.0f));
    };
    EXPECT_EQ(at(-1.5f, 0.0f), RED);
    // The sprite over the object before it, the object after it over the
    // sprite, drawn with the scene's cull mode again (its fronts clockwise).
    EXPECT_EQ(at(-0.5f, 0.0f), GREEN);
    EXPECT_EQ(at(0.5f, 0.0f), BLUE);
    EXPECT_EQ(at(1.5f, 0.0f), BLUE);
    EXPECT_EQ(at(0.0f, 0.8f), GREEN);
    EXPECT_EQ(engine_->cull_mode, 1);
    end_3d_scene();

    int32_t draws = 0;
    for (const std::string& call : sprite_calls) {
      draws += starts_with(call, "glDraw") ? 1 : 0;
      EXPECT_FALSE(starts_with(call, "glBegin")) << call;
      // Clamped as it is drawn, never set to repeat on the way.
      EXPECT_EQ(call.find("GL_REPEAT"), std::string::npos) << call;
    }
    // The object before it, gathered, is drawn as the sprite begins.
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(std::count_if(sprite_calls.begin(), sprite_calls.end(),
                            [](const std::string& call) { return starts_with(call, "glDrawArrays("); }),
              1);
  }
}

}  // namespace

namespace {

// What the scene end owes and the next start sets again.
const char* const SCENE_SWITCHES[] = {"glShadeModel", "glEnable(GL_DEPTH_TEST)", "glDisable(GL_DEPTH_TEST)",
                                      "glEnable(GL_DITHER)", "glDisable(GL_DITHER)"};

}  // namespace

TEST_F(SceneCalls, TheSceneStateStaysOnToTheNextSceneAndA2DDrawBetweenGetsThe2DState) {
  struct Case {
    const char* what;
    std::function<void()> between;  // 2D work between the scenes; null for none
    // The settings in force at the first draw after the work begins.
    std::vector<std::pair<std::string, std::string>> at_draw;
  };
  const std::vector<std::pair<std::string, std::string>> flat_2d = {
      {"capability GL_DEPTH_TEST", "glDisable"}, {"capability GL_CULL_FACE", "glDisable"},
      {"capability GL_LIGHTING", "glDisable"},   {"capability GL_DITHER", "glDisable"},
      {"glShadeModel", "(GL_FLAT)"},             {"glFrontFace", "(0x901)"}};
  const std::vector<Case> table = {
      {"nothing between", nullptr, {}},
      {"a filled box", [this] { render_filled_rect(screen(), 10, 10, 20, 20, RED); }, flat_2d},
      // Switches the scene left on already, set by the polygon itself.
      {"a polygon of two colours",
       [this] {
         poly_begin(screen(), -1, POLYGON_FAN);
         poly_vertex(screen(), 10, 10, 0, 0, RED);
         poly_vertex(screen(), 40, 10, 0, 0, BLUE);
         poly_vertex(screen(), 40, 40, 0, 0, RED);
         poly_draw(screen());
       },
       {{"capability GL_DEPTH_TEST", "glDisable"},
        {"capability GL_LIGHTING", "glDisable"},
        {"capability GL_DITHER", "glEnable"},
        {"glShadeModel", "(GL_SMOOTH)"}}},
      // A setting the scene left as asked, made through the layer first.
      {"the shade model set before a box",
       [this] {
         draw::shade_model(GL_SMOOTH);
         render_filled_rect(screen(), 10, 10, 20, 20, RED);
       },
       {{"capability GL_DEPTH_TEST", "glDisable"}, {"glShadeModel", "(GL_SMOOTH)"}}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    std::vector<Piece> pieces = {
        {"scene start", [] { start_3d_scene(1, 100, 45); }},
        {"camera", [] { set_camera(0, 0, 5, 0, 0, 0); }},
        {"cull mode", [] { set_cull_mode(1); }},
        {"light", [] { set_light(0, 0xFFFFFF, 2, 3, 10, 0, 0, 0, 360); }},
        {"object", [] { draw_object(LEFT_SLOT, 0); }},
        {"scene end", [] { end_3d_scene(); }},
    };
    if (c.between) pieces.push_back({"2D", c.between});
    // The first frame from a layer that knows nothing sends every setting
    // it makes, so the shadow learns them all.
    record_frame(pieces);
    draw::forget_state();
    DriverShadow shadow;
    for (const std::vector<std::string>& calls : record_frame(pieces)) {
      for (const std::string& call : calls) shadow.repeats(call);
    }
    const std::vector<std::vector<std::string>> second = record_frame(pieces);
    if (!c.between) {
      // Asked after the scene's end, the layer answers what the next 2D draw has.
      EXPECT_FALSE(draw::is_enabled(GL_CULL_FACE));
      EXPECT_FALSE(draw::is_enabled(GL_LIGHTING));
      record_frame(pieces);
    }
    // The next scene's start: a 2D draw's batch is drawn by then at the latest.
    const std::vector<std::string> next_start = record(pieces[0].run);
    if (!c.between) {
      for (const std::vector<std::string>& calls : second) {
        for (const std::string& call : calls) {
          for (const char* sw : SCENE_SWITCHES) EXPECT_FALSE(starts_with(call, sw)) << call;
        }
      }
      for (const std::string& call : next_start) {
        for (const char* sw : SCENE_SWITCHES) EXPECT_FALSE(starts_with(call, sw)) << call;
      }
      continue;
    }
    std::vector<std::string> after = second.back();
    after.insert(after.end(), next_start.begin(), next_start.end());
    for (size_t i = 0; i + 1 < second.size(); ++i) {
      for (const std::string& call : second[i]) shadow.repeats(call);
    }
    bool drawn = false;
    for (const std::string& call : after) {
      if (starts_with(call, "glDraw")) {
        drawn = true;
        break;
      }
      shadow.repeats(call);
    }
    ASSERT_TRUE(drawn);
    for (const auto& [key, value] : c.at_draw) EXPECT_EQ(shadow.value(key), value) << key;
  }
}
