// The calls the debug markers and the shadow volumes hand the driver,
// recorded through the draw layer: one array draw per primitive list, no
// call-by-call vertices, and a second volume in the same state sending no
// setting again; and the markers' pictures against the same primitives
// sent vertex by vertex.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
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

// The positions the last array draw read: count corners of the vertex
// array as the driver holds it.
std::vector<Corner> sent_corners(size_t count) {
  GLint size = 0, type = 0, stride = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_SIZE, &size);
  glGetIntegerv(GL_VERTEX_ARRAY_TYPE, &type);
  glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &stride);
  GLvoid* pointer = nullptr;
  glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(type, static_cast<GLint>(GL_FLOAT));
  if (size != 3 || type != static_cast<GLint>(GL_FLOAT) || pointer == nullptr) return {};
  const size_t step = stride == 0 ? 3 * sizeof(float) : static_cast<size_t>(stride);
  std::vector<Corner> corners(count);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(corners[i].data(), static_cast<const char*>(pointer) + i * step, sizeof(Corner));
  }
  return corners;
}

constexpr size_t WIRE_SPHERE_CORNERS = 80 * 3;

double distance(const Corner& a, const Corner& b) {
  return std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
}

// The wire sphere is the icosahedron divided once onto its sphere, whatever
// table it starts from: its 80 loops have 42 corners, every one on the
// sphere, no two loops alike, and each loop is a corner piece (two edges
// from an icosahedron corner to the middles of its edges, one between two
// middles) or a middle piece (three edges between middles), 60 and 20 of
// them. A wrong corner or face in the table moves an edge off both lengths.
TEST_F(LineCalls, TheWireSphereIsTheIcosahedronDividedOnceOntoItsSphere) {
  const Corner centre = {0.5f, -0.25f, 2.0f};
  const float radius = 1.5f;
  engine_->draw_wire_sphere(centre.data(), radius, GREEN, 2);
  const std::vector<Corner> corners = sent_corners(WIRE_SPHERE_CORNERS);
  ASSERT_EQ(corners.size(), WIRE_SPHERE_CORNERS);
  // Neighbouring icosahedron corners are acos(1 / sqrt 5) apart; an edge's
  // middle, put on the sphere, halves that; two middles of one face are
  // (1 + 3 cos) / (2 + 2 cos) apart in cosine.
  const double cosine = 1.0 / std::sqrt(5.0);
  const double to_middle = 2.0 * radius * std::sin(std::acos(cosine) / 4.0);
  const double between_middles = radius * std::sqrt(2.0 - 2.0 * (1.0 + 3.0 * cosine) / (2.0 + 2.0 * cosine));
  const double tolerance = 1e-4 * radius;
  std::set<std::array<long, 3>> distinct;
  std::set<std::array<std::array<long, 3>, 3>> loops;
  int corner_pieces = 0, middle_pieces = 0;
  const auto key = [](const Corner& c) {
    return std::array<long, 3>{std::lround(c[0] * 1e4), std::lround(c[1] * 1e4), std::lround(c[2] * 1e4)};
  };
  for (size_t loop = 0; loop < WIRE_SPHERE_CORNERS / 3; ++loop) {
    SCOPED_TRACE(loop);
    std::array<std::array<long, 3>, 3> keys;
    int short_edges = 0, long_edges = 0;
    for (size_t k = 0; k < 3; ++k) {
      const Corner& p = corners[loop * 3 + k];
      EXPECT_NEAR(distance(p, centre), radius, tolerance);
      keys[k] = key(p);
      distinct.insert(keys[k]);
      const double edge = distance(p, corners[loop * 3 + (k + 1) % 3]);
      if (std::fabs(edge - to_middle) < tolerance) {
        ++short_edges;
      } else if (std::fabs(edge - between_middles) < tolerance) {
        ++long_edges;
      } else {
        ADD_FAILURE() << "an edge of " << edge << ", neither " << to_middle << " nor " << between_middles;
      }
    }
    std::sort(keys.begin(), keys.end());
    loops.insert(keys);
    corner_pieces += short_edges == 2 && long_edges == 1 ? 1 : 0;
    middle_pieces += short_edges == 0 && long_edges == 3 ? 1 : 0;
  }
  EXPECT_EQ(distinct.size(), 42u);
  EXPECT_EQ(loops.size(), 80u);
  EXPECT_EQ(corner_pieces, 60);
  EXPECT_EQ(middle_pieces, 20);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The marker's primitives, vertex by vertex, in the state the marker draws
// them in; the wire sphere's are the corners its array held (their shape is
// the test above's).
void by_vertices(const Marker& m, const Orlumex3D& e, const std::vector<Corner>& sphere_corners) {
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
    for (size_t loop = 0; loop + 3 <= sphere_corners.size(); loop += 3) {
      glBegin(GL_LINE_LOOP);
      for (size_t k = loop; k < loop + 3; ++k) glVertex3fv(sphere_corners[k].data());
      glEnd();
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
    const std::vector<Corner> sphere_corners =
        std::string(m.name) == "wire sphere" ? sent_corners(WIRE_SPHERE_CORNERS) : std::vector<Corner>{};
    const std::vector<uint8_t> drawn = frame();
    EXPECT_GT(drawn_pixels(drawn), 4);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    by_vertices(m, *engine_, sphere_corners);
    const std::vector<uint8_t> expected = frame();
    EXPECT_EQ(drawn_pixels(drawn), drawn_pixels(expected));
    EXPECT_TRUE(drawn == expected);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
