/*
 * Draws 2D primitives (pixels, lines, filled rectangles and polygons), either straight through the
 * draw layer or by adding triangles to the shared 2D batch when batching is on and the primitive
 * qualifies. Polygons are built in a process-wide builder: poly_begin binds the sprite and empties
 * the list, poly_vertex appends vertices with texture coordinates scaled to the sprite's texture
 * and flipped in y, poly_new_strip joins strips with repeated vertices, and poly_draw emits the
 * result. Pixel reads come from the back buffer or the current framebuffer surface, and
 * probe_transparent_readback uses them to learn what the transparent colour reads back as.
 */
#include "gfx2d/primitives.h"

#include "core/exit_release.h"
#include "core/numeric.h"
#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/surface_target.h"

namespace {

// What the polygon builder keeps between calls.
struct PolygonBuilderState {
  GrowList<PolygonVertex> vertices{POLYGON_GROW_STEP, POLYGON_FIRST_CAPACITY};
  // One of POLYGON_FAN, POLYGON_TRIANGLES or POLYGON_STRIP, as passed to poly_begin.
  int32_t mode = POLYGON_FAN;
  // Set to 1 by a vertex that is not plain white, or when the arrays are drawn with screen alpha
  // below 1; either sends poly_draw down the unbatched path.
  int32_t colours = 0;
  // 1 after poly_new_strip until the next vertex, which is then stored twice.
  int32_t restart = 0;
  // The reciprocal of the sprite's texture size from the last poly_begin given a sprite; left
  // unchanged by poly_begin without one.
  float inv_width = 0.0f;
  float inv_height = 0.0f;
};

// The polygon builder lives for the process: empty from static set-up, its
// storage freed on the exit list. The record itself is never destroyed, so
// the exit list may run before or after the static destructors.
PolygonBuilderState& polygon_builder = *new PolygonBuilderState;

void release_polygon_list() { clear(polygon_builder.vertices, polygon_builder.vertices.data != nullptr); }
// Runs during static set-up; the comma expression yields true only so that the call has an
// initialiser to run in.
const bool polygon_list_registered = (register_exit_release(release_polygon_list), true);

bool gl_ready() { return draw::ready(); }

// Where the transparent-colour probe draws, in viewport pixels.
constexpr int32_t PROBE_PIXEL = 4;

// The shared frame of pixels and lines: colour, no texture, pixel centres.
void begin_point_draw(OpenGLOrlumex& screen, int32_t colour) {
  draw::begin_2d_draw();
  draw::colour_ub(static_cast<uint8_t>(colour & 255), static_cast<uint8_t>((colour >> 8) & 255),
                  static_cast<uint8_t>((colour >> 16) & 255), primitive_alpha(screen, colour));
  bind_sprite_texture(screen, -1, -1, 0, nullptr);
  if (!gl_ready()) return;
  // Pushed only when GL is ready, as end_point_draw pops only then, so the two stay paired.
  draw::matrix_mode(GL_PROJECTION);
  draw::push_matrix();
  draw::translate(0.375f, 0.375f, 0.0f);
  draw::matrix_mode(GL_MODELVIEW);
}

void end_point_draw(OpenGLOrlumex& screen) {
  if (!gl_ready()) return;
  draw::matrix_mode(GL_PROJECTION);
  draw::pop_matrix();
  draw::matrix_mode(GL_MODELVIEW);
  // Puts back the white colour with screen alpha that textured drawing expects afterwards.
  draw::colour(1.0f, 1.0f, 1.0f, screen.alpha);
}

// Example: a fan or strip of 5 vertices gives 3 triangles; triangles mode with 7 vertices gives 2,
// ignoring the extra vertex.
int32_t polygon_triangle_count(int32_t mode, int32_t count) {
  switch (mode) {
    case POLYGON_FAN:
    case POLYGON_STRIP: return count >= 3 ? count - 2 : 0;
    case POLYGON_TRIANGLES: return count / 3;
    default: return 0;
  }
}

GLenum polygon_gl_mode(int32_t mode) {
  switch (mode) {
    case POLYGON_FAN: return GL_TRIANGLE_FAN;
    case POLYGON_TRIANGLES: return GL_TRIANGLES;
    default: return GL_TRIANGLE_STRIP;
  }
}

// The polygon drawn alone, by the plain array calls.
void draw_polygon_arrays(OpenGLOrlumex& screen) {
  draw::begin_2d_draw();
  // The active sprite is the one poly_begin bound; -1 means untextured.
  const bool textured = gl_state_tracking.active_sprite >= 0;
  // Screen alpha below 1 is carried in each vertex's alpha, so it needs the colour array too.
  if (polygon_builder.colours != 0 || screen.alpha != 1.0f) {
    polygon_builder.colours = 1;
    gl_cache_enable(GL_CACHE_DITHER);
    draw::shade_model(GL_SMOOTH);
  }
  apply_smoothing_filter(screen);
  // A mode outside POLYGON_FAN..POLYGON_STRIP is submitted with zero vertices.
  const bool drawn = polygon_builder.mode >= POLYGON_FAN && polygon_builder.mode <= POLYGON_STRIP;
  submit_polygon_vertices(polygon_builder.vertices.data, drawn ? polygon_builder.vertices.count : 0,
                          polygon_gl_mode(polygon_builder.mode), textured, polygon_builder.colours != 0);
  // Undoes the colour array, smooth shading and dither so that later draws start flat.
  if (polygon_builder.colours != 0) {
    draw::colour(1.0f, 1.0f, 1.0f, screen.alpha);
    draw::client_array(GL_COLOR_ARRAY, false);
    draw::shade_model(GL_FLAT);
    gl_cache_disable(GL_CACHE_DITHER);
  }
}

}  // namespace

