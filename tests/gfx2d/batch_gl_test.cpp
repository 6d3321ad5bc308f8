// The 2D batch gives the pixels of the single draws: one scene of every
// primitive kind, with state changes between some draws, drawn batched,
// with a flush after every draw, and with batching off (every primitive by
// its own GL calls).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "draw_fixture.h"
#include "files/declared_functions.h"
#include "draw/draw_layer.h"
#include "gfx2d/fonts.h"
#include "gfx2d/primitives.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/sprite_draw.h"
#include "gfx3d/viewport_commands.h"
#include "support/gl_program.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::integer_is;

using namespace draw_testing;

Rgba soft_edged(int32_t x, int32_t y) {
  // Alpha falls off toward the edges, so the alpha test and blending bite.
  const int32_t edge = std::min(std::min(x, 19 - x), std::min(y, 13 - y));
  return Rgba{static_cast<uint8_t>(40 + x * 9), static_cast<uint8_t>(200 - y * 11), static_cast<uint8_t>(x * y),
              static_cast<uint8_t>(edge == 0 ? 0 : (edge == 1 ? 90 : 255))};
}

// A program of the game's own: every fragment orange.
class Batch : public DrawSuite<platform::GL_GROUP_NONE> {
 protected:
  void SetUp() override {
    DrawSuite::SetUp();
    make_sprite(screen(), 1, 20, 14, soft_edged);
    make_sprite(screen(), 2, 4, 4, [](int32_t, int32_t) { return Rgba{255, 128, 0, 255}; });
    set_sprite_frame_size(screen(), 1, 10, 7);
    install_builtin_font(screen(), 0);
  }
  void TearDown() override {
    free_sprite(screen(), 1);
    free_sprite(screen(), 2);
    set_program_path(true);
    DrawSuite::TearDown();
  }

  // The streamed program path, or the client-array path the test switch
  // leaves when shader objects are missing.
  static void set_program_path(bool on) {
    platform::set_gl_test_switch(on ? platform::GL_GROUP_NONE : platform::GL_GROUP_SHADER_OBJECTS);
    platform::gl_fetch_group(platform::GL_GROUP_SHADER_OBJECTS);
  }

  static void textured_strip(OpenGLOrlumex& s, float x, float y) {
    poly_begin(s, 1, POLYGON_STRIP);
    poly_vertex(s, x, y, 0, 0, 0xFFFFFF);
    poly_vertex(s, x, y + 14, 0, 14, 0xFFFFFF);
    poly_vertex(s, x + 20, y, 20, 0, 0xFFFFFF);
    poly_vertex(s, x + 20, y + 14, 20, 14, 0xFFFFFF);
    poly_new_strip(s);
    poly_vertex(s, x + 30, y, 0, 0, 0xFFFFFF);
    poly_vertex(s, x + 30, y + 14, 0, 14, 0xFFFFFF);
    poly_vertex(s, x + 45, y, 20, 0, 0xFFFFFF);
    poly_draw(s);
  }

  // Sprites, their mirror images, text, a textured strip and (unless only
  // textured draws are wanted) fills, in whatever state the caller left.
  void state_scene(bool fills) {
    OpenGLOrlumex& s = screen();
    for (int32_t i = 0; i < 8; ++i) render_sprite(s, 1, 3 + i * 18, 4 + i * 5);
    for (int32_t i = 0; i < 6; ++i) render_sprite_stretched(s, 1, 26 + i * 24, 50, -22, 18);
    for (int32_t i = 0; fills && i < 5; ++i) render_filled_rect(s, 2 + i * 30, 75, 20, 12, 0x3080F0);
    render_text(s, 0, "State 42", 4.0f, 92.0f, 0.0f, 1);
    textured_strip(s, 90, 100);
  }

