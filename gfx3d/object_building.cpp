/*
 * Builds a mesh into an object slot from a sequence of commands. begin_object clears the slot to
 * one part with one empty frame and records the slot in object_building_state. begin_frame selects
 * or adds frames, add_vertex appends to the frame named by build_frame, and begin_group appends a
 * marker vertex that starts a new group. end_object resets the state, then keeps the slot valid
 * only if frame 0 has at least three nodes, every frame has frame 0's node count and the markers
 * line up, before deriving the palette, normals, triangles and bounds. The free functions pass the
 * game's commands to the global engine and do nothing when there is none.
 */
#include "gfx3d/object_building.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/call_by_name.h"
#include "core/engine_globals.h"
#include "gfx3d/engine3d.h"
#include "platform/console.h"

// Read by every building call to find the part; end_object sets it back to -1 on every path.
ObjectBuildingState object_building_state;

namespace {

// The part under construction, or null when none is (or its slot was
// emptied under it, by a load or a new engine object).
MeshObjectX* building_part(Orlumex3D& engine) {
  if (object_building_state.slot < 0) return nullptr;
  ObjectSlot* slot = engine.slot_at(object_building_state.slot);
  if (slot == nullptr || slot->parts.count == 0) return nullptr;
  MeshObjectX& part = slot->parts.data[0];
  // A slot emptied by a load has no frames, so this also yields null for it.
  return part.frames.count > 0 ? &part : nullptr;
}

// The frame that receives nodes, or null.
MeshFrame* building_frame(Orlumex3D& engine) {
  MeshObjectX* part = building_part(engine);
  // build_frame is set to 0 by begin_object and changed only by begin_frame.
  if (part == nullptr || engine.build_frame < 0 || engine.build_frame >= part->frames.count) return nullptr;
  return &part->frames.data[engine.build_frame];
}

// A zeroed vertex whose colour holds the marker, so is_group_marker later sees a group start
// rather than a point.
MeshVertex marker_node(int32_t marker) {
  MeshVertex node{};
  set_vertex_colour(node, marker);
  return node;
}

// Any other value, unknown ones included, becomes a strip.
int32_t marker_of_group(int32_t group_type) {
  if (group_type == GROUP_TRIANGLES) return MARKER_TRIANGLES;
  if (group_type == GROUP_FAN) return MARKER_FAN;
  return MARKER_STRIP;
}

// Every frame has its markers where frame 0 has them, of the same kind, so
// that all frames make the same triangles (counts already agree).
bool markers_agree(const MeshObjectX& part) {
  const VertexList& first = part.frames.data[0].nodes;
  for (int32_t f = 1; f < part.frames.count; ++f) {
    const VertexList& nodes = part.frames.data[f].nodes;
    // Uses frame 0's count for every frame; end_object calls this only after all counts have
    // matched it.
    for (int32_t i = 0; i < first.count; ++i) {
      const bool marker = is_group_marker(first.data[i].colour);
      if (marker != is_group_marker(nodes.data[i].colour)) return false;
      // Markers at the same index must also be the same kind, i.e. the same colour value.
      if (marker && first.data[i].colour != nodes.data[i].colour) return false;
    }
  }
  return true;
}

// For example, frame 2 with 10 nodes against 12 gives "Frame 2 has 10 nodes, but must have (like
// frame 0) 12 nodes".
std::string frame_text(int32_t frame, int32_t count, int32_t first_count) {
  return std::string(FRAME_TEXT_PARTS[0]) + std::to_string(frame) + FRAME_TEXT_PARTS[1] + std::to_string(count) +
         FRAME_TEXT_PARTS[2] + std::to_string(first_count) + FRAME_TEXT_PARTS[3];
}

}  // namespace

void Orlumex3D::begin_object(int32_t slot_number, int32_t group_type) {
  ObjectSlot* slot = slot_at(slot_number);
  if (slot == nullptr) return;
  build_frame = 0;
  ObjectSlot::clear(*slot, false);
  // The cleared part's storage is reused; only an empty list gets some.
  if (slot->parts.capacity < 1) reserve_parts(slot->parts, 1);
  slot->parts.count = 1;
  MeshObjectX& part = slot->parts.data[0];
  part.clear(false);
  reserve_frames(part.frames, 1);
  part.frames.count = 1;
  clear(part.frames.data[0].nodes, false);
  clear(part.frames.data[0].triangles, false);
  // This must come before begin_group, which finds the frame through object_building_state.slot;
  // otherwise the first marker would be dropped.
  object_building_state.slot = slot_number;
  begin_group(group_type);
}

