#include "gfx3d/scene_sprites.h"

#include <cstring>

#include "core/engine_globals.h"
#include "draw/draw_layer.h"
#include "gfx2d/fonts.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_commands.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"

namespace {

struct Vec3 {
  float x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return Vec3{a.x * s, a.y * s, a.z * s}; }

// Rows 0 and 1 of a column-major matrix: the camera's right and up axes in
// world space.
Vec3 matrix_row(const float* m, int32_t r) { return Vec3{m[r], m[4 + r], m[8 + r]}; }

TextVertex vertex(Vec3 p, float u, float v) { return TextVertex{p.x, p.y, p.z, u, v}; }

// The inset far edge of a sprite picture in its texture (none without one).
float far_extent(int32_t image, int32_t texture) {
  return texture > 0 ? (static_cast<float>(image) - 0.5f) / static_cast<float>(texture) : 0.0f;
}

// The text on the screen at the projected point, in the viewport's own
// pixels; the text depth is the point's.
void text_at_projected_point(OpenGLOrlumex& screen, const Orlumex3D& scene, int32_t n, const char* text, float x,
                             float y, float z) {
  const float vx = static_cast<float>(screen.viewport[0]);
  const float vy = static_cast<float>(screen.viewport[1]);
  const float vw = static_cast<float>(screen.viewport[2]);
  const float vh = static_cast<float>(screen.viewport[3]);
  const float point[4] = {x, y, z, 1.0f};
  float eye[4];
  float clip[4];
  transform_point4(scene.view, point, eye);
  transform_point4(scene.projection, eye, clip);
  if (clip[3] == 0.0f) return;
  const float ndc_x = clip[0] / clip[3];
  const float ndc_y = clip[1] / clip[3];
  const float ndc_z = clip[2] / clip[3];
  const float sx = (ndc_x + 1.0f) * vw * 0.5f + vx;
  const float sy = vh - ((ndc_y + 1.0f) * vh * 0.5f + vy);

  draw::matrix_mode(GL_PROJECTION);
  draw::push_matrix();
  // Turned with the screen as the scene is, so the text stands upright on
  // the logical screen; surfaces are never turned.
  const bool on_surface = screen.current_surface >= 0 && screen.current_surface < SURFACE_SLOTS;
  draw::load_matrix(orientation_matrix(on_surface ? 0 : screen.orientation));
  draw::ortho(0.0, vw, vh, 0.0, -1.0, 1.0);
  draw::matrix_mode(GL_MODELVIEW);
  draw::push_matrix();
  draw::load_identity();
  const SpriteRecord& font = screen.sprites[FONT_SPRITE_BASE + n];
  const float cw = static_cast<float>(font.image_width >> 4);
  const float ch8 = static_cast<float>(font.image_height >> 3);
  const float length = static_cast<float>(std::strlen(text));
  render_text(screen, n, text, sx - cw * length * 0.5f - vx, sy - ch8 + vy, -ndc_z, 0);
  // The layer draws the text's batch before the matrices change back.
  draw::matrix_mode(GL_PROJECTION);
  draw::pop_matrix();
  draw::matrix_mode(GL_MODELVIEW);
  draw::pop_matrix();
}

// Glyph squares along the camera's right axis, centred on P along it, P on
// the baseline; every glyph advances one cell.
void text_in_world(OpenGLOrlumex& screen, const Orlumex3D& scene, int32_t n, const char* text, Vec3 p, float scale) {
  const int32_t sprite = FONT_SPRITE_BASE + n;
  const SpriteRecord& font = screen.sprites[sprite];
  bind_sprite_texture(screen, sprite, -1, 0, nullptr);
  const bool many = font.image_width < font.image_height;
  const uint32_t glyph_count = many ? 256u : 128u;
  const int32_t rows = many ? 16 : 8;
  const float du = font.u_extent * 0.0625f;
  const float dv = font.v_extent * (many ? 0.0625f : 0.125f);
  const float cell = static_cast<float>(font.image_width >> 4) * scale;
  const Vec3 right = matrix_row(scene.view, 0) * cell;
  const Vec3 up = matrix_row(scene.view, 1) * cell;

  const size_t length = std::strlen(text);
  // The list's counts are 32-bit: a longer text is laid out up to that much.
  const int32_t chars = length > 0x1FFFFFFF ? 0x1FFFFFFF : static_cast<int32_t>(length);
  GrowList<TextVertex>& list = screen.text_vertices;
  list.count = 0;
  if (chars == 0 || !reserve(list, 4 * chars)) return;
  Vec3 p0 = p - right * (static_cast<float>(chars) * 0.5f);
  for (int32_t i = 0; i < chars; ++i) {
    // A code that is a multiple of the glyph count is glyph 0, not an end.
    const uint32_t code = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(text[i]))) % glyph_count;
    const float u0 = static_cast<float>(code & 15u) * du;
    const float u1 = u0 + du;
    const float vb = static_cast<float>(rows - 1 - static_cast<int32_t>(code / 16u)) * dv;
    const float vt = vb + dv;
    const Vec3 p1 = p0 + right;
    const Vec3 p2 = p1 + up;
    const Vec3 p3 = p2 - right;
    TextVertex* v = list.data + list.count;
    v[0] = vertex(p0, u0, vb);
    v[1] = vertex(p1, u1, vb);
    v[2] = vertex(p2, u1, vt);
    v[3] = vertex(p3, u0, vt);
    list.count += 4;
    p0 = p1;
  }
  submit_text_vertices(screen, GL_QUADS);
}

}  // namespace

