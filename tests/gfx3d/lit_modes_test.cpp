// The cel ramp and cel texture texels, the ramp command, and the per-vertex
// light terms of the bump and cel modes, without a GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/engine_array.h"
#include "core/last_error.h"
#include "gfx3d/lit_modes.h"
#include "gfx3d/scene_commands.h"
#include "mesh_builders.h"
#include "scene_headless_fixture.h"
#include "support/program_end_fixture.h"

namespace {

constexpr int32_t RED = 0x0000FF;
constexpr int32_t MIXED = 0x804020;  // red 0x20, green 0x40, blue 0x80

// This is the ramp a cel texture build installs when the global ramp is empty.
const std::vector<uint8_t> DEFAULT_RAMP = {100, 160, 160, 160, 160, 160, 160, 207,
                                           255, 255, 255, 255, 255, 255, 255, 255};

std::vector<uint8_t> ramp_values() {
  const GrowList<uint8_t>& ramp = cel_shading_state.ramp;
  return std::vector<uint8_t>(ramp.data, ramp.data + ramp.count);
}

void set_ramp(const std::vector<uint8_t>& values) {
  cel_shading_state.ramp.count = 0;
  for (uint8_t v : values) append(cel_shading_state.ramp, v);
}

GrowList<int32_t> palette_of(const std::vector<int32_t>& entries) {
  GrowList<int32_t> palette;
  for (int32_t e : entries) append(palette, e);
  return palette;
}

std::vector<uint8_t> texels(const GrowList<int32_t>& palette, int32_t rows, int32_t width, bool bgra) {
  // Filled with 0xEE so any byte fill_cel_texels skips shows up in the comparisons.
  std::vector<uint8_t> out(static_cast<size_t>(rows * width * 4), 0xEE);
  fill_cel_texels(palette, cel_shading_state.ramp, rows, width, bgra, out.data());
  return out;
}

std::vector<int> texel(const std::vector<uint8_t>& t, int32_t width, int32_t row, int32_t column) {
  // Texels are four bytes each, stored row by row: (row × width + column) × 4.
  const size_t at = static_cast<size_t>((row * width + column) * 4);
  return {t[at], t[at + 1], t[at + 2], t[at + 3]};
}

class CelTexture : public ::testing::Test {
 protected:
  // The ramp is global state, so each test starts from, and leaves behind, an empty ramp.
  void SetUp() override { cel_shading_state.ramp.count = 0; }
  void TearDown() override { cel_shading_state.ramp.count = 0; }
};

TEST_F(CelTexture, AThreeEntryPaletteGivesFourRowsTheLastRepeatingEntryZero) {
  MeshObjectX part;
  // The three nodes give a three-entry palette: red, the marker, then MIXED. They fill rows 0 to
  // 2, and row 3 repeats entry 0.
  mesh_test::add_frame(part, {mesh_test::node_at(0, 0, 0, RED), mesh_test::marker(MARKER_TRIANGLES),
                              mesh_test::node_at(1, 0, 0, MIXED)});
  ASSERT_EQ(part.palette.count, 3);
  part.build_cel_texture(0);
  // The row scale is 1 / rows = 1 / 4 for a four-row texture.
  EXPECT_EQ(part.cel_row_scale, 0.25f);
  EXPECT_EQ(part.cel_texture, 0);  // no context: nothing made
  EXPECT_EQ(ramp_values(), DEFAULT_RAMP);

  // Three entries round up to four rows, and 16 ramp values × 4 columns give 64 columns.
  const int32_t rows = cel_texture_rows(part.palette.count);
  const int32_t width = cel_texture_width(cel_shading_state.ramp.count);
  ASSERT_EQ(rows, 4);
  ASSERT_EQ(width, 64);
  const std::vector<uint8_t> rgba = texels(part.palette, rows, width, false);
  struct Case {
    int32_t row, column;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {0, 0, {100, 0, 0, 255}},   // red x 100 / 255
      {0, 3, {100, 0, 0, 255}},   // each ramp value covers four columns
      {0, 4, {160, 0, 0, 255}},
      {0, 63, {255, 0, 0, 255}},  // the last value at the right edge
      {1, 0, {100, 100, 100, 255}},  // a marker row is the ramp in grey
      {1, 28, {207, 207, 207, 255}},
      {2, 28, {25, 51, 103, 255}},  // 0x20, 0x40, 0x80 times 207, rounded down
      {2, 63, {32, 64, 128, 255}},
      {3, 4, {160, 0, 0, 255}},  // past the palette: entry 0 again
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texel(rgba, width, c.row, c.column), c.expected) << c.row << " " << c.column;
  }
  for (int32_t j = 0; j < width; ++j) {
    EXPECT_EQ(texel(rgba, width, 1, j)[0], DEFAULT_RAMP[static_cast<size_t>(j / 4)]) << j;
    // Row 3 lies past the palette and must repeat row 0 texel for texel.
    EXPECT_EQ(texel(rgba, width, 3, j), texel(rgba, width, 0, j)) << j;
  }
  // BGRA holds the same colours with red and blue swapped.
  const std::vector<uint8_t> bgra = texels(part.palette, rows, width, true);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(bgra[i], rgba[i + 2]) << i;
    ASSERT_EQ(bgra[i + 1], rgba[i + 1]) << i;
    ASSERT_EQ(bgra[i + 2], rgba[i]) << i;
    ASSERT_EQ(bgra[i + 3], 255) << i;
  }
}

