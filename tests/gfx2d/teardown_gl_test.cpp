// The window's teardown frees every sprite and font while its context is
// still current, before the image slots.
#include <gtest/gtest.h>

#include "draw_fixture.h"
#include "gfx2d/fonts.h"
#include "gfx2d/image_slots.h"

namespace {

using namespace draw_testing;

TEST(WindowTeardown, FreesSpritesFontsAndImageSlots) {
  gl_testing::start_video_tests();
  OpenGLOrlumex* screen = gl_testing::make_screen(32, 32, 0);
  ASSERT_NE(screen, nullptr) << platform::video_error();
  make_sprite(*screen, 7, 4, 4, [](int32_t, int32_t) { return Rgba{1, 2, 3, 255}; });
  install_builtin_font(*screen, 31);
  const GLuint sprite_texture = static_cast<GLuint>(screen->sprites[7].gl_texture);
  const GLuint mip_texture = static_cast<GLuint>(screen->sprites[7].gl_mip_texture);
  const GLuint font_texture = static_cast<GLuint>(screen->sprites[FONT_SPRITE_BASE + 31].gl_texture);
  GLuint tile = 0;
  glGenTextures(1, &tile);
  glBindTexture(GL_TEXTURE_2D, tile);
  screen->image_slots[2].texture[0] = tile;
  screen->image_slots[2].columns = 1;
  screen->image_slots[2].rows = 1;
  ASSERT_TRUE(glIsTexture(sprite_texture) && glIsTexture(mip_texture) && glIsTexture(font_texture));

  // Kept current past the window's teardown, to ask the driver afterwards.
  const platform::GlContextId context = screen->gl_context;
  screen->gl_context = 0;
  destroy_gl_window(*screen);
  for (int32_t k : {7, FONT_SPRITE_BASE + 31}) {
    EXPECT_EQ(screen->sprites[k].gl_texture, 0) << k;
    EXPECT_EQ(screen->sprites[k].image_width, 0) << k;
    EXPECT_EQ(screen->sprites[k].texture_width, -1) << k;
  }
  EXPECT_EQ(screen->image_slots[2].columns, 0);
  delete screen;
  // The context alone, on a fresh window, still knows its texture names.
  const platform::WindowId window = platform::create_window("teardown", 0, 0, 16, 16);
  ASSERT_TRUE(platform::gl_make_current(window, context));
  EXPECT_FALSE(glIsTexture(sprite_texture));
  EXPECT_FALSE(glIsTexture(mip_texture));
  EXPECT_FALSE(glIsTexture(font_texture));
  EXPECT_FALSE(glIsTexture(tile));
  platform::gl_delete_context(context);
  platform::destroy_window(window);
}

}  // namespace
