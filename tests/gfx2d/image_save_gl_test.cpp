// Sprites read back and saved, and collision through the commands, on a
// real GL context.
#include <gtest/gtest.h>

#include "core/engine_array.h"
#include "core/engine_globals.h"
#include "core/last_error.h"
#include "files/engine_log.h"
#include "gfx2d/image_save.h"
#include "gfx2d/sprite_file_commands.h"
#include "gfx2d/texture_upload.h"
#include "picture_fixtures.h"
#include "support/gl_fixture.h"

namespace {

using namespace picture_testing;

// Two sprite slots the tests upload into. TearDown frees both after every test, so a test that
// never uploads OTHER can use it as a free sprite.
constexpr int32_t SAVED = 7;
constexpr int32_t OTHER = 8;

// A 5 x 3 picture whose every pixel differs; all opaque unless asked.
std::vector<Rgba> distinct_pixels(bool with_translucent) {
  // Pixel k gets red 10 + 15k, green 250 - 9k and blue 17k. Over k = 0..14 these stay within a
  // byte (the largest is 238) and no two pixels match, so a swapped, flipped or shifted read-back
  // shows up.
  std::vector<Rgba> pixels;
  for (int32_t k = 0; k < 15; ++k) {
    pixels.push_back(Rgba{static_cast<uint8_t>(10 + k * 15), static_cast<uint8_t>(250 - k * 9),
                          static_cast<uint8_t>(k * 17), 255});
  }
  // Pixel 6 is row 1, column 1 of the 5-wide picture. It is the only translucent one and the one
  // BMP later replaces with the colour key.
  if (with_translucent) pixels[6][3] = 128;
  return pixels;
}

class SpriteSaving : public gl_testing::GlWindowSuite {
 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    // The commands below are called without a screen argument. The global gives them the fixture's
    // screen, and TearDown sets it back to null.
    engine_globals.screen = screen_;
  }
  void TearDown() override {
    for (int32_t sprite : {SAVED, OTHER}) free_sprite(*screen_, sprite);
    release_image_buffer(image_);
    engine_globals.screen = nullptr;
    // This is reset here as well because a failed ASSERT returns from a test before that test can
    // restore the GL function groups itself.
    platform::set_gl_test_switch(platform::GL_GROUP_NONE);
  }
  void upload(int32_t sprite, int32_t w, int32_t h, const std::vector<Rgba>& pixels) {
    ImageBuffer picture;
    make_image(picture, w, h, pixels);
    // An ASSERT inside this void helper only leaves the helper. A failed upload marks the test
    // failed, but the test body still runs on.
    ASSERT_TRUE(upload_sprite(*screen_, sprite, picture, -1, false));
    release_image_buffer(picture);
  }
  std::string path(const std::string& name) const { return (files_.root() / name).string(); }

  PictureFiles files_;
  ImageBuffer image_;
};

TEST_F(SpriteSaving, ReadBackGivesThePictureTopRowFirst) {
  const std::vector<Rgba> pixels = distinct_pixels(true);
  upload(SAVED, 5, 3, pixels);
  // Reading back must give the picture as uploaded: 5 x 3, the top row first, with pixel 6's alpha
  // of 128 intact.
  ASSERT_TRUE(read_sprite_pixels(*screen_, SAVED, image_));
  EXPECT_EQ(image_.width, 5);
  EXPECT_EQ(image_.height, 3);
  EXPECT_EQ(all_pixels(image_), pixels);
  // Free sprites and numbers outside the table give nothing.
  for (int32_t sprite : {OTHER, -1, SPRITE_RECORD_COUNT}) EXPECT_FALSE(read_sprite_pixels(*screen_, sprite, image_));
}

