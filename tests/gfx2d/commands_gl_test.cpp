// The 2D commands on the engine's screen object: the error codes of the
// loading and font commands, the range checks of sprite and font numbers,
// and the screen and timing queries.
#include <gtest/gtest.h>

#include "core/last_error.h"
#include "draw_fixture.h"
#include "gfx2d/fonts.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/text_commands.h"
#include "gfx3d/viewport_commands.h"
#include "picture_fixtures.h"

namespace {

using namespace draw_testing;
using picture_testing::BmpPicture;
using picture_testing::encode_bmp;
using picture_testing::PictureFiles;

// A 128 x 64 font picture (black is transparent) whose 'A' fills columns
// 1..3 of its 8 x 8 cell.
std::string write_font(const PictureFiles& files, const std::string& name) {
  BmpPicture bmp;
  bmp.width = 128;
  bmp.height = 64;
  bmp.values.assign(128 * 64, 0);
  for (int32_t y = 0; y < 8; ++y) {
    // The 'A' is code 65, at column 65 % 16 = 1 and row 65 / 16 = 4 of a grid of 8 x 8 cells, so
    // its cell starts at pixel (8, 32) and x 1..3 lights picture columns 9..11.
    for (int32_t x = 1; x <= 3; ++x) bmp.values[static_cast<size_t>((32 + y) * 128 + 8 + x)] = 0xFFFFFF;
  }
  return files.write(name, encode_bmp(bmp));
}

// A plain 6 x 4 picture, all 24 pixels 0x336699; the string returned by files.write is what the
// tests pass as the file name.
std::string write_sprite(const PictureFiles& files, const std::string& name) {
  BmpPicture bmp;
  bmp.width = 6;
  bmp.height = 4;
  bmp.values.assign(24, 0x336699);
  return files.write(name, encode_bmp(bmp));
}

// Each test starts with font 0 current and holding the built-in font, and with the error at -1, so
// a command that leaves the error alone shows up as an unchanged -1.
class Commands : public DrawSuite<platform::GL_GROUP_NONE> {
 protected:
  void SetUp() override {
    DrawSuite::SetUp();
    engine_globals.current_font = 0;
    install_builtin_font(screen(), 0);
    last_error.error_code = -1;
  }
  void TearDown() override {
    // The screen object lives for the whole suite, so every sprite these tests load, font sprites
    // 2 and 3 among them, is freed before the next test.
    for (int32_t sprite : {5, 6, FONT_SPRITE_BASE + 2, FONT_SPRITE_BASE + 3}) free_sprite(screen(), sprite);
    engine_globals.current_font = 0;
    DrawSuite::TearDown();
  }
  PictureFiles files_;
};

TEST_F(Commands, LoadingErrorCodes) {
  const std::string sprite_file = write_sprite(files_, "six.bmp");
  const std::string missing = (files_.root() / "missing.bmp").string();
  // One command and one file name, with the error it must leave and the width sprite 5 must have
  // afterwards (0 once the sprite is emptied).
  struct Case {
    const char* what;
    void (*command)(const EngineString&, int32_t);
    std::string name;
    int32_t error;
    int32_t width_after;
  };
  // The two loaders differ only on an empty name: load_sprite empties the sprite with error 0,
  // load_bump_sprite reports 3; a missing file gives 3 and empties the sprite in both.
  const Case cases[] = {
      {"load_sprite", load_sprite, sprite_file, 0, 6},
      {"load_sprite empty", load_sprite, "", 0, 0},
      {"load_sprite missing", load_sprite, missing, 3, 0},
      {"load_bump_sprite", load_bump_sprite, sprite_file, 0, 6},
      {"load_bump_sprite empty", load_bump_sprite, "", 3, 0},
      {"load_bump_sprite missing", load_bump_sprite, missing, 3, 0},
  };
  for (const Case& c : cases) {
    load_sprite(EngineString(sprite_file.c_str()), 5);  // in use before each case
    // If the reload failed, the width check after the command would not show whether that command
    // emptied the sprite.
    ASSERT_EQ(screen().sprites[5].image_width, 6);
    // Cleared after the reload, so the check below sees only c.command's code.
    last_error.error_code = -1;
    c.command(EngineString(c.name.c_str()), 5);
    EXPECT_EQ(last_error.error_code, c.error) << c.what;
    int32_t w = -1;
    int32_t h = -1;
    get_sprite_size_int(5, w, h);
    EXPECT_EQ(w, c.width_after) << c.what;
  }
  // A 6 x 4 picture cut into cells of 3 x 2; only the stored cell size is checked.
  load_anim_sprite(EngineString(sprite_file.c_str()), 6, 3, 2);
  EXPECT_EQ(screen().sprites[6].frame_width, 3);
  EXPECT_EQ(screen().sprites[6].frame_height, 2);
}

TEST_F(Commands, FontNumbersAndFontErrors) {
  const std::string font_file = write_font(files_, "font.bmp");
  // Font 2 is made current so the refused numbers below can be seen to leave it current.
  set_current_font(2);
  // 32 is one past the range 0..31, and -1 one below it.
  for (int32_t bad : {32, -1}) {
    last_error.error_code = -1;
    set_current_font(bad);
    EXPECT_EQ(last_error.error_code, ERROR_FONT_OUT_OF_RANGE) << bad;
    EXPECT_EQ(engine_globals.current_font, 2) << bad;
  }
  // Font 40: error 7, and the picture goes into the current font.
  load_font(EngineString(font_file.c_str()), 40);
  EXPECT_EQ(last_error.error_code, ERROR_FONT_OUT_OF_RANGE);
  EXPECT_EQ(engine_globals.current_font, 2);
  // A font's picture is kept as sprite FONT_SPRITE_BASE plus the font number, here + 2, at the
  // file's width of 128.
  EXPECT_EQ(screen().sprites[FONT_SPRITE_BASE + 2].image_width, 128);
  // Three lit columns plus one of spacing give 4.
  EXPECT_EQ(screen().glyphs[2][int{'A'}].width, 4);
  // text_width takes no font number, so it measures in current font 2: 4 + 4 = 8.
  EXPECT_EQ(text_width(EngineString("AA"), 1), 8);

  // A missing font: error 3, the built-in font in the font asked for.
  load_font(EngineString((files_.root() / "none.png").c_str()), 3);
  // Unlike an out-of-range number, a failed load still makes font 3 current, and font 3 gets the
  // built-in picture, whose 'A' is a full 8-pixel cell.
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  EXPECT_EQ(engine_globals.current_font, 3);
  EXPECT_EQ(screen().sprites[FONT_SPRITE_BASE + 3].image_width, BUILTIN_FONT_WIDTH);
  EXPECT_EQ(screen().glyphs[3][int{'A'}].width, 8);
  int32_t cw = 0;
  int32_t ch = 0;
  // It takes no font number, so the 8 x 8 is the cell of current font 3.
  get_font_size_int(cw, ch);
  EXPECT_EQ(cw, 8);
  EXPECT_EQ(ch, 8);

  // Glyph widths are 8-bit: a cell of 257 pixels is refused.
  BmpPicture wide;
  // 16 cells across at 257 pixels each make a picture 4112 wide.
  wide.width = 16 * 257;
  wide.height = 16;
  wide.values.assign(static_cast<size_t>(wide.width) * 16, 0xFFFFFF);
  load_font(EngineString(files_.write("wide.bmp", encode_bmp(wide)).c_str()), 3);
  // The refusal gives the same code as a missing file and leaves font 3 with the built-in picture
  // from the step before.
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  EXPECT_EQ(screen().sprites[FONT_SPRITE_BASE + 3].image_width, BUILTIN_FONT_WIDTH);

  // An empty name empties the font and nothing else; outside 0..31 it is 7.
  load_font(EngineString(""), 3);
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(screen().sprites[FONT_SPRITE_BASE + 3].image_width, 0);
  // An out-of-range number changes nothing, not even the current font.
  load_font(EngineString(""), 99);
  EXPECT_EQ(last_error.error_code, ERROR_FONT_OUT_OF_RANGE);
  EXPECT_EQ(engine_globals.current_font, 3);
}

TEST_F(Commands, SpriteNumbersOutsideTheTableDoNothing) {
  // -1 is below the sprite table, LAST_SPRITE_NUMBER + 1 just past its end and 70000 far past it.
  for (int32_t bad : {-1, 70000, LAST_SPRITE_NUMBER + 1}) {
    last_error.error_code = -1;
    load_sprite(EngineString("x.bmp"), bad);
    load_bump_sprite(EngineString("x.bmp"), bad);
    // The loads leave the error at -1, so they stop on the number before any file could be looked
    // up.
    EXPECT_EQ(last_error.error_code, -1) << bad;
    set_anim_frame_size(bad, 4, 4);
    draw_sprite(bad, 0, 0);
    draw_sprite_stretched(bad, 0, 0, 10, 10);
    draw_sprite_rotated(bad, 0, 0, 10.0);
    draw_sprite_rotozoom(bad, 0, 0, 10.0, 2.0);
    draw_sprite_zoomed(bad, 0, 0, 2.0, 2.0);
    draw_anim_frame(bad, 0, 0, 0);
    draw_anim_frame_stretched(bad, 0, 0, 0, 4, 4);
    draw_anim_frame_rotozoom(bad, 0, 0, 0, 1.0, 1.0);
    EngineArray pixels{};
    EXPECT_EQ(sprite_from_pixels(pixels, bad, 1, 1), 0);
    int32_t w = -1;
    int32_t h = -1;
    get_sprite_size_int(bad, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    double dw = -1;
    double dh = -1;
    get_sprite_size(bad, dw, dh);
    EXPECT_EQ(dw, 0.0);
    EXPECT_EQ(sprite_texture_id(bad), 0);
  }
  // The frame is still the black of the clear: none of the draws above reached it.
  EXPECT_EQ(Frame(SCREEN_WIDTH, SCREEN_HEIGHT).rgb_at(2, 2), 0);
}

TEST_F(Commands, SpriteFromPixelsChecksTheArray) {
  EngineArray pixels{};
  // One dimension of 9 ints, for a 3 x 3 picture.
  array_dim_int_exact(pixels, 9, 0, 0, 0);
  int32_t* data = static_cast<int32_t*>(pixels.data);
  for (int32_t i = 0; i < 9; ++i) data[i] = static_cast<int32_t>(0x80FF0000u);  // B 255, A 128
  EXPECT_EQ(sprite_from_pixels(pixels, 5, 3, 3), 1);
  EXPECT_EQ(screen().sprites[5].image_width, 3);
  // The wrong size, a zero side, and 65536 x 65536 (which wraps to 0 in 32 bits).
  EXPECT_EQ(sprite_from_pixels(pixels, 6, 2, 5), 0);
  EXPECT_EQ(sprite_from_pixels(pixels, 6, 0, 9), 0);
  EngineArray empty{};
  // 65536 * 65536 is 2^32, the same as the empty array's 0 elements once taken in 32 bits; the
  // call must still be refused.
  EXPECT_EQ(sprite_from_pixels(empty, 6, 65536, 65536), 0);
  // None of the refused calls made sprite 6.
  EXPECT_EQ(screen().sprites[6].image_width, 0);
  EngineArray square{};
  array_dim_int_exact(square, 3, 3, 0, 0);
  EXPECT_EQ(sprite_from_pixels(square, 6, 3, 3), 0);  // its first dimension is 3
  array_release<int32_t>(pixels);
  array_release<int32_t>(square);

  // Smoothing is off so (1, 1) shows one texel unfiltered.
  set_smoothing_flag(screen(), 0);
  draw_sprite(5, 0, 0);
  // The expected value is the full B 255 of each pixel, not a half blend with the black frame.
  EXPECT_EQ(get_pixel(1, 1), 0xFF0000);
}

TEST_F(Commands, PicturePixelsIntoAnArray) {
  const std::string file = write_sprite(files_, "six.bmp");
  EngineArray pixels{};
  int32_t w = 0;
  int32_t h = 0;
  last_error.error_code = 5;  // not cleared first
  EXPECT_EQ(load_picture_pixels(EngineString(file.c_str()), w, h, pixels), 1);
  // A successful load leaves the error as it found it.
  EXPECT_EQ(last_error.error_code, 5);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  // 6 x 4 = 24 values in one dimension.
  ASSERT_EQ(pixels.size0, 24);
  EXPECT_EQ(pixels.dims, 1);
  // The file's 0x336699 comes back as alpha 255 in the top byte over the three colour bytes in
  // reverse order.
  EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t*>(pixels.data)[23]), 0xFF996633u);
  // A missing file returns 0 and, unlike success, sets the error.
  EXPECT_EQ(load_picture_pixels(EngineString((files_.root() / "none.bmp").c_str()), w, h, pixels), 0);
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  array_release<int32_t>(pixels);
}

