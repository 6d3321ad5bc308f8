/*
 * Gathers 2D draws into one vertex list, drawn by a single glDrawArrays while successive draws
 * share a BatchKey. batch_textured_draw either extends the open batch, only updating the screen's
 * record of the binding, or it flushes, binds the sprite's texture and opens a new batch. Either
 * way it returns room for n vertices that the caller fills. flush_2d_batch draws the list, then
 * puts back the colour and alpha test recorded at open. end_2d_draw flushes after every draw when
 * batching is off, flush-each-draw is on, or a declared function is bound.
 */
#include "gfx2d/batch.h"

#include "core/exit_release.h"
#include "core/grow_list.h"
#include "files/declared_functions.h"
#include "gfx2d/gl_state_cache.h"
#include "shell/screen_object.h"

namespace {

// Reused across frames: after the first frames no draw allocates.
constexpr int32_t BATCH_GROW_STEP = 4096;
constexpr int32_t BATCH_FIRST_CAPACITY = 4096;

// restore_alpha, restore_alpha_test and alpha_ref hold the screen's values at open, put back after
// the flush of a coloured batch.
struct Batch {
  GrowList<TextVertex> vertices{BATCH_GROW_STEP, BATCH_FIRST_CAPACITY};
  BatchKey key{};
  bool open = false;
  float restore_alpha = 1.0f;
  bool restore_alpha_test = false;
  float alpha_ref = 0.0f;
};

// Made on first use and never deleted; the exit release empties its vertex list, calling batch()
// again once the pointer is already set.
Batch& batch() {
  static Batch* the_batch = [] {
    register_exit_release([] { clear(batch().vertices, true); });
    return new Batch;
  }();
  return *the_batch;
}

bool flush_each_draw = false;
bool batching_on = true;
int64_t draw_calls = 0;

}  // namespace

// True as soon as one registry slot points at a non-null pointer; end_2d_draw then flushes each
// draw.
bool declared_function_bound() {
  const DeclaredFunctionRegistry& registry = declared_function_registry();
  for (int32_t i = 0; i < registry.entries.count; ++i) {
    void** slot = registry.entries.data[i].slot;
    if (slot != nullptr && *slot != nullptr) return true;
  }
  return false;
}

// Triangle i of a fan around vertex 0: for a quad, i 0 gives (1, 2, 0) and i 1 gives (2, 3, 0).
void fan_triangle(int32_t i, int32_t out[3]) {
  out[0] = i + 1;
  out[1] = i + 2;
  out[2] = 0;
}

// Odd triangles swap their first two vertices so each keeps the first one's winding: i 0 gives (0,
// 1, 2) and i 1 gives (2, 1, 3).
void strip_triangle(int32_t i, int32_t out[3]) {
  const int32_t odd = i & 1;
  out[0] = i + odd;
  out[1] = i + 1 - odd;
  out[2] = i + 2;
}

void put_quad(TextVertex* out, const QuadVertex quad[4]) {
  for (int32_t i = 0; i < 4; ++i) out[i] = batch_vertex(quad[i]);
}

// Six vertices as two separate triangles, for a batch drawn as a list, where corners cannot be
// shared as in a fan.
void put_fan_quad(TextVertex* out, const QuadVertex quad[4]) {
  for (int32_t t = 0; t < 2; ++t) {
    int32_t index[3];
    fan_triangle(t, index);
    for (int32_t j = 0; j < 3; ++j) out[t * 3 + j] = batch_vertex(quad[index[j]]);
  }
}

// Every field counts, the filter included, so a change of smoothing, colour or wrap starts a new
// batch.
bool operator==(const BatchKey& a, const BatchKey& b) {
  return a.mode == b.mode && a.texture == b.texture && a.textured == b.textured && a.wrap == b.wrap &&
         a.filter == b.filter && a.colour == b.colour && a.coloured == b.coloured;
}

bool batch_accepts(const BatchKey& key) {
  const Batch& b = batch();
  return batching_on && b.open && b.key == key;
}

void batch_open(const BatchKey& key, float restore_alpha, bool restore_alpha_test, float alpha_ref) {
  Batch& b = batch();
  b.key = key;
  b.open = true;
  b.restore_alpha = restore_alpha;
  b.restore_alpha_test = restore_alpha_test;
  b.alpha_ref = alpha_ref;
  b.vertices.count = 0;
}