TEST_F(SpriteSaving, ReadBackNeedsNoFramebufferObjects) {
  // The switch hides the framebuffer-object group, and the re-fetch leaves its entry points null,
  // as the next line checks. Saving has to read the texture back without them.
  platform::set_gl_test_switch(platform::GL_GROUP_FRAMEBUFFER_OBJECTS);
  platform::gl_fetch_group(platform::GL_GROUP_FRAMEBUFFER_OBJECTS);
  ASSERT_EQ(platform::gl_functions.glGenFramebuffersEXT, nullptr);
  const std::vector<Rgba> pixels = distinct_pixels(false);
  upload(SAVED, 5, 3, pixels);
  const std::string name = path("no-fbo.png");
  ASSERT_TRUE(save_sprite_file(*screen_, SAVED, name.c_str()));
  ASSERT_TRUE(read_png(image_, name.c_str(), -1));
  EXPECT_EQ(all_pixels(image_), pixels);
  // Clearing the switch and fetching again restores the functions for the tests that follow.
  platform::set_gl_test_switch(platform::GL_GROUP_NONE);
  platform::gl_fetch_group(platform::GL_GROUP_FRAMEBUFFER_OBJECTS);
}

TEST_F(SpriteSaving, SavedSpritesLoadBackInEveryFormat) {
  const std::vector<Rgba> pixels = distinct_pixels(true);
  upload(SAVED, 5, 3, pixels);
  // PNG keeps alpha; BMP stores the translucent pixel in the colour key.
  ASSERT_TRUE(save_sprite_file(*screen_, SAVED, path("s.png").c_str()));
  // The PNG round trip must match every pixel, alpha included.
  ASSERT_TRUE(read_png(image_, path("s.png").c_str(), -1));
  EXPECT_EQ(all_pixels(image_), pixels);
  ASSERT_TRUE(save_sprite_file(*screen_, SAVED, path("s.bmp").c_str()));
  ASSERT_TRUE(read_bmp(image_, path("s.bmp").c_str(), -1));
  // Only the translucent pixel differs after BMP: it comes back as the key colour, opaque. The
  // other 14 pixels must match exactly.
  std::vector<Rgba> keyed = pixels;
  keyed[6] = Rgba{255, 0, 128, 255};
  EXPECT_EQ(all_pixels(image_), keyed);

  // JPEG: flat 16 x 16 quarters survive quality 80 within a small tolerance.
  std::vector<Rgba> quarters;
  const Rgba colours[4] = {{200, 30, 40, 255}, {20, 180, 60, 255}, {30, 40, 220, 255}, {240, 240, 20, 255}};
  for (int32_t y = 0; y < 32; ++y) {
    // Colour index (y / 16) * 2 + x / 16. For example, (27, 5) gives 0 * 2 + 1, the green quarter.
    for (int32_t x = 0; x < 32; ++x) quarters.push_back(colours[(y / 16) * 2 + x / 16]);
  }
  upload(OTHER, 32, 32, quarters);
  ASSERT_TRUE(save_sprite_file(*screen_, OTHER, path("q.jpg").c_str()));
  ASSERT_TRUE(read_jpeg(image_, path("q.jpg").c_str()));
  ASSERT_EQ(image_.width, 32);
  ASSERT_EQ(image_.height, 32);
  // Each sample sits well inside its quarter, away from the 16-pixel borders where JPEG blurs
  // neighbouring colours together.
  for (const auto& at : {std::pair<int32_t, int32_t>{4, 4}, {27, 5}, {6, 26}, {25, 25}}) {
    const Rgba want = quarters[static_cast<size_t>(at.second) * 32 + at.first];
    const Rgba got = pixel_at(image_, at.first, at.second);
    // Only red, green and blue are checked: JPEG keeps no alpha and is lossy, so each channel may
    // differ by up to 10.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 10) << at.first << "," << at.second;
  }
}

