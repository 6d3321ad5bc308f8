#include "draw/batch.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/exit_release.h"
#include "core/grow_list.h"
#include "draw/draw_layer.h"
#include "files/declared_functions.h"

namespace {

// Reused across frames: after the first frames no draw allocates.
constexpr int32_t BATCH_GROW_STEP = 4096;
constexpr int32_t BATCH_FIRST_CAPACITY = 4096;

// The 2D sprites' owner of a run: its vertices, their key and what its
// draws' opener puts back.
struct Batch final : draw::RunOwner {
  GrowList<TextVertex> vertices{BATCH_GROW_STEP, BATCH_FIRST_CAPACITY};
  BatchKey key{};
  BatchPutBack put_back{};
  void send_run() override;
  void drop_run(bool) override { vertices.count = 0; }
};

Batch& batch() {
  static Batch* the_batch = [] {
    register_exit_release([] { clear(batch().vertices, true); });
    return new Batch;
  }();
  return *the_batch;
}

// The batching switches and the draw-call counts.
struct BatchState {
  bool flush_each_draw = false;
  bool batching_on = true;
  int64_t draw_calls = 0;
  int64_t streamed_calls = 0;
};
BatchState batch_state;

}  // namespace

void fan_triangle(int32_t i, int32_t out[3]) {
  out[0] = i + 1;
  out[1] = i + 2;
  out[2] = 0;
}

void strip_triangle(int32_t i, int32_t out[3]) {
  const int32_t odd = i & 1;
  out[0] = i + odd;
  out[1] = i + 1 - odd;
  out[2] = i + 2;
}

void put_quad(TextVertex* out, const QuadVertex quad[4]) {
  for (int32_t i = 0; i < 4; ++i) out[i] = batch_vertex(quad[i]);
}

void put_fan_quad(TextVertex* out, const QuadVertex quad[4]) {
  for (int32_t t = 0; t < 2; ++t) {
    int32_t index[3];
    fan_triangle(t, index);
    for (int32_t j = 0; j < 3; ++j) out[t * 3 + j] = batch_vertex(quad[index[j]]);
  }
}

bool operator==(const BatchKey& a, const BatchKey& b) {
  return a.mode == b.mode && a.texture == b.texture && a.textured == b.textured && a.wrap == b.wrap &&
         a.filter == b.filter && a.colour == b.colour && a.coloured == b.coloured;
}

bool batch_accepts(const BatchKey& key) {
  const Batch& b = batch();
  if (batch_state.batching_on && draw::run_open_by(b) && b.key == key) return true;
  // Sent now, before the asker sets its own state up (and the run's put
  // back runs over it).
  draw::end_run();
  return false;
}

void batch_open(const BatchKey& key, const BatchPutBack& put_back) {
  Batch& b = batch();
  // A run of another key is sent first (no state change may have ended it).
  draw::end_run();
  b.key = key;
  b.put_back = put_back;
  b.vertices.count = 0;
  // A put-back sets the colour and the alpha test: a setting of those ends
  // the batch even where the driver has the value already.
  draw::open_run(b, put_back.run != nullptr ? draw::TOUCH_COLOUR | draw::TOUCH_ALPHA_TEST : 0);
}

TextVertex* batch_append(int32_t n) {
  GrowList<TextVertex>& list = batch().vertices;
  reserve(list, list.count + n);
  TextVertex* at = list.data + list.count;
  list.count += n;
  return at;
}