TEST_F(CelTexture, RowsAndWidths) {
  // Rows round up to a power of two through 16384; above that the palette count is used as it is.
  const std::vector<std::pair<int32_t, int32_t>> rows = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {200, 256},
                                                         {16384, 16384}, {16385, 16385}, {20000, 20000}};
  for (const auto& [palette, expected] : rows) EXPECT_EQ(cel_texture_rows(palette), expected) << palette;
  // Four columns per ramp value, rounded up to a power of two, with at least 64 and at most 512.
  // For example, 17 × 4 = 68 gives 128, and 200 × 4 = 800 is capped at 512.
  const std::vector<std::pair<int32_t, int32_t>> widths = {{1, 64},   {16, 64},  {17, 128}, {32, 128}, {33, 256},
                                                           {64, 256}, {65, 512}, {200, 512}, {5000, 512}};
  for (const auto& [ramp, expected] : widths) EXPECT_EQ(cel_texture_width(ramp), expected) << ramp;
}

TEST_F(CelTexture, ColumnsSampleTheRampByIntegerDivision) {
  struct Case {
    int32_t length;
    std::vector<std::pair<int32_t, int32_t>> column_to_index;
  };
  // Index = column × length / width, truncated. With length 17, column 8 gives 136 / 128 = 1 and
  // column 121 gives 2057 / 128 = 16. With length 200, column 510 gives 102000 / 512 = 199.
  const std::vector<Case> cases = {
      {17, {{0, 0}, {7, 0}, {8, 1}, {120, 15}, {121, 16}, {127, 16}}},    // width 128
      {200, {{0, 0}, {2, 0}, {3, 1}, {256, 100}, {510, 199}, {511, 199}}},  // width 512
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> ramp;
    for (int32_t k = 0; k < c.length; ++k) ramp.push_back(static_cast<uint8_t>(k));
    set_ramp(ramp);
    const int32_t width = cel_texture_width(c.length);
    // A one-entry marker palette gives a single grey row. With ramp value k at index k, the green
    // byte reads back the sampled index directly.
    const std::vector<uint8_t> t = texels(palette_of({MARKER_TRIANGLES}), 1, width, false);
    for (const auto& [column, index] : c.column_to_index) {
      EXPECT_EQ(texel(t, width, 0, column)[1], index) << c.length << " column " << column;
    }
  }
}

TEST_F(CelTexture, RampValuesKeepTheLowByteOfTheTruncatedProduct) {
  // The product value × 255 is truncated and its low byte kept. For example, 2.0 gives 510 =
  // 0x1FE, which keeps 254; -0.1 gives -25, whose low byte is 231.
  const std::vector<std::pair<double, int>> cases = {{1.0, 255}, {0.5, 127}, {0.25, 63}, {2.0, 254},
                                                     {-0.1, 231}, {0.0, 0},  {0.999, 254},
                                                     {200.0, 56}};  // 51000 = 0xC738
  for (const auto& [value, expected] : cases) EXPECT_EQ(cel_ramp_byte(value), expected) << value;
}

class CelRampCommand : public scene_test::HeadlessScene {
 protected:
  void SetUp() override {
    HeadlessScene::SetUp();
    cel_shading_state.ramp.count = 0;
  }
  void TearDown() override {
    cel_shading_state.ramp.count = 0;
    HeadlessScene::TearDown();
  }
};

TEST_F(CelRampCommand, StoresTheConvertedValuesAndDropsEveryCelTexture) {
  // The last object slot is given two parts, to show that every part of every slot is reached.
  ObjectSlot& slot = engine_->object_slots.data[4095];
  reserve_parts(slot.parts, 2);
  slot.parts.count = 2;
  // Names of no GL object: without a context they are only forgotten.
  slot.parts.data[0].cel_texture = 12;
  slot.parts.data[1].cel_texture = 13;
  EngineArray values{};
  const double list[5] = {1.0, 0.5, 0.25, 2.0, -0.1};
  array_fill_double(values, 5, list);
  ::set_cel_ramp(values);
  // Each double goes through the same conversion as cel_ramp_byte, in order.
  EXPECT_EQ(ramp_values(), (std::vector<uint8_t>{255, 127, 63, 254, 231}));
  EXPECT_EQ(slot.parts.data[0].cel_texture, 0);
  EXPECT_EQ(slot.parts.data[1].cel_texture, 0);
  array_release<double>(values);
}

