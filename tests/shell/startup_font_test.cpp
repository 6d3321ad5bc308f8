// Start-up's first frame and default font, seen from a copy of the test game
// in a private folder: without a font file font 0 is the built-in font; a
// font file beside the program or in its media pack (made with the pack
// tool) is found in the order of DEFAULT_FONT_FILES.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gfx2d/picture_fixtures.h"
#include "shell/startup.h"

#ifndef KVX_TEST_GAME
#define KVX_TEST_GAME ""
#endif
#ifndef KVX_PACK_TOOL
#define KVX_PACK_TOOL ""
#endif

namespace {

namespace fs = std::filesystem;
using picture_testing::BmpPicture;
using picture_testing::Bytes;
using picture_testing::encode_bmp;

// A 128 x 64 font picture (black transparent) whose 'A' is `lit` columns
// wide from the left of its cell, so its kerned width is lit + 1.
Bytes font_bytes(int32_t lit) {
  BmpPicture bmp;
  bmp.width = 128;
  bmp.height = 64;
  bmp.values.assign(128 * 64, 0);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < lit; ++x) bmp.values[static_cast<size_t>((32 + y) * 128 + 8 + x)] = 0xFFFFFF;
  }
  return encode_bmp(bmp);
}

class StartupFont : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(KVX_TEST_GAME)) << KVX_TEST_GAME;
    root_ = fs::temp_directory_path() / ("kvx-startup-font-" + std::to_string(std::random_device()()));
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "game" / "Media");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void write(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  fs::path game() const { return root_ / "game" / "kvx_test_game"; }
  void copy_game() { fs::copy_file(KVX_TEST_GAME, game(), fs::copy_options::overwrite_existing); }
  // The game with a media pack of the given files appended.
  void pack_game(const std::vector<fs::path>& files) {
    std::string command = std::string("'") + KVX_PACK_TOOL + "' '" + KVX_TEST_GAME + "' '" + game().string() + "'";
    for (const fs::path& file : files) command += " '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // The game's report lines, run from the scratch folder.
  std::string run() {
    const std::string command = "cd '" + root_.string() + "' && TMPDIR='" + (root_ / "tmp").string() +
                                "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy timeout 60 '" + game().string() +
                                "' --font-report >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    std::ifstream in(root_ / "out.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path root_;
};

TEST_F(StartupFont, WithoutAFontFileFontZeroIsTheBuiltInFont) {
  copy_game();
  const std::string out = run();
  EXPECT_NE(out.find("game: pixel 0\n"), std::string::npos) << out;  // the black first frame
  EXPECT_NE(out.find("game: font 128x64 A 8 current 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("game: text width 16\n"), std::string::npos) << out;
}

TEST_F(StartupFont, FilesBesideTheProgramInTheirOrder) {
  copy_game();
  // The readers go by content: BMP bytes serve under a .png name too.
  write(root_ / "game" / "smalfont.bmp", font_bytes(1));
  EXPECT_NE(run().find("game: font 128x64 A 2 current 0\n"), std::string::npos);
  write(root_ / "game" / "smalfont.png", font_bytes(2));
  EXPECT_NE(run().find("game: font 128x64 A 3 current 0\n"), std::string::npos);
  write(root_ / "game" / "Media" / "smalfont.bmp", font_bytes(3));
  EXPECT_NE(run().find("game: font 128x64 A 4 current 0\n"), std::string::npos);
  write(root_ / "game" / "Media" / "smalfont.png", font_bytes(4));
  EXPECT_NE(run().find("game: font 128x64 A 5 current 0\n"), std::string::npos);
}

TEST_F(StartupFont, FontOnlyInTheMediaPack) {
  ASSERT_TRUE(fs::exists(KVX_PACK_TOOL)) << KVX_PACK_TOOL;
  const fs::path outside = root_ / "smalfont.png";
  write(outside, font_bytes(6));
  pack_game({outside});
  fs::remove(outside);
  const std::string out = run();
  EXPECT_NE(out.find("game: font 128x64 A 7 current 0\n"), std::string::npos) << out;
  // "Media/smalfont.png" is looked up in the pack by its last component
  // before "smalfont.bmp" beside the program is tried.
  write(root_ / "game" / "smalfont.bmp", font_bytes(1));
  EXPECT_NE(run().find("game: font 128x64 A 7 current 0\n"), std::string::npos);
}

// The pack cut short: its font is not found, and one log line says why.
TEST_F(StartupFont, ACutPackIsNamedOnceInTheLog) {
  ASSERT_TRUE(fs::exists(KVX_PACK_TOOL)) << KVX_PACK_TOOL;
  const fs::path outside = root_ / "smalfont.png";
  write(outside, font_bytes(6));
  pack_game({outside});
  fs::remove(outside);
  const std::string game_bytes = [&] {
    std::ifstream in(game(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }();
  auto log_lines = [&] {
    std::ifstream in(root_ / "tmp" / "ErrorLog.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("cannot read the media pack of ", 0) == 0) lines.push_back(line);
    }
    return lines;
  };
  run();
  EXPECT_TRUE(log_lines().empty());
  for (size_t cut : {size_t{3}, size_t{100}}) {
    std::ofstream(game(), std::ios::binary | std::ios::trunc) << game_bytes.substr(0, game_bytes.size() - cut);
    EXPECT_NE(run().find("game: font 128x64 A 8 current 0\n"), std::string::npos) << cut;  // the built-in font
    const std::vector<std::string> lines = log_lines();
    ASSERT_EQ(lines.size(), 1u) << cut;
    EXPECT_EQ(lines[0].substr(0, lines[0].find(": the pack")),
              "cannot read the media pack of \"" + fs::canonical(game()).string() + "\"")
        << lines[0];
    EXPECT_NE(lines[0].find("bytes after the program do not end with a pack's trailer"), std::string::npos) << lines[0];
  }
}

}  // namespace