namespace {

// The streamed path: where the context has buffer objects and shader
// objects, a flush streams the vertices into one buffer and draws indexed
// triangles through a small program that computes what the fixed pipeline
// would (the fixed state's modelview and projection, the texture modulated
// by the current colour). The alpha test, blending and the rest stay fixed
// state: they follow the program. The texture coordinates pass as a pair,
// not as a fixed unit's four: fewer values for the rasteriser to
// interpolate, and the texture matrix is checked to be the identity.
constexpr const char* STREAMED_VERTEX_SOURCE =
    "#version 110\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "  gl_Position = ftransform();\n"
    "  uv = gl_MultiTexCoord0.st;\n"
    "  gl_FrontColor = gl_Color;\n"
    "}\n";
enum StreamedProgram : int32_t { UNTEXTURED = 0, MODULATED = 1, TEXTURE_ALONE = 2, STREAMED_PROGRAMS = 3 };
// By StreamedProgram. Under an opaque white colour the modulation changes
// no value: the texture alone is the same picture for less work.
constexpr const char* STREAMED_FRAGMENT_SOURCES[STREAMED_PROGRAMS] = {
    "#version 110\n"
    "void main() { gl_FragColor = gl_Color; }\n",
    "#version 110\n"
    "uniform sampler2D picture;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(picture, uv) * gl_Color; }\n",
    "#version 110\n"
    "uniform sampler2D picture;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(picture, uv); }\n",
};
// Index room is made for at least this many quads, and doubled from there.
constexpr int32_t FIRST_INDEXED_QUADS = 1024;

struct StreamedDraws {
  platform::GlContextId context = 0;  // the context the objects belong to
  bool usable = false;
  GLhandleARB programs[STREAMED_PROGRAMS] = {};
  GLuint buffers[2] = {0, 0};  // streamed vertices, quad indices
  int32_t indexed_quads = 0;
  GLenum index_type = GL_UNSIGNED_SHORT;
  GLint clip_planes = 0;
  GLint texture_units = 1;  // of the fixed pipeline
  // The texture targets the context has, each of which a unit may have on.
  GLenum texture_targets[5] = {};
  int32_t texture_target_count = 0;
};

StreamedDraws streamed_draws;

bool streamed_functions_present() {
  const platform::GlExtensionFunctions& f = platform::gl_functions;
  return f.glGenBuffersARB != nullptr && f.glBindBufferARB != nullptr && f.glBufferDataARB != nullptr &&
         f.glCreateProgramObjectARB != nullptr && f.glCreateShaderObjectARB != nullptr &&
         f.glShaderSourceARB != nullptr && f.glCompileShaderARB != nullptr && f.glAttachObjectARB != nullptr &&
         f.glLinkProgramARB != nullptr && f.glGetObjectParameterivARB != nullptr &&
         f.glUseProgramObjectARB != nullptr && f.glDeleteObjectARB != nullptr && f.glGetHandleARB != nullptr;
}

GLhandleARB link_program(const char* fragment_source) {
  const GLhandleARB stages[2] = {draw::compile_shader(GL_VERTEX_SHADER_ARB, STREAMED_VERTEX_SOURCE, nullptr),
                                 draw::compile_shader(GL_FRAGMENT_SHADER_ARB, fragment_source, nullptr)};
  GLhandleARB program = 0;
  if (stages[0] != 0 && stages[1] != 0) program = draw::link_program(stages[0], stages[1], nullptr);
  // Attached stages live on with the program.
  for (GLhandleARB stage : stages) draw::delete_object(stage);
  return program;
}

// Whether GL_VERSION names at least major.minor.
bool gl_version_at_least(int32_t major, int32_t minor) {
  const char* text = platform::gl_version_string();
  if (text == nullptr) return false;
  int32_t numbers[2] = {0, 0};
  for (int32_t part = 0; part < 2; ++part) {
    while (*text >= '0' && *text <= '9' && numbers[part] < 1000) numbers[part] = numbers[part] * 10 + (*text++ - '0');
    if (*text++ != '.') break;
  }
  return numbers[0] > major || (numbers[0] == major && numbers[1] >= minor);
}

// Asking glIsEnabled about a target the context lacks is an error, so only
// the ones it has are listed.
void find_texture_targets(StreamedDraws& s) {
  const auto add = [&s](GLenum target) { s.texture_targets[s.texture_target_count++] = target; };
  add(GL_TEXTURE_1D);
  add(GL_TEXTURE_2D);
  if (gl_version_at_least(1, 2) || platform::gl_has_extension("GL_EXT_texture3D")) add(GL_TEXTURE_3D);
  if (gl_version_at_least(1, 3) || platform::gl_has_extension("GL_ARB_texture_cube_map") ||
      platform::gl_has_extension("GL_EXT_texture_cube_map")) {
    add(GL_TEXTURE_CUBE_MAP);
  }
  if (platform::gl_has_extension("GL_ARB_texture_rectangle") || platform::gl_has_extension("GL_NV_texture_rectangle") ||
      platform::gl_has_extension("GL_EXT_texture_rectangle")) {
    add(GL_TEXTURE_RECTANGLE_ARB);
  }
}

bool set_up_streamed_draws(StreamedDraws& s) {
  for (int32_t t = 0; t < STREAMED_PROGRAMS; ++t) {
    s.programs[t] = link_program(STREAMED_FRAGMENT_SOURCES[t]);
    if (s.programs[t] == 0) return false;
  }
  s.buffers[0] = draw::create_buffer();
  s.buffers[1] = draw::create_buffer();
  s.clip_planes = draw::get_integer(GL_MAX_CLIP_PLANES);
  s.texture_units = draw::texture_units();
  find_texture_targets(s);
  return s.buffers[0] != 0 && s.buffers[1] != 0;
}

// The streamed objects of the current context, made on its first flush;
// null where the context lacks the features (or the test switch took them).
StreamedDraws* streamed_draws_ready() {
  if (!streamed_functions_present()) return nullptr;
  const platform::GlContextId context = platform::gl_current_context();
  if (context == 0) return nullptr;
  StreamedDraws& s = streamed_draws;
  if (s.context != context) {
    // Objects of another context went with it or stay in it.
    s = StreamedDraws{};
    s.context = context;
    s.usable = set_up_streamed_draws(s);
  }
  return s.usable ? &s : nullptr;
}

// Whether the unit has a target other than allowed on (0: any).
bool other_target_on(const StreamedDraws& s, int32_t unit, GLenum allowed) {
  for (int32_t i = 0; i < s.texture_target_count; ++i) {
    if (s.texture_targets[i] != allowed && draw::unit_target_enabled(unit, s.texture_targets[i])) return true;
  }
  return false;
}

// Whether only unit 0 textures, from no target but its two-dimensional one,
// and is the one selected. The game's own calls or a 3D draw with a second
// sprite may leave any target on on any unit: on unit 0 a 3D, cube-map or
// rectangle texture wins over the batch's, on another unit it modulates
// the fixed draw, and the program samples unit 0's two-dimensional one
// alone.
bool only_unit_0_textures(const StreamedDraws& s) {
  if (draw::active_texture_unit() != 0) return false;
  const int32_t units = std::min<int32_t>(s.texture_units, draw::texture_units());
  for (int32_t unit = 1; unit < units; ++unit) {
    if (other_target_on(s, unit, 0)) return false;
  }
  return !other_target_on(s, 0, GL_TEXTURE_2D);
}

// Whether the fixed pipeline would draw the batch as the program does:
// no program of the game's current, no lighting, fog, generated texture
// coordinates or clip plane, polygons filled (the program's triangles would
// show each quad's diagonal as a line), texturing as the batch has it, from
// unit 0's two-dimensional texture alone, the texture modulated and its
// coordinates untransformed. What the layer does not know it asks.
bool program_draws_alike(const StreamedDraws& s, const BatchKey& key) {
  if (draw::program_in_use() != 0) return false;
  const GLenum off[] = {GL_LIGHTING, GL_FOG, GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_Q};
  for (GLenum capability : off) {
    if (draw::is_enabled(capability)) return false;
  }
  for (GLint plane = 0; plane < s.clip_planes; ++plane) {
    if (draw::is_enabled(static_cast<GLenum>(GL_CLIP_PLANE0 + plane))) return false;
  }
  if (!draw::polygons_filled()) return false;
  if (!only_unit_0_textures(s)) return false;
  if (draw::unit_target_enabled(0, GL_TEXTURE_2D) != (key.textured != 0)) return false;
  if (!key.textured) return true;
  return draw::texture_env_mode(0) == GL_MODULATE && draw::texture_matrix_is_identity();
}

template <typename Index>
void upload_quad_indices(int64_t quads) {
  std::vector<Index> indices(static_cast<size_t>(quads) * 6);
  for (int64_t q = 0; q < quads; ++q) {
    const Index b = static_cast<Index>(q * 4);
    const Index corners[6] = {b, static_cast<Index>(b + 1), static_cast<Index>(b + 3),
                              static_cast<Index>(b + 1), static_cast<Index>(b + 2), static_cast<Index>(b + 3)};
    std::copy(corners, corners + 6, indices.begin() + q * 6);
  }
  draw::buffer_data(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(indices.size() * sizeof(Index)),
                    indices.data(), GL_STATIC_DRAW_ARB);
}

// Indices of the two triangles the driver makes of each quad (0 1 3 and
// 1 2 3, the last corner leading), for at least n quads: 16 bits while the
// quads' corners fit them (as far as 16,384 quads), 32 past that.
void index_quads(StreamedDraws& s, int32_t n) {
  if (n <= s.indexed_quads) return;
  int64_t room = std::max<int64_t>(s.indexed_quads * int64_t{2}, FIRST_INDEXED_QUADS);
  while (room < n) room *= 2;
  if (room * 4 <= 65536) {
    upload_quad_indices<GLushort>(room);
    s.index_type = GL_UNSIGNED_SHORT;
  } else {
    upload_quad_indices<GLuint>(room);
    s.index_type = GL_UNSIGNED_INT;
  }
  s.indexed_quads = static_cast<int32_t>(room);
}

// The batch drawn through the program; false (nothing issued) when the
// fixed pipeline would draw it otherwise.
bool draw_streamed(const BatchKey& key, const TextVertex* data, int32_t count) {
  StreamedDraws* s = streamed_draws_ready();
  if (s == nullptr || !program_draws_alike(*s, key)) return false;
  StreamedProgram program = UNTEXTURED;
  if (key.textured) {
    GLfloat colour[4];
    draw::current_colour(colour);
    const bool white = colour[0] == 1.0f && colour[1] == 1.0f && colour[2] == 1.0f && colour[3] == 1.0f;
    program = white ? TEXTURE_ALONE : MODULATED;
  }
  draw::use_program(s->programs[program]);
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, s->buffers[0]);
  // A new store each flush: the driver need not wait for the last draw.
  draw::buffer_data(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(count) * sizeof(TextVertex), data,
                    GL_STREAM_DRAW_ARB);
  draw::client_array(GL_VERTEX_ARRAY, true);
  draw::vertex_pointer(3, GL_FLOAT, sizeof(TextVertex), reinterpret_cast<const void*>(offsetof(TextVertex, x)));
  if (key.textured) {
    draw::client_array(GL_TEXTURE_COORD_ARRAY, true);
    draw::tex_coord_pointer(2, GL_FLOAT, sizeof(TextVertex), reinterpret_cast<const void*>(offsetof(TextVertex, u)));
  }
  if (key.mode == GL_QUADS) {
    const int32_t quads = count / 4;
    draw::bind_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, s->buffers[1]);
    index_quads(*s, quads);
    draw::draw_elements(GL_TRIANGLES, quads * 6, s->index_type, nullptr);
    draw::bind_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  } else {
    draw::draw_arrays(key.mode, 0, count);
  }
  draw::client_array(GL_VERTEX_ARRAY, false);
  if (key.textured) draw::client_array(GL_TEXTURE_COORD_ARRAY, false);
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
  draw::use_program(0);
  ++batch_state.streamed_calls;
  return true;
}

}  // namespace

