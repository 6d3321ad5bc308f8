#include "gfx3d/mesh.h"

#include <utility>
#include <vector>

#include "draw/buffers.h"
#include "draw/context.h"
#include "draw/run.h"
#include "draw/textures.h"

MeshFrame& MeshFrame::operator=(const MeshFrame& other) {
  if (this == &other) return *this;
  clear(nodes, false);
  clear(triangles, false);
  // Room for what the source holds, not a first capacity of 512 records
  // per list: a copied part costs what the source does.
  reserve_exactly(nodes, other.nodes.count);
  reserve_exactly(triangles, other.triangles.count);
  for (int32_t i = 0; i < other.nodes.count; ++i) append(nodes, other.nodes.data[i]);
  for (int32_t i = 0; i < other.triangles.count; ++i) append(triangles, other.triangles.data[i]);
  radius = other.radius;
  for (int i = 0; i < 3; ++i) centre[i] = other.centre[i];
  return *this;
}

MeshFrame::~MeshFrame() {
  clear(triangles, true);
  clear(nodes, true);
}

MeshObject& MeshObject::operator=(const MeshObject& other) {
  if (this == &other) return *this;
  copy_list(frames, other.frames);
  copy_list(render, other.render);
  copy_list(palette, other.palette);
  normals_done = other.normals_done;
  tangents_done = other.tangents_done;
  return *this;
}

MeshObject::~MeshObject() {
  MeshObject::clear(true);
  ::clear(palette, true);
  ::clear(render, true);
  ::clear(frames, true);
}

void MeshObject::clear(bool release) {
  ::clear(palette, release);
  ::clear(render, release);
  for (int32_t i = 0; i < frames.count; ++i) {
    ::clear(frames.data[i].nodes, release);
    ::clear(frames.data[i].triangles, release);
  }
  if (release) ::clear(frames, true);
  frames.count = 0;
  normals_done = 0;
  tangents_done = 0;
}

namespace {

// Palette positions by colour: open addressing over a power-of-two table,
// so a mesh of many colours costs one probe or so per node.
class ColourIndex {
 public:
  // The colour's position, added at `next` when new; `added` tells which.
  int32_t find_or_add(int32_t colour, int32_t next, bool& added) {
    if (2 * (used_ + 1) > static_cast<int64_t>(slots_.size())) grow();
    size_t i = slot_of(colour);
    while (slots_[i].position >= 0) {
      if (slots_[i].colour == colour) {
        added = false;
        return slots_[i].position;
      }
      i = (i + 1) & (slots_.size() - 1);
    }
    slots_[i] = {colour, next};
    ++used_;
    added = true;
    return next;
  }

