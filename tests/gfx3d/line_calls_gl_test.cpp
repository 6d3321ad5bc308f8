// The calls the debug markers and the shadow volumes hand the driver,
// recorded through the draw layer: one array draw per primitive list, no
// call-by-call vertices, and a second volume in the same state sending no
// setting again; and the markers' pictures against the same primitives
// sent vertex by vertex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "draw/draw_layer.h"
#include "gfx3d/mesh.h"
#include "scene_gl_fixture.h"
#include "scene_parts.h"

namespace {

using scene_test::Corner;
using scene_test::Frame;

constexpr int32_t GREEN = 0x00FF00;
constexpr int32_t RED = 0x0000FF;

bool starts_with(const std::string& call, const char* name) { return call.rfind(name, 0) == 0; }

// A mode as the recording names it: by name, or in hex where the layer
// has no name for it.
struct Mode {
  GLenum value;
  const char* name;
  bool named(const std::string& text) const {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", value);
    return text == name || text == hex;
  }
};
#define KVX_MODE(m) Mode{m, #m}

struct Draw {
  Mode mode;
  int32_t first, count;
};

struct Recorded {
  std::string mode;
  int32_t first = -1, count = -1;
};

// The recorded glDrawArrays calls, in order.
std::vector<Recorded> array_draws(const std::vector<std::string>& calls) {
  std::vector<Recorded> out;
  for (const std::string& call : calls) {
    if (!starts_with(call, "glDrawArrays(")) continue;
    Recorded r;
    const size_t comma = call.find(',');
    r.mode = call.substr(13, comma - 13);
    EXPECT_EQ(std::sscanf(call.c_str() + comma, ", %d, %d)", &r.first, &r.count), 2) << call;
    out.push_back(r);
  }
  return out;
}

void expect_draws(const std::vector<std::string>& calls, const std::vector<Draw>& expected) {
  for (const std::string& call : calls) {
    EXPECT_FALSE(starts_with(call, "glBegin") || starts_with(call, "glEnd(") ||
                 (starts_with(call, "glVertex") && !starts_with(call, "glVertexPointer")))
        << call;
    EXPECT_FALSE(starts_with(call, "glDrawElements")) << call;
  }
  const std::vector<Recorded> draws = array_draws(calls);
  ASSERT_EQ(draws.size(), expected.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    EXPECT_TRUE(expected[i].mode.named(draws[i].mode)) << i << ": " << draws[i].mode << " for " << expected[i].mode.name;
    EXPECT_EQ(draws[i].first, expected[i].first) << i;
    EXPECT_EQ(draws[i].count, expected[i].count) << i;
  }
}

// The call with the stencil and face enums in hex, named or not.
std::string in_hex(std::string call) {
  for (const Mode& m : {KVX_MODE(GL_KEEP), KVX_MODE(GL_INCR), KVX_MODE(GL_DECR), KVX_MODE(GL_FRONT),
                        KVX_MODE(GL_BACK)}) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", m.value);
    for (size_t at = call.find(m.name); at != std::string::npos; at = call.find(m.name)) {
      call.replace(at, std::string(m.name).size(), hex);
    }
  }
  return call;
}

std::vector<Draw> repeated(Mode mode, int32_t lists, int32_t count) {
  std::vector<Draw> out;
  for (int32_t i = 0; i < lists; ++i) out.push_back(Draw{mode, i * count, count});
  return out;
}

class LineCalls : public scene_test::GlSceneSuite {
 protected:
  void TearDown() override {
    draw::record_calls(nullptr);
    GlSceneSuite::TearDown();
  }
  static std::vector<std::string> record(const std::function<void()>& sequence) {
    std::vector<std::string> calls;
    draw::record_calls(&calls);
    sequence();
    draw::record_calls(nullptr);
    return calls;
  }
};

const float ORIGIN[3] = {0, 0, 0};
// A box turned every way, so that each of its edges shows.
const float A[3] = {0.8f, 0.1f, 0.2f};
const float B[3] = {-0.1f, 0.6f, 0.3f};
const float C[3] = {0.2f, -0.3f, 0.9f};
// Far enough for the whole gizmo, 20 units an arm, to be seen.
const float AXES_AT[3] = {-10, -8, -50};