const GrowList<PolygonVertex>& polygon_vertex_list() { return polygon_builder.vertices; }
bool polygon_uses_colours() { return polygon_builder.colours != 0; }

uint8_t primitive_alpha(const OpenGLOrlumex& screen, int32_t colour) {
  // Example: alpha 0.5 gives 127.5, truncated to 127; alpha 1 gives 255.
  if (static_cast<uint32_t>(colour) == screen.transparent_colour) return 0;
  return static_cast<uint8_t>(truncate_to_int32(static_cast<double>(screen.alpha * 255.0f)) & 0xFF);
}

void poly_begin(OpenGLOrlumex& screen, int32_t sprite, int32_t mode) {
  bind_sprite_texture(screen, sprite, -1, 0, nullptr);
  // Only the count is reset; the storage is kept for reuse.
  polygon_builder.vertices.count = 0;
  reserve(polygon_builder.vertices, 2);
  polygon_builder.colours = 0;
  polygon_builder.mode = mode;
  // Texture scales are taken only for a sprite; untextured polygons keep the old values, which go
  // unused.
  if (sprite >= 0) {
    const SpriteRecord& record = screen.sprites[sprite];
    polygon_builder.inv_width = 1.0f / static_cast<float>(record.texture_width);
    polygon_builder.inv_height = 1.0f / static_cast<float>(record.texture_height);
  }
  polygon_builder.restart = 0;
}

void poly_vertex(OpenGLOrlumex& screen, float x, float y, float tx, float ty, int32_t colour) {
  // A pending restart stores the vertex twice, so room for two is made first.
  const int32_t added = polygon_builder.restart ? 2 : 1;
  reserve(polygon_builder.vertices, polygon_builder.vertices.count + added);
  PolygonVertex vertex{x, y, 0.0f, 0.0f, 255, 255, 255, 255};
  const int32_t sprite = gl_state_tracking.active_sprite;
  if (sprite >= 0 && sprite < SPRITE_RECORD_COUNT) {
    vertex.u = tx * polygon_builder.inv_width;
    // v is flipped because the texture holds the picture bottom-up. Example: picture height 50 in
    // a 64-high texture, ty 0 gives v = 50 / 64.
    vertex.v = (static_cast<float>(screen.sprites[sprite].image_height) - ty) * polygon_builder.inv_height;
  }
  // Plain white vertices keep 255 in every channel and leave colours off, so they can still be
  // batched.
  if (static_cast<uint32_t>(colour) != PLAIN_WHITE) {
    polygon_builder.colours = 1;
    vertex.r = static_cast<uint8_t>(colour & 255);
    vertex.g = static_cast<uint8_t>((colour >> 8) & 255);
    vertex.b = static_cast<uint8_t>((colour >> 16) & 255);
  }
  // The builder's alpha: opaque at exactly 1.0, else by the primitive rule.
  vertex.a = screen.alpha == 1.0f && static_cast<uint32_t>(colour) != screen.transparent_colour
                 ? 255
                 : primitive_alpha(screen, colour);
  polygon_builder.vertices.data[polygon_builder.vertices.count++] = vertex;
  if (polygon_builder.restart) {
    // With the last vertex already repeated by poly_new_strip, the strip A B C, then D E, is
    // stored as A B C C D D E, so the triangles joining the two strips have no area.
    polygon_builder.vertices.data[polygon_builder.vertices.count++] = vertex;
    polygon_builder.restart = 0;
  }
}

