// What a load costs against what its files hold: a model whose mesh would
// outgrow its bytes fails before the mesh is made, a scene pays for each
// model file once and for its parts within a bound, and a load that memory
// cannot hold fails like a damaged file. The bytes are what the load asked
// of operator new, counted and capped the same way in every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <png.h>

#include "files/ini_store.h"
#include "files/load_report.h"
#include "gfx3d/model_file.h"
#include "gfx3d/object_loading.h"
#include "gfx3d/text_model.h"
#include "loading_fixture.h"
#include "support/allocation_budget.h"
#include "tests/gfx2d/picture_encoders.h"

namespace {

using loading_test::Loading;
using loading_test::scene_text;
using scratch::write_bytes;
using test_support::AllocationBudget;

// One face of many corners, every corner the one vertex, over some frames:
// each frame's fan is corners - 2 triangles of three records.
std::string many_corner_face(int32_t corners, int32_t frames) {
  std::string text = "VXMA 1.0 0 1 0 0 0 " + std::to_string(corners) + " ";
  for (int32_t k = 0; k < corners; ++k) text += "0 0 ";
  text += std::to_string(frames) + " ";
  for (int32_t f = 0; f < frames; ++f) text += "1 0 0 0 ";
  return text;
}

// A dense animated model of the older version, as an exporter writes one:
// a side x side grid of shared vertices, two triangles per square, every
// frame the grid in another pose, coordinates to four decimals.
std::string dense_animated_model(int32_t side, int32_t frames) {
  std::ostringstream text;
  text << "VXMA 1.0\n0\n" << 2 * (side - 1) * (side - 1) << "\n";
  for (int32_t y = 0; y + 1 < side; ++y) {
    for (int32_t x = 0; x + 1 < side; ++x) {
      const int32_t a = y * side + x;
      text << "200 180 40 3 " << a << " 0 " << a + 1 << " 0 " << a + side << " 0\n";
      text << "200 180 40 3 " << a + 1 << " 0 " << a + side + 1 << " 0 " << a + side << " 0\n";
    }
  }
  text << frames << "\n";
  char number[64];
  for (int32_t f = 0; f < frames; ++f) {
    text << side * side << "\n";
    for (int32_t i = 0; i < side * side; ++i) {
      const double x = -1.0 + 2.0 * (i % side) / (side - 1);
      const double y = -1.0 + 2.0 * (i / side) / (side - 1);
      std::snprintf(number, sizeof number, "%.4f %.4f %.4f\n", x, y, 0.1 * f * x * y + 0.0137 * i);
      text << number;
    }
  }
  return text.str();
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A one-bit palette PNG of width x height pixels, all one colour: a few
// kilobytes that decode to width * height * 4 bytes.
std::string one_bit_png(uint32_t width, uint32_t height) {
  picture_testing::PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.colour_type = PNG_COLOR_TYPE_PALETTE;
  picture.bit_depth = 1;
  picture.palette = {{128, 64, 32}, {0, 0, 0}};
  picture.rows.assign(static_cast<size_t>((width + 7) / 8) * height, 0);
  const std::vector<uint8_t> bytes = picture_testing::encode_png(picture);
  return std::string(bytes.begin(), bytes.end());
}

std::string one_bit_png(uint32_t side) {
  picture_testing::PngPicture picture;
  picture.width = picture.height = side;
  picture.colour_type = PNG_COLOR_TYPE_PALETTE;
  picture.bit_depth = 1;
  picture.palette = {{128, 64, 32}, {0, 0, 0}};
  picture.rows.assign(static_cast<size_t>((side + 7) / 8) * side, 0);
  const std::vector<uint8_t> bytes = picture_testing::encode_png(picture);
  return std::string(bytes.begin(), bytes.end());
}

// n names of the one file name in the scratch folder, as a scene may spell
// it: as it stands, in capitals, through a folder and back, through a
// symbolic and a hard link, then behind one "./" more each.
std::vector<std::string> spellings_of(const std::string& name, size_t n) {
  std::filesystem::create_directories("sub");
  std::error_code ignored;
  std::filesystem::create_symlink(name, "soft-" + name, ignored);
  std::filesystem::create_hard_link(name, "hard-" + name, ignored);
  std::string capitals = name;
  for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<std::string> names = {name, capitals, "sub/../" + name, "soft-" + name, "hard-" + name};
  for (std::string dots = "./"; names.size() < n; dots += "./") names.push_back(dots + name);
  names.resize(n);
  return names;
}

// A model of n parts of one file, and nothing else.
std::string scene_of(const std::string& model, int32_t parts) {
  std::vector<std::string> lines = {"[objects]", "count=" + std::to_string(parts)};
  for (int32_t j = 1; j <= parts; ++j) lines.push_back(std::to_string(j) + "=" + model);
  return scene_text(lines);
}

class LoadCosts : public Loading {
 protected:
  // Loads the file into slot 0 under a budget that no load within the
  // bounds reaches; the bytes the load asked for.
  int64_t load_counted(const char* name, bool& loaded) {
    const EngineString engine_name(name);
    loaded = false;
    bool escaped = false;
    bool refused = false;
    int64_t asked = 0;
    {
      AllocationBudget budget(BACKSTOP);
      try {
        loaded = engine_->load_object(engine_name, 0);
      } catch (const std::bad_alloc&) {
        escaped = true;
      }
      refused = budget.refused();
      asked = budget.asked();
    }
    EXPECT_FALSE(escaped) << name << ": a failed allocation left the load";
    EXPECT_FALSE(refused) << name << " asked for more than " << BACKSTOP << " bytes";
    return asked;
  }
  static constexpr int64_t BACKSTOP = int64_t{256} << 20;
};

// Every row: whether the load succeeds, and what it asked for against the
// bytes of the files it read. A load that succeeds stays within the
// model's bound and what building its triangles adds; a refused one asks
// for hardly more than its file.
TEST_F(LoadCosts, ModelsAndScenesCostWhatTheirFilesHold) {
  const std::string dense = dense_animated_model(24, 16);
  const std::string forest = dense_animated_model(16, 8);
  const std::string seven_kb = dense_animated_model(8, 3);
  struct Row {
    const char* what;
    std::string name;
    std::string bytes;       // written under name
    int64_t input;           // bytes of every file the load reads
    bool loads;
    double most_per_byte;    // what the load may ask per byte of input
  };
  std::vector<Row> rows = {
      {"a 1,000-corner face over 8 frames (4 KB)", "corners.txt", many_corner_face(1000, 8), 0, false, 8},
      {"the same shape, 1 MB", "corners-1mb.txt", many_corner_face(250000, 8), 0, false, 8},
      {"a dense animated older-version model", "dense.txt", dense, 0, true, 200},
      {"a scene naming a 7 KB model 1,300 times", "many.vxw", scene_of("seven.txt", 1300), 0, false, 400},
      {"a scene naming a dense model 10 times", "forest.vxw", scene_of("tree.txt", 10), 0, true, 4096},
  };
  write_bytes("seven.txt", seven_kb);
  write_bytes("dense.txt", dense);
  write_bytes("tree.txt", forest);
  for (Row& row : rows) {
    if (row.name != "dense.txt") write_bytes(row.name, row.bytes);
    row.input = static_cast<int64_t>(row.bytes.size());
  }
  rows[3].input += static_cast<int64_t>(seven_kb.size());
  rows[4].input += static_cast<int64_t>(forest.size());
  for (const auto& model : std::filesystem::directory_iterator(KVX_GAME_MODEL_SOURCES)) {
    if (model.path().extension() != ".txt") continue;
    const std::string text = file_text(model.path());
    const std::string name = "game-" + model.path().filename().string();
    write_bytes(name, text);
    rows.push_back({"a model of the game", name, text, static_cast<int64_t>(text.size()), true, 30});
  }
  for (const Row& row : rows) {
    bool loaded = false;
    const int64_t asked = load_counted(row.name.c_str(), loaded);
    const double per_byte = static_cast<double>(asked) / static_cast<double>(row.input);
    std::printf("  %-45s %-22s %9lld bytes read, %7.1f x asked\n", row.what, row.name.c_str(),
                static_cast<long long>(row.input), per_byte);
    EXPECT_GT(asked, 0) << row.what << " " << row.name;  // the count sees the engine's allocations
    EXPECT_EQ(loaded, row.loads) << row.what << " " << row.name;
    EXPECT_EQ(slot(0).valid, row.loads ? 1 : 0) << row.what << " " << row.name;
    EXPECT_LE(per_byte, row.most_per_byte) << row.what << " " << row.name;
  }
}

// A scene that names one model file many times reads and converts it once:
// each further part costs a copy of the built part, no more.
TEST_F(LoadCosts, AModelNamedByManyPartsIsReadOnce) {
  write_bytes("dense.txt", dense_animated_model(16, 8));
  write_bytes("one.vxw", scene_of("dense.txt", 1));
  write_bytes("many.vxw", scene_of("dense.txt", 21));
  bool loaded = false;
  const int64_t one = load_counted("one.vxw", loaded);
  ASSERT_TRUE(loaded);
  const MeshObjectX& part = slot(0).parts.data[0];
  int64_t records = part.render.count;
  for (int32_t f = 0; f < part.frames.count; ++f) {
    records += part.frames.data[f].nodes.count + part.frames.data[f].triangles.count;
  }
  const int64_t part_bytes = records * static_cast<int64_t>(sizeof(MeshVertex));
  const int64_t many = load_counted("many.vxw", loaded);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(slot(0).parts.count, 21);
  // Twenty copies of the part's records, and a little for each part's lists.
  std::printf("  one part %lld bytes, twenty more %lld, the part's records %lld\n", static_cast<long long>(one),
              static_cast<long long>(many - one), static_cast<long long>(part_bytes));
  EXPECT_LE(many - one, 20 * (part_bytes + 4096)) << "one part " << one << " bytes, its records " << part_bytes;
  EXPECT_EQ(log(), "");
}

// A scene holds its parts and pictures within its bound, however its
// entries spell their files: each row loads under a budget of the bound
// its files give (each file counted once), and a scene past it is refused
// as too large before it asks for more.
TEST_F(LoadCosts, AScenesPartsAndPicturesStayWithinItsBound) {
  write_bytes("dense.txt", dense_animated_model(24, 16));
  write_bytes("tree.txt", dense_animated_model(16, 8));
  write_bytes("huge.png", one_bit_png(8192));
  write_bytes("wall.png", one_bit_png(2048));
  write_bytes("brick.bmp", loading_test::bmp_bytes(200, 80, 40));
  auto objects = [](const std::vector<std::string>& names) {
    std::vector<std::string> lines = {"[objects]", "count=" + std::to_string(names.size())};
    for (size_t j = 0; j < names.size(); ++j) lines.push_back(std::to_string(j + 1) + "=" + names[j]);
    return lines;
  };
  auto textures = [](const std::vector<std::string>& names) {
    std::vector<std::string> lines = {"[textures]", "count=" + std::to_string(names.size())};
    for (size_t i = 0; i < names.size(); ++i) lines.push_back(std::to_string(i + 1) + "=" + names[i]);
    return lines;
  };
  auto both = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<std::string> game_models;
  for (const auto& model : std::filesystem::directory_iterator(KVX_GAME_MODEL_SOURCES)) {
    if (model.path().extension() != ".txt") continue;
    const std::string name = "game-" + model.path().filename().string();
    write_bytes(name, file_text(model.path()));
    game_models.push_back(name);
  }
  std::vector<std::string> board = game_models;
  for (int copy = 0; copy < 24; ++copy) board.insert(board.end(), game_models.begin(), game_models.end());
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> files;  // the distinct files it names
    bool loads;
  } rows[] = {
      {"a dense model under 40 spellings", objects(spellings_of("dense.txt", 40)), {"dense.txt"}, false},
      {"a dense model named 31 times", objects(std::vector<std::string>(31, "dense.txt")), {"dense.txt"}, false},
      {"an 8192 x 8192 one-bit PNG under 30 spellings", textures(spellings_of("huge.png", 30)), {"huge.png"}, false},
      {"a 2048 x 2048 one-bit PNG under 30 spellings, and a part",
       both(textures(spellings_of("wall.png", 30)), objects({"tree.txt"})), {"wall.png", "tree.txt"}, true},
      {"a dense model named 10 times", objects(std::vector<std::string>(10, "tree.txt")), {"tree.txt"}, true},
      {"the game's four models, each placed 25 times, and a picture",
       both(textures({"brick.bmp", "./brick.bmp"}), objects(board)),
       both({"brick.bmp"}, game_models), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string scene = scene_text(row.lines);
    write_bytes("scene.vxw", scene);
    int64_t file_bytes = static_cast<int64_t>(scene.size());
    for (const std::string& name : row.files) file_bytes += static_cast<int64_t>(std::filesystem::file_size(name));
    const int64_t bound = SCENE_HELD_BYTES_FREE + SCENE_HELD_BYTES_PER_BYTE * file_bytes;
    bool loaded = true;
    bool escaped = false;
    bool refused = false;
    int64_t asked = 0;
    begin_load_report();
    {
      const EngineString name("scene.vxw");
      AllocationBudget budget(bound);
      try {
        loaded = engine_->load_object(name, 0);
      } catch (const std::bad_alloc&) {
        escaped = true;
      }
      refused = budget.refused();
      asked = budget.asked();
    }
    std::printf("  %-62s %10lld bytes asked of %11lld (%4.1f%%)\n", row.what, static_cast<long long>(asked),
                static_cast<long long>(bound), 100.0 * static_cast<double>(asked) / static_cast<double>(bound));
    EXPECT_FALSE(escaped);
    EXPECT_FALSE(refused) << "asked for more than the bound of " << bound << " bytes";
    EXPECT_EQ(loaded, row.loads);
    EXPECT_EQ(slot(0).valid, row.loads ? 1 : 0);
    if (!row.loads) {
      EXPECT_EQ(noted_load_cause(), LoadCause::TOO_LARGE);
    }
  }
}

// The records a loaded part holds, as the scene's bound counts them.
int64_t part_record_bytes(const MeshObjectX& part) {
  int64_t records = part.render.count;
  for (int32_t f = 0; f < part.frames.count; ++f) {
    records += part.frames.data[f].nodes.count + part.frames.data[f].triangles.count;
  }
  return records * static_cast<int64_t>(sizeof(MeshVertex));
}

// A scene of these lines whose own bytes put its bound EDGE bytes above
// what it holds or EDGE below it (to within 512): blank lines fill the file
// to the size that gives that bound with its other files.
constexpr int64_t EDGE = 256 << 10;
constexpr int64_t LOAD_SLACK = 1 << 20;
std::string scene_at_the_edge(const std::vector<std::string>& lines, int64_t held, int64_t other_files, bool inside) {
  std::string text = scene_text(lines);
  const int64_t over_free = held - SCENE_HELD_BYTES_FREE + (inside ? EDGE : -EDGE);
  const int64_t scene_bytes = (over_free + SCENE_HELD_BYTES_PER_BYTE - 1) / SCENE_HELD_BYTES_PER_BYTE - other_files;
  const int64_t fill = scene_bytes - static_cast<int64_t>(text.size());
  EXPECT_GE(fill, 0) << "the files alone give a bound past what the scene holds";
  text.append(static_cast<size_t>(std::max<int64_t>(fill, 0)), '\n');
  return text;
}

// Scenes whose bound sits just above or just below what they hold, in
// pictures, parts or both: each loads when it is within and is refused as
// too large when it is past, so every file counts once, by any spelling, a
// pack entry by its last component in any letter case; pictures' pixels
// and parts' records both count; and a file that loads as nothing the
// scene names it for adds nothing to the bound.
TEST_F(LoadCosts, ScenesJustWithinTheirBoundLoadAndJustPastItAreRefused) {
  // 4096 x 4224 is 2 MiB past the free bytes; each half a little over half.
  const std::string wall = one_bit_png(4096, 4224);
  const std::string half_a = one_bit_png(4096, 2112);
  const std::string half_b = one_bit_png(4096, 2112 + 8);
  const std::string junk(64 << 10, 'j');
  write_bytes("wall.png", wall);
  write_bytes("half-a.png", half_a);
  write_bytes("half-b.png", half_b);
  write_bytes("junk.bin", junk);
  write_bytes("tree.txt", dense_animated_model(16, 8));
  use_pack({source("packed.png", wall)});
  write_bytes("one.vxw", scene_of("tree.txt", 1));
  bool loaded = false;
  load_counted("one.vxw", loaded);
  ASSERT_TRUE(loaded);
  const int64_t part = part_record_bytes(slot(0).parts.data[0]);
  const int64_t tree = static_cast<int64_t>(std::filesystem::file_size("tree.txt"));
  const int64_t wall_pixels = int64_t{4096} * 4224 * 4;
  const int64_t half_a_pixels = int64_t{4096} * 2112 * 4;
  const int64_t half_b_pixels = int64_t{4096} * (2112 + 8) * 4;
  const auto size = [](const std::string& bytes) { return static_cast<int64_t>(bytes.size()); };
  // Parts enough to pass the free bytes and their file's share by a little.
  const auto parts_past = [&](int64_t pictures, int64_t files) {
    const int64_t need = SCENE_HELD_BYTES_FREE + SCENE_HELD_BYTES_PER_BYTE * (files + tree) - pictures + EDGE;
    return static_cast<int32_t>((need + part - 1) / part + 2);
  };
  const int32_t trees = parts_past(0, 0);
  const int32_t trees_and_a_picture = parts_past(half_a_pixels, size(half_a));
  auto section = [](const char* name, const std::vector<std::string>& files) {
    std::vector<std::string> lines = {std::string("[") + name + "]", "count=" + std::to_string(files.size())};
    for (size_t k = 0; k < files.size(); ++k) lines.push_back(std::to_string(k + 1) + "=" + files[k]);
    return lines;
  };
  auto both = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct {
    const char* what;
    std::vector<std::string> lines;
    int64_t held;         // pixels and records, each picture file once, each part's records
    int64_t other_files;  // the bytes of the files that load
    int32_t failed_entries = 0;
  } rows[] = {
      {"a picture", section("textures", {"wall.png"}), wall_pixels, size(wall)},
      {"a picture in the pack under three spellings",
       section("textures", {"packed.png", "PACKED.png", "sub/packed.png"}), wall_pixels, size(wall)},
      {"two pictures", section("textures", {"half-a.png", "half-b.png"}), half_a_pixels + half_b_pixels,
       size(half_a) + size(half_b)},
      {"a model's parts", section("objects", std::vector<std::string>(static_cast<size_t>(trees), "tree.txt")),
       trees * part, tree},
      {"a picture and a model's parts",
       both(section("textures", {"half-a.png"}),
            section("objects", std::vector<std::string>(static_cast<size_t>(trees_and_a_picture), "tree.txt"))),
       half_a_pixels + trees_and_a_picture * part, size(half_a) + tree},
      {"a picture, and a file that is neither picture nor model named as both",
       both(section("textures", {"junk.bin", "wall.png"}), section("objects", {"junk.bin"})), wall_pixels,
       size(wall), 2},
  };
  for (const auto& row : rows) {
    for (const bool inside : {true, false}) {
      SCOPED_TRACE(testing::Message() << row.what << (inside ? ", just within" : ", just past"));
      const std::string scene = scene_at_the_edge(row.lines, row.held, row.other_files, inside);
      write_bytes("scene.vxw", scene);
      const int64_t bound =
          SCENE_HELD_BYTES_FREE + SCENE_HELD_BYTES_PER_BYTE * (size(scene) + row.other_files);
      const size_t logged = log().size();
      begin_load_report();
      bool answer = !inside;
      bool escaped = false;
      int64_t asked = 0;
      {
        // Beyond what it keeps the load asks for the document and the
        // readers' passing buffers: a PNG's decoded rows are at most its
        // pixels again.
        const EngineString name("scene.vxw");
        AllocationBudget budget(2 * bound + LOAD_SLACK);
        try {
          answer = engine_->load_object(name, 0);
        } catch (const std::bad_alloc&) {
          escaped = true;
        }
        EXPECT_FALSE(budget.refused());
        asked = budget.asked();
      }
      std::printf("  %-72s %-12s holds %10lld of %10lld, asked %10lld\n", row.what,
                  inside ? "just within" : "just past", static_cast<long long>(row.held),
                  static_cast<long long>(bound), static_cast<long long>(asked));
      EXPECT_FALSE(escaped);
      EXPECT_EQ(answer, inside);
      EXPECT_EQ(slot(0).valid, inside ? 1 : 0);
      if (!inside) {
        EXPECT_EQ(noted_load_cause(), LoadCause::TOO_LARGE);
      } else {
        // Every picture and part loaded but the entries naming no such file.
        const std::string lines = log().substr(logged);
        int32_t failures = 0;
        for (size_t at = lines.find("cannot load"); at != std::string::npos; at = lines.find("cannot load", at + 1)) {
          ++failures;
        }
        EXPECT_EQ(failures, row.failed_entries) << lines;
      }
    }
  }
}

// A load that memory cannot hold at any point fails as a damaged file does:
// false, the slot cleared, every other slot as it was, and the same load
// succeeds once memory is there again.
TEST_F(LoadCosts, ALoadMemoryCannotHoldFailsLikeADamagedFile) {
  write_bytes("dense.txt", dense_animated_model(12, 4));
  write_bytes("scene.vxw", scene_of("dense.txt", 3));
  write_bytes("other.vxm", loading_test::triangles_model(2));
  ASSERT_TRUE(engine_->load_object(EngineString("other.vxm"), 1));
  const int32_t other_triangles = slot(1).parts.data[0].frames.data[0].triangles.count;
  for (const char* name : {"dense.txt", "scene.vxw"}) {
    bool loaded = false;
    const int64_t needs = load_counted(name, loaded);
    ASSERT_TRUE(loaded) << name;
    int32_t refusals = 0;
    for (int k = 0; k < 10; ++k) {
      const int64_t budget_bytes = needs * k / 10;
      bool answer = true;
      bool refused = false;
      bool escaped = false;
      {
        const EngineString engine_name(name);
        AllocationBudget budget(budget_bytes);
        try {
          answer = engine_->load_object(engine_name, 0);
        } catch (const std::bad_alloc&) {
          escaped = true;
        }
        refused = budget.refused();
      }
      EXPECT_FALSE(escaped) << name << " with " << budget_bytes << " bytes: the failed allocation left the load";
      if (!refused) continue;
      ++refusals;
      EXPECT_FALSE(answer) << name << " with " << budget_bytes << " bytes";
      EXPECT_EQ(slot(0).valid, 0) << name;
      EXPECT_EQ(slot(0).parts.count, 0) << name;
      EXPECT_EQ(slot(0).textures.count, 0) << name;
      EXPECT_EQ(slot(1).valid, 1) << name;
      ASSERT_EQ(slot(1).parts.count, 1) << name;
      EXPECT_EQ(slot(1).parts.data[0].frames.data[0].triangles.count, other_triangles) << name;
    }
    EXPECT_EQ(refusals, 10) << name;  // every budget below the load's needs is met with a refusal
    EXPECT_TRUE(engine_->load_object(EngineString(name), 0)) << name;
  }
  // Nor does the command, whose lookup may be what memory cannot hold.
  for (int64_t budget_bytes : {int64_t{0}, int64_t{64}, int64_t{4096}}) {
    const EngineString name("dense.txt");
    AllocationBudget budget(budget_bytes);
    load_object(name, 0);
  }
  EXPECT_EQ(slot(1).valid, 1);
}

// A scene counts its own INI document against its bound: n parts that
// leave less room than the document holds fail the load as too large,
// where without the document they fit; fewer parts that leave it room
// load. The document grows with the parts' lines, so no row needs a pad.
TEST_F(LoadCosts, AScenesBoundCountsItsOwnDocument) {
  write_bytes("small.txt", dense_animated_model(4, 2));
  write_bytes("one.vxw", scene_of("small.txt", 1));
  ASSERT_TRUE(engine_->load_object(EngineString("one.vxw"), 0));
  const MeshObjectX& part = slot(0).parts.data[0];
  int64_t records = part.render.count;
  for (int32_t f = 0; f < part.frames.count; ++f) {
    records += part.frames.data[f].nodes.count + part.frames.data[f].triangles.count;
  }
  const int64_t part_bytes = records * static_cast<int64_t>(sizeof(MeshVertex));
  const int64_t model_bytes = static_cast<int64_t>(std::filesystem::file_size("small.txt"));
  // What the bound leaves of n parts, and what the document of n parts holds.
  const auto room_for = [&](int32_t parts, int64_t& document_bytes) {
    const std::string scene = scene_of("small.txt", parts);
    write_bytes("scene.vxw", scene);
    IniDocument document;
    ini_document_load(document, EngineString("scene.vxw"));
    document_bytes = ini_document_held_bytes(document);
    ini_section_list_clear(document.sections, true);
    const int64_t bound = SCENE_HELD_BYTES_FREE + SCENE_HELD_BYTES_PER_BYTE * (static_cast<int64_t>(scene.size()) + model_bytes);
    return bound - parts * part_bytes;
  };
  int64_t document_bytes = 0;
  // Each part's line ("1234=small.txt") raises the bound by 16 x 512 bytes.
  int32_t over = static_cast<int32_t>((SCENE_HELD_BYTES_FREE + SCENE_HELD_BYTES_PER_BYTE * model_bytes) /
                                      (part_bytes - 16 * SCENE_HELD_BYTES_PER_BYTE));
  while (room_for(over, document_bytes) >= document_bytes) ++over;
  while (room_for(over, document_bytes) < 0) --over;
  ASSERT_LT(room_for(over, document_bytes), document_bytes) << "a part of " << part_bytes << " bytes";
  ASSERT_GT(document_bytes, 2 * part_bytes);
  int32_t under = over;
  int64_t under_document = 0;
  while (room_for(under, under_document) < under_document) --under;
  std::printf("  parts of %lld bytes: %d fit beside the document, %d only without it (%lld bytes)\n",
              static_cast<long long>(part_bytes), under, over, static_cast<long long>(document_bytes));
  for (const int32_t parts : {over, under}) {
    SCOPED_TRACE(parts);
    room_for(parts, document_bytes);
    begin_load_report();
    const bool loaded = engine_->load_object(EngineString("scene.vxw"), 0);
    EXPECT_EQ(loaded, parts == under);
    EXPECT_EQ(slot(0).valid, parts == under ? 1 : 0);
    if (parts == over) {
      EXPECT_EQ(noted_load_cause(), LoadCause::TOO_LARGE);
    } else {
      EXPECT_EQ(slot(0).parts.count, under);
    }
  }
}

}  // namespace