void Batch::send_run() {
  const int32_t count = vertices.count;
  vertices.count = 0;
  if (count > 0) {
    const TextVertex* data = vertices.data;
    // The units selected stay selected: the game's own calls may expect them.
    const int32_t unit = draw::active_texture_unit();
    const int32_t client_unit = draw::client_texture_unit_selected();
    // The coordinates go to unit 0, where the texture is.
    if (key.textured) {
      draw::bind_texture(0, key.texture);
      draw::client_texture_unit(0);
    }
    if (!draw_streamed(key, data, count)) {
      draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
      draw::client_array(GL_VERTEX_ARRAY, true);
      draw::vertex_pointer(3, GL_FLOAT, sizeof(TextVertex), &data[0].x);
      if (key.textured) {
        draw::client_array(GL_TEXTURE_COORD_ARRAY, true);
        draw::tex_coord_pointer(2, GL_FLOAT, sizeof(TextVertex), &data[0].u);
      }
      draw::draw_arrays(key.mode, 0, count);
      draw::client_array(GL_VERTEX_ARRAY, false);
      if (key.textured) draw::client_array(GL_TEXTURE_COORD_ARRAY, false);
    }
    draw::active_texture(unit);
    draw::client_texture_unit(client_unit);
    ++batch_state.draw_calls;
  }
  if (put_back.run != nullptr) put_back.run(put_back);
}

void end_2d_draw() {
  if (!batch_state.batching_on || batch_state.flush_each_draw || declared_function_bound()) draw::end_run();
}

void set_2d_flush_each_draw(bool on) { batch_state.flush_each_draw = on; }

void set_2d_batching(bool on) {
  draw::end_run();
  batch_state.batching_on = on;
}

bool batching_2d() { return batch_state.batching_on; }

int32_t batch_pending_vertices() { return draw::run_open_by(batch()) ? batch().vertices.count : 0; }

int64_t batch_draw_calls() { return batch_state.draw_calls; }

int64_t batch_streamed_draw_calls() { return batch_state.streamed_calls; }