  std::vector<uint8_t> draw_scene() {
    OpenGLOrlumex& s = screen();
    reset_2d_state(s);
    set_clear_colour(s, 0x203040);
    for (int32_t i = 0; i < 6; ++i) render_sprite(s, 1, 3 + i * 17, 2 + i * 3);
    render_sprite_stretched(s, 1, 5, 30, 33, 19);
    render_sprite_stretched(s, 1, 45, 30, -20, 15);
    render_anim_frame(s, 1, 3, 70, 30);
    render_anim_frame_stretched(s, 1, 2, 85, 30, 17, 9);
    render_anim_frame_rotozoom(s, 1, 1, 110, 30, 33.0f, 1.7f);
    render_sprite(s, 1, 130, 30);
    render_sprite_rotozoom(s, 1, 130, 45, 47.0f, 1.3f);
    render_text(s, 0, "Batch 12", 2.3f, 55.0f, 0.0f, 1);
    render_text(s, 0, "fixed\x80gone", 70.0f, 55.0f, 0.0f, 0);
    for (int32_t i = 0; i < 5; ++i) render_filled_rect(s, 2 + i * 7, 66, 6, 5, 0x10203 * (i + 1) * 20);
    render_filled_rect(s, 40, 66, 6, 5, 0x10203 * 20);
    render_filled_rect(s, 50, 66, -6, -5, static_cast<int32_t>(s.transparent_colour));
    render_sprite(s, 1, 52, 62);
    textured_strip(s, 60, 66);
    poly_begin(s, -1, POLYGON_FAN);
    poly_vertex(s, 120, 66, 0, 0, 0xFFFFFF);
    poly_vertex(s, 150, 70, 0, 0, 0xFFFFFF);
    poly_vertex(s, 140, 80, 0, 0, 0xFFFFFF);
    poly_vertex(s, 118, 78, 0, 0, 0xFFFFFF);
    poly_draw(s);
    poly_draw(s);
    render_line(s, 0, 85, 60, 95, 0x00FF00);
    plot_pixel(s, 62, 90, 0xFFFF00);
    set_alpha_mode(-0.6);
    for (int32_t i = 0; i < 4; ++i) render_sprite(s, 1, 5 + i * 9, 88);
    render_filled_rect(s, 50, 88, 30, 10, 0x0000FF);
    render_text(s, 0, "half", 82.0f, 88.0f, 0.0f, 1);
    poly_begin(s, -1, POLYGON_TRIANGLES);
    poly_vertex(s, 120, 86, 0, 0, 0xFFFFFF);
    poly_vertex(s, 155, 86, 0, 0, 0x00FF00);
    poly_vertex(s, 130, 99, 0, 0, 0xFFFFFF);
    poly_draw(s);
    set_alpha_mode(0.7);
    set_smoothing_flag(s, 0);
    for (int32_t i = 0; i < 4; ++i) render_sprite_stretched(s, 1, 5 + i * 22, 100, 21, 15);
    render_filled_rect(s, 95, 100, 20, 12, 0x808080);
    set_alpha_mode(0.0);
    set_alpha_test_threshold(s, 0.5f);
    render_anim_frame(s, 1, 0, 120, 100);
    render_anim_frame(s, 1, 1, 131, 100);
    set_alpha_test_threshold(s, 0.05f);
    return this->frame().bytes();
  }
};

TEST_F(Batch, BatchedFlushedAndSingleDrawsGiveTheSamePixels) {
  set_2d_batching(false);
  const std::vector<uint8_t> single = draw_scene();
  set_2d_batching(true);
  set_2d_flush_each_draw(true);
  const std::vector<uint8_t> flushed = draw_scene();
  set_2d_flush_each_draw(false);
  const int64_t calls_before = batch_draw_calls();
  const std::vector<uint8_t> batched = draw_scene();
  const int64_t batched_calls = batch_draw_calls() - calls_before;

  ASSERT_EQ(single.size(), batched.size());
  size_t differing = 0;
  size_t first = single.size();
  for (size_t i = 0; i < single.size(); ++i) {
    if (single[i] != batched[i] || single[i] != flushed[i]) {
      ++differing;
      if (first == single.size()) first = i;
    }
  }
  EXPECT_EQ(differing, 0u) << "first at pixel " << first / 4 << " (x " << (first / 4) % SCREEN_WIDTH << ", row "
                           << (first / 4) / SCREEN_WIDTH << " from the bottom)";
  // Something was drawn, and runs of alike draws shared their calls.
  size_t lit = 0;
  for (size_t i = 0; i < batched.size(); i += 4) lit += batched[i] != 0x20;
  EXPECT_GT(lit, 3000u);
  EXPECT_LT(batched_calls, 25);
}

