#include "gfx3d/draw_runs.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "draw/batch.h"
#include "draw/run.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx3d/mesh.h"
#include "gfx3d/welded_mesh.h"

namespace {

// A stream's vertices are numbered by 16 bits: one that would pass them is
// drawn and refilled within the run.
constexpr uint32_t STREAM_VERTEX_LIMIT = 65536;
// And its indices are bounded as well, at six a vertex (what a closed mesh
// of that many vertices has): a part of many triangles on few corners would
// otherwise fill a stream, and each kept copy of it, without end. A draw
// with more goes alone from its part's own buffers.
constexpr size_t STREAM_INDEX_LIMIT = 6 * size_t{STREAM_VERTEX_LIMIT};

// Room for at least needed of a stream's storage, doubled up to the most a
// stream can hold, so that no vector grows past its bound.
template <typename T>
void make_room(std::vector<T>& v, size_t needed, size_t most) {
  if (v.size() < needed) v.resize(std::max(needed, std::min(needed * 2, most)));
}

struct Binding {
  int32_t sprite = -2;
  int32_t second_sprite = -2;
  int32_t mip = 0;
  const int32_t* ids = nullptr;
  int32_t kind = -1;
};

// What one draw of a stream was placed from: its bytes follow from these
// (and the run's key) alone.
struct StreamDraw {
  uint64_t contents;  // the welded contents
  float matrix[16];
};

bool same_draw(const StreamDraw& a, const StreamDraw& b) {
  return a.contents == b.contents && std::memcmp(a.matrix, b.matrix, sizeof a.matrix) == 0;
}

// A stream the driver holds, kept to be drawn again while the draws of a
// later run are the same; its bytes are kept too, so that a run that
// starts the same takes them instead of placing its first draws again.
struct StreamBuffer {
  GLuint vertex_buffer = 0;  // 0: names not made yet
  GLuint index_buffer = 0;
  RunKey key{};
  std::vector<StreamDraw> draws;  // empty: holds nothing to draw again
  std::vector<uint8_t> stream;
  std::vector<uint16_t> indices;
  size_t stream_bytes = 0;
  size_t index_count = 0;
  uint64_t last_use = 0;
};
// What the hold's put-back sets (put_back below).
constexpr uint32_t HOLD_TOUCHES = draw::TOUCH_COLOUR | draw::TOUCH_CLIENT_ARRAYS | draw::TOUCH_BUFFERS |
                                  draw::TOUCH_TEXTURE_ENV | draw::TOUCH_TEXTURE_GEN | draw::TOUCH_COLOUR_MATERIAL;
// Several runs a frame (the shadow pass draws the scene twice, a stream
// ends at 65,536 vertices) each find theirs.
constexpr int32_t STREAM_BUFFERS = 8;

// The 3D parts' owner of the layer's run: while the run is theirs, the hold
// is open.
struct Run final : draw::RunOwner {
  void send_run() override;
  void drop_run(bool context_gone) override;
  DrawState state{};
  // A draw was sent under the hold: what its put back would reset, the
  // next draw sets itself.
  bool drawn = false;
  bool touched_unit1 = false;
  bool touched_sphere_map = false;
  bool sphere_modes_sent = false;
  // Plain draws of the key join the run.
  bool in_run = false;
  RunKey key{};
  WeldedLayout layout{};
  Binding binding;
  // The stream being gathered, placed here; stream_bytes and index_count
  // are in use (also while nothing is placed: see matching).
  std::vector<uint8_t> stream;
  std::vector<uint16_t> indices;
  size_t stream_bytes = 0;
  size_t index_count = 0;
  // The parts in the stream; a stream of one draw is sent from the part's
  // static buffers with its own matrix instead, as a draw alone is.
  std::vector<MeshObjectX*> parts;
  std::vector<StreamDraw> draws;
  // The kept streams whose first draws are the gathered ones: while any
  // is, nothing is placed (its bytes are those); one bit a buffer.
  uint32_t matching = 0;
  bool placed = true;  // stream holds every gathered draw's bytes
  float first_matrix[16];
  uint32_t first_version = 0;
  uint32_t stream_vertices = 0;
  StreamBuffer buffers[STREAM_BUFFERS];
  platform::GlContextId kept_context = 0;  // the context the kept streams' names belong to
  uint64_t uses = 0;
  int64_t driver_draws = 0;
  bool runs_on = true;
};

Run& run() {
  // Never freed: parts that go with the program's statics end the run.
  static Run* r = new Run;
  return *r;
}

bool multitexture() { return draw::texture_units() > 1; }

const void* at(int32_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }

// The array pointers of the layout into the bound array buffer.
void point_arrays(const RunKey& key, const WeldedLayout& layout) {
  draw::vertex_pointer(3, GL_FLOAT, layout.stride, at(0));
  if (key.normals) draw::normal_pointer(GL_FLOAT, layout.stride, at(12));
  if (key.has_colours) draw::colour_pointer(4, GL_UNSIGNED_BYTE, layout.stride, at(layout.colour));
  if (key.textured) {
    if (key.second) draw::unit_tex_coord_pointer(1, 2, GL_FLOAT, layout.stride, at(layout.uv));
    draw::unit_tex_coord_pointer(0, 2, GL_FLOAT, layout.stride, at(layout.uv));
  }
}

// Sets the state up over what the hold's earlier draws set (each field a
// draw alone puts back is set when this draw needs it, or when an earlier
// draw of the hold touched it). Through the layer: only what differs is sent.
void apply_state(Run& r, const DrawState& s) {
  const bool multi = multitexture();
  const bool again = r.drawn;
  // A colour array stands in for the current colour (and leaves it
  // unknown): the put back or the next draw without one sets it.
  if (!s.colours) draw::colour(1.0f, 1.0f, 1.0f, s.alpha);
  gl_cache_enable(GL_CACHE_COLOR_MATERIAL);
  draw::client_array(GL_VERTEX_ARRAY, true);
  if (multi && ((s.unit1 && s.coords1) || r.touched_unit1)) draw::unit_coord_array(1, s.coords1 != 0);
  if (multi && r.touched_unit1) draw::texture_env_i(1, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  if (multi) draw::client_texture_unit(0);
  if (s.coords0 || again) draw::unit_coord_array(0, s.coords0 != 0);
  if (s.colours || again) draw::client_array(GL_COLOR_ARRAY, s.colours != 0);
  if (s.normals || again) draw::client_array(GL_NORMAL_ARRAY, s.normals != 0);
  // Bump's own environments are its units' binding (lit_modes).
  if (!s.bump && multi && again) draw::texture_env_i(0, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  if (s.sphere_map) {
    // Nothing else sets the modes while the hold is open.
    if (!r.sphere_modes_sent) {
      draw::tex_gen_i(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
      draw::tex_gen_i(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
      r.sphere_modes_sent = true;
    }
    gl_cache_enable(GL_CACHE_TEXTURE_GEN_S);
    gl_cache_enable(GL_CACHE_TEXTURE_GEN_T);
  } else if (r.touched_sphere_map) {
    gl_cache_disable(GL_CACHE_TEXTURE_GEN_S);
    gl_cache_disable(GL_CACHE_TEXTURE_GEN_T);
  }
  r.state = s;
  r.touched_unit1 = r.touched_unit1 || (multi && s.unit1);
  r.touched_sphere_map = r.touched_sphere_map || s.sphere_map;
}

// What a draw alone leaves behind.
void put_back(const Run& r) {
  const bool multi = multitexture();
  draw::client_array(GL_VERTEX_ARRAY, false);
  if (multi && r.touched_unit1) draw::unit_coord_array(1, false);
  if (multi) draw::client_texture_unit(0);
  draw::unit_coord_array(0, false);
  draw::client_array(GL_COLOR_ARRAY, false);
  draw::client_array(GL_NORMAL_ARRAY, false);
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
  draw::bind_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  if (multi && r.touched_unit1) draw::texture_env_i(1, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  if (multi) draw::texture_env_i(0, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  if (r.touched_sphere_map) {
    gl_cache_disable(GL_CACHE_TEXTURE_GEN_S);
    gl_cache_disable(GL_CACHE_TEXTURE_GEN_T);
  }
  gl_cache_disable(GL_CACHE_COLOR_MATERIAL);
  draw::colour(1.0f, 1.0f, 1.0f, r.state.alpha);
}

void draw_immediate(Run& r, MeshObjectX& part, const float* m);

void empty_stream(Run& r) {
  r.stream_bytes = 0;
  r.index_count = 0;
  r.parts.clear();
  r.draws.clear();
  r.matching = 0;
  r.placed = true;
  r.stream_vertices = 0;
}

// Forgets every kept stream: their names belong to a context that is gone
// or not current.
void drop_kept_streams(Run& r) {
  for (StreamBuffer& b : r.buffers) b = StreamBuffer{};
}

int32_t first_match(uint32_t matching) {
  for (int32_t i = 0; i < STREAM_BUFFERS; ++i) {
    if (matching & (1u << i)) return i;
  }
  return -1;
}

// The gathered draws' bytes, taken from a kept stream that begins with them.
void take_matched_bytes(Run& r) {
  const StreamBuffer& from = r.buffers[first_match(r.matching)];
  make_room(r.stream, r.stream_bytes, STREAM_VERTEX_LIMIT * static_cast<size_t>(r.layout.stride));
  make_room(r.indices, r.index_count, STREAM_INDEX_LIMIT);
  std::memcpy(r.stream.data(), from.stream.data(), r.stream_bytes);
  std::memcpy(r.indices.data(), from.indices.data(), r.index_count * sizeof(uint16_t));
  r.matching = 0;
  r.placed = true;
}

// Kept streams are of the current context only.
void keep_to_context(Run& r) {
  const platform::GlContextId context = platform::gl_current_context();
  if (context == r.kept_context) return;
  drop_kept_streams(r);
  r.kept_context = context;
}

// The kept streams that begin with the gathered draws and then d (none
// while the stream is placed).
uint32_t streams_matching(Run& r, const StreamDraw& d) {
  const size_t k = r.draws.size();
  uint32_t left = 0;
  if (k == 0) {
    keep_to_context(r);
    for (int32_t i = 0; i < STREAM_BUFFERS && d.contents != 0; ++i) {
      const StreamBuffer& b = r.buffers[i];
      if (!b.draws.empty() && b.key == r.key && same_draw(b.draws[0], d)) left |= 1u << i;
    }
  } else if (!r.placed) {
    for (int32_t i = 0; i < STREAM_BUFFERS; ++i) {
      const StreamBuffer& b = r.buffers[i];
      if ((r.matching & (1u << i)) && b.draws.size() > k && same_draw(b.draws[k], d)) left |= 1u << i;
    }
  }
  return left;
}

// Narrows the kept streams to left (streams_matching of the next draw);
// when none is left, the bytes of the draws before it are taken from one
// that had them and placing goes on from there.
void match_next(Run& r, uint32_t left) {
  if (left != 0) {
    r.matching = left;
    r.placed = false;
  } else if (!r.placed) {
    take_matched_bytes(r);
  }
}

// The kept stream of exactly the gathered draws, or -1.
int32_t kept_stream(const Run& r) {
  for (int32_t i = 0; i < STREAM_BUFFERS; ++i) {
    if ((r.matching & (1u << i)) && r.buffers[i].draws.size() == r.draws.size()) return i;
  }
  return -1;
}

// Where a new stream goes: a buffer never filled, else the one drawn
// longest ago.
StreamBuffer& buffer_to_fill(Run& r) {
  keep_to_context(r);
  StreamBuffer* oldest = &r.buffers[0];
  for (StreamBuffer& b : r.buffers) {
    if (b.vertex_buffer == 0) {
      b.vertex_buffer = draw::create_buffer();
      b.index_buffer = draw::create_buffer();
      return b;
    }
    if (b.last_use < oldest->last_use) oldest = &b;
  }
  return *oldest;
}

// Draws what the stream holds and empties it; the run stays open.
void draw_stream(Run& r) {
  if (r.index_count == 0) return;
  if (r.parts.size() == 1 && r.parts[0]->triangles_version == r.first_version) {
    MeshObjectX& part = *r.parts[0];
    empty_stream(r);
    part.welded.placed_by_engine = false;
    draw_immediate(r, part, r.first_matrix);
    return;
  }
  for (MeshObjectX* part : r.parts) part->welded.placed_by_engine = true;
  const int32_t kept = kept_stream(r);
  StreamBuffer* b = nullptr;
  if (kept >= 0) {
    b = &r.buffers[kept];
    draw::bind_buffer(GL_ARRAY_BUFFER_ARB, b->vertex_buffer);
    draw::bind_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, b->index_buffer);
  } else {
    if (!r.placed) take_matched_bytes(r);
    b = &buffer_to_fill(r);
    // The gathered bytes become the buffer's; its old storage is the next
    // stream's to fill.
    std::swap(b->stream, r.stream);
    std::swap(b->indices, r.indices);
    b->stream_bytes = r.stream_bytes;
    b->index_count = r.index_count;
    b->key = r.key;
    b->draws.swap(r.draws);
    draw::bind_buffer(GL_ARRAY_BUFFER_ARB, b->vertex_buffer);
    draw::buffer_data(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(b->stream_bytes), b->stream.data(),
                      GL_STREAM_DRAW_ARB);
    draw::bind_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, b->index_buffer);
    draw::buffer_data(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(b->index_count * sizeof(uint16_t)),
                      b->indices.data(), GL_STREAM_DRAW_ARB);
  }
  b->last_use = ++r.uses;
  point_arrays(r.key, r.layout);
  draw::draw_elements(GL_TRIANGLES, static_cast<GLsizei>(b->index_count), GL_UNSIGNED_SHORT, nullptr);
  ++r.driver_draws;
  empty_stream(r);
}

// The gathered draws of an open run, sent; the hold goes on.
void draw_pending(Run& r) {
  if (!r.in_run || !r.key.streamed) return;
  draw::OwnerCalls own;
  draw_stream(r);
}

void forget_hold(Run& r) {
  r.in_run = false;
  r.binding = Binding{};
}

}  // namespace

// The layer ends the hold: anything else is about to call GL.
void Run::send_run() {
  if (in_run && key.streamed) draw_stream(*this);
  forget_hold(*this);
  put_back(*this);
}

void Run::drop_run(bool context_gone) {
  forget_hold(*this);
  empty_stream(*this);
  // The kept streams' names went with their context.
  if (context_gone) drop_kept_streams(*this);
}

namespace {

// The part's static buffers, refilled when its triangles changed.
void fill_static_buffers(MeshObjectX& part, const WeldedLayout& layout) {
  WeldedMesh& mesh = part.welded;
  const uint32_t context = platform::gl_current_context();
  if (mesh.buffer_context != context) {
    // Names made in another context are nothing in this one.
    mesh.vertex_buffer = 0;
    mesh.index_buffer = 0;
  }
  if (mesh.vertex_buffer != 0 && mesh.buffer_version == mesh.version) return;
  if (mesh.vertex_buffer == 0) {
    mesh.buffer_context = context;
    mesh.vertex_buffer = static_cast<int32_t>(draw::create_buffer());
    mesh.index_buffer = static_cast<int32_t>(draw::create_buffer());
  }
  std::vector<uint8_t> records(mesh.vertices.size() * static_cast<size_t>(layout.stride));
  write_welded_records(mesh, layout, nullptr, nullptr, records.data());
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(mesh.vertex_buffer));
  draw::buffer_data(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(records.size()), records.data(),
                    GL_STATIC_DRAW_ARB);
  draw::bind_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLuint>(mesh.index_buffer));
  draw::buffer_data(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(mesh.indices.size() * 4),
                    mesh.indices.data(), GL_STATIC_DRAW_ARB);
  mesh.buffer_version = mesh.version;
}

void draw_immediate(Run& r, MeshObjectX& part, const float* m) {
  fill_static_buffers(part, r.layout);
  const WeldedMesh& mesh = part.welded;
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(mesh.vertex_buffer));
  draw::bind_buffer(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLuint>(mesh.index_buffer));
  point_arrays(r.key, r.layout);
  draw::push_matrix();
  draw::mult_matrix(m);
  draw::draw_elements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT, nullptr);
  draw::pop_matrix();
  ++r.driver_draws;
}

// The draw placed into the stream; false when its matrix cannot place its
// normals or it has more vertices than a stream numbers (the draw then
// goes alone, with the matrix in GL).
bool append_streamed(Run& r, MeshObjectX& part, const float* m) {
  const WeldedMesh& mesh = part.welded;
  const size_t vertices = mesh.vertices.size();
  const size_t indices = mesh.indices.size();
  if (vertices > STREAM_VERTEX_LIMIT || indices > STREAM_INDEX_LIMIT) return false;
  if (r.stream_vertices + vertices > STREAM_VERTEX_LIMIT || r.index_count + indices > STREAM_INDEX_LIMIT) {
    draw_stream(r);
  }
  StreamDraw d{mesh.contents, {}};
  std::memcpy(d.matrix, m, sizeof d.matrix);
  // A draw a kept stream holds was placed from this very matrix, so its
  // normals could be: only a draw to place needs the normal matrix.
  const uint32_t left = streams_matching(r, d);
  float normal_matrix[9];
  if (left == 0 && !normal_matrix_of(m, normal_matrix)) return false;
  match_next(r, left);
  const size_t bytes = vertices * static_cast<size_t>(r.layout.stride);
  if (r.placed) {
    make_room(r.stream, r.stream_bytes + bytes, STREAM_VERTEX_LIMIT * static_cast<size_t>(r.layout.stride));
    make_room(r.indices, r.index_count + indices, STREAM_INDEX_LIMIT);
    write_welded_records(mesh, r.layout, m, normal_matrix, r.stream.data() + r.stream_bytes);
    uint16_t* out = r.indices.data() + r.index_count;
    const uint32_t base = r.stream_vertices;
    for (uint32_t i : mesh.indices) *out++ = static_cast<uint16_t>(base + i);
  }
  r.stream_bytes += bytes;
  r.index_count += indices;
  r.stream_vertices += static_cast<uint32_t>(vertices);
  if (r.parts.empty()) {
    std::memcpy(r.first_matrix, m, sizeof r.first_matrix);
    r.first_version = part.triangles_version;
  }
  r.draws.push_back(d);
  r.parts.push_back(&part);
  return true;
}

DrawState state_of(const RunKey& key) {
  DrawState s{};
  s.alpha = key.alpha;
  s.coords0 = key.textured;
  s.coords1 = key.second;
  s.unit1 = key.second;
  s.colours = key.has_colours;
  s.normals = key.normals;
  return s;
}

}  // namespace