void Orlumex3D::begin_frame(int32_t frame) {
  MeshObjectX* part = building_part(*this);
  // INT32_MAX is refused because frame + 1 below would overflow.
  if (part == nullptr || frame < 0 || frame == INT32_MAX) return;
  GrowList<MeshFrame>& frames = part->frames;
  if (frame >= frames.count) {
    // Room for frame + 1 frames: a request of n within the first capacity
    // gives exactly that capacity, which holds n frames, not n + 1.
    reserve_frames(frames, frame + 1);
    // The frames that are skipped are emptied too. For example, with count 1 and frame 3, frames 1
    // to 3 are cleared and the count becomes 4; frames 1 and 2 keep 0 nodes, so end_object rejects
    // the object unless they are filled.
    for (int32_t f = frames.count; f <= frame; ++f) {
      clear(frames.data[f].nodes, false);
      clear(frames.data[f].triangles, false);
    }
    frames.count = frame + 1;
  }
  MeshFrame& target = frames.data[frame];
  // Every frame starts with the group kind of frame 0.
  if (target.nodes.count == 0 && frames.data[0].nodes.count > 0) append(target.nodes, frames.data[0].nodes.data[0]);
  build_frame = frame;
}

void Orlumex3D::add_vertex(float x, float y, float z, float u, float v, int32_t colour) {
  MeshFrame* frame = building_frame(*this);
  if (frame == nullptr) return;
  MeshVertex node{};
  node.position[0] = x;
  node.position[1] = y;
  node.position[2] = z;
  node.u = u;
  node.v = -v;
  // A marker value would turn the vertex into a group start: white instead.
  set_vertex_colour(node, is_group_marker(colour) ? WHITE_COLOUR : colour);
  append(frame->nodes, node);
  char line[32];
  // The count includes the opening marker, so the third vertex of frame 0 prints "0 4".
  const int length = std::snprintf(line, sizeof line, VERTEX_LINE_FORMAT, build_frame, frame->nodes.count);
  if (length > 0) platform::write_stdout(line, static_cast<size_t>(length));
}

void Orlumex3D::begin_group(int32_t group_type) {
  MeshFrame* frame = building_frame(*this);
  if (frame == nullptr) return;
  append(frame->nodes, marker_node(marker_of_group(group_type)));
}

void Orlumex3D::end_object() {
  MeshObjectX* part = building_part(*this);
  if (part == nullptr) {
    object_building_state.slot = -1;
    return;
  }
  // This is read before the state is reset on the next line; the index is in range because
  // building_part just found it through slot_at.
  ObjectSlot& slot = object_slots.data[object_building_state.slot];
  object_building_state.slot = -1;
  slot.multi_part = 0;
  // The count includes the marker, so frame 0 needs at least two real vertices besides it.
  if (part->frames.count == 0 || part->frames.data[0].nodes.count < 3) {
    part->clear(true);
    slot.valid = 0;
    return;
  }
  // The slot is set valid first, and each failed check below clears it again.
  slot.valid = 1;
  const int32_t first_count = part->frames.data[0].nodes.count;
  for (int32_t f = 1; f < part->frames.count; ++f) {
    const int32_t count = part->frames.data[f].nodes.count;
    if (count != first_count) {
      debug_output(frame_text(f, count, first_count).c_str());
      slot.valid = 0;
      return;
    }
  }
  if (!markers_agree(*part)) {
    slot.valid = 0;
    return;
  }
  // This runs only after every check passes. Normals are built only in modes 1 and 2.
  part->rebuild_palette();
  if (normals_mode == 1 || normals_mode == 2) part->build_normals(true, normals_mode == 2, false);
  part->build_triangles();
  part->compute_bounds();
}

void start_object(int32_t slot) {
  // Every object started by command opens with a strip group.
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->begin_object(slot, GROUP_STRIP);
}

void start_object_frame(int32_t frame) {
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->begin_frame(frame);
}

void add_object_vertex(double x, double y, double z, double u, double v, int32_t colour) {
  if (engine_globals.engine3d == nullptr) return;
  engine_globals.engine3d->add_vertex(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                                      static_cast<float>(u), static_cast<float>(v), colour);
}

void start_object_strip() {
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->begin_group(GROUP_STRIP);
}

void end_object() {
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->end_object();
}

void set_normals_mode(int32_t n) {
  // For n of 0 or more this keeps 0 to 2. A negative n gives -1 or -2, which end_object treats as
  // no normals.
  if (engine_globals.engine3d != nullptr) engine_globals.engine3d->normals_mode = n % 3;
}

int32_t find_free_object_slot() {
  Orlumex3D* engine = engine_globals.engine3d;
  if (engine == nullptr) return -1;
  // A slot counts as free while valid is 0, including one still being built or one whose
  // end_object failed.
  for (int32_t i = 0; i < OBJECT_SLOT_COUNT; ++i) {
    if (engine->object_slots.data[i].valid == 0) return i;
  }
  return -1;
}