// The count already includes the n vertices, so the caller must fill all of them before the next
// flush draws them.
TextVertex* batch_append(int32_t n) {
  GrowList<TextVertex>& list = batch().vertices;
  reserve(list, list.count + n);
  TextVertex* at = list.data + list.count;
  list.count += n;
  return at;
}

void flush_2d_batch() {
  Batch& b = batch();
  if (!b.open) return;
  // Closed first: what the restore below switches must not flush again.
  b.open = false;
  const int32_t count = b.vertices.count;
  b.vertices.count = 0;
  // The count was cleared above, so without a current context the pending vertices are dropped
  // undrawn.
  if (!platform::gl_context_is_current()) return;
  if (count > 0) {
    const TextVertex* data = b.vertices.data;
    // A texture upload in between binds its own texture without drawing:
    // the batch's draws get theirs back.
    if (b.key.textured) glBindTexture(GL_TEXTURE_2D, b.key.texture);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(TextVertex), &data[0].x);
    if (b.key.textured) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FLOAT, sizeof(TextVertex), &data[0].u);
    }
    glDrawArrays(b.key.mode, 0, count);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (b.key.textured) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    ++draw_calls;
  }
  if (b.key.coloured) {
    glColor4f(1.0f, 1.0f, 1.0f, b.restore_alpha);
    // The alpha test from alpha_ref, as set_alpha_test_threshold puts it.
    if (b.restore_alpha_test) {
      gl_cache_switch(GL_CACHE_ALPHA_TEST, b.alpha_ref < 1.0f);
      if (b.alpha_ref < 1.0f) glAlphaFunc(GL_GREATER, b.alpha_ref);
    }
  }
}

TextVertex* batch_textured_draw(OpenGLOrlumex& screen, int32_t sprite, GLenum mode, GLint wrap, bool filter,
                                int32_t n) {
  BatchKey key{};
  key.mode = mode;
  key.texture = sprite_gl_texture(screen, sprite);
  key.textured = 1;
  key.wrap = wrap;
  // 0 when the draw sets no filter; otherwise the screen's smoothing picks linear or nearest, and
  // a change of it breaks the batch.
  key.filter = filter ? (screen.smoothing ? GL_LINEAR : GL_NEAREST) : 0;
  if (batch_accepts(key)) {
    // The binding this draw would have made is the one in effect.
    screen.bound_sprite = sprite;
    screen.bound_second_sprite = -1;
    screen.bound_mipmapped = 0;
    active_sprite = sprite;
  } else {
    flush_2d_batch();
    bind_sprite_texture(screen, sprite, -1, 0, nullptr);
    if (filter) apply_smoothing_filter(screen);
    // The wrap is set only when it is not GL_REPEAT; otherwise the texture's wrap is left as it
    // stands.
    if (wrap != GL_REPEAT && platform::gl_context_is_current()) {
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLfloat>(wrap));
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLfloat>(wrap));
    }
    batch_open(key, screen.alpha, false, screen.alpha_ref);
  }
  return batch_append(n);
}

GLuint sprite_gl_texture(const OpenGLOrlumex& screen, int32_t sprite) {
  // 0 for an index outside the sprite records, or for a screen without them.
  if (sprite < 0 || sprite >= SPRITE_RECORD_COUNT || screen.sprites == nullptr) return 0;
  return static_cast<GLuint>(screen.sprites[sprite].gl_texture);
}

// Drops the pending vertices without drawing them or restoring the colour and alpha test.
void discard_2d_batch() {
  Batch& b = batch();
  b.open = false;
  b.vertices.count = 0;
}

void end_2d_draw() {
  if (!batching_on || flush_each_draw || declared_function_bound()) flush_2d_batch();
}

void set_2d_flush_each_draw(bool on) { flush_each_draw = on; }

// Pending vertices are drawn under the old setting before it changes.
void set_2d_batching(bool on) {
  flush_2d_batch();
  batching_on = on;
}

bool batching_2d() { return batching_on; }

int32_t batch_pending_vertices() { return batch().open ? batch().vertices.count : 0; }

int64_t batch_draw_calls() { return draw_calls; }