TEST_F(SpriteSaving, SpriteToPixelsFillsOneIntAPixel) {
  const std::vector<Rgba> pixels = distinct_pixels(true);
  upload(SAVED, 5, 3, pixels);
  EngineArray array = {};
  // The call returns 1 on success and fills a one-dimensional array of 15 ints, one per pixel,
  // with capacity equal to the count.
  ASSERT_EQ(sprite_to_pixels(array, SAVED), 1);
  ASSERT_EQ(array.dims, 1);
  ASSERT_EQ(array.size0, 15);
  EXPECT_EQ(array.capacity, 15);
  const int32_t* ints = static_cast<const int32_t*>(array.data);
  for (size_t k = 0; k < pixels.size(); ++k) {
    const Rgba& p = pixels[k];
    // Red goes in the low byte and alpha in the high byte. Pixel 0, {10, 250, 0, 255}, packs to
    // 0xFF00FA0A. Alpha is widened to uint32_t before the shift so that 255 << 24 does not
    // overflow int.
    EXPECT_EQ(static_cast<uint32_t>(ints[k]), p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24) << k;
  }
  // A free sprite or an out-of-table number returns 0, and the array keeps the 15 pixels it
  // already held.
  for (int32_t sprite : {OTHER, -1, 70000}) EXPECT_EQ(sprite_to_pixels(array, sprite), 0) << sprite;
  EXPECT_EQ(array.size0, 15);
  array_release<int32_t>(array);
}

TEST_F(SpriteSaving, SaveSpriteErrorCodes) {
  upload(SAVED, 5, 3, distinct_pixels(false));
  // A memory file's name with ".png" appended is a target that must be refused.
  const MemoryFile block(Bytes(8, 0));
  const struct {
    std::string path;
    int32_t sprite;
    int32_t code;
  } cases[] = {
      {path("ok.png"), SAVED, ERROR_SUCCESS_CODE},
      {path("ok.bmp"), SAVED, ERROR_SUCCESS_CODE},
      {path("free.png"), OTHER, ERROR_NO_SUCH_FILE},
      {path("outside.png"), 70000, ERROR_NO_SUCH_FILE},
      {path("outside.bmp"), -1, ERROR_NO_SUCH_FILE},
      {std::string(block.name()) + ".png", SAVED, ERROR_NO_SUCH_FILE},
      {path("no-folder/x.png"), SAVED, ERROR_NO_SUCH_FILE},
  };
  for (const auto& c : cases) {
    // 99 is not a code save_sprite sets, so a call that leaves the code untouched fails the check
    // instead of passing on the previous case's value.
    last_error.error_code = 99;
    save_sprite(EngineString(c.path.c_str()), c.sprite);
    EXPECT_EQ(last_error.error_code, c.code) << c.path;
    // A file appears only when the save reports success; no refused case leaves a partial file.
    EXPECT_EQ(fs::exists(c.path), c.code == ERROR_SUCCESS_CODE) << c.path;
  }
}

