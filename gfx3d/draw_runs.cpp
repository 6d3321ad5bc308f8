#include "gfx3d/draw_runs.h"

#include <cstring>
#include <vector>

#include "gfx2d/batch.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx3d/mesh.h"
#include "gfx3d/welded_mesh.h"

namespace {

// The 2D batch key that marks an open run: no 2D draw uses wrap 0.
constexpr BatchKey RUN_MARKER{GL_TRIANGLES, 0, 0, 0, 0, 0, 0};
// A stream's vertices are numbered by 16 bits: one that would pass them is
// drawn and refilled within the run.
constexpr uint32_t STREAM_VERTEX_LIMIT = 65536;

struct Binding {
  int32_t sprite = -2;
  int32_t second_sprite = -2;
  int32_t mip = 0;
  const int32_t* ids = nullptr;
};

struct Run {
  bool open = false;
  RunKey key{};
  WeldedLayout layout{};
  Binding binding;
  // Storage kept from run to run; stream_bytes and index_count are in use.
  std::vector<uint8_t> stream;
  std::vector<uint16_t> indices;
  size_t stream_bytes = 0;
  size_t index_count = 0;
  // The parts in the stream; a stream of one draw is sent from the part's
  // static buffers with its own matrix instead, as a draw alone is.
  std::vector<MeshObjectX*> parts;
  float first_matrix[16];
  uint32_t first_version = 0;
  uint32_t stream_vertices = 0;
  GLuint stream_buffer = 0;
  GLuint stream_index_buffer = 0;
  GLuint context_buffers = 0;  // the context the stream buffers belong to
  // The static buffers the immediate draws' pointers are set for.
  GLuint pointed_buffer = 0;
  int64_t driver_draws = 0;
  bool runs_on = true;
};

Run& run() {
  static Run r;
  return r;
}

bool multitexture() {
  const auto& f = platform::gl_functions;
  return f.glActiveTextureARB != nullptr && f.glClientActiveTextureARB != nullptr &&
         f.glMultiTexCoord2fARB != nullptr;
}

void select_unit(GLenum unit) {
  platform::gl_functions.glActiveTextureARB(unit);
  platform::gl_functions.glClientActiveTextureARB(unit);
}

const void* at(int32_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); }

// The array pointers of the layout into the bound array buffer.
void point_arrays(const RunKey& key, const WeldedLayout& layout) {
  glVertexPointer(3, GL_FLOAT, layout.stride, at(0));
  if (key.normals) glNormalPointer(GL_FLOAT, layout.stride, at(12));
  if (key.has_colours) glColorPointer(4, GL_UNSIGNED_BYTE, layout.stride, at(layout.colour));
  if (key.textured) {
    if (key.second) {
      select_unit(GL_TEXTURE1_ARB);
      glTexCoordPointer(2, GL_FLOAT, layout.stride, at(layout.uv));
      select_unit(GL_TEXTURE0_ARB);
    }
    glTexCoordPointer(2, GL_FLOAT, layout.stride, at(layout.uv));
  }
}