bool operator==(const RunKey& a, const RunKey& b) {
  return a.texture0 == b.texture0 && a.texture1 == b.texture1 && a.alpha == b.alpha && a.textured == b.textured &&
         a.second == b.second && a.has_uv == b.has_uv && a.has_colours == b.has_colours && a.normals == b.normals &&
         a.streamed == b.streamed;
}

void end_draw_run() { draw::end_run(); }

bool draw_run_open() { return draw::run_open_by(run()); }

void hold_draw_state(const DrawState& state) {
  Run& r = run();
  if (draw_run_open()) {
    draw_pending(r);
  } else {
    draw::end_run();
    r.drawn = false;
    r.touched_unit1 = false;
    r.touched_sphere_map = false;
    r.sphere_modes_sent = false;
    draw::open_run(r, HOLD_TOUCHES);
  }
  r.in_run = false;
  draw::OwnerCalls own;
  apply_state(r, state);
}

void end_held_draw() {
  Run& r = run();
  r.drawn = true;
  // Shown at once when the 2D batch would be (or when runs are off).
  if (!r.runs_on || !batching_2d()) {
    draw::end_run();
  } else {
    end_2d_draw();
  }
}

void run_draw(OpenGLOrlumex&, MeshObjectX& part, const float* m, const RunKey& key) {
  Run& r = run();
  if (!(draw_run_open() && r.in_run && r.key == key)) {
    hold_draw_state(state_of(key));
    r.in_run = true;
    r.key = key;
    r.layout = welded_layout(key.has_uv != 0, key.has_colours != 0);
    draw::OwnerCalls own;
    if (key.textured) {
      if (key.second) {
        draw::bind_texture(1, key.texture1);
        draw::texture_enabled(1, true);
      }
      draw::bind_texture(0, key.texture0);
      draw::texture_enabled(0, true);
    }
  }
  {
    draw::OwnerCalls own;
    if (!key.streamed || !append_streamed(r, part, m)) {
      if (key.streamed) draw_stream(r);
      draw_immediate(r, part, m);
    }
  }
  end_held_draw();
}