TEST_F(SpriteSaving, EveryRefusedSaveLogsItsFileAndCause) {
  upload(SAVED, 5, 3, distinct_pixels(false));
  // A folder created at this name makes the save meet a folder instead of a file.
  fs::create_directories(path("taken.png"));
  const struct {
    std::string path;
    int32_t sprite;
    std::string cause;
  } cases[] = {
      {path("no-folder/x.png"), SAVED, "its folder does not exist"},
      {path("no-folder/x.bmp"), SAVED, "its folder does not exist"},
      {path("no-folder/xjpg"), SAVED, "its folder does not exist"},
      {path("taken.png"), SAVED, "a folder is at the name"},
      {"mem://picture.bmp", SAVED, "a memory-file name, which is never written"},
      {"", SAVED, "no file name"},
      {path("free.png"), OTHER, "nothing to save: the sprite holds no picture"},
      {path("outside.png"), 70000, "nothing to save: the sprite holds no picture"},
      {path("line\nfeed/a.png"), SAVED, "its folder does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The log size is taken before each call, so the substring holds only what this call wrote. It
    // must be exactly one line naming the file and the cause.
    const size_t before = gl_testing::read_log().size();
    last_error.error_code = 99;
    save_sprite(EngineString(c.path.c_str()), c.sprite);
    // Every refused save reports ERROR_NO_SUCH_FILE, whatever its cause.
    EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
    EXPECT_EQ(gl_testing::read_log().substr(before),
              "save_sprite: cannot save \"" + log_name(c.path.c_str()) + "\": " + c.cause + "\n");
  }
  // A save that worked writes nothing.
  const size_t before = gl_testing::read_log().size();
  save_sprite(EngineString(path("ok.bmp").c_str()), SAVED);
  EXPECT_EQ(last_error.error_code, ERROR_SUCCESS_CODE);
  EXPECT_EQ(gl_testing::read_log().size(), before);
}

TEST_F(SpriteSaving, CollisionCommandsReadTheTexturesAlpha) {
  upload(SAVED, 32, 32, std::vector<Rgba>(32 * 32, Rgba{1, 2, 3, 255}));
  upload(OTHER, 8, 8, std::vector<Rgba>(64, Rgba{4, 5, 6, 255}));
  // OTHER at (31, 31) overlaps SAVED's last pixel only, so they collide. At (32, 0) it starts one
  // pixel past SAVED's right edge, so they do not.
  EXPECT_EQ(sprites_collide(SAVED, 0, 0, OTHER, 31, 31), 1);
  EXPECT_EQ(sprites_collide(SAVED, 0, 0, OTHER, 32, 0), 0);
  EXPECT_EQ(anim_frames_collide(SAVED, 0, 0, 0, OTHER, 0, 31, 31), 1);
  EXPECT_EQ(sprites_collide(SAVED, 0, 0, 70000, 0, 0), 0);
  // A reload frees the sprite, its cache with it: the new alpha counts.
  upload(SAVED, 32, 32, std::vector<Rgba>(32 * 32, Rgba{1, 2, 3, 0}));
  // Reuploading frees the old alpha cache, so the collision below reads the new, fully transparent
  // texture.
  EXPECT_EQ(screen_->alpha_cache[SAVED], nullptr);
  EXPECT_EQ(sprites_collide(SAVED, 0, 0, OTHER, 31, 31), 0);
}

// A texture two texels wide: at GL's default pack alignment of 4 each row
// would take 4 bytes and run past the cache.
TEST_F(SpriteSaving, NarrowTallTexturesCollideWithinTheirCache) {
  // The texture is 2 x 64 RGBA, 8 bytes per row. Texel (x, row) has its alpha at (row * 2 + x) * 4
  // + 3.
  std::vector<uint8_t> texels(2 * 64 * 4, 0);
  // Picture 1 x 60 at the origin; its bottom pixel (row 0) and its top
  // pixel (row 59) opaque.
  texels[3] = 255;
  texels[59 * 2 * 4 + 3] = 255;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  SpriteRecord& record = screen_->sprites[SAVED];
  // The slot is freed first, then its record is set by hand to the raw texture. Only the 1 x 60
  // image inside the 2 x 64 texture counts.
  free_sprite(*screen_, SAVED);
  record.gl_texture = static_cast<int32_t>(texture);
  record.texture_width = 2;
  record.texture_height = 64;
  record.image_width = 1;
  record.image_height = 60;
  upload(OTHER, 1, 1, {{9, 9, 9, 255}});
  // With SAVED at y 5, its 60 rows span screen y 5..64. The 1 x 1 OTHER hits an opaque texel at y
  // 64 and y 5, the two ends, and only transparent ones at 63 and 6.
  EXPECT_EQ(sprites_collide(SAVED, 5, 5, OTHER, 5, 64), 1);
  EXPECT_EQ(sprites_collide(SAVED, 5, 5, OTHER, 5, 63), 0);
  EXPECT_EQ(sprites_collide(SAVED, 5, 5, OTHER, 5, 5), 1);
  EXPECT_EQ(sprites_collide(SAVED, 5, 5, OTHER, 5, 6), 0);
}

}  // namespace
