// Loading with a GL context: scene textures, their deletion with the slot,
// parts that move with their buffers, and teardown without a context.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/scratch_folder.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/object_loading.h"
#include "loading_fixture.h"
#include "platform/gl.h"
#include "support/gl_fixture.h"

namespace {

using loading_test::bmp_bytes;
using loading_test::scene_text;
using loading_test::triangles_model;
using scratch::write_bytes;
namespace fs = std::filesystem;

// Each test gets the window and GL context from GlWindowSuite, a new temporary folder and an
// engine built on that screen. Scene files are written with absolute paths into the folder, so the
// tests do not depend on the working directory.
class GlLoading : public gl_testing::GlWindowSuite {
 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    // The random suffix keeps concurrent or leftover runs from sharing a folder.
    folder_ = fs::temp_directory_path() / ("kvx-gfx3d-gl-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    engine_ = new Orlumex3D(screen_);
  }
  void TearDown() override {
    // The engine is deleted only when a context is current or can be made current again. Otherwise
    // it is left undeleted instead of being destroyed with no context. The last test deletes the
    // engine itself and sets engine_ to null, which makes this delete a no-op.
    if (platform::gl_context_is_current() || platform::gl_make_current(screen_->window, screen_->gl_context)) {
      delete engine_;
    }
    screen_->scene = nullptr;
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(folder_, ignored);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  // A scene of two pictures (the first named twice) and one part in slot 0.
  void load_scene() {
    write_bytes(path("red.bmp"), bmp_bytes(255, 0, 0));
    write_bytes(path("keyed.bmp"), bmp_bytes(255, 0, 128));  // the screen's transparent colour
    write_bytes(path("part.vxm"), triangles_model(1));
    // Entry 4 names entry 1's file in another letter case with a ./ prefix, and entry 3 names no
    // file. Texture numbers in the file start at 1, so 1ta=2 and 1tb=1 become texture_a 1 and
    // texture_b 0, as the first test checks.
    write_bytes(path("scene.vxw"), scene_text({"[textures]", "count=4", "1=red.bmp", "2=keyed.bmp", "3=none.bmp",
                                               "4=./Red.BMP", "[objects]", "count=1", "1=part.vxm", "1ta=2", "1tb=1"}));
    // ASSERT_TRUE in a helper returns only from the helper, so a failed load still lets the
    // calling test continue to its own checks.
    ASSERT_TRUE(engine_->load_object(EngineString(path("scene.vxw").c_str()), 0));
  }
  // The texel at (0, 0) of a texture, RGBA.
  static std::vector<uint8_t> first_texel(uint32_t texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    // With a pack alignment of 1, rows are packed tightly, so width*height*4 bytes hold the whole
    // image. The 4 extra bytes keep indices 0 to 3 valid if the size query reports zero.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u + 4u);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return {pixels[0], pixels[1], pixels[2], pixels[3]};
  }

  fs::path folder_;
  Orlumex3D* engine_ = nullptr;
};

TEST_F(GlLoading, SceneTexturesAreUploadedWithTheScreensColourKey) {
  load_scene();
  const ObjectSlot& slot = engine_->object_slots.data[0];
  ASSERT_EQ(slot.textures.count, 4);
  EXPECT_TRUE(glIsTexture(slot.textures.data[0]));
  // The same file, named by another case and path, is uploaded once, and both entries share its GL
  // name.
  EXPECT_EQ(slot.textures.data[3], slot.textures.data[0]);  // one file, one texture
  EXPECT_TRUE(glIsTexture(slot.textures.data[1]));
  EXPECT_EQ(slot.textures.data[2], 0u);  // no such picture
  EXPECT_EQ(first_texel(slot.textures.data[0]), (std::vector<uint8_t>{255, 0, 0, 255}));
  // The keyed picture's first texel comes back with alpha 0, while the red one is fully opaque.
  EXPECT_EQ(first_texel(slot.textures.data[1])[3], 0);
  EXPECT_EQ(slot.parts.data[0].texture_a, 1);
  EXPECT_EQ(slot.parts.data[0].texture_b, 0);
}

TEST_F(GlLoading, APlainModelOverASceneDeletesItsTextures) {
  load_scene();
  const ObjectSlot& slot = engine_->object_slots.data[0];
  // The names are copied before the reload, because the reload empties the slot's texture list.
  const std::vector<uint32_t> textures(slot.textures.data, slot.textures.data + 2);
  ASSERT_TRUE(engine_->load_object(EngineString(path("part.vxm").c_str()), 0));
  EXPECT_EQ(slot.multi_part, 0);
  EXPECT_EQ(slot.textures.count, 0);
  EXPECT_EQ(slot.textures.capacity, 0);
  // glIsTexture returning false shows the names were deleted in GL, not only dropped from the
  // list.
  for (uint32_t texture : textures) EXPECT_FALSE(glIsTexture(texture)) << texture;
}

TEST_F(GlLoading, GrowingThePartsKeepsTheirBuffers) {
  ASSERT_NE(platform::gl_functions.glGenBuffersARB, nullptr);
  const auto is_buffer = reinterpret_cast<PFNGLISBUFFERARBPROC>(platform::gl_get_proc_address("glIsBufferARB"));
  // Slot 1 is filled by hand rather than by a load, so the test controls exactly which GL names
  // the part holds.
  ObjectSlot& slot = engine_->object_slots.data[1];
  reserve_parts(slot.parts, 1);
  slot.parts.count = 1;
  GLuint buffers[2];
  platform::gl_functions.glGenBuffersARB(2, buffers);
  for (GLuint buffer : buffers) {
    platform::gl_functions.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    // Binding each buffer and giving it 16 bytes makes it a real buffer object that glIsBufferARB
    // reports.
    platform::gl_functions.glBufferDataARB(GL_ARRAY_BUFFER_ARB, 16, nullptr, GL_STATIC_DRAW_ARB);
  }
  platform::gl_functions.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  GLuint cel = 0;
  glGenTextures(1, &cel);
  // Binding the name once creates the texture object, so glIsTexture reports it.
  glBindTexture(GL_TEXTURE_2D, cel);
  glBindTexture(GL_TEXTURE_2D, 0);
  slot.parts.data[0].static_vbo = static_cast<int32_t>(buffers[0]);
  slot.parts.data[0].dynamic_vbo = static_cast<int32_t>(buffers[1]);
  slot.parts.data[0].cel_texture = static_cast<int32_t>(cel);
  slot.parts.data[0].names_context = platform::gl_current_context();  // made here
  // Growing from 1 to 4 parts must move part 0 with its GL names intact, without deleting them
  // along with the old storage.
  reserve_parts(slot.parts, 4);
  EXPECT_EQ(slot.parts.data[0].static_vbo, static_cast<int32_t>(buffers[0]));
  EXPECT_EQ(slot.parts.data[0].cel_texture, static_cast<int32_t>(cel));
  EXPECT_TRUE(is_buffer(buffers[0]));
  EXPECT_TRUE(is_buffer(buffers[1]));
  EXPECT_TRUE(glIsTexture(cel));
  // Clearing the slot deletes them.
  ObjectSlot::clear(slot, true);
  EXPECT_FALSE(is_buffer(buffers[0]));
  EXPECT_FALSE(is_buffer(buffers[1]));
  EXPECT_FALSE(glIsTexture(cel));
}

TEST_F(GlLoading, WithoutAContextTheDestructorDeletesNothing) {
  load_scene();
  const uint32_t texture = engine_->object_slots.data[0].textures.data[0];
  // With no context current, the destructor must leave the GL names alone.
  platform::gl_release_current();
  delete engine_;  // as at shutdown, after the screen object took the context
  engine_ = nullptr;
  // The texture is checked and then deleted by the test itself, since no other code deletes it
  // now. engine_ is already null for TearDown.
  ASSERT_TRUE(platform::gl_make_current(screen_->window, screen_->gl_context));
  EXPECT_TRUE(glIsTexture(texture));
  glDeleteTextures(1, &texture);
}

}  // namespace