void render_sprite_billboard(OpenGLOrlumex& screen, int32_t k, float x, float y, float z, float scale) {
  if (k < 0 || k >= SPRITE_RECORD_COUNT || !draw::ready()) return;
  GLfloat m[16];
  draw::get_matrix(GL_MODELVIEW_MATRIX, m);
  const Vec3 right = matrix_row(m, 0);
  const Vec3 up = matrix_row(m, 1);
  draw::normal(m[2], m[6], m[10]);

  const SpriteRecord& sprite = screen.sprites[k];
  const float h = static_cast<float>(sprite.image_width >> 2) * scale;
  const float v = static_cast<float>(sprite.image_height >> 1) * scale;
  const float u1 = far_extent(sprite.image_width, sprite.texture_width);
  const float v1 = far_extent(sprite.image_height, sprite.texture_height);
  // Clamped to its edges as it is drawn, never set to repeat first.
  bind_sprite_texture_clamped(screen, k);

  GrowList<TextVertex>& list = screen.text_vertices;
  list.count = 0;
  if (!reserve(list, 4)) return;
  const Vec3 p{x, y, z};
  list.data[0] = vertex(p - right * h, 0.0f, 0.0f);
  list.data[1] = vertex(p + right * h, u1, 0.0f);
  list.data[2] = vertex(p + right * h + up * v, u1, v1);
  list.data[3] = vertex(p - right * h + up * v, 0.0f, v1);
  list.count = 4;
  submit_text_vertices(screen, GL_TRIANGLE_FAN);
}

void render_text_3d(OpenGLOrlumex& screen, int32_t n, const char* text, float x, float y, float z, float scale) {
  if (!draw::ready()) return;
  const bool culling = draw::is_enabled(GL_CULL_FACE);
  if (culling) gl_cache_disable(GL_CACHE_CULL_FACE);
  const bool lighting = draw::is_enabled(GL_LIGHTING);
  if (lighting) gl_cache_disable(GL_CACHE_LIGHTING);

  const Orlumex3D* scene = screen.scene;
  if (scene != nullptr && text != nullptr && n >= 0 && n < FONT_SLOTS) {
    if (scale == 0.0f) {
      text_at_projected_point(screen, *scene, n, text, x, y, z);
    } else {
      text_in_world(screen, *scene, n, text, Vec3{x, y, z}, scale);
    }
  }

  if (culling) gl_cache_enable(GL_CACHE_CULL_FACE);
  if (lighting) gl_cache_enable(GL_CACHE_LIGHTING);
}

void draw_billboard(int32_t k, double x, double y, double z, double scale) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr || !sprite_number_valid(k)) return;
  Orlumex3D* scene = engine_globals.engine3d;
  if (scene != nullptr) scene->set_cull_mode(-1);
  render_sprite_billboard(*screen, k, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                          static_cast<float>(scale));
  if (scene != nullptr) scene->set_cull_mode(scene_command_state.cull_mode);
}

void print_text_3d(const EngineString& text, double x, double y, double z, double scale) {
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) return;
  render_text_3d(*screen, engine_globals.current_font, text.data, static_cast<float>(x), static_cast<float>(y),
                 static_cast<float>(z), static_cast<float>(scale));
}
