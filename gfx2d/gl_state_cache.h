// The fixed 2D drawing state and the one way a sprite's texture is bound
// (the state cache itself: draw/state_cache.h).
#pragma once
#include <cstdint>

#include "draw/batch.h"
#include "draw/state_cache.h"
#include "gfx2d/screen_records.h"

struct OpenGLOrlumex;
struct PolygonVertex;

// What the 2D state code remembers between calls beside the cache.
struct GlStateTracking {
  // The first sprite of the last bind_sprite_texture; negative while
  // texturing is off. The vertex-array draws pass texture coordinates only
  // while it is 0 or more.
  int32_t active_sprite = -1;
};
extern GlStateTracking gl_state_tracking;

// The whole fixed 2D state: whole-target viewport, managed capabilities off
// but the alpha test (> 0.05), flat shading, white, linear filtering, no
// texture, opaque alpha. Only what the driver does not have already is
// sent; after GL behind the draw layer (the game's, or code that told the
// layer), all of it.
void reset_2d_state(OpenGLOrlumex& screen);
// reset_2d_state at a 3D scene's end: what the next scene's start sets
// again (depth test, culling, front face, fog, smoothing, stencil test,
// normalize, lighting, shade model, dither, polygon state) is owed, sent
// through the layer before the first work or setting that needs it; the
// rest is sent now.
void reset_2d_state_after_scene(OpenGLOrlumex& screen);
// Closes the owed part unsent, for a scene's start that sets all of it;
// whether it was owed.
bool take_owed_scene_state();
void set_smoothing_flag(OpenGLOrlumex& screen, int32_t flag);
// The bound texture's filters from the smoothing flag.
void apply_smoothing_filter(OpenGLOrlumex& screen);
// threshold >= 1 switches the alpha test off (alpha_ref kept); anything
// below switches it on with that threshold.
void set_alpha_test_threshold(OpenGLOrlumex& screen, float threshold);
// sprite and second_sprite: sprite numbers, negative for none; mip selects
// the mipmapped copy; ids, when given, is a table of texture ids indexed by
// sprite number used in place of the sprite table.
void bind_sprite_texture(OpenGLOrlumex& screen, int32_t sprite, int32_t second_sprite, int32_t mip,
                         const int32_t* ids);
// bind_sprite_texture(screen, sprite, -1, 0, none) for a draw that clamps
// the texture to its edges: the texture is left clamped, never set to
// repeat first (the wrap a draw of submit_quad leaves).
void bind_sprite_texture_clamped(OpenGLOrlumex& screen, int32_t sprite);
// The vertices of one textured draw of a sprite: joins the open 2D batch
// when it has the same texture, wrap, filter and mode; otherwise flushes,
// binds the sprite (and, with filter, sets the filter from smoothing; with
// GL_CLAMP_TO_EDGE, the clamped wrap) and opens a batch. Room for n vertices.
TextVertex* batch_textured_draw(OpenGLOrlumex& screen, int32_t sprite, GLenum mode, GLint wrap, bool filter,
                                int32_t n);
// The GL texture a sprite binds (0 outside the table).
GLuint sprite_gl_texture(const OpenGLOrlumex& screen, int32_t sprite);
// What a batch of coloured fills puts back after it is drawn: white with
// the drawing alpha and, when asked, the alpha test from alpha_ref as
// set_alpha_test_threshold puts it.
void put_back_after_fills(const BatchPutBack& values);

// Draws four QuadVertex as a fan, the texture clamped to its edges.
void submit_quad(const QuadVertex* quad);
// Draws four QuadVertex as one GL_QUADS quad, the texture's wrap as it is;
// with texture coordinates while texturing is on (or always, textured).
void submit_quad_as_quads(const QuadVertex* quad);
void submit_textured_quad_as_quads(const QuadVertex* quad);
// Draws n untextured 2D vertices (x, y pairs) with the primitive mode.
void submit_plain_vertices(const float* xy, int32_t n, GLenum mode);
// Draws an untextured polygon's vertices with the mode, with the per-vertex
// colours when colours is set (the colour is the driver's after it).
void submit_polygon_vertices(const PolygonVertex* vertices, int32_t n, GLenum mode, bool textured, bool colours);
// Draws the screen's text_vertices with the primitive mode; nothing when the
// list is empty. Returns 0.
int32_t submit_text_vertices(OpenGLOrlumex& screen, GLenum mode);
