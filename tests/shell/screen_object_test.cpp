/*
 * Checks the screen object's lifetime in three steps: the values a freshly built object holds,
 * destroying its window when there is none, and destroying a real window made by the GL fixture.
 * That last test fills one image slot with real textures, destroys the window, then makes the
 * released context current on a second window to see which texture names survive. It then resets
 * the object and shows that the context can no longer be made current.
 */
#include "gfx2d/screen_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/gl.h"
#include "support/gl_fixture.h"
#include "shell/window.h"

namespace {

// A size of 0 gives true; the tables checked this way are compared as raw bytes rather than field
// by field.
bool all_zero(const void* bytes, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < size; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

TEST(ScreenObject, AFreshObjectHasNoWindowAndEmptyTables) {
  std::unique_ptr<OpenGLOrlumex> screen(new OpenGLOrlumex);
  EXPECT_EQ(screen->window, 0u);
  EXPECT_EQ(screen->gl_context, 0u);
  EXPECT_EQ(screen->scene, nullptr);
  EXPECT_EQ(screen->current_surface, -1);
  EXPECT_EQ(screen->transparent_colour, 0x8000FFu);
  EXPECT_EQ(screen->font_colour_key, 0u);
  EXPECT_EQ(screen->orientation, 0);
  EXPECT_FLOAT_EQ(screen->alpha, 0.0f);
  EXPECT_EQ(screen->smoothing, 1);
  EXPECT_EQ(screen->clear_colour_each_frame, 1);
  EXPECT_EQ(screen->clear_depth_next_frame, 1);
  EXPECT_EQ(screen->bgra_supported, 0);
  // This ASSERT stops the test before the next line reads through a null sprites pointer.
  ASSERT_NE(screen->sprites, nullptr);
  // sprites is reached through a pointer, so sizeof would give only the pointer's size; the byte
  // count is the record size times SPRITE_RECORD_COUNT.
  EXPECT_TRUE(all_zero(screen->sprites, sizeof(SpriteRecord) * SPRITE_RECORD_COUNT));
  EXPECT_TRUE(all_zero(screen->glyphs, sizeof screen->glyphs));
  EXPECT_TRUE(all_zero(screen->image_slots, sizeof screen->image_slots));
  // alpha_cache holds pointers, so each entry is compared with nullptr rather than checked as
  // bytes.
  for (const uint8_t* cache : screen->alpha_cache) ASSERT_EQ(cache, nullptr);
  for (const OffscreenSurface& s : screen->surfaces) {
    EXPECT_EQ(s.framebuffer, 0u);
    EXPECT_EQ(s.depth_renderbuffer, 0u);
    EXPECT_EQ(s.saved_binding, -1);
    EXPECT_EQ(s.width, 0);
    EXPECT_EQ(s.height, 0);
    EXPECT_EQ(s.sprite, 0);
  }
  EXPECT_EQ(screen->text_vertices.count, 0);
  EXPECT_EQ(screen->text_vertices.capacity, 0);
  EXPECT_EQ(screen->text_vertices.grow_step, 128);
  EXPECT_EQ(screen->text_vertices.first_capacity, 512);
}

TEST(ScreenObject, DestroyingWithoutAWindowIsHarmless) {
  OpenGLOrlumex screen;
  // The second call shows that destroying again, with the window still 0, also returns 0.
  EXPECT_EQ(destroy_gl_window(screen), 0);
  EXPECT_EQ(destroy_gl_window(screen), 0);
}

// The window goes with its image-slot textures, deleted while the context
// was still current; the context itself is only released.
TEST(ScreenObject, DestroyingTheWindowFreesImageSlotsWhileTheContextIsCurrent) {
  gl_testing::start_video_tests();
  gl_testing::ScreenPtr screen(gl_testing::make_screen(16, 16, 0));
  ASSERT_NE(screen, nullptr);
  GLuint textures[3] = {};
  glGenTextures(3, textures);
  for (GLuint t : textures) {
    glBindTexture(GL_TEXTURE_2D, t);  // names become texture objects on first bind
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  ImageSlot& slot = screen->image_slots[2];
  slot.columns = 2;
  slot.rows = 1;
  slot.texture[0] = textures[0];                // tile (0, 0)
  // Only these two indexes lie inside the 2 by 1 tiles, so only they are deleted; index 5 is not,
  // and it must survive.
  slot.texture[1 * IMAGE_SLOT_SIDE] = textures[1];  // tile (1, 0)
  slot.texture[5] = textures[2];                // outside columns x rows: kept
  // A damaged slot cannot reach past its tiles.
  screen->image_slots[4].columns = 200;
  // Slot 4 holds no textures; these sizes only check that the destroy step keeps within the slot's
  // table and returns normally.
  screen->image_slots[4].rows = 200;

  // The window and context ids are saved first, because destroy_gl_window clears screen->window
  // and the context id is needed afterwards.
  const platform::WindowId window = screen->window;
  const platform::GlContextId context = screen->gl_context;
  EXPECT_EQ(destroy_gl_window(*screen), 0);
  EXPECT_FALSE(platform::window_exists(window));
  EXPECT_EQ(screen->window, 0u);
  EXPECT_EQ(screen->width, 0);
  EXPECT_EQ(screen->height, 0);
  // No context is current after the destroy, so the probe window below is needed before
  // glIsTexture can be called.
  EXPECT_FALSE(platform::gl_context_is_current());
  EXPECT_TRUE(all_zero(screen->image_slots, sizeof screen->image_slots));

  // The released context still lives; look at its textures from a new window.
  platform::gl_request_surface(0);
  const platform::WindowId probe = platform::create_window("probe", 0, 0, 8, 8);
  ASSERT_TRUE(platform::gl_make_current(probe, context)) << platform::video_error();
  // Textures 0 and 1 sat inside the tiles and are gone; texture 2 was outside and is deleted here
  // by hand so that nothing is left behind.
  EXPECT_EQ(glIsTexture(textures[0]), GL_FALSE);
  EXPECT_EQ(glIsTexture(textures[1]), GL_FALSE);
  EXPECT_EQ(glIsTexture(textures[2]), GL_TRUE);
  glDeleteTextures(1, &textures[2]);
  platform::gl_release_current();
  platform::destroy_window(probe);

  // The destructor finds no window, deletes the context and the table.
  screen.reset();
  const platform::WindowId later = platform::create_window("later", 0, 0, 8, 8);
  // The make-current fails because resetting the object deleted the context that the destroy step
  // had only released.
  EXPECT_FALSE(platform::gl_make_current(later, context));
  platform::destroy_window(later);
}

}  // namespace