// The state a draw alone sets up before its draw call.
void set_up(const RunKey& key) {
  glColor4f(1.0f, 1.0f, 1.0f, key.alpha);
  gl_cache_enable(GL_CACHE_COLOR_MATERIAL);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (key.textured) {
    if (key.second) {
      select_unit(GL_TEXTURE1_ARB);
      glBindTexture(GL_TEXTURE_2D, key.texture1);
      glEnable(GL_TEXTURE_2D);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (multitexture()) select_unit(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, key.texture0);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  if (key.has_colours) glEnableClientState(GL_COLOR_ARRAY);
  if (key.normals) glEnableClientState(GL_NORMAL_ARRAY);
}

// What a draw alone leaves behind.
void put_back(const RunKey& key) {
  const auto& f = platform::gl_functions;
  glDisableClientState(GL_VERTEX_ARRAY);
  if (key.second) {
    select_unit(GL_TEXTURE1_ARB);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    select_unit(GL_TEXTURE0_ARB);
  }
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  f.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  if (key.second) {
    select_unit(GL_TEXTURE1_ARB);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    select_unit(GL_TEXTURE0_ARB);
  }
  if (multitexture()) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  gl_cache_disable(GL_CACHE_COLOR_MATERIAL);
  glColor4f(1.0f, 1.0f, 1.0f, key.alpha);
}

void draw_immediate(Run& r, MeshObjectX& part, const float* m);

void empty_stream(Run& r) {
  r.stream_bytes = 0;
  r.index_count = 0;
  r.parts.clear();
  r.stream_vertices = 0;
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
  const auto& f = platform::gl_functions;
  if (r.context_buffers != platform::gl_current_context() || r.stream_buffer == 0) {
    // Names of a context that is gone are not this one's.
    r.stream_buffer = 0;
    r.stream_index_buffer = 0;
    f.glGenBuffersARB(1, &r.stream_buffer);
    f.glGenBuffersARB(1, &r.stream_index_buffer);
    r.context_buffers = platform::gl_current_context();
  }
  f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, r.stream_buffer);
  f.glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(r.stream_bytes), r.stream.data(),
                    GL_STREAM_DRAW_ARB);
  f.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, r.stream_index_buffer);
  f.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(r.index_count * sizeof(uint16_t)),
                    r.indices.data(), GL_STREAM_DRAW_ARB);
  point_arrays(r.key, r.layout);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(r.index_count), GL_UNSIGNED_SHORT, nullptr);
  ++r.driver_draws;
  r.pointed_buffer = 0;
  empty_stream(r);
}

// The batch's put-back when anything else is about to call GL.
void end_run(const BatchPutBack&) {
  Run& r = run();
  if (!r.open) return;
  r.open = false;
  r.binding = Binding{};
  r.pointed_buffer = 0;
  if (!platform::gl_context_is_current()) {
    empty_stream(r);
    return;
  }
  if (r.key.streamed) draw_stream(r);
  put_back(r.key);
}

// The part's static buffers, refilled when its triangles changed.
void fill_static_buffers(MeshObjectX& part, const WeldedLayout& layout) {
  WeldedMesh& mesh = part.welded;
  const auto& f = platform::gl_functions;
  if (mesh.vertex_buffer != 0 && mesh.buffer_version == mesh.version) return;
  if (mesh.vertex_buffer == 0) {
    GLuint names[2] = {0, 0};
    f.glGenBuffersARB(2, names);
    mesh.vertex_buffer = static_cast<int32_t>(names[0]);
    mesh.index_buffer = static_cast<int32_t>(names[1]);
  }
  std::vector<uint8_t> records(mesh.vertices.size() * static_cast<size_t>(layout.stride));
  write_welded_records(mesh, layout, nullptr, nullptr, records.data());
  f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(mesh.vertex_buffer));
  f.glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(records.size()), records.data(),
                    GL_STATIC_DRAW_ARB);
  f.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLuint>(mesh.index_buffer));
  f.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(mesh.indices.size() * 4),
                    mesh.indices.data(), GL_STATIC_DRAW_ARB);
  mesh.buffer_version = mesh.version;
  run().pointed_buffer = 0;
}

void draw_immediate(Run& r, MeshObjectX& part, const float* m) {
  fill_static_buffers(part, r.layout);
  const WeldedMesh& mesh = part.welded;
  const auto& f = platform::gl_functions;
  const GLuint buffer = static_cast<GLuint>(mesh.vertex_buffer);
  if (r.pointed_buffer != buffer) {
    f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    f.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLuint>(mesh.index_buffer));
    point_arrays(r.key, r.layout);
    r.pointed_buffer = buffer;
  }
  glPushMatrix();
  glMultMatrixf(m);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_INT, nullptr);
  glPopMatrix();
  ++r.driver_draws;
}