 private:
  struct Slot {
    int32_t colour;
    int32_t position;  // -1: empty
  };
  size_t slot_of(int32_t colour) const {
    const uint64_t mixed = static_cast<uint64_t>(static_cast<uint32_t>(colour)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed >> 32) & (slots_.size() - 1);
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{0, -1});
    for (const Slot& slot : old) {
      if (slot.position < 0) continue;
      size_t i = slot_of(slot.colour);
      while (slots_[i].position >= 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }
  std::vector<Slot> slots_;
  int64_t used_ = 0;
};

}  // namespace

void MeshObject::rebuild_palette() {
  palette.count = 0;
  ColourIndex index;
  // Neighbouring nodes mostly share a colour: the last answer is kept.
  bool have_last = false;
  int32_t last_colour = 0;
  int32_t last_found = 0;
  for (int32_t f = 0; f < frames.count; ++f) {
    VertexList& nodes = frames.data[f].nodes;
    for (int32_t j = 0; j < nodes.count; ++j) {
      MeshVertex& node = nodes.data[j];
      if (!have_last || node.colour != last_colour) {
        bool added = false;
        last_found = index.find_or_add(node.colour, palette.count, added);
        if (added) append(palette, node.colour);
        last_colour = node.colour;
        have_last = true;
      }
      // Positions past 255 keep their low byte: the index is 8 bits wide.
      node.palette_index = static_cast<uint8_t>(last_found);
    }
  }
}

MeshObjectX& MeshObjectX::operator=(const MeshObjectX& other) {
  if (this == &other) return *this;
  MeshObject::operator=(other);
  has_colours = other.has_colours;
  static_vbo = other.static_vbo;
  dynamic_vbo = other.dynamic_vbo;
  cel_texture = other.cel_texture;
  names_context = other.names_context;
  cel_row_scale = other.cel_row_scale;
  copy_list(edges, other.edges);
  copy_list(facing, other.facing);
  texture_a = other.texture_a;
  texture_b = other.texture_b;
  welded = other.welded;
  return *this;
}

MeshObjectX& MeshObjectX::operator=(MeshObjectX&& other) noexcept {
  if (this == &other) return *this;
  MeshObject::operator=(static_cast<MeshObject&&>(other));
  has_colours = other.has_colours;
  static_vbo = other.static_vbo;
  static_vbo_version = other.static_vbo_version;
  dynamic_vbo = other.dynamic_vbo;
  cel_texture = other.cel_texture;
  names_context = other.names_context;
  cel_row_scale = other.cel_row_scale;
  edges = static_cast<GrowList<EdgeRecord>&&>(other.edges);
  facing = static_cast<GrowList<uint8_t>&&>(other.facing);
  texture_a = other.texture_a;
  texture_b = other.texture_b;
  welded = static_cast<WeldedMesh&&>(other.welded);
  other.forget_gl_names();
  return *this;
}

MeshObjectX::~MeshObjectX() {
  clear(true);
  ::clear(edges, true);
  ::clear(facing, true);
}

namespace {

// Deletes the part's GL objects; without a current context (the screen
// object took it at shutdown, or the program never drew) the names are only
// forgotten. Names made in another context are not this one's: deleting
// them would delete its own objects of those names.
void delete_gl_objects(const MeshObjectX& part) {
  if (!draw::ready()) return;
  const platform::GlContextId context = platform::gl_current_context();
  const bool welded_here = part.welded.buffer_context == context;
  const bool names_here = part.names_context == context;
  const int32_t buffers[4] = {names_here ? part.static_vbo : 0, names_here ? part.dynamic_vbo : 0,
                              welded_here ? part.welded.vertex_buffer : 0, welded_here ? part.welded.index_buffer : 0};
  for (int32_t buffer : buffers) draw::delete_buffer(static_cast<GLuint>(buffer));
  if (names_here) draw::delete_texture(static_cast<GLuint>(part.cel_texture));
}

}  // namespace

void MeshObjectX::clear(bool release) {
  // The open run may hold the part's buffers and its place.
  draw::end_run();
  MeshObject::clear(release);
  ::clear(edges, release);
  ::clear(facing, release);
  edges.grow_step = edges.first_capacity = SHADOW_LIST_STEP;
  facing.grow_step = facing.first_capacity = SHADOW_LIST_STEP;
  delete_gl_objects(*this);
  forget_gl_names();
  welded = WeldedMesh{};
}

void MeshObjectX::forget_gl_names() {
  static_vbo = 0;
  dynamic_vbo = 0;
  cel_texture = 0;
  welded.vertex_buffer = 0;
  welded.index_buffer = 0;
}

void MeshObjectX::names_to_current_context() {
  const platform::GlContextId context = platform::gl_current_context();
  if (context == 0 || context == names_context) return;
  static_vbo = 0;
  dynamic_vbo = 0;
  cel_texture = 0;
  names_context = context;
}

bool reserve_frames(GrowList<MeshFrame>& list, int32_t n) { return reserve(list, n); }

bool reserve_vertices(VertexList& list, int32_t n) { return reserve(list, n); }

bool reserve_parts(GrowList<MeshObjectX>& list, int32_t n) {
  using namespace grow_list_detail;
  if (list.capacity > n) return true;
  // The open run may hold the parts' places until its draws are sent.
  draw::end_run();
  const int32_t new_capacity = capacity_for(n, list.grow_step, list.first_capacity);
  StorageGuard<MeshObjectX> fresh{make_storage<MeshObjectX>(new_capacity), new_capacity};
  // Each part moves with its GL names; the old one forgets them.
  for (int32_t i = 0; i < list.count; ++i) fresh.data[i] = static_cast<MeshObjectX&&>(list.data[i]);
  free_storage(list.data, list.capacity);
  list.data = fresh.release();
  list.capacity = new_capacity;
  return true;
}

void set_vertex_colour(MeshVertex& vertex, int32_t colour) {
  vertex.colour = colour;
  if (is_reserved_colour(colour)) {
    vertex.r = vertex.g = vertex.b = vertex.a = 1.0f;
    return;
  }
  vertex.r = static_cast<float>(colour & 255) / 255.0f;
  vertex.g = static_cast<float>((colour >> 8) & 255) / 255.0f;
  vertex.b = static_cast<float>((colour >> 16) & 255) / 255.0f;
  vertex.a = 1.0f;
}

int32_t palette_has_colours(const GrowList<int32_t>& palette) {
  for (int32_t i = 0; i < palette.count; ++i) {
    const int32_t entry = palette.data[i];
    if (entry != WHITE_COLOUR && !is_reserved_colour(entry)) return 1;
  }
  return 0;
}