TEST_F(Commands, ScreenAndTimingQueries) {
  // Orientation 1 swaps the sides the size query reports, so 160 x 120 reads as 120 x 160.
  screen().orientation = 1;
  int32_t w = 0;
  int32_t h = 0;
  get_screen_size_int(w, h);
  EXPECT_EQ(w, SCREEN_HEIGHT);
  EXPECT_EQ(h, SCREEN_WIDTH);
  screen().orientation = 0;
  // The orientations run 0..3: 7 is held at 3 and -2 at 0.
  set_orientation(7);
  EXPECT_EQ(get_orientation(), 3);
  set_orientation(-2);
  EXPECT_EQ(get_orientation(), 0);
  // x 10, y 20, width 30, height 40; the first and last are checked.
  set_2d_viewport(10, 20, 30, 40);
  double vx = 0, vy = 0, vw = 0, vh = 0;
  get_viewport(vx, vy, vw, vh);
  EXPECT_EQ(vx, 10.0);
  EXPECT_EQ(vh, 40.0);

  // Equal frame stamps read as 1.0 rather than 0; 500 - 483.5 gives 16.5.
  engine_globals.last_frame_ms = 500.0;
  engine_globals.previous_frame_ms = 500.0;
  EXPECT_EQ(frame_time(), 1.0);
  engine_globals.previous_frame_ms = 483.5;
  EXPECT_EQ(frame_time(), 16.5);
  // A limit of 0 gives an interval of 2.0 ms, and 60.9 is taken as 60, for an interval of 1000 /
  // 60 ms.
  set_frame_rate_limit(0.0);
  EXPECT_EQ(screen().frame_interval, 2.0);
  set_frame_rate_limit(60.9);
  EXPECT_DOUBLE_EQ(screen().frame_interval, 1000.0 / 60.0);
}

TEST_F(Commands, BackgroundColourClearsEveryFrame) {
  // Setting the background clears at once: (5, 5) is green before any frame.
  set_background_colour(0x00FF00);
  EXPECT_EQ(get_pixel(5, 5), 0x00FF00);
  screen().frame_interval = 0.0;
  fill_rect(0, 0, 10, 10, 0x0000FF);
  flip(screen(), nullptr);
  // The blue fill is gone after the flip and the green is back, so the background is drawn again
  // each frame.
  EXPECT_EQ(get_pixel(5, 5), 0x00FF00);
  // -1 turns the clearing off.
  set_background_colour(-1);
  EXPECT_EQ(screen().clear_colour_each_frame, 0);
}

}  // namespace
