// Texture upload and sprite loading on a real GL context: texture sizes and
// levels, the texture-size limit, fonts, name reuse, freeing and loading.
#include <gtest/gtest.h>
#include <png.h>

#include "gfx2d/gl_state_cache.h"
#include "gfx2d/texture_upload.h"
#include "picture_encoders.h"
#include "picture_fixtures.h"
#include "support/allocation_budget.h"
#include "support/gl_fixture.h"

namespace {

using namespace picture_testing;

GLint level_width(GLuint texture, GLint level) {
  // This binds the texture to GL_TEXTURE_2D, changing the current binding, before it asks the
  // driver for the level's width.
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint width = -1;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
  return width;
}

GLint level_height(GLuint texture, GLint level) {
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint height = -1;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
  return height;
}

// The widths of the levels that exist, from level 0.
std::vector<GLint> level_widths(GLuint texture) {
  std::vector<GLint> widths;
  // The loop stops at the first level that reports no width; 16 bounds it, above the 15 levels a
  // 16384-wide texture has.
  for (GLint level = 0; level < 16; ++level) {
    const GLint width = level_width(texture, level);
    if (width <= 0) break;
    widths.push_back(width);
  }
  return widths;
}

std::vector<uint8_t> texels(GLuint texture, GLint level) {
  const GLint w = level_width(texture, level);
  const GLint h = level_height(texture, level);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  // Rows are read tightly packed, to match the w * h * 4 buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

GLint texture_parameter(GLuint texture, GLenum name) {
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint value = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
  return value;
}

class TextureUpload : public gl_testing::GlWindowSuite {
 protected:
  // Restores the driver's size limit and frees every sprite the tests here upload, so each test
  // starts with those records free on the shared window.
  void TearDown() override {
    set_max_texture_size_override(0);
    for (int32_t sprite : {0, 1, 2, FONT_SPRITE_BASE, FONT_SPRITE_BASE + 31}) free_sprite(*screen_, sprite);
  }
  const SpriteRecord& record(int32_t sprite) const { return screen_->sprites[sprite]; }
};

TEST_F(TextureUpload, OnePixelPictureGivesLevelsSixteenToOne) {
  ImageBuffer image;
  make_image(image, 1, 1, {{200, 100, 50, 255}});
  ASSERT_TRUE(upload_sprite(*screen_, 0, image, -1, false));
  const SpriteRecord& r = record(0);
  // texture_side_for gives 16 for a side of one pixel, so both extents are 1 / 16.
  EXPECT_EQ(r.texture_width, 16);
  EXPECT_EQ(r.texture_height, 16);
  EXPECT_EQ(r.image_width, 1);
  EXPECT_EQ(r.image_height, 1);
  EXPECT_FLOAT_EQ(r.u_extent, 1.0f / 16);
  EXPECT_FLOAT_EQ(r.v_extent, 1.0f / 16);
  ASSERT_NE(r.gl_texture, 0);
  ASSERT_NE(r.gl_mip_texture, 0);
  // The plain texture and the mipmapped one are distinct names.
  EXPECT_NE(r.gl_texture, r.gl_mip_texture);
  const std::vector<uint8_t> level0 = texels(r.gl_texture, 0);
  ASSERT_EQ(level0.size(), 16u * 16 * 4);
  EXPECT_EQ(std::vector<uint8_t>(level0.begin(), level0.begin() + 4), (std::vector<uint8_t>{200, 100, 50, 255}));
  // Every texel past the first is zero padding.
  for (size_t k = 4; k < level0.size(); ++k) ASSERT_EQ(level0[k], 0) << k;
  // The mipmap levels halve from 16 down to 1.
  EXPECT_EQ(level_widths(r.gl_mip_texture), (std::vector<GLint>{16, 8, 4, 2, 1}));
  EXPECT_EQ(texture_parameter(r.gl_texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(texture_parameter(r.gl_texture, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(texture_parameter(r.gl_mip_texture, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(texture_parameter(r.gl_mip_texture, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(texture_parameter(r.gl_mip_texture, GL_TEXTURE_WRAP_T), GL_REPEAT);
  // The level filter's 2 x 2 to 1 x 1 step keeps texel (0, 0).
  const std::vector<uint8_t> last = texels(r.gl_mip_texture, 4);
  ASSERT_EQ(last.size(), 4u);
  release_image_buffer(image);
}

TEST_F(TextureUpload, SpriteRecordsAndSquaredMipmaps) {
  const struct {
    int32_t w, h, tw, th;
    std::vector<GLint> levels;
  } cases[] = {{100, 50, 128, 64, {64, 32, 16, 8, 4, 2, 1}}, {100, 30, 128, 32, {32, 16, 8, 4, 2, 1}},
               {17, 16, 32, 16, {16, 8, 4, 2, 1}}, {16, 40, 16, 64, {16, 8, 4, 2, 1}}};
  // The mipmap chain starts at the smaller texture side, because the level base is squared first:
  // 128 x 64 gives levels 64 down to 1, while level 0 of the plain texture keeps its 128 x 64.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    ImageBuffer image;
    make_image(image, c.w, c.h, std::vector<Rgba>(static_cast<size_t>(c.w) * c.h, Rgba{1, 2, 3, 255}));
    ASSERT_TRUE(upload_sprite(*screen_, 1, image, -1, false));
    const SpriteRecord& r = record(1);
    EXPECT_EQ(r.texture_width, c.tw);
    EXPECT_EQ(r.texture_height, c.th);
    // Each extent is the picture's share of its texture side, e.g. 100 / 128 = 0.78125.
    EXPECT_FLOAT_EQ(r.u_extent, static_cast<float>(c.w) / c.tw);
    EXPECT_FLOAT_EQ(r.v_extent, static_cast<float>(c.h) / c.th);
    EXPECT_EQ(level_width(r.gl_texture, 0), c.tw);
    EXPECT_EQ(level_height(r.gl_texture, 0), c.th);
    EXPECT_EQ(level_widths(r.gl_mip_texture), c.levels);
    release_image_buffer(image);
  }
}

// The picture's top row is the texture's row h - 1, its bottom row row 0.
TEST_F(TextureUpload, RowsGoBottomUpIntoThePadding) {
  ImageBuffer image;
  make_image(image, 2, 3, {{1, 0, 0, 255}, {2, 0, 0, 255}, {3, 0, 0, 255}, {4, 0, 0, 255}, {5, 0, 0, 255},
                           {6, 0, 0, 255}});
  uint32_t texture = 0;
  // The region from (1, 1) to the edges: pixels 4 and 6.
  ASSERT_TRUE(upload_texture(image, 1, 1, 0, 0, texture, nullptr, false, true));
  const std::vector<uint8_t> t = texels(texture, 0);
  ASSERT_EQ(t.size(), 16u * 16 * 4);
  // Row 0 holds the region's bottom row, pixel 6; row 1, 16 texels on, holds pixel 4; column 1 and
  // row 2 are padding.
  EXPECT_EQ(t[0], 6);
  EXPECT_EQ(t[16 * 4], 4);
  EXPECT_EQ(t[4], 0);
  EXPECT_EQ(t[2 * 16 * 4], 0);
  EXPECT_EQ(texture_parameter(texture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  // A name in use keeps its name and gets the new contents.
  const uint32_t name = texture;
  make_image(image, 20, 20, std::vector<Rgba>(400, Rgba{9, 9, 9, 9}));
  // A 20 x 20 picture needs a 32-wide texture, so the reused name now has a larger level 0.
  ASSERT_TRUE(upload_texture(image, 0, 0, 0, 0, texture, nullptr, false, false));
  EXPECT_EQ(texture, name);
  EXPECT_EQ(level_width(texture, 0), 32);
  EXPECT_EQ(texels(texture, 0)[0], 9);
  // No sprite record holds this name, so the test deletes it itself.
  GLuint doomed = texture;
  glDeleteTextures(1, &doomed);
  release_image_buffer(image);
}

TEST_F(TextureUpload, PictureAboveTheLimitIsCut) {
  GLint driver = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &driver);
  // Without an override the limit is the driver's GL_MAX_TEXTURE_SIZE.
  EXPECT_EQ(max_texture_size(), driver);
  set_max_texture_size_override(64);
  EXPECT_EQ(max_texture_size(), 64);
  ImageBuffer image;
  std::vector<Rgba> pixels;
  for (int32_t y = 0; y < 50; ++y) {
    for (int32_t x = 0; x < 100; ++x) pixels.push_back(Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255});
  }
  make_image(image, 100, 50, pixels);
  // The 100-wide picture is over the 64 limit, and the upload still succeeds.
  ASSERT_TRUE(upload_sprite(*screen_, 2, image, -1, false));
  const SpriteRecord& r = record(2);
  // The record describes the cut part: 64 x 50 in 64 x 64.
  EXPECT_EQ(r.image_width, 64);
  EXPECT_EQ(r.image_height, 50);
  EXPECT_EQ(r.texture_width, 64);
  EXPECT_EQ(r.texture_height, 64);
  // u_extent is 64 / 64.
  EXPECT_FLOAT_EQ(r.u_extent, 1.0f);
  EXPECT_EQ(level_width(r.gl_texture, 0), 64);
  const std::vector<uint8_t> t = texels(r.gl_texture, 0);
  // Top-left part: texel (63, 49) is picture pixel (63, 0).
  EXPECT_EQ(t[(49 * 64 + 63) * 4 + 0], 63);
  EXPECT_EQ(t[(49 * 64 + 63) * 4 + 1], 0);
  EXPECT_EQ(t[(0 * 64 + 0) * 4 + 1], 49);
  // The seam never raises the driver's limit; 0 restores it.
  set_max_texture_size_override(driver * 2);
  EXPECT_EQ(max_texture_size(), driver);
  set_max_texture_size_override(0);
  EXPECT_EQ(max_texture_size(), driver);
  release_image_buffer(image);
}

TEST_F(TextureUpload, FontsAreNearestWithoutMipmaps) {
  ImageBuffer image;
  make_image(image, 8, 8, std::vector<Rgba>(64, Rgba{0, 0, 255, 255}));
  for (int32_t font : {FONT_SPRITE_BASE, FONT_SPRITE_BASE + 31}) {
    // A normal map is never made for a font either.
    ASSERT_TRUE(upload_sprite(*screen_, font, image, -1, true));
    const SpriteRecord& r = record(font);
    // A font sprite gets no mipmap texture.
    EXPECT_EQ(r.gl_mip_texture, 0);
    EXPECT_EQ(texture_parameter(r.gl_texture, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(texture_parameter(r.gl_texture, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    // Byte 2 of texel (0, 0) is still the picture's blue, 255.
    EXPECT_EQ(texels(r.gl_texture, 0)[2], 255);
  }
  // A game sprite with the normal map flag: a flat blue picture in a 16 x 16
  // texture slopes toward the zero padding at its edges, but not inside.
  ASSERT_TRUE(upload_sprite(*screen_, 0, image, -1, true));
  const std::vector<uint8_t> t = texels(record(0).gl_texture, 0);
  // Texel (3, 3) has height 255 on every side, while (7, 3) is in the picture's last column, next
  // to a zero-height padding texel.
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + (3 * 16 + 3) * 4, t.begin() + (3 * 16 + 3) * 4 + 4),
            (std::vector<uint8_t>{127, 127, 255, 255}));
  EXPECT_NE(t[(3 * 16 + 7) * 4], 127);
  release_image_buffer(image);
}

TEST_F(TextureUpload, FreeSpriteDeletesTexturesAndMask) {
  ImageBuffer image;
  make_image(image, 4, 4, std::vector<Rgba>(16, Rgba{1, 1, 1, 255}));
  ASSERT_TRUE(upload_sprite(*screen_, 0, image, -1, false));
  screen_->sprites[0].frame_width = 2;
  screen_->sprites[0].frame_height = 3;
  // The array is placed in the record's alpha cache; after free_sprite runs, that slot must read
  // null.
  screen_->alpha_cache[0] = new uint8_t[16];
  const GLuint texture = record(0).gl_texture;
  const GLuint mip = record(0).gl_mip_texture;
  // Binding sprite 0 makes it the bound sprite, so freeing it must reset bound_sprite to -1.
  bind_sprite_texture(*screen_, 0, -1, 0, nullptr);
  free_sprite(*screen_, 0);
  EXPECT_FALSE(glIsTexture(texture));
  EXPECT_FALSE(glIsTexture(mip));
  EXPECT_EQ(screen_->alpha_cache[0], nullptr);
  EXPECT_EQ(screen_->bound_sprite, -1);
  const SpriteRecord& r = record(0);
  EXPECT_EQ(r.gl_texture, 0);
  EXPECT_EQ(r.gl_mip_texture, 0);
  EXPECT_EQ(r.texture_width, -1);
  EXPECT_EQ(r.texture_height, -1);
  EXPECT_EQ(r.image_width, 0);
  EXPECT_EQ(r.image_height, 0);
  EXPECT_EQ(r.u_extent, 1.0f);
  EXPECT_EQ(r.v_extent, 1.0f);
  // The frame sizes survive a free: only the texture names, the texture sizes (to -1), the picture
  // sizes (to 0) and the extents (to 1) are reset.
  EXPECT_EQ(r.frame_width, 2);
  EXPECT_EQ(r.frame_height, 3);
  // A free record still unbinds a bound sprite.
  bind_sprite_texture(*screen_, 5, -1, 0, nullptr);
  free_sprite(*screen_, 0);
  EXPECT_EQ(screen_->bound_sprite, -1);
  // An empty picture is refused and leaves the sprite free.
  ImageBuffer empty;
  EXPECT_FALSE(upload_sprite(*screen_, 0, empty, -1, false));
  EXPECT_EQ(record(0).image_width, 0);
  EXPECT_EQ(record(0).gl_texture, 0);
  release_image_buffer(image);
}

class SpriteLoading : public TextureUpload {
 protected:
  // Writes the bytes under the given name and returns the path to load them from.
  std::string write_file(const std::string& name, const Bytes& bytes) const { return files_.write(name, bytes); }
  PictureFiles files_;
};

TEST_F(SpriteLoading, KeyedBmpIsBledAndUploaded) {
  // 3 x 3: the key colour all round an opaque centre.
  const uint32_t key = 0xFF0080;  // R 255, G 0, B 128 as 0xRRGGBB
  BmpPicture picture{3, 3, 24, 40, false, {}, std::vector<uint32_t>(9, key)};
  // The centre is the only pixel not in the key colour, so it alone stays opaque after keying.
  picture.values[4] = 0x102030;
  const std::string path = write_file("keyed.bmp", encode_bmp(picture));
  ASSERT_TRUE(load_sprite_file(*screen_, 1, path.c_str(), static_cast<int32_t>(DEFAULT_TRANSPARENT_COLOUR), false));
  const SpriteRecord& r = record(1);
  EXPECT_EQ(r.image_width, 3);
  EXPECT_EQ(r.image_height, 3);
  const std::vector<uint8_t> t = texels(r.gl_texture, 0);
  // Texel (0, 0) is the picture's bottom-left pixel: keyed, then bled.
  EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.begin() + 4), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0}));
  // Texel (1, 1), 16 + 1 texels in, is the centre: the same colour with alpha 255.
  EXPECT_EQ(std::vector<uint8_t>(t.begin() + (16 + 1) * 4, t.begin() + (16 + 1) * 4 + 4),
            (std::vector<uint8_t>{0x10, 0x20, 0x30, 255}));
}

// A picture that reads but whose upload memory cannot hold fails its load,
// the sprite left empty, and the next load works.
TEST_F(SpriteLoading, AnUploadMemoryCannotHoldFailsTheLoad) {
  // 1000 x 1000: read, then bled and copied into a 1024-square texture.
  BmpPicture picture{1000, 1000, 24, 40, false, {}, std::vector<uint32_t>(1000 * 1000, 0x102030)};
  const std::string path = write_file("big.bmp", encode_bmp(picture));
  int64_t read_bytes = 0;
  {
    // Measures what reading the picture alone allocates on this thread, so the budget below admits
    // the read and little more.
    const int64_t before = test_support::thread_allocated_bytes();
    ImageBuffer image;
    ASSERT_TRUE(read_bmp(image, path.c_str(), -1));
    read_bytes = test_support::thread_allocated_bytes() - before;
    release_image_buffer(image);
  }
  {
    // Room for the read plus 4096 bytes; a 1024 x 1024 RGBA copy needs 4,194,304 bytes, so an
    // allocation after the read is refused.
    test_support::AllocationBudget budget(read_bytes + 4096);
    EXPECT_FALSE(load_sprite_file(*screen_, 1, path.c_str(), -1, false));
    // The budget recorded a refusal, so the failed load ran out of memory rather than failing to
    // read the file.
    EXPECT_TRUE(budget.refused());
  }
  // The failed load leaves no texture behind.
  EXPECT_EQ(record(1).gl_texture, 0u);
  // With the budget gone the same file loads, so the earlier failure leaves nothing that blocks a
  // retry.
  ASSERT_TRUE(load_sprite_file(*screen_, 1, path.c_str(), -1, false));
  EXPECT_EQ(record(1).image_width, 1000);
}

// Readers in turn: a PNG with its own alpha is not bled, a keyed RGB PNG is.
TEST_F(SpriteLoading, PngPicturesAfterTheBmpReader) {
  PngPicture rgba;
  rgba.width = 3;
  rgba.height = 3;
  rgba.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
  rgba.rows.assign(36, 0);
  for (int k = 0; k < 9; ++k) rgba.rows[k * 4] = 77;  // red 77, alpha 0 all round
  rgba.rows[4 * 4 + 3] = 255;
  rgba.rows[4 * 4 + 1] = 99;
  const std::string own_alpha = write_file("alpha.png", encode_png(rgba));
  ASSERT_TRUE(load_sprite_file(*screen_, 1, own_alpha.c_str(), -1, false));
  std::vector<uint8_t> t = texels(record(1).gl_texture, 0);
  // Bleeding would have copied the centre's green 99 into this corner; the corner keeps green 0,
  // so the picture's own alpha is used as is.
  EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.begin() + 4), (std::vector<uint8_t>{77, 0, 0, 0}));

  PngPicture rgb;
  rgb.width = 3;
  rgb.height = 3;
  rgb.colour_type = PNG_COLOR_TYPE_RGB;
  rgb.rows.assign(27, 0);
  // All nine pixels get the colour the BMP test used as its key, and then the centre is
  // overwritten with 10, 20, 30.
  for (int k = 0; k < 9; ++k) {
    rgb.rows[k * 3] = 255;
    rgb.rows[k * 3 + 2] = 128;
  }
  rgb.rows[4 * 3] = 10;
  rgb.rows[4 * 3 + 1] = 20;
  rgb.rows[4 * 3 + 2] = 30;
  const std::string keyed = write_file("keyed.png", encode_png(rgb));
  ASSERT_TRUE(load_sprite_file(*screen_, 1, keyed.c_str(), static_cast<int32_t>(DEFAULT_TRANSPARENT_COLOUR), false));
  t = texels(record(1).gl_texture, 0);
  EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.begin() + 4), (std::vector<uint8_t>{10, 20, 30, 0}));
}

TEST_F(SpriteLoading, JpegPicturesComeLast) {
  // A 20 x 10 grey picture with one byte per pixel, 200 bytes of value 60; lossy coding lets the
  // read-back red drift by 2, and alpha comes back 255.
  const std::string path = write_file("grey.jpg", encode_jpeg(20, 10, 1, Bytes(200, 60)));
  ASSERT_TRUE(load_sprite_file(*screen_, 2, path.c_str(), -1, false));
  EXPECT_EQ(record(2).image_width, 20);
  // texture_side_for(20) is 32.
  EXPECT_EQ(record(2).texture_width, 32);
  const std::vector<uint8_t> t = texels(record(2).gl_texture, 0);
  EXPECT_NEAR(t[0], 60, 2);
  EXPECT_EQ(t[3], 255);
}

TEST_F(SpriteLoading, FailuresLeaveTheSpriteFree) {
  ImageBuffer image;
  make_image(image, 2, 2, {});
  const std::string junk = write_file("junk.bmp", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  // Each failing path is loaded into a sprite that was just filled, so the checks show that a
  // failed load leaves the sprite free.
  for (const char* path : {"", junk.c_str(), "no-such-file.bmp"}) {
    ASSERT_TRUE(upload_sprite(*screen_, 1, image, -1, false));
    EXPECT_FALSE(load_sprite_file(*screen_, 1, path, -1, false)) << path;
    EXPECT_EQ(record(1).image_width, 0) << path;
    EXPECT_EQ(record(1).gl_texture, 0) << path;
  }
  EXPECT_FALSE(load_sprite_file(*screen_, 1, nullptr, -1, false));
  release_image_buffer(image);
}

// The same uploads without multitexture and buffer objects, and without BGRA.
template <platform::GlFeatureGroup group>
class TextureUploadWithout : public TextureUpload {
 protected:
  // The switch is set before the base suite's setup runs, so the window that setup creates already
  // lacks the feature group.
  static void SetUpTestSuite() {
    platform::set_gl_test_switch(group);
    gl_testing::GlWindowSuite::SetUpTestSuite();
  }
};

using TextureUploadWithoutMultitexture = TextureUploadWithout<platform::GL_GROUP_MULTITEXTURE_BUFFERS>;
using TextureUploadWithoutBgra = TextureUploadWithout<platform::GL_GROUP_BGRA>;

TEST_F(TextureUploadWithoutMultitexture, UploadAndFree) {
  // The multitexture entry point was left unloaded, which shows the switch took effect.
  ASSERT_EQ(platform::gl_functions.glActiveTextureARB, nullptr);
  ImageBuffer image;
  make_image(image, 1, 1, {{5, 6, 7, 255}});
  ASSERT_TRUE(upload_sprite(*screen_, 0, image, -1, false));
  // The full mipmap chain is still built without multitexture.
  EXPECT_EQ(level_widths(record(0).gl_mip_texture), (std::vector<GLint>{16, 8, 4, 2, 1}));
  const GLuint texture = record(0).gl_texture;
  bind_sprite_texture(*screen_, 0, -1, 0, nullptr);
  free_sprite(*screen_, 0);
  EXPECT_FALSE(glIsTexture(texture));
  EXPECT_EQ(screen_->bound_sprite, -1);
  release_image_buffer(image);
}

TEST_F(TextureUploadWithoutBgra, UploadAndFree) {
  // With the BGRA switch on, the screen reports bgra_supported as 0.
  ASSERT_EQ(screen_->bgra_supported, 0);
  ImageBuffer image;
  make_image(image, 1, 1, {{5, 6, 7, 255}});
  ASSERT_TRUE(upload_sprite(*screen_, FONT_SPRITE_BASE, image, -1, false));
  const std::vector<uint8_t> t = texels(record(FONT_SPRITE_BASE).gl_texture, 0);
  // Without BGRA the texel still reads back as 5, 6, 7, 255.
  EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.begin() + 4), (std::vector<uint8_t>{5, 6, 7, 255}));
  release_image_buffer(image);
}

}  // namespace