bool run_binding_is(int32_t sprite, int32_t second_sprite, int32_t mip, const int32_t* ids, int32_t kind) {
  const Run& r = run();
  return draw_run_open() && r.binding.sprite == sprite && r.binding.second_sprite == second_sprite &&
         r.binding.mip == (mip != 0 ? 1 : 0) && r.binding.ids == ids && r.binding.kind == kind;
}

void note_run_binding(int32_t sprite, int32_t second_sprite, int32_t mip, const int32_t* ids, int32_t kind) {
  if (!draw_run_open()) return;
  run().binding = Binding{sprite, second_sprite, mip != 0 ? 1 : 0, ids, kind};
}

bool send_held_draws() {
  Run& r = run();
  if (!draw_run_open()) return false;
  draw_pending(r);
  r.binding = Binding{};
  return true;
}

int64_t draw_run_driver_draws() { return run().driver_draws; }

int64_t draw_run_held_bytes() {
  const Run& r = run();
  const auto bytes = [](const auto& v) { return static_cast<int64_t>(v.capacity() * sizeof(v[0])); };
  int64_t held = bytes(r.stream) + bytes(r.indices) + bytes(r.draws);
  for (const StreamBuffer& b : r.buffers) held += bytes(b.stream) + bytes(b.indices) + bytes(b.draws);
  return held;
}

void set_draw_runs(bool on) {
  draw::end_run();
  run().runs_on = on;
}