class CelRampEnd : public testing_support::ProgramEndFixture {};

TEST_F(CelRampEnd, AnEmptyArrayEndsTheProgramThroughTheBoundsPath) {
  set_ramp({9, 8, 7});
  EngineArray empty{};
  ::set_cel_ramp(empty);
  // An empty array is refused through the out-of-bounds error path, which ends the program, and
  // the old ramp survives unchanged.
  EXPECT_EQ(exit_codes(), std::vector<int>{FATAL_ERROR_EXIT_CODE});
  EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_BOUNDS);
  EXPECT_NE(debugger_text().find("bounds: "), std::string::npos) << debugger_text();
  EXPECT_EQ(ramp_values(), (std::vector<uint8_t>{9, 8, 7}));
  // This fixture does not reset the global ramp itself, so the test empties it.
  cel_shading_state.ramp.count = 0;
}

void set3(float* out, float x, float y, float z) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
}

TEST(LightTerms, BumpTermOfOneVertex) {
  struct Case {
    const char* name;
    float tangent[3], bitangent[3], normal[3], light[3];
    float expected[3];
  };
  // h is 0.5 + 0.5 × cos 45°, the term for a light direction at 45° to both the tangent and the
  // normal.
  const float h = 0.5f + 0.5f * std::sqrt(0.5f);
  const std::vector<Case> cases = {
      // L = (0.6, 0, 0.8) from the vertex at (1, 2, 3).
      {"axes", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 2, 7}, {0.8f, 0.5f, 0.9f}},
      {"turned frame", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {1, 4, 5}, {h, 0.5f, h}},
      {"light behind", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, -97}, {0.5f, 0.5f, 0.0f}},
      // The light on the vertex: L stays zero.
      {"light on the vertex", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, {0.5f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    MeshVertex v = mesh_test::node_at(1, 2, 3);
    set3(v.tangent, c.tangent[0], c.tangent[1], c.tangent[2]);
    set3(v.bitangent, c.bitangent[0], c.bitangent[1], c.bitangent[2]);
    set3(v.normal, c.normal[0], c.normal[1], c.normal[2]);
    // Filled with -1 so that any channel bump_light_term leaves unwritten fails the comparison.
    float rgb[3] = {-1, -1, -1};
    bump_light_term(v, c.light, rgb);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.expected[i], 1e-6f) << c.name << " " << i;
  }
}

TEST(LightTerms, CelCoordinatesOfTheRenderList) {
  struct Case {
    const char* name;
    float normal[3];
    float light[3];
    float intensity;
  };
  const std::vector<Case> cases = {
      {"blended normal of length 2", {0, 0, 2}, {3, 0, 4}, 0.8f},
      {"light straight ahead", {0, 0, 1}, {0, 0, 10}, 0.95f},
      {"light behind", {0, 0, 1}, {0, 0, -10}, 0.05f},
      {"grazing", {0, 1, 0}, {5, 0.01f, 0}, 0.05f},
  };
  for (const Case& c : cases) {
    VertexList render;
    MeshVertex v = mesh_test::node_at(0, 0, 0);
    set3(v.normal, c.normal[0], c.normal[1], c.normal[2]);
    v.palette_index = 2;
    append(render, v);
    add_light_terms(render, SPECIAL_LIGHT_CEL, c.light, 0.25f);
    EXPECT_NEAR(render.data[0].bitangent[0], c.intensity, 1e-6f) << c.name;
    // The row coordinate is (palette_index + 0.5) × row scale = (2 + 0.5) × 0.25 = 0.625.
    EXPECT_EQ(render.data[0].bitangent[1], 0.625f) << c.name;
    // Cel leaves the bump term alone.
    EXPECT_EQ(render.data[0].light_rgb[0], 0.0f) << c.name;
  }
}

TEST(LightTerms, BumpTermsOfTheRenderList) {
  VertexList render;
  for (float x : {0.0f, 2.0f}) {
    MeshVertex v = mesh_test::node_at(x, 0, 0);
    set3(v.tangent, 1, 0, 0);
    set3(v.bitangent, 0, 1, 0);
    set3(v.normal, 0, 0, 1);
    append(render, v);
  }
  const float light[3] = {1, 0, 0};
  add_light_terms(render, SPECIAL_LIGHT_BUMP, light, 0.5f);
  // The light at x = 1 lies at +x from the vertex at 0, giving a red term of 1. From the vertex at
  // 2 it lies at -x, giving 0, while z stays at 0.5.
  EXPECT_NEAR(render.data[0].light_rgb[0], 1.0f, 1e-6f);
  EXPECT_NEAR(render.data[1].light_rgb[0], 0.0f, 1e-6f);
  EXPECT_NEAR(render.data[1].light_rgb[2], 0.5f, 1e-6f);
  // Bump leaves the bitangent (its own input) as it was.
  EXPECT_EQ(render.data[1].bitangent[1], 1.0f);
}

}  // namespace