struct Marker {
  const char* name;
  std::function<void(Orlumex3D&)> draw;
  std::vector<Draw> draws;
};

const std::vector<Marker>& markers() {
  static const std::vector<Marker> table = {
      {"axes", [](Orlumex3D& e) { e.draw_axes(AXES_AT[0], AXES_AT[1], AXES_AT[2]); }, repeated(KVX_MODE(GL_LINE_STRIP), 3, 8)},
      {"point", [](Orlumex3D& e) { e.draw_point(ORIGIN, RED, 4); }, {{KVX_MODE(GL_POINTS), 0, 1}}},
      {"line", [](Orlumex3D& e) { e.draw_line(A, B, RED, 3); }, {{KVX_MODE(GL_LINES), 0, 2}}},
      // An icosahedron subdivided once: 80 triangles, a loop each.
      {"wire sphere", [](Orlumex3D& e) { e.draw_wire_sphere(ORIGIN, 1.5f, GREEN, 2); },
       repeated(KVX_MODE(GL_LINE_LOOP), 80, 3)},
      {"wire box", [](Orlumex3D& e) { e.draw_wire_box(ORIGIN, A, B, C, GREEN, 2); }, {{KVX_MODE(GL_LINES), 0, 24}}},
  };
  return table;
}

TEST_F(LineCalls, EachMarkerSendsOneArrayDrawPerPrimitiveList) {
  for (const Marker& m : markers()) {
    SCOPED_TRACE(m.name);
    for (int32_t round = 0; round < 2; ++round) {
      expect_draws(record([&] { m.draw(*engine_); }), m.draws);
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// --- Shadow volumes ------------------------------------------------------------

struct Volume {
  const char* name;
  Frame triangles;
  Corner light;
  bool caps;
  int32_t side_vertices, cap_vertices;  // -1: four a silhouette edge, three a triangle
};

std::vector<Draw> volume_draws(int32_t sides, int32_t caps) {
  std::vector<Draw> pass;
  if (sides > 0) pass.push_back(Draw{KVX_MODE(GL_QUADS), 0, sides});
  if (caps > 0) pass.push_back(Draw{KVX_MODE(GL_TRIANGLES), sides, caps});
  std::vector<Draw> both = pass;
  both.insert(both.end(), pass.begin(), pass.end());
  return both;
}

int32_t silhouette_edges(const MeshObjectX& part) {
  int32_t n = 0;
  for (int32_t e = 0; e < part.edges.count; ++e) n += part.edges.data[e].silhouette;
  return n;
}

// Each volume is its sides' quads then its caps' triangles, once a pass;
// drawn again in the same state only the two passes' own stencil operation
// and culled face go again beside the draws.
TEST_F(LineCalls, AShadowVolumeIsTwoDrawsAPassAndAgainSendsOnlyWhatThePassesChange) {
  const Frame facing = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
  const std::vector<Volume> table = {
      {"a triangle facing the light", facing, {0, 0, 5}, true, 12, 3},
      {"a triangle facing away", facing, {0, 0, -5}, true, 0, 3},
      {"a triangle without caps", facing, {0, 0, 5}, false, 12, 0},
      {"a closed box", scene_test::clockwise_box({-1, -1, -1}, {1, 1, 1}), {0.5f, 3, 4}, true, -1, 36},
  };
  for (const Volume& v : table) {
    SCOPED_TRACE(v.name);
    MeshObjectX part;
    scene_test::fill_part(part, {v.triangles});
    part.build_edge_adjacency();
    const VertexList& list = part.frames.data[0].triangles;
    part.mark_light_facing(list, v.light.data());
    const int32_t sides = v.side_vertices >= 0 ? v.side_vertices : 4 * silhouette_edges(part);
    ASSERT_GT(sides + v.cap_vertices, 0);
    // From a layer that knows nothing: the first volume sends the state.
    draw::begin_2d_draw();
    draw::forget_state();
    const std::vector<std::string> first = record([&] { part.draw_shadow_volume(list, v.light.data(), v.caps); });
    expect_draws(first, volume_draws(sides, v.cap_vertices));
    for (const char* setting : {"glStencilFunc(", "glDepthFunc(", "glVertexPointer(4, GL_FLOAT"}) {
      bool sent = false;
      for (const std::string& call : first) sent = sent || starts_with(call, setting);
      EXPECT_TRUE(sent) << setting;
    }

    const std::vector<std::string> again = record([&] { part.draw_shadow_volume(list, v.light.data(), v.caps); });
    expect_draws(again, volume_draws(sides, v.cap_vertices));
    // Each pass's own settings come before its draws.
    std::vector<std::string> sequence;
    for (const std::string& call : again) sequence.push_back(starts_with(call, "glDrawArrays(") ? "draw" : in_hex(call));
    const size_t draws_a_pass = volume_draws(sides, v.cap_vertices).size() / 2;
    std::vector<std::string> expected = {"glStencilOp(0x1E00, 0x1E00, 0x1E02)", "glCullFace(0x405)"};
    expected.insert(expected.end(), draws_a_pass, "draw");
    expected.push_back("glStencilOp(0x1E00, 0x1E00, 0x1E03)");
    expected.push_back("glCullFace(0x404)");
    expected.insert(expected.end(), draws_a_pass, "draw");
    EXPECT_EQ(sequence, expected);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// --- Pictures ------------------------------------------------------------------

// The unit icosahedron and its faces, subdivided once onto the sphere.
const float ICO_X = 0.525731112119133606f;
const float ICO_Z = 0.850650808352039932f;
const float ICOSAHEDRON[12][3] = {
    {-ICO_X, 0, ICO_Z}, {ICO_X, 0, ICO_Z},  {-ICO_X, 0, -ICO_Z}, {ICO_X, 0, -ICO_Z},
    {0, ICO_Z, ICO_X},  {0, ICO_Z, -ICO_X}, {0, -ICO_Z, ICO_X},  {0, -ICO_Z, -ICO_X},
    {ICO_Z, ICO_X, 0},  {-ICO_Z, ICO_X, 0}, {ICO_Z, -ICO_X, 0},  {-ICO_Z, -ICO_X, 0},
};
const int ICOSAHEDRON_FACES[20][3] = {
    {0, 4, 1},  {0, 9, 4},  {9, 5, 4},  {4, 5, 8},  {4, 8, 1},  {8, 10, 1}, {8, 3, 10},
    {5, 3, 8},  {5, 2, 3},  {2, 7, 3},  {7, 10, 3}, {7, 6, 10}, {7, 11, 6}, {11, 0, 6},
    {0, 1, 6},  {6, 1, 10}, {9, 0, 11}, {9, 11, 2}, {9, 2, 5},  {7, 2, 11},
};

Corner middle(const float* a, const float* b) {
  Corner m{a[0] + b[0], a[1] + b[1], a[2] + b[2]};
  const float length = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  for (float& x : m) x /= length;
  return m;
}

void vertex_on_sphere(float radius, const float* p) { glVertex3f(radius * p[0], radius * p[1], radius * p[2]); }

void loop(float radius, const float* a, const float* b, const float* c) {
  glBegin(GL_LINE_LOOP);
  vertex_on_sphere(radius, a);
  vertex_on_sphere(radius, b);
  vertex_on_sphere(radius, c);
  glEnd();
}

// The marker's primitives, vertex by vertex, in the state the marker draws
// them in.
void by_vertices(const Marker& m, const Orlumex3D& e) {
  const std::string name = m.name;
  if (name == "axes") {
    static const float strips[3][8][3] = {
        {{0, 0, 0}, {1, 0, 0}, {0.75f, 0.25f, 0}, {0.75f, -0.25f, 0}, {1, 0, 0}, {0.75f, 0, 0.25f},
         {0.75f, 0, -0.25f}, {1, 0, 0}},
        {{0, 0, 0}, {0, 1, 0}, {0, 0.75f, 0.25f}, {0, 0.75f, -0.25f}, {0, 1, 0}, {0.25f, 0.75f, 0},
         {-0.25f, 0.75f, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0.25f, 0, 0.75f}, {-0.25f, 0, 0.75f}, {0, 0, 1}, {0, 0.25f, 0.75f},
         {0, -0.25f, 0.75f}, {0, 0, 1}},
    };
    glPushMatrix();
    glLoadMatrixf(e.view);
    glTranslatef(AXES_AT[0], AXES_AT[1], AXES_AT[2]);
    glScalef(20, 20, 20);
    glEnable(GL_LINE_SMOOTH);
    for (int axis = 0; axis < 3; ++axis) {
      glColor3f(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
      glBegin(GL_LINE_STRIP);
      for (const auto& v : strips[axis]) glVertex3fv(v);
      glEnd();
    }
    glPopMatrix();
  } else if (name == "point") {
    glEnable(GL_POINT_SMOOTH);
    glPointSize(4);
    glColor3f(1, 0, 0);
    glBegin(GL_POINTS);
    glVertex3fv(ORIGIN);
    glEnd();
  } else if (name == "line") {
    glEnable(GL_LINE_SMOOTH);
    glLineWidth(3);
    glColor3f(1, 0, 0);
    glBegin(GL_LINES);
    glVertex3fv(A);
    glVertex3fv(B);
    glEnd();
  } else if (name == "wire sphere") {
    glDisable(GL_BLEND);
    glLineWidth(2);
    glColor3f(0, 1, 0);
    for (const auto& face : ICOSAHEDRON_FACES) {
      const float* p1 = ICOSAHEDRON[face[0]];
      const float* p2 = ICOSAHEDRON[face[1]];
      const float* p3 = ICOSAHEDRON[face[2]];
      const Corner m12 = middle(p1, p2);
      const Corner m23 = middle(p2, p3);
      const Corner m31 = middle(p3, p1);
      loop(1.5f, p1, m12.data(), m31.data());
      loop(1.5f, p2, m23.data(), m12.data());
      loop(1.5f, p3, m31.data(), m23.data());
      loop(1.5f, m12.data(), m23.data(), m31.data());
    }
  } else if (name == "wire box") {
    glDisable(GL_BLEND);
    glLineWidth(2);
    glColor3f(0, 1, 0);
    glBegin(GL_LINES);
    // The 12 edges of the box centre +- A +- B +- C, walked corner to
    // corner: each from P along 2 x (a signed half axis); P moves on.
    float p[3] = {-A[0] - B[0] - C[0], -A[1] - B[1] - C[1], -A[2] - B[2] - C[2]};
    const auto edge = [&p](const float* v, float sign) {
      glVertex3fv(p);
      glVertex3f(p[0] + sign * 2 * v[0], p[1] + sign * 2 * v[1], p[2] + sign * 2 * v[2]);
    };
    const auto move = [&p](const float* v, float sign) {
      for (int i = 0; i < 3; ++i) p[i] += sign * 2 * v[i];
    };
    edge(A, 1), edge(B, 1), edge(C, 1);
    move(A, 1), edge(B, 1), edge(C, 1);
    move(B, 1), edge(A, -1), edge(C, 1);
    move(C, 1), edge(A, -1), edge(B, -1);
    move(A, -1), edge(B, -1), edge(C, -1);
    move(B, -1), edge(A, 1);
    glEnd();
  }
  glDisable(GL_LINE_SMOOTH);
  glDisable(GL_POINT_SMOOTH);
  glLineWidth(1);
  glPointSize(1);
  glColor4f(1, 1, 1, 1);
  // The layer learns nothing of the calls above.
  draw::forget_state();
}

int32_t drawn_pixels(const std::vector<uint8_t>& image) {
  int32_t n = 0;
  for (size_t i = 0; i < image.size(); i += 4) n += (image[i] | image[i + 1] | image[i + 2]) != 0 ? 1 : 0;
  return n;
}

// The arrays hold the very primitives the markers drew vertex by vertex:
// the same picture to the pixel.
TEST_F(LineCalls, EachMarkersPictureIsItsPrimitivesSentVertexByVertex) {
  for (const Marker& m : markers()) {
    SCOPED_TRACE(m.name);
    // Both unlit and untextured, whatever the scene had.
    gl_cache_disable(GL_CACHE_LIGHTING);
    gl_cache_disable(GL_CACHE_BLEND);
    bind_sprite_texture(*screen_, -1, -1, 0, nullptr);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m.draw(*engine_);
    const std::vector<uint8_t> drawn = frame();
    EXPECT_GT(drawn_pixels(drawn), 4);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    by_vertices(m, *engine_);
    const std::vector<uint8_t> expected = frame();
    EXPECT_EQ(drawn_pixels(drawn), drawn_pixels(expected));
    EXPECT_TRUE(drawn == expected);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
