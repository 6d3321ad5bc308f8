// Loading objects from disk and from the media pack, scene files, and
// saving a slot's first part.
#include "gfx3d/object_loading.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <png.h>

#include "core/last_error.h"
#include "files/load_report.h"
#include "gfx3d/model_file.h"
#include "gfx3d/object_building.h"
#include "loading_fixture.h"
#include "tests/gfx2d/picture_encoders.h"

#include "support/file_size_limit.h"

namespace {

using loading_test::bmp_bytes;
using loading_test::Loading;
using loading_test::scene_text;
using loading_test::triangles_model;
using scratch::read_bytes;
using scratch::write_bytes;
namespace fs = std::filesystem;

// The fixture's wrappers load and save through the engine and expose its slots and log. Files are
// written by relative name.
TEST_F(Loading, ModelFromDiskBecomesAOnePartSlot) {
  write_bytes("Square-Tile.vxm", triangles_model(2));
  load_object(EngineString("Square-Tile.vxm"), 0);
  const ObjectSlot& object = slot(0);
  EXPECT_EQ(object.valid, 1);
  EXPECT_EQ(object.multi_part, 0);
  ASSERT_EQ(object.parts.count, 1);
  EXPECT_EQ(object.textures.count, 0);
  const MeshObjectX& part = object.parts.data[0];
  // Triangles are counted as vertices, three per face: two faces give 6, while count_object_faces
  // reports 2.
  EXPECT_EQ(part.frames.data[0].triangles.count, 6);
  EXPECT_EQ(part.render.count, 6);
  EXPECT_EQ(part.has_colours, 1);
  EXPECT_GT(part.frames.data[0].radius, 0.0f);
  EXPECT_EQ(count_object_faces(0), 2);
  // By another letter case too, as on the original platform.
  load_object(EngineString("square-tile.VXM"), 1);
  EXPECT_EQ(slot(1).valid, 1);
  // An empty log means neither load reported anything.
  EXPECT_EQ(log(), "");
}

TEST_F(Loading, ALoadedPartHoldsWhatItsFileNeeds) {
  write_bytes("one.vxm", triangles_model(1));
  ASSERT_TRUE(engine_->load_object(EngineString("one.vxm"), 0));
  const MeshObjectX& part = slot(0).parts.data[0];
  // Capacities equal exactly what a one-face file needs: one frame, 4 nodes and 3 triangle and
  // render vertices, with no spare room.
  EXPECT_EQ(part.frames.capacity, 1);
  EXPECT_EQ(part.frames.data[0].nodes.capacity, 4);
  EXPECT_EQ(part.frames.data[0].triangles.capacity, 3);
  EXPECT_EQ(part.render.capacity, 3);
}

TEST_F(Loading, MissingNamesLeaveTheSlotAlone) {
  write_bytes("a.vxm", triangles_model(1));
  load_object(EngineString("a.vxm"), 7);
  ASSERT_EQ(slot(7).valid, 1);
  // Through the fixture's load_object, a name that opens nothing, or an empty name, keeps the
  // model already in slot 7.
  load_object(EngineString("nowhere.vxm"), 7);
  load_object(EngineString(""), 7);
  EXPECT_EQ(slot(7).valid, 1);
  EXPECT_EQ(slot(7).parts.count, 1);
  // Slot numbers outside the table do nothing.
  load_object(EngineString("a.vxm"), 4096);
  load_object(EngineString("a.vxm"), -1);
  EXPECT_EQ(save_object(EngineString("out.vxm"), 4096), 0);
  EXPECT_EQ(save_object(EngineString("out.vxm"), -1), 0);
  EXPECT_FALSE(fs::exists("out.vxm"));
}

TEST_F(Loading, UnreadableOrEmptyModelsClearTheSlot) {
  write_bytes("a.vxm", triangles_model(1));
  const struct {
    const char* what;
    std::string bytes;
    bool logged;
  } cases[] = {
      {"broken", "VXMA 1.0 999", true},
      {"no frames", mesh_test::model_bytes({-3}, {}, {}), false},
      {"frame 0 without nodes", mesh_test::model_bytes({-3}, {}, {{}}), false},
      {"empty file", "", true},
  };
  // Each case first reloads a good model, so that clearing the slot is visible. A broken header
  // and an empty file add to the log, while models without frames or nodes fail silently.
  for (const auto& c : cases) {
    load_object(EngineString("a.vxm"), 2);
    ASSERT_EQ(slot(2).valid, 1);
    write_bytes("bad.vxm", c.bytes);
    const std::string before = log();
    EXPECT_FALSE(engine_->load_object(EngineString("bad.vxm"), 2)) << c.what;
    EXPECT_EQ(slot(2).valid, 0) << c.what;
    EXPECT_EQ(slot(2).parts.count, 0) << c.what;
    EXPECT_EQ(slot(2).parts.capacity, 0) << c.what;
    // Only growth of the log is compared, so earlier lines from the fixture do not matter.
    EXPECT_EQ(log().size() > before.size(), c.logged) << c.what;
  }
  // A name that cannot be opened clears the slot too.
  EXPECT_FALSE(engine_->load_object(EngineString("gone.vxm"), 2));
  EXPECT_EQ(slot(2).valid, 0);
}

TEST_F(Loading, ModelsFromTheMediaPackByTheirLastComponent) {
  // The pack entry Square-Tile.vxm is found from Media/square-tile.vxm, by the last path component
  // and regardless of letter case.
  use_pack({source("Square-Tile.vxm", triangles_model(3))});
  load_object(EngineString("Media/square-tile.vxm"), 0);
  ASSERT_EQ(slot(0).valid, 1);
  EXPECT_EQ(count_object_faces(0), 3);
  // A file on disk wins over the pack entry.
  write_bytes("Square-Tile.vxm", triangles_model(1));
  load_object(EngineString("Square-Tile.vxm"), 0);
  EXPECT_EQ(count_object_faces(0), 1);
}

TEST_F(Loading, SceneKeysAndTheirDefaults) {
  write_bytes("part.vxm", triangles_model(1));
  const struct {
    const char* what;
    std::vector<std::string> lines;
    int32_t textures;
    std::vector<std::pair<int32_t, int32_t>> parts;  // texture_a, texture_b
  } cases[] = {
      {"1ta given, 1tb missing",
       {"[textures]", "count=2", "1=a.bmp", "2=b.bmp", "[objects]", "count=1", "1=part.vxm", "1ta=2"},
       2,
       {{1, 0}}},
      {"numbers past the list become no texture",
       {"[textures]", "count=2", "[objects]", "count=3", "1=part.vxm", "1ta=3", "1tb=-1", "2ta=0", "2tb=1",
        "3ta=-5", "3tb=2"},
       2,
       {{-1, -1}, {0, 0}, {-5, 1}}},
      {"no textures: even the default is none",
       {"[objects]", "count=1", "1=part.vxm"}, 0, {{-1, -1}}},
      {"keys ignore letter case", {"[OBJECTS]", "COUNT=1", "1=part.vxm", "1TA=1", "[Textures]", "Count=1"}, 1,
       {{0, 0}}},
      {"a key is the number's own text; its first pair and the first section of a name count",
       {"[textures]", "count=2", "[objects]", "Count=3", "count=1", "1=part.vxm", "01ta=1", "+1ta=1", "1TA=2",
        "1ta=1", "1tb=2", "3=part.vxm", "3ta=2", "[Objects]", "count=5", "1tb=1"},
       2,
       {{1, 1}, {0, 0}, {1, 0}}},
      {"numbers past the count and other suffixes are no entries",
       {"[textures]", "count=2", "[objects]", "count=2", "1=part.vxm", "1t=2", "1tab=2", "1 ta=2", "2tb=2",
        "3ta=2", "4294967297ta=2", "99999999999999999999ta=2"},
       2,
       {{0, 0}, {0, 1}}},
      {"counts of zero or less", {"[textures]", "count=-3", "[objects]", "count=0"}, 0, {}},
      {"no sections at all", {}, 0, {}},
  };
  // Each case loads into slot 5 and expects success. texture_a and texture_b are stored one lower
  // than the file's numbers: 1ta=2 gives 1, and a missing key gives 0 when textures exist. In the
  // duplicate-key case, Count=3 wins over count=1, 1TA=2 wins over 1ta=1, and 01ta and +1ta match
  // no part. The second [Objects] section is ignored. That yields {1,1}, {0,0} (part 2 has no
  // keys) and {1,0}. 4294967297 is 2^32+1, so it must not wrap to part 1.
  for (const auto& c : cases) {
    write_bytes("scene.vxw", scene_text(c.lines));
    EXPECT_TRUE(engine_->load_object(EngineString("scene.vxw"), 5)) << c.what;
    const ObjectSlot& object = slot(5);
    EXPECT_EQ(object.valid, 1) << c.what;
    EXPECT_EQ(object.multi_part, 1) << c.what;
    EXPECT_EQ(object.textures.count, c.textures) << c.what;
    // No context exists here, so every texture entry stays 0 whether or not its picture exists.
    for (int32_t i = 0; i < object.textures.count; ++i) EXPECT_EQ(object.textures.data[i], 0u) << c.what;
    // The part count follows the objects count, even for parts with no file line.
    ASSERT_EQ(object.parts.count, static_cast<int32_t>(c.parts.size())) << c.what;
    for (size_t j = 0; j < c.parts.size(); ++j) {
      EXPECT_EQ(object.parts.data[j].texture_a, c.parts[j].first) << c.what << " part " << j;
      EXPECT_EQ(object.parts.data[j].texture_b, c.parts[j].second) << c.what << " part " << j;
    }
  }
}

TEST_F(Loading, ScenePartsComeFromTheScenesFolder) {
  fs::create_directory("models");
  write_bytes("models/house.ini", scene_text({"[objects]", "count=3", "1=wall.vxm", "2=missing.vxm", "3=roof.vxm"}));
  write_bytes("models/wall.vxm", triangles_model(2));
  write_bytes("models/roof.vxm", triangles_model(1));
  write_bytes("wall.vxm", triangles_model(5));  // not the one next to the scene
  // Part names are taken from the scene's own folder, so models/wall.vxm (2 faces) is used, not
  // ./wall.vxm (5). The missing part is kept empty, giving 2+0+1 = 3 faces.
  load_object(EngineString("models/house.ini"), 9);
  const ObjectSlot& object = slot(9);
  ASSERT_EQ(object.parts.count, 3);
  EXPECT_EQ(object.valid, 1);
  EXPECT_EQ(object.parts.data[0].frames.data[0].triangles.count, 6);
  EXPECT_EQ(object.parts.data[1].frames.count, 0);  // draws nothing, the slot stays valid
  EXPECT_EQ(object.parts.data[2].frames.data[0].triangles.count, 3);
  EXPECT_EQ(count_object_faces(9), 3);
  // Backslashes separate folders too.
  load_object(EngineString("models\\house.ini"), 10);
  EXPECT_EQ(count_object_faces(10), 3);
}

// Without a context a scene's pictures are decoded and not uploaded. That is
// no failure of the file, whichever reader took it: the readers tried
// before it found another format, which a picture that decoded is not.
TEST_F(Loading, PicturesDecodedWithoutAContextAreNoFailure) {
  picture_testing::PngPicture leaf;
  leaf.width = leaf.height = 4;
  leaf.colour_type = PNG_COLOR_TYPE_RGB;
  leaf.rows.assign(4 * 4 * 3, 90);
  const std::vector<uint8_t> png = picture_testing::encode_png(leaf);
  const std::vector<uint8_t> jpeg = picture_testing::encode_jpeg(8, 8, 3, std::vector<uint8_t>(8 * 8 * 3, 70));
  write_bytes("wood.bmp", bmp_bytes(10, 20, 30));
  write_bytes("leaf.png", std::string(png.begin(), png.end()));
  write_bytes("bark.jpg", std::string(jpeg.begin(), jpeg.end()));
  // broken.png is the good PNG cut to its first 40 bytes.
  write_bytes("broken.png", std::string(png.begin(), png.begin() + 40));
  const std::vector<std::string> pictures = {"[textures]", "count=3", "1=wood.bmp", "2=leaf.png", "3=bark.jpg",
                                             "[objects]", "count=1", "1=wall.vxm", "1ta=2"};
  write_bytes("wall.vxm", triangles_model(2));
  write_bytes("scene.vxw", scene_text(pictures));
  // The error code is reset so that a value left by an earlier test cannot satisfy or spoil the
  // check.
  last_error.error_code = 0;
  load_object(EngineString("scene.vxw"), 0);
  EXPECT_EQ(slot(0).valid, 1);
  EXPECT_EQ(slot(0).textures.count, 3);
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(log(), "");
  // A picture that did not decode is still one line, with its reader's word.
  std::vector<std::string> with_broken = pictures;
  with_broken[1] = "count=4";
  // The new entry goes at index 5, right after 3=bark.jpg and before [objects].
  with_broken.insert(with_broken.begin() + 5, "4=broken.png");
  write_bytes("scene.vxw", scene_text(with_broken));
  load_object(EngineString("scene.vxw"), 0);
  EXPECT_EQ(slot(0).valid, 1);
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  const std::string lines = log();
  // Only the broken picture is logged. The pictures that decoded leave no line, even though they
  // were not uploaded.
  EXPECT_EQ(lines.find("leaf.png"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("bark.jpg"), std::string::npos) << lines;
  EXPECT_NE(lines.find("load_object: cannot load \"broken.png\": damaged or cut short (PNG: "), std::string::npos)
      << lines;
}

// Every list and field a load gives a part, element by element.
// A copy (a scene part of a file that other parts name too) holds what the
// part holds, with room for no more.
void expect_same_part(const MeshObjectX& part, const MeshObjectX& alone, const std::string& what,
                      bool copy = false) {
  // A copy must have capacity equal to the original's count. Any other part must have the
  // original's capacity.
  const auto same_capacity = [&](int32_t a, int32_t b, int32_t count, const char* list) {
    if (copy) {
      EXPECT_EQ(a, count) << what << " " << list;
    } else {
      EXPECT_EQ(a, b) << what << " " << list;
    }
  };
  const auto same_vertices = [&](const VertexList& a, const VertexList& b, const char* list) {
    same_capacity(a.capacity, b.capacity, b.count, list);
    ASSERT_EQ(a.count, b.count) << what << " " << list;
    if (a.count > 0) {
      // Vertices are compared byte for byte, so every field of every vertex must match.
      EXPECT_EQ(std::memcmp(a.data, b.data, sizeof(MeshVertex) * static_cast<size_t>(a.count)), 0) << what << " " << list;
    }
  };
  ASSERT_EQ(part.frames.count, alone.frames.count) << what;
  same_capacity(part.frames.capacity, alone.frames.capacity, alone.frames.count, "frames");
  for (int32_t f = 0; f < part.frames.count; ++f) {
    same_vertices(part.frames.data[f].nodes, alone.frames.data[f].nodes, "nodes");
    same_vertices(part.frames.data[f].triangles, alone.frames.data[f].triangles, "triangles");
    EXPECT_EQ(part.frames.data[f].radius, alone.frames.data[f].radius) << what;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(part.frames.data[f].centre[k], alone.frames.data[f].centre[k]) << what;
  }
  same_vertices(part.render, alone.render, "render");
  ASSERT_EQ(part.palette.count, alone.palette.count) << what;
  same_capacity(part.palette.capacity, alone.palette.capacity, alone.palette.count, "palette");
  for (int32_t i = 0; i < part.palette.count; ++i) EXPECT_EQ(part.palette.data[i], alone.palette.data[i]) << what;
  EXPECT_EQ(part.has_colours, alone.has_colours) << what;
  EXPECT_EQ(part.normals_done, alone.normals_done) << what;
  // (A part that failed has no triangles and no version to compare.)
  if (alone.frames.count > 0) {
    EXPECT_EQ(part.triangles_version, alone.triangles_version) << what;
  }
}

// A load gives what reading, then building the triangle lists, then the
// bounds give, whether the reader hands the frames over one by one (model
// files of both layouts, in a slot of their own and as scene parts) or not
// at all (text models).
TEST_F(Loading, ALoadIsAReadThenTrianglesThenBounds) {
  // Strip, fan and list groups with dropped vertices, two poses.
  std::vector<std::vector<mesh_test::FileNode>> frames(2);
  // Each node gets a float pair, and each frame holds a second pose of the same 17 nodes. The
  // palette indices in palette_of repeat, so groups of differing lengths form.
  std::vector<std::pair<float, float>> pairs;
  const std::vector<uint8_t> palette_of = {0, 1, 1, 3, 1, 1, 2, 3, 3, 3, 3, 4, 1, 1, 1, 3, 3};
  for (size_t j = 0; j < palette_of.size(); ++j) {
    for (int f = 0; f < 2; ++f) {
      const float t = static_cast<float>(j) + 0.37f * f;
      frames[f].push_back({0.1f * t, 1.0f / (t + 1), -0.3f * t * t, static_cast<uint8_t>(j * 7 % 162),
                           palette_of[j]});
    }
    pairs.push_back({0.05f * j, 0.5f - 0.1f * j});
  }
  const std::vector<int32_t> palette = {-2, 0x00FF00, -3, 0x123456, -1};
  const std::string current = mesh_test::model_bytes(palette, pairs, frames);
  // The packed layout is the header from model_bytes with no frames. Each frame is then appended
  // by hand as a node count, six floats and five bytes per node.
  std::string packed = mesh_test::model_bytes(palette, pairs, {}, 1.5);
  for (int f = 0; f < 2; ++f) {
    mesh_test::Bytes b;
    b.i32(static_cast<int32_t>(palette_of.size())).f32(128).f32(100).f32(7).f32(0.5f).f32(0.25f + f).f32(-3);
    for (size_t j = 0; j < palette_of.size(); ++j) {
      b.u8(static_cast<uint8_t>(100 + 9 * j)).u8(static_cast<uint8_t>(13 * j + f)).u8(static_cast<uint8_t>(250 - j));
      b.u8(static_cast<uint8_t>(j)).u8(palette_of[j]);
    }
    packed += b.data;
  }
  packed.replace(12, 4, mesh_test::Bytes().i32(2).data);  // the frame count
  // A quad and a triangle in two poses.
  const std::string text =
      "VXMA 1.1 2 0 0 1 1 2 255 0 0 4 0 0 1 1 2 0 3 1 0 255 0 3 0 1 2 0 3 1 2 "
      "4 0 0 0 0 0 1 1 0 0 0 0 1 1 1 0 0 0 1 0 1 0 0 0 1 "
      "4 0 0 1 0 0 1 1 0 1 0 0 1 1 1.5 1 0 0 1 0 1 1 0 0 1";
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {{"current.vxm", current}, {"packed.vxm", packed}, {"text.vxm", text}};
  std::vector<std::string> lines = {"[objects]", "count=3"};
  // The scene names the three files as parts 1 to 3 of slot 1.
  for (int j = 0; j < 3; ++j) lines.push_back(std::to_string(j + 1) + "=" + files[j].name);
  write_bytes("scene.vxw", scene_text(lines));
  for (const auto& file : files) write_bytes(file.name, file.bytes);
  ASSERT_TRUE(engine_->load_object(EngineString("scene.vxw"), 1));
  // For each file, a direct read followed by build_triangles and compute_bounds is the reference.
  // Both the standalone load in slot 0 and scene part j must equal it.
  for (int j = 0; j < 3; ++j) {
    MeshObjectX made;
    ASSERT_TRUE(read_model_file(made, files[j].name)) << files[j].name;
    ASSERT_EQ(made.frames.count, 2) << files[j].name;
    made.build_triangles();
    made.compute_bounds();
    // Requiring at least 9 triangle vertices in frame 1 keeps the comparison from passing on empty
    // lists.
    ASSERT_GE(made.frames.data[1].triangles.count, 9) << files[j].name;
    ASSERT_TRUE(engine_->load_object(EngineString(files[j].name), 0)) << files[j].name;
    expect_same_part(slot(0).parts.data[0], made, files[j].name);
    expect_same_part(slot(1).parts.data[j], made, std::string("scene part ") + files[j].name);
  }
  EXPECT_EQ(log(), "");
}

TEST_F(Loading, AFileNamedByManyPartsLoadsEachOfThemWhole) {
  // cut.vxm is a valid model truncated to 60 bytes, so its read fails.
  const std::string cut = triangles_model(3).substr(0, 60);
  const std::string text = "VXMA 1.1 1 0 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1";
  write_bytes("a.vxm", triangles_model(2));
  write_bytes("b.vxm", triangles_model(3));
  write_bytes("cut.vxm", cut);
  write_bytes("text.vxm", text);
  const std::vector<std::string> names = {"a.vxm", "b.vxm", "a.vxm",   "missing.vxm", "cut.vxm", "A.vxm",
                                          "a.vxm", "cut.vxm", "text.vxm", "b.vxm",      "text.vxm", "a.vxm"};
  std::vector<std::string> lines = {"[objects]", "count=" + std::to_string(names.size())};
  for (size_t j = 0; j < names.size(); ++j) lines.push_back(std::to_string(j + 1) + "=" + names[j]);
  write_bytes("scene.vxw", scene_text(lines));
  ASSERT_TRUE(engine_->load_object(EngineString("scene.vxw"), 0));
  const std::string scene_log = log();
  ASSERT_EQ(slot(0).parts.count, static_cast<int32_t>(names.size()));
  const MeshObjectX nothing;
  for (size_t j = 0; j < names.size(); ++j) {
    const bool loads = engine_->load_object(EngineString(names[j].c_str()), 1);
    // Every name loads alone except missing.vxm and cut.vxm. A.vxm loads by case-insensitive
    // lookup.
    EXPECT_EQ(loads, names[j] != "missing.vxm" && names[j] != "cut.vxm") << names[j];
    // When slot 1 is left with no part, the reference is an empty MeshObjectX.
    const MeshObjectX* alone = slot(1).parts.count > 0 ? &slot(1).parts.data[0] : &nothing;
    // Every part but the last naming a file is a copy of the one it read.
    bool copy = false;
    // Names are compared case-sensitively here. For example, a.vxm at index 0 is followed by a.vxm
    // at 2, so it is checked as a copy, while A.vxm is its own last name.
    for (size_t k = j + 1; k < names.size(); ++k) copy = copy || names[k] == names[j];
    expect_same_part(slot(0).parts.data[j], *alone, "part " + std::to_string(j + 1) + " " + names[j], copy);
  }
  // A file that does not load logs its read error and its line once, however
  // many parts name it.
  const std::string expected = std::string(LOAD_OBJECT_COMMAND) + ": cannot load \"missing.vxm\": " +
                               LOAD_CAUSE_NOT_FOUND_TEXT + "\n" + MODEL_READ_ERROR_TEXT + "cut.vxm\n" +
                               LOAD_OBJECT_COMMAND + ": cannot load \"cut.vxm\": " + LOAD_CAUSE_DAMAGED_TEXT +
                               " (model: records do not fit the file)\n";
  EXPECT_EQ(scene_log, expected);
}

TEST_F(Loading, SceneCountsBeyondTheFileFail) {
  write_bytes("part.vxm", triangles_model(1));
  for (const char* count : {"textures", "objects"}) {
    write_bytes("scene.vxw", scene_text({std::string("[") + count + "]", "count=100000"}));
    // Slot 3 holds a valid part first, so a failed scene is seen to clear it. A count of 100000
    // with nothing after it fails for either section.
    load_object(EngineString("part.vxm"), 3);
    EXPECT_FALSE(engine_->load_object(EngineString("scene.vxw"), 3)) << count;
    EXPECT_EQ(slot(3).valid, 0) << count;
    EXPECT_EQ(slot(3).parts.count, 0) << count;
    EXPECT_EQ(slot(3).textures.count, 0) << count;
  }
}

TEST_F(Loading, SceneFromThePackFindsItsPartsThere) {
  const std::string scene = scene_text({"[textures]", "count=1", "1=wood.bmp", "[objects]", "count=3",
                                        "1=Square-Tile.vxm", "2=arrow.vxm", "2ta=1", "3=Square-Tile.vxm"});
  use_pack({source("house.ini", scene), source("Square-Tile.vxm", triangles_model(2)),
            source("arrow.vxm", triangles_model(1)), source("wood.bmp", bmp_bytes(10, 20, 30))});
  // models/house.ini is found in the pack by its last component, and the scene's parts and picture
  // are looked up there too.
  load_object(EngineString("models/house.ini"), 4);
  const ObjectSlot& object = slot(4);
  EXPECT_EQ(object.valid, 1);
  EXPECT_EQ(object.multi_part, 1);
  ASSERT_EQ(object.parts.count, 3);
  EXPECT_EQ(object.parts.data[0].frames.data[0].triangles.count, 6);
  EXPECT_EQ(object.parts.data[1].frames.data[0].triangles.count, 3);
  // A pack entry named again is unpacked again.
  ASSERT_EQ(object.parts.data[2].frames.count, 1);
  EXPECT_EQ(object.parts.data[2].frames.data[0].triangles.count, 6);
  // 2ta=1 becomes texture 0.
  EXPECT_EQ(object.parts.data[1].texture_a, 0);
  EXPECT_EQ(object.textures.count, 1);
  EXPECT_EQ(log(), "");
}

// A scene file or a text model saved with a leading byte-order mark loads
// as the same file without one, from disk and from the pack alike.
TEST_F(Loading, AByteOrderMarkBeforeASceneOrATextModelIsPassedOver) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string scene =
      mark + scene_text({"[textures]", "count=1", "1=wood.bmp", "[objects]", "count=2", "1=part.vxm", "1ta=1",
                         "2=text.txt", "2tb=1"});
  const std::string text = mark + "VXMA 1.1 1 0 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1";
  use_pack({source("house.vxw", scene), source("text.txt", text), source("part.vxm", triangles_model(2))});
  write_bytes("scene.vxw", scene);
  write_bytes("text.txt", text);
  write_bytes("part.vxm", triangles_model(2));
  // The same bytes are loaded once from disk and once from the pack.
  for (const char* name : {"scene.vxw", "Media/house.vxw"}) {
    load_object(EngineString(name), 6);
    const ObjectSlot& object = slot(6);
    EXPECT_EQ(object.valid, 1) << name;
    EXPECT_EQ(object.multi_part, 1) << name;
    EXPECT_EQ(object.textures.count, 1) << name;
    ASSERT_EQ(object.parts.count, 2) << name;
    ASSERT_EQ(object.parts.data[0].frames.count, 1) << name;
    EXPECT_EQ(object.parts.data[0].frames.data[0].triangles.count, 6) << name;
    EXPECT_EQ(object.parts.data[0].texture_a, 0) << name;
    ASSERT_EQ(object.parts.data[1].frames.count, 1) << name;
    EXPECT_EQ(object.parts.data[1].frames.data[0].triangles.count, 3) << name;
    EXPECT_EQ(object.parts.data[1].texture_b, 0) << name;
  }
  for (const char* name : {"text.txt", "Media/TEXT.txt"}) {
    load_object(EngineString(name), 7);
    EXPECT_EQ(slot(7).valid, 1) << name;
    EXPECT_EQ(slot(7).multi_part, 0) << name;
    EXPECT_EQ(count_object_faces(7), 1) << name;
  }
  // The scene's texture is missing; the scene and the models themselves read.
  for (const char* file : {"vxw", "text.txt", "TEXT.txt", "part.vxm"}) EXPECT_EQ(log().find(file), std::string::npos) << log();
}

TEST_F(Loading, LongNamesFailLikeMissingFiles) {
  write_bytes("part.vxm", triangles_model(1));
  // The name is 1030 letters plus .vxm. As a part, it leaves an empty part while its neighbour
  // loads, and alone it leaves slot 1 invalid.
  const std::string long_name = std::string(1030, 'a') + ".vxm";
  write_bytes("scene.vxw", scene_text({"[objects]", "count=2", "1=" + long_name, "2=part.vxm"}));
  load_object(EngineString("scene.vxw"), 0);
  ASSERT_EQ(slot(0).parts.count, 2);
  EXPECT_EQ(slot(0).parts.data[0].frames.count, 0);
  EXPECT_EQ(slot(0).parts.data[1].frames.count, 1);
  load_object(EngineString(long_name.c_str()), 1);
  EXPECT_EQ(slot(1).valid, 0);
}

TEST_F(Loading, SaveWritesOnlyTheFirstPart) {
  write_bytes("one.vxm", triangles_model(1));
  write_bytes("three.vxm", triangles_model(3));
  write_bytes("scene.vxw", scene_text({"[objects]", "count=3", "1=three.vxm", "2=one.vxm", "3=one.vxm"}));
  load_object(EngineString("scene.vxw"), 5);
  ASSERT_EQ(slot(5).parts.count, 3);
  // A scene save returns 1 and writes only part 1 (three.vxm), so reloading gives one part with 3
  // faces.
  EXPECT_EQ(save_object(EngineString("saved.vxm"), 5), 1);
  load_object(EngineString("saved.vxm"), 6);
  EXPECT_EQ(slot(6).parts.count, 1);
  EXPECT_EQ(count_object_faces(6), 3);
  // Nothing to write, or nowhere to write it.
  EXPECT_EQ(save_object(EngineString("empty.vxm"), 7), 0);
  EXPECT_EQ(save_object(EngineString("mem://       4.       1"), 5), 0);
  EXPECT_EQ(save_object(EngineString("no/such/folder.vxm"), 5), 0);
  EXPECT_FALSE(fs::exists("empty.vxm"));
}

TEST_F(Loading, ASlotThatWouldNotLoadBackIsNotSaved) {
  const struct {
    const char* what;
    std::vector<int> vertices_per_frame;
    bool ended;
  } cases[] = {
      {"frames of 4 and 2 nodes", {3, 1}, true},
      {"started and never ended", {3}, false},
      {"two frames, never ended", {3, 3}, false},
  };
  write_bytes("kept.vxm", "the old model");
  // build makes slot 3 through the start/frame/vertex/end calls, with stdout captured to keep
  // their output out of the test log.
  const auto build = [](const std::vector<int>& vertices_per_frame, bool ended) {
    testing::internal::CaptureStdout();
    start_object(3);
    for (size_t f = 0; f < vertices_per_frame.size(); ++f) {
      start_object_frame(static_cast<int32_t>(f));
      for (int i = 0; i < vertices_per_frame[f]; ++i) add_object_vertex(i, i % 2, 0, 0, 0, 0x0000FF);
    }
    if (ended) end_object();
    testing::internal::GetCapturedStdout();
  };
  for (const auto& c : cases) {
    build(c.vertices_per_frame, c.ended);
    // Unequal frames, or an object never ended, return 0 and leave the old bytes in place.
    EXPECT_EQ(save_object(EngineString("kept.vxm"), 3), 0) << c.what;
    EXPECT_EQ(read_bytes("kept.vxm"), "the old model") << c.what;
  }
  // No other file appears in the folder after the refused saves.
  EXPECT_EQ(entries(), std::vector<std::string>{"kept.vxm"});
  // Ended, the same object is saved and loads back.
  build({3, 3}, true);
  EXPECT_EQ(save_object(EngineString("kept.vxm"), 3), 1);
  load_object(EngineString("kept.vxm"), 4);
  EXPECT_EQ(slot(4).valid, 1);
  EXPECT_EQ(count_object_faces(4), 1);
}

#ifdef KVX_HAS_FILE_SIZE_LIMIT
TEST_F(Loading, ASaveThatCannotCompleteKeepsTheOldFile) {
  write_bytes("big.vxm", triangles_model(200));
  write_bytes("kept.vxm", "the old model, byte for byte");
  load_object(EngineString("big.vxm"), 1);
  ASSERT_EQ(slot(1).valid, 1);
  // The child may write 1 KB per file; the model is larger.
  test_support::expect_in_a_child_writing_at_most(1024, [] { return save_object(EngineString("kept.vxm"), 1) == 0; });
  EXPECT_EQ(read_bytes("kept.vxm"), "the old model, byte for byte");
  // After the failed save, the folder holds only the two original files.
  EXPECT_EQ(entries(), (std::vector<std::string>{"big.vxm", "kept.vxm"}));
}
#endif

}  // namespace