// The draw placed into the stream; false when its matrix cannot place its
// normals or it has more vertices than a stream numbers (the draw then
// goes alone, with the matrix in GL).
bool append_streamed(Run& r, MeshObjectX& part, const float* m) {
  const WeldedMesh& mesh = part.welded;
  const size_t vertices = mesh.vertices.size();
  float normal_matrix[9];
  if (vertices > STREAM_VERTEX_LIMIT || !normal_matrix_of(m, normal_matrix)) return false;
  if (r.stream_vertices + vertices > STREAM_VERTEX_LIMIT) draw_stream(r);
  const size_t bytes = vertices * static_cast<size_t>(r.layout.stride);
  if (r.stream.size() < r.stream_bytes + bytes) r.stream.resize((r.stream_bytes + bytes) * 2);
  const size_t index_room = r.index_count + mesh.indices.size();
  if (r.indices.size() < index_room) r.indices.resize(index_room * 2);
  write_welded_records(mesh, r.layout, m, normal_matrix, r.stream.data() + r.stream_bytes);
  r.stream_bytes += bytes;
  uint16_t* out = r.indices.data() + r.index_count;
  const uint32_t base = r.stream_vertices;
  for (uint32_t i : mesh.indices) *out++ = static_cast<uint16_t>(base + i);
  r.index_count += mesh.indices.size();
  r.stream_vertices += static_cast<uint32_t>(vertices);
  if (r.parts.empty()) {
    std::memcpy(r.first_matrix, m, sizeof r.first_matrix);
    r.first_version = part.triangles_version;
  }
  r.parts.push_back(&part);
  return true;
}

// A part's buffers may be bound by the open run.
struct ReleaseHook {
  ReleaseHook() { before_part_gl_release = end_draw_run; }
};
const ReleaseHook release_hook;

}  // namespace

bool operator==(const RunKey& a, const RunKey& b) {
  return a.texture0 == b.texture0 && a.texture1 == b.texture1 && a.alpha == b.alpha && a.textured == b.textured &&
         a.second == b.second && a.has_uv == b.has_uv && a.has_colours == b.has_colours && a.normals == b.normals &&
         a.streamed == b.streamed;
}

void end_draw_run() { flush_2d_batch(); }

bool draw_run_open() {
  Run& r = run();
  // A batch discarded with its context took the run with it.
  if (r.open && !batch_accepts(RUN_MARKER)) {
    r.open = false;
    r.binding = Binding{};
    r.pointed_buffer = 0;
    empty_stream(r);
    r.stream_buffer = 0;
    r.stream_index_buffer = 0;
  }
  return r.open;
}

void run_draw(OpenGLOrlumex&, MeshObjectX& part, const float* m, const RunKey& key) {
  Run& r = run();
  if (!(draw_run_open() && r.key == key)) {
    flush_2d_batch();
    r.key = key;
    r.layout = welded_layout(key.has_uv != 0, key.has_colours != 0);
    set_up(key);
    r.open = true;
    batch_open(RUN_MARKER, BatchPutBack{end_run, key.alpha, false, 0.0f});
  }
  if (!key.streamed || !append_streamed(r, part, m)) {
    if (key.streamed) draw_stream(r);
    draw_immediate(r, part, m);
  }
  // Shown at once when the 2D batch would be (or when runs are off).
  if (!r.runs_on || !batching_2d()) {
    flush_2d_batch();
  } else {
    end_2d_draw();
  }
}

bool run_binding_is(int32_t sprite, int32_t second_sprite, int32_t mip, const int32_t* ids) {
  const Run& r = run();
  return draw_run_open() && r.binding.sprite == sprite && r.binding.second_sprite == second_sprite &&
         r.binding.mip == (mip != 0 ? 1 : 0) && r.binding.ids == ids;
}

void note_run_binding(int32_t sprite, int32_t second_sprite, int32_t mip, const int32_t* ids) {
  run().binding = Binding{sprite, second_sprite, mip != 0 ? 1 : 0, ids};
}

int64_t draw_run_driver_draws() { return run().driver_draws; }

void set_draw_runs(bool on) {
  flush_2d_batch();
  run().runs_on = on;
}