void poly_new_strip(OpenGLOrlumex&) {
  // Does nothing on an empty list or when a restart is already pending.
  if (polygon_builder.vertices.count == 0 || polygon_builder.restart) return;
  polygon_builder.restart = 1;
  append(polygon_builder.vertices, polygon_builder.vertices.data[polygon_builder.vertices.count - 1]);
}

void poly_draw(OpenGLOrlumex& screen) {
  const int32_t triangles = polygon_triangle_count(polygon_builder.mode, polygon_builder.vertices.count);
  // Per-vertex colours change the shading; other modes draw nothing.
  if (!batching_2d() || polygon_builder.colours != 0 || screen.alpha != 1.0f || triangles == 0) {
    draw_polygon_arrays(screen);
    end_2d_draw();
    return;
  }
  const bool textured = gl_state_tracking.active_sprite >= 0;
  BatchKey key{};
  key.mode = GL_TRIANGLES;
  key.texture = textured ? sprite_gl_texture(screen, gl_state_tracking.active_sprite) : 0;
  key.textured = textured ? 1 : 0;
  // Repeat wrap and a filter chosen by smoothing are part of the key, so polygons share a batch
  // only with matching sampling.
  key.wrap = GL_REPEAT;
  key.filter = screen.smoothing ? GL_LINEAR : GL_NEAREST;
  draw::begin_2d_draw();
  // A matching open batch is extended; otherwise the filter is set and a new batch is opened.
  if (!batch_accepts(key)) {
    apply_smoothing_filter(screen);
    batch_open(key, BatchPutBack{});
  }
  TextVertex* out = batch_append(triangles * 3);
  const PolygonVertex* in = polygon_builder.vertices.data;
  for (int32_t t = 0; t < triangles; ++t) {
    int32_t index[3] = {t * 3, t * 3 + 1, t * 3 + 2};
    // Fan and strip triangles get their indices from fan_triangle and strip_triangle; triangles
    // mode uses consecutive triples.
    if (polygon_builder.mode == POLYGON_FAN) fan_triangle(t, index);
    if (polygon_builder.mode == POLYGON_STRIP) strip_triangle(t, index);
    for (int32_t j = 0; j < 3; ++j) {
      const PolygonVertex& p = in[index[j]];
      *out++ = TextVertex{p.x, p.y, 0.0f, p.u, p.v};
    }
  }
  end_2d_draw();
}

void plot_pixel(OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t colour) {
  begin_point_draw(screen, colour);
  const float point[2] = {static_cast<float>(x), static_cast<float>(y)};
  submit_plain_vertices(point, 1, GL_POINTS);
  end_point_draw(screen);
}

void render_line(OpenGLOrlumex& screen, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour) {
  begin_point_draw(screen, colour);
  const float line[4] = {static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2), static_cast<float>(y2)};
  submit_plain_vertices(line, 2, GL_LINES);
  // GL_LINES leaves out a line's last pixel under the usual rasterisation rule, so the end point
  // is plotted as a point.
  submit_plain_vertices(line + 2, 1, GL_POINTS);
  end_point_draw(screen);
}