// The streamed program draws what the fixed pipeline draws from the client
// array; where the fixed state is one the program does not reproduce, the
// batch keeps the client-array path.
TEST_F(Batch, TheProgramPathGivesThePixelsOfTheClientArrayPath) {
  const auto many_sprites = [this] {
    reset_2d_state(screen());
    set_clear_colour(screen(), 0x203040);
    // Past the first index room: the quad indices grow.
    for (int32_t i = 0; i < 1500; ++i) render_sprite(screen(), 1, (i * 37) % 150 - 5, (i * 53) % 115 - 5);
  };
  const auto coloured_sprites = [this] {
    reset_2d_state(screen());
    set_clear_colour(screen(), 0x203040);
    set_alpha_mode(-0.5);
    for (int32_t i = 0; i < 8; ++i) render_sprite(screen(), 1, 4 + i * 18, 10 + i * 5);
    set_alpha_mode(0.8);
    for (int32_t i = 0; i < 8; ++i) render_sprite_stretched(screen(), 1, 4 + i * 18, 60, 30, 25);
    set_alpha_mode(0.0);
  };
  const auto turned = [this](int32_t orientation) {
    return [this, orientation] {
      set_orientation(orientation);
      draw_scene();
      set_orientation(0);
    };
  };
  // The fixed state `set` leaves (and `undo` takes back) stays on while
  // sprites, their mirror images (which face the other way), text and fills
  // are drawn; a state of the texture alone leaves the fills out, as they
  // may take the program path.
  const auto left_on = [this](std::function<void()> set, std::function<void()> undo, bool fills = true) {
    return [this, set, undo, fills] {
      reset_2d_state(screen());
      set_clear_colour(screen(), 0x203040);
      set();
      // The game's own calls, made behind the draw layer: it is told.
      draw::forget_state();
      state_scene(fills);
      draw::foreign_gl_may_run();
      undo();
      draw::forget_state();
    };
  };
  const auto texture_matrix = [](std::function<void()> change) {
    return [change] {
      glMatrixMode(GL_TEXTURE);
      change();
      glMatrixMode(GL_MODELVIEW);
    };
  };
  const auto identity_texture_matrix = texture_matrix([] { glLoadIdentity(); });
  const auto generated = [](GLenum coordinate, GLenum capability, std::array<GLfloat, 4> plane) {
    return [coordinate, capability, plane] {
      glTexGeni(coordinate, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
      glTexGenfv(coordinate, GL_OBJECT_PLANE, plane.data());
      glEnable(capability);
    };
  };
  const auto polygon_mode = [](GLenum face, GLenum mode) { return [face, mode] { glPolygonMode(face, mode); }; };
  const auto filled = [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); };
  GLuint line_texture = 0;
  const auto one_dimensional_texture = [&line_texture] {
    const uint8_t texels[2 * 4] = {255, 0, 0, 255, 0, 0, 255, 255};
    glGenTextures(1, &line_texture);
    glBindTexture(GL_TEXTURE_1D, line_texture);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glEnable(GL_TEXTURE_1D);
  };
  const auto no_one_dimensional_texture = [&line_texture] {
    glDisable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, 0);
    glDeleteTextures(1, &line_texture);
  };
  // The game's own program, current while the batch draws; made through
  // entry points of the test's own, as the switch may null the engine's.
  gl_testing::OwnProgram game_program;
  ASSERT_TRUE(game_program.load());
  ASSERT_TRUE(game_program.make("void main() { gl_Position = ftransform(); }\n",
                                "void main() { gl_FragColor = vec4(1.0, 0.5, 0.0, 1.0); }\n"));
  struct Case {
    std::string name;
    std::function<void()> draw;
    bool streamed;  // the program path draws it
  };
  std::vector<Case> cases = {
      {"every kind of draw", [this] { draw_scene(); }, true},
      {"turned a quarter", turned(1), true},
      {"turned half", turned(2), true},
      {"turned three quarters", turned(3), true},
      {"many sprites", many_sprites, true},
      // Past twice the index room any batch before it needed: the room grows
      // more than one step.
      {"twenty thousand sprites in one batch",
       [this] {
         reset_2d_state(screen());
         set_clear_colour(screen(), 0x203040);
         for (int32_t i = 0; i < 20000; ++i) render_sprite(screen(), 1, (i * 37) % 150 - 5, (i * 53) % 115 - 5);
         EXPECT_EQ(batch_pending_vertices(), 80000);
       },
       true},
      {"blended with the drawing alpha", coloured_sprites, true},
      {"a texture environment left replacing",
       [&] {
         glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
         coloured_sprites();
         draw::foreign_gl_may_run();
         glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
       },
       false},
      {"a texture matrix left scaling",
       [&] {
         glMatrixMode(GL_TEXTURE);
         glScalef(2.0f, 1.5f, 1.0f);
         glMatrixMode(GL_MODELVIEW);
         coloured_sprites();
         draw::foreign_gl_may_run();
         glMatrixMode(GL_TEXTURE);
         glLoadIdentity();
         glMatrixMode(GL_MODELVIEW);
       },
       false},
      {"a texture matrix left rotated",
       left_on(texture_matrix([] { glRotatef(30.0f, 0.0f, 0.0f, 1.0f); }), identity_texture_matrix, false),
       false},
      // Its diagonal is the identity's.
      {"a texture matrix left shifted",
       left_on(texture_matrix([] { glTranslatef(0.25f, 0.5f, 0.0f); }), identity_texture_matrix, false),
       false},
      // Through the draw layer: its record of the texture matrix follows a
      // push, a change and a pop, identity again or not.
      {"a texture matrix pushed, shifted and popped",
       [&] {
         reset_2d_state(screen());
         draw::matrix_mode(GL_TEXTURE);
         draw::push_matrix();
         draw::translate(0.25f, 0.5f, 0.0f);
         draw::pop_matrix();
         draw::matrix_mode(GL_MODELVIEW);
         coloured_sprites();
       },
       true},
      {"a shifted texture matrix pushed, shifted again and popped",
       [&] {
         reset_2d_state(screen());
         draw::matrix_mode(GL_TEXTURE);
         draw::load_identity();
         draw::translate(0.25f, 0.5f, 0.0f);
         draw::push_matrix();
         draw::translate(-0.25f, -0.5f, 0.0f);
         draw::pop_matrix();
         draw::matrix_mode(GL_MODELVIEW);
         coloured_sprites();
         draw::matrix_mode(GL_TEXTURE);
         draw::load_identity();
         draw::matrix_mode(GL_MODELVIEW);
       },
       false},
      {"a texture matrix shifted through the layer",
       [&] {
         reset_2d_state(screen());
         draw::matrix_mode(GL_TEXTURE);
         draw::load_identity();
         draw::translate(0.25f, 0.5f, 0.0f);
         draw::matrix_mode(GL_MODELVIEW);
         coloured_sprites();
         draw::matrix_mode(GL_TEXTURE);
         draw::load_identity();
         draw::matrix_mode(GL_MODELVIEW);
       },
       false},
      {"polygons left drawn as lines",
       [this] {
         reset_2d_state(screen());
         set_clear_colour(screen(), 0x203040);
         glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
         for (int32_t i = 0; i < 60; ++i) render_filled_rect(screen(), (i * 37) % 140, (i * 53) % 105, 20, 15, 0xFFFFFF);
         draw::foreign_gl_may_run();
         glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
       },
       false},
      {"front faces left drawn as lines", left_on(polygon_mode(GL_FRONT, GL_LINE), filled), false},
      // Clockwise in front: the upright sprites, drawn as quads, face back.
      {"back faces left drawn as lines",
       left_on(
           [] {
             glFrontFace(GL_CW);
             glPolygonMode(GL_BACK, GL_LINE);
           },
           [&filled] {
             glFrontFace(GL_CCW);
             filled();
           }),
       false},
      {"a one-dimensional texture left on", left_on(one_dimensional_texture, no_one_dimensional_texture), false},
      // Unit 1 modulates the fixed draw with it; the program samples unit 0.
      {"a one-dimensional texture left on unit 1",
       left_on(
           [&] {
             platform::gl_functions.glActiveTextureARB(GL_TEXTURE1_ARB);
             one_dimensional_texture();
             platform::gl_functions.glActiveTextureARB(GL_TEXTURE0_ARB);
           },
           [&] {
             platform::gl_functions.glActiveTextureARB(GL_TEXTURE1_ARB);
             no_one_dimensional_texture();
             platform::gl_functions.glActiveTextureARB(GL_TEXTURE0_ARB);
           }),
       false},
      {"lighting left on",
       left_on([] { gl_cache_enable(GL_CACHE_LIGHTING); }, [] { gl_cache_disable(GL_CACHE_LIGHTING); }), false},
      {"fog left on",
       left_on(
           [] {
             const GLfloat magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
             glFogi(GL_FOG_MODE, GL_LINEAR);
             glFogf(GL_FOG_START, -2.0f);
             glFogf(GL_FOG_END, 1.0f);
             glFogfv(GL_FOG_COLOR, magenta);
             gl_cache_enable(GL_CACHE_FOG);
           },
           [] {
             const GLfloat none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
             gl_cache_disable(GL_CACHE_FOG);
             glFogi(GL_FOG_MODE, GL_EXP);
             glFogf(GL_FOG_START, 0.0f);
             glFogf(GL_FOG_END, 1.0f);
             glFogfv(GL_FOG_COLOR, none);
           }),
       false},
      {"S generated",
       left_on(generated(GL_S, GL_TEXTURE_GEN_S, {1.0f / 32.0f, 0.0f, 0.0f, 0.0f}),
               [] {
                 const GLfloat plane[4] = {1.0f, 0.0f, 0.0f, 0.0f};
                 glDisable(GL_TEXTURE_GEN_S);
                 glTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
               }),
       false},
      {"T generated",
       left_on(generated(GL_T, GL_TEXTURE_GEN_T, {0.0f, 1.0f / 16.0f, 0.0f, 0.0f}),
               [] {
                 const GLfloat plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
                 glDisable(GL_TEXTURE_GEN_T);
                 glTexGenfv(GL_T, GL_OBJECT_PLANE, plane);
               }),
       false},
      {"Q generated",
       left_on(generated(GL_Q, GL_TEXTURE_GEN_Q, {0.0f, 0.0f, 0.0f, 2.0f}),
               [] {
                 const GLfloat plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                 glDisable(GL_TEXTURE_GEN_Q);
                 glTexGenfv(GL_Q, GL_OBJECT_PLANE, plane);
               }),
       false},
      // A 3D draw with a second sprite leaves the first on unit 1 (with the
      // coordinate it drew last); a polygon drawn again after it opens its
      // batch without binding.
      {"a second sprite left on unit 1",
       [this] {
         OpenGLOrlumex& s = screen();
         reset_2d_state(s);
         set_clear_colour(s, 0x203040);
         poly_begin(s, 1, POLYGON_FAN);
         poly_vertex(s, 10, 10, 0, 0, 0xFFFFFF);
         poly_vertex(s, 150, 10, 20, 0, 0xFFFFFF);
         poly_vertex(s, 150, 110, 20, 14, 0xFFFFFF);
         poly_vertex(s, 10, 110, 0, 14, 0xFFFFFF);
         bind_sprite_texture(s, 1, 2, 0, nullptr);
         platform::gl_functions.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, 0.3f, 0.5f);
         for (int32_t i = 0; i < 3; ++i) poly_draw(s);
         draw::foreign_gl_may_run();
         platform::gl_functions.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, 0.0f, 0.0f);
         bind_sprite_texture(s, -1, -1, 0, nullptr);
       },
       false},
      // The game's own calls between two fills that share a batch: unit 0
      // textured, unit 1 selected.
      {"texture unit 1 left selected",
       [this] {
         OpenGLOrlumex& s = screen();
         reset_2d_state(s);
         set_clear_colour(s, 0x203040);
         render_filled_rect(s, 10, 10, 60, 50, 0xFFFFFF);
         glBindTexture(GL_TEXTURE_2D, sprite_gl_texture(s, 1));
         glEnable(GL_TEXTURE_2D);
         glTexCoord2f(0.3f, 0.5f);
         platform::gl_functions.glActiveTextureARB(GL_TEXTURE1_ARB);
         draw::forget_state();
         render_filled_rect(s, 80, 40, 60, 50, 0xFFFFFF);
         draw::foreign_gl_may_run();
         EXPECT_TRUE(integer_is(GL_ACTIVE_TEXTURE_ARB, GL_TEXTURE1_ARB));
         platform::gl_functions.glActiveTextureARB(GL_TEXTURE0_ARB);
         draw::forget_state();
         bind_sprite_texture(s, -1, -1, 0, nullptr);
       },
       false},
      {"a program of the game's own current",
       left_on([&game_program] { game_program.use(true); }, [&game_program] { game_program.use(false); }), false},
  };
  // A texture of another target left on by the game's own calls: on unit 0
  // it wins over the batch's two-dimensional one (and textures the fills),
  // on any other unit it modulates the fixed draw. Its texels are of one
  // colour, so whatever coordinate the unit has makes the same picture.
  const auto tex_image_3d = reinterpret_cast<PFNGLTEXIMAGE3DPROC>(platform::gl_get_proc_address("glTexImage3D"));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  ASSERT_NE(version, nullptr);
  ASSERT_GE(std::atof(version), 1.3) << version;  // 3D and cube-map textures
  ASSERT_TRUE(platform::gl_has_extension("GL_ARB_texture_rectangle"));
  ASSERT_NE(tex_image_3d, nullptr);
  GLint texture_units = 0;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &texture_units);
  ASSERT_GE(texture_units, 3);
  const auto active_texture = platform::gl_functions.glActiveTextureARB;
  ASSERT_NE(active_texture, nullptr);
  const struct {
    GLenum target;
    const char* name;
  } other_targets[] = {
      {GL_TEXTURE_3D, "a 3D texture"},
      {GL_TEXTURE_CUBE_MAP, "a cube-map texture"},
      {GL_TEXTURE_RECTANGLE_ARB, "a rectangle texture"},
  };
  for (const auto& t : other_targets) {
    for (const GLint unit : {0, 1, texture_units - 1}) {
      const GLenum target = t.target;
      const auto texture = std::make_shared<GLuint>(0);
      const auto set = [=] {
        static const uint8_t texel[2 * 2 * 2 * 4] = {255, 96, 160, 255, 255, 96, 160, 255, 255, 96, 160, 255,
                                                     255, 96, 160, 255, 255, 96, 160, 255, 255, 96, 160, 255,
                                                     255, 96, 160, 255, 255, 96, 160, 255};
        active_texture(static_cast<GLenum>(GL_TEXTURE0_ARB + unit));
        glGenTextures(1, texture.get());
        glBindTexture(target, *texture);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        if (target == GL_TEXTURE_3D) {
          tex_image_3d(target, 0, GL_RGBA, 2, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        } else if (target == GL_TEXTURE_CUBE_MAP) {
          for (GLenum face = 0; face < 6; ++face) {
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
          }
        } else {
          glTexImage2D(target, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
        }
        glEnable(target);
        active_texture(GL_TEXTURE0_ARB);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      };
      const auto undo = [=] {
        active_texture(static_cast<GLenum>(GL_TEXTURE0_ARB + unit));
        glDisable(target);
        glBindTexture(target, 0);
        glDeleteTextures(1, texture.get());
        active_texture(GL_TEXTURE0_ARB);
      };
      cases.push_back({std::string(t.name) + " left on unit " + std::to_string(unit), left_on(set, undo), false});
    }
  }
  GLint clip_planes = 0;
  glGetIntegerv(GL_MAX_CLIP_PLANES, &clip_planes);
  ASSERT_GE(clip_planes, 6);
  for (GLint plane = 0; plane < clip_planes; ++plane) {
    const GLenum capability = static_cast<GLenum>(GL_CLIP_PLANE0 + plane);
    cases.push_back({"clip plane " + std::to_string(plane) + " left on",
                     left_on(
                         [capability] {
                           const GLdouble left_half[4] = {-1.0, 0.0, 0.0, 80.0};
                           glClipPlane(capability, left_half);
                           glEnable(capability);
                         },
                         [capability] { glDisable(capability); }),
                     false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels[2];
    int64_t streamed[2];
    for (int32_t path = 0; path < 2; ++path) {
      set_program_path(path == 1);
      const int64_t before = batch_streamed_draw_calls();
      c.draw();
      pixels[path] = frame().bytes();
      streamed[path] = batch_streamed_draw_calls() - before;
    }
    EXPECT_EQ(streamed[0], 0);
    if (c.streamed) {
      EXPECT_GT(streamed[1], 0);
    } else {
      EXPECT_EQ(streamed[1], 0);
    }
    size_t differing = 0;
    size_t lit = 0;
    for (size_t i = 0; i < pixels[0].size(); i += 4) {
      differing += std::equal(&pixels[0][i], &pixels[0][i] + 4, &pixels[1][i]) ? 0 : 1;
      lit += pixels[0][i] != 0x40 ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(lit, 500u);
  }
}

// The batch's texture coordinates belong to unit 0, where its texture is
// bound, whichever client unit was left selected; that one stays selected.
TEST_F(Batch, DrawsGetTheirCoordinatesWhicheverClientUnitIsSelected) {
  const auto& f = platform::gl_functions;
  ASSERT_NE(f.glClientActiveTextureARB, nullptr);
  const auto sprites = [this] {
    reset_2d_state(screen());
    set_clear_colour(screen(), 0x203040);
    state_scene(true);
    return frame().bytes();
  };
  for (bool program : {false, true}) {
    SCOPED_TRACE(program ? "program path" : "client-array path");
    set_program_path(program);
    const std::vector<uint8_t> unit_0 = sprites();
    f.glClientActiveTextureARB(GL_TEXTURE1_ARB);
    draw::forget_state();
    const std::vector<uint8_t> unit_1 = sprites();
    EXPECT_TRUE(integer_is(GL_CLIENT_ACTIVE_TEXTURE_ARB, GL_TEXTURE1_ARB));
    f.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    draw::forget_state();
    EXPECT_TRUE(unit_0 == unit_1);
  }
}

TEST_F(Batch, AlikeDrawsShareOneDrawCall) {
  const int64_t before = batch_draw_calls();
  for (int32_t i = 0; i < 100; ++i) render_sprite(screen(), 1, i, i % 50);
  EXPECT_EQ(batch_pending_vertices(), 400);
  draw::foreign_gl_may_run();
  EXPECT_EQ(batch_draw_calls() - before, 1);
  EXPECT_EQ(batch_pending_vertices(), 0);
}

// The quads' corners are numbered by 16 bits as far as 16,384 quads (the
// last corner 65,535) and by 32 past that: at either side of the bound the
// last quad is drawn where it was placed, in the one draw of the batch.
TEST_F(Batch, TheLastQuadOfABatchAtTheIndexBoundIsWhereItWasPlaced) {
  for (const int32_t quads : {16384, 16385}) {
    set_clear_colour(screen(), 0);
    std::vector<std::string> calls;
    draw::record_calls(&calls);
    for (int32_t i = 1; i < quads; ++i) render_sprite(screen(), 2, 0, 0);
    render_sprite(screen(), 2, 100, 100);
    ASSERT_EQ(batch_pending_vertices(), quads * 4) << quads;
    const Frame f = frame();
    draw::record_calls(nullptr);
    EXPECT_EQ(f.rgb_at(101, 101), 0x0080FF) << quads << " quads";
    int32_t draws = 0;
    for (const std::string& c : calls) draws += c.rfind("glDraw", 0) == 0 ? 1 : 0;
    EXPECT_EQ(draws, 1) << quads << " quads";
  }
}

TEST_F(Batch, FlushingEachDrawLeavesNothingPending) {
  set_2d_flush_each_draw(true);
  render_sprite(screen(), 1, 10, 10);
  EXPECT_EQ(batch_pending_vertices(), 0);
}

// The filter is part of what a batch shares: a draw after the smoothing
// changed does not join the draws made before it.
TEST_F(Batch, AChangedFilterStartsANewBatch) {
  make_sprite(screen(), 2, 2, 1,
              [](int32_t x, int32_t) { return x == 0 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255}; });
  const auto stretched_row = [&](const Frame& f) {
    std::vector<int32_t> row;
    for (int32_t x = 0; x < 40; ++x) row.push_back(f.rgb_at(60 + x, 45));
    return row;
  };
  set_smoothing_flag(screen(), 1);
  render_sprite_stretched(screen(), 2, 10, 10, 40, 10);
  set_smoothing_flag(screen(), 0);
  render_sprite_stretched(screen(), 2, 60, 40, 40, 10);
  const std::vector<int32_t> after_change = stretched_row(frame());

  set_clear_colour(screen(), 0);
  render_sprite_stretched(screen(), 2, 60, 40, 40, 10);
  const std::vector<int32_t> alone = stretched_row(frame());
  free_sprite(screen(), 2);
  EXPECT_EQ(after_change, alone);
  // Nearest texels: a black half and a white half.
  EXPECT_EQ(alone.front(), 0);
  EXPECT_EQ(alone.back(), 0xFFFFFF);
}

TEST_F(Batch, ReadBackRightAfterADrawSeesIt) {
  set_smoothing_flag(screen(), 0);
  draw_sprite(1, 40, 40);
  EXPECT_EQ(get_pixel(45, 45), soft_edged(5, 5)[0] | soft_edged(5, 5)[1] << 8 | soft_edged(5, 5)[2] << 16);
}

// The game calls declared library functions through its own variables,
// unseen: while one is bound every draw is shown at once.
TEST_F(Batch, EveryDrawIsShownWhileADeclaredFunctionIsBound) {
  void* slot = nullptr;
  register_declared_function("libgame_helper.so", "helper", &slot);
  render_sprite(screen(), 1, 0, 0);
  EXPECT_EQ(batch_pending_vertices(), 4);
  draw::foreign_gl_may_run();
  slot = reinterpret_cast<void*>(&slot);  // bound
  render_sprite(screen(), 1, 0, 0);
  render_filled_rect(screen(), 0, 0, 4, 4, 0x00FF00);
  render_text(screen(), 0, "x", 0.0f, 0.0f, 0.0f, 1);
  EXPECT_EQ(batch_pending_vertices(), 0);
  release_declared_modules();
  render_sprite(screen(), 1, 0, 0);
  EXPECT_EQ(batch_pending_vertices(), 4);
}

// A texture upload between draws binds its own texture without drawing.
TEST_F(Batch, DrawsWaitingAcrossATextureUploadKeepTheirTexture) {
  set_smoothing_flag(screen(), 0);
  render_sprite(screen(), 1, 10, 10);
  render_sprite(screen(), 1, 40, 10);
  const std::vector<uint8_t> alone = frame().bytes();
  set_clear_colour(screen(), 0x203040);
  set_clear_colour(screen(), 0);
  ImageBuffer other;
  size_image_buffer(other, 8, 8);
  for (int32_t i = 0; i < 64 * 4; ++i) other.pixels[i] = 255;
  render_sprite(screen(), 1, 10, 10);
  uint32_t texture = 0;
  ASSERT_TRUE(upload_texture(other, 0, 0, 0, 0, texture, nullptr, false, true));
  render_sprite(screen(), 1, 40, 10);
  EXPECT_TRUE(frame().bytes() == alone);
  glDeleteTextures(1, &texture);
  release_image_buffer(other);
}

TEST_F(Batch, FlipShowsWhatWaits) {
  render_filled_rect(screen(), 0, 0, 10, 10, 0x00FF00);
  ASSERT_GT(batch_pending_vertices(), 0);
  screen().frame_interval = 0.0;
  flip(screen(), nullptr);
  EXPECT_EQ(batch_pending_vertices(), 0);
}

}  // namespace