void render_filled_rect(OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour) {
  // Sums in 64 bits: the game's numbers may be anything.
  int64_t left = x;
  int64_t top = y;
  int64_t width = w;
  int64_t height = h;
  // Same rule as normalise: x 10, width -3 gives left 8, width 3.
  if (width < 0) {
    left = left + width + 1;
    width = -width;
  }
  if (height < 0) {
    top = top + height + 1;
    height = -height;
  }
  const bool keyed = static_cast<uint32_t>(colour) == screen.transparent_colour;
  const float x0 = static_cast<float>(left);
  const float y0 = static_cast<float>(top);
  const float x1 = static_cast<float>(left + width);
  const float y1 = static_cast<float>(top + height);
  const QuadVertex quad[4] = {{x0, y1, 0.0f, 0.0f}, {x1, y1, 0.0f, 0.0f}, {x1, y0, 0.0f, 0.0f}, {x0, y0, 0.0f, 0.0f}};
  const uint8_t alpha = primitive_alpha(screen, colour);

  if (!batching_2d()) {
    begin_point_draw(screen, colour);
    // The key colour draws with alpha 0; the alpha test is switched off so the fill is still
    // written, then restored from alpha_ref.
    if (keyed) gl_cache_disable(GL_CACHE_ALPHA_TEST);
    submit_quad(quad);
    end_point_draw(screen);
    set_alpha_test_threshold(screen, screen.alpha_ref);
    return;
  }

  BatchKey key{};
  key.mode = GL_TRIANGLES;
  key.wrap = GL_CLAMP_TO_EDGE;
  // RGB in the low three bytes, alpha in the top byte: colour 0x0000FF at alpha 255 gives
  // 0xFF0000FF. coloured 2 keeps keyed fills out of the batches of unkeyed ones.
  key.colour = (static_cast<uint32_t>(colour) & 0xFFFFFFu) | static_cast<uint32_t>(alpha) << 24;
  key.coloured = keyed ? 2 : 1;
  draw::begin_2d_draw();
  if (batch_accepts(key)) {
    // The open batch is already untextured; the screen's bound-sprite records are set to match
    // without any GL call.
    screen.bound_sprite = -1;
    screen.bound_second_sprite = -1;
    screen.bound_mipmapped = 0;
    gl_state_tracking.active_sprite = -1;
  } else {
    draw::colour_ub(static_cast<uint8_t>(colour & 255), static_cast<uint8_t>((colour >> 8) & 255),
                    static_cast<uint8_t>((colour >> 16) & 255), alpha);
    bind_sprite_texture(screen, -1, -1, 0, nullptr);
    if (keyed) gl_cache_disable(GL_CACHE_ALPHA_TEST);
    // What the quad submitter leaves on the texture still bound.
    if (gl_ready()) draw::texture_wrap(draw::bound_texture(draw::active_texture_unit()), GL_CLAMP_TO_EDGE);
    // put_back_after_fills receives screen alpha and alpha_ref to restore once the batch closes.
    batch_open(key, BatchPutBack{put_back_after_fills, screen.alpha, true, screen.alpha_ref});
  }
  // The pixel-centre offset of the single draw's projection, added here.
  QuadVertex shifted[4];
  for (int32_t i = 0; i < 4; ++i) shifted[i] = QuadVertex{quad[i].x + 0.375f, quad[i].y + 0.375f, 0.0f, 0.0f};
  put_fan_quad(batch_append(FAN_QUAD_VERTICES), shifted);
  end_2d_draw();
}

int32_t read_pixel(OpenGLOrlumex& screen, int32_t x, int32_t y) {
  int32_t px = x;
  int32_t py = y;
  // A copy-back surface is drawn in the back buffer, unturned.
  const bool surface = framebuffer_surface_current(screen);
  // Only the back buffer is turned, so only it maps the logical point.
  if (!surface) logical_to_screen(screen, x, y, px, py);
  uint8_t pixel[4] = {0, 0, 0, 255};
  if (!gl_ready()) return 0;
  int32_t target_height = screen.height;
  if (surface) {
    draw::read_buffer(GL_COLOR_ATTACHMENT0_EXT);
    target_height = current_surface_picture_height(screen);
  } else {
    draw::read_buffer(GL_BACK);
  }
  const bool bgra = screen.bgra_supported != 0;
  // GL rows count from the bottom. Example: target height 480, py 0 reads row 479.
  draw::read_pixels(px, target_height - py - 1, 1, 1, bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  const int32_t r = bgra ? pixel[2] : pixel[0];
  const int32_t g = pixel[1];
  const int32_t b = bgra ? pixel[0] : pixel[2];
  // Red in the low byte, whichever order the driver returned.
  return r | g << 8 | b << 16;
}

int32_t probe_transparent_readback(OpenGLOrlumex& screen) {
  const int32_t key = static_cast<int32_t>(screen.transparent_colour);
  // A key of 0 returns 0 without drawing.
  if (key == 0) return 0;
  // The key draws with alpha 0: with the alpha test or blending on it would
  // leave the pixel as it was, and the probe would learn the old colour.
  const bool blending = gl_state_cache.entries[GL_CACHE_BLEND] == 1;
  gl_cache_disable(GL_CACHE_BLEND);
  gl_cache_disable(GL_CACHE_ALPHA_TEST);
  // Plotted in the viewport's coordinates, read in the screen's: the same
  // pixel under any viewport.
  const int32_t read_x = screen.viewport[0] + PROBE_PIXEL;
  const int32_t read_y = screen.viewport[1] + PROBE_PIXEL;
  // The old pixel is read first so it can be plotted back after the probe.
  const int32_t old = read_pixel(screen, read_x, read_y);
  plot_pixel(screen, PROBE_PIXEL, PROBE_PIXEL, key);
  const uint32_t probe = static_cast<uint32_t>(read_pixel(screen, read_x, read_y));
  plot_pixel(screen, PROBE_PIXEL, PROBE_PIXEL, old);
  if (blending) gl_cache_enable(GL_CACHE_BLEND);
  set_alpha_test_threshold(screen, screen.alpha_ref);
  // Swaps the byte order: probe 0x00332211 gives 0x11223300.
  const uint32_t reversed = (probe & 0xFFu) << 24 | (probe & 0xFF00u) << 8 | (probe >> 8 & 0xFF00u) | probe >> 24;
  return static_cast<int32_t>(reversed);
}
