/*
 * Builds the 3D engine object and manages its table of numbered object slots. The constructor
 * gives the projection, view and transform stack defined values, sizes the slot table to all 4096
 * slots, and registers the engine with its screen. Slots own their parts and GL texture names.
 * Clearing a slot frees them. Growing the table moves slots without deleting any name. The
 * destructor clears every slot and deletes every shader slot.
 */
#include "gfx3d/engine3d.h"

#include "draw/draw_layer.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/scene_math.h"

ObjectSlot::ObjectSlot() { clear(*this, true); }

ObjectSlot::~ObjectSlot() { clear(*this, true); }

void ObjectSlot::clear(ObjectSlot& slot, bool release) {
  // Each part's own clear ends the open draw run and deletes the part's GL objects, so this runs
  // before the part storage is freed.
  for (int32_t i = 0; i < slot.parts.count; ++i) slot.parts.data[i].clear(release);
  // Destroying the storage destroys every constructed part in it.
  if (release) ::clear(slot.parts, true);
  slot.valid = 0;
  slot.parts.count = 0;
  slot.multi_part = 0;
  // Every texture name the slot holds is deleted before the count drops to zero, so a cleared slot
  // owns no GL textures.
  for (int32_t i = 0; i < slot.textures.count; ++i) draw::delete_texture(slot.textures.data[i]);
  if (release) ::clear(slot.textures, true);
  slot.textures.count = 0;
  // The list steps are reset after a release so that a refilled slot grows one part or texture at
  // a time.
  slot.parts.grow_step = slot.parts.first_capacity = SLOT_LIST_STEP;
  slot.textures.grow_step = slot.textures.first_capacity = SLOT_LIST_STEP;
}

void reserve_object_slots(GrowList<ObjectSlot>& list, int32_t n) {
  using namespace grow_list_detail;
  // The table only grows. A smaller n just lowers the count, and slots past it keep their
  // contents.
  if (list.capacity <= n) {
    const int32_t new_capacity = capacity_for(n, list.grow_step, list.first_capacity);
    StorageGuard<ObjectSlot> fresh{make_storage<ObjectSlot>(new_capacity), new_capacity};
    // Slots move: their lists change hands, so no GL name is deleted.
    for (int32_t i = 0; i < list.count; ++i) {
      ObjectSlot& from = list.data[i];
      ObjectSlot& to = fresh.data[i];
      to.valid = from.valid;
      to.multi_part = from.multi_part;
      to.parts = static_cast<GrowList<MeshObjectX>&&>(from.parts);
      to.textures = static_cast<GrowList<uint32_t>&&>(from.textures);
    }
    free_storage(list.data, list.capacity);
    list.data = fresh.release();
    list.capacity = new_capacity;
  }
  // The count becomes n whether or not storage grew.
  list.count = n;
}

Orlumex3D::Orlumex3D(OpenGLOrlumex* screen_object) : screen(screen_object) {
  // Defined matrices and levels until the first scene start.
  set_identity(projection);
  set_identity(view);
  reset_transform_stack();
  reserve_object_slots(object_slots, OBJECT_SLOT_COUNT);
  if (screen != nullptr) screen->scene = this;
}

Orlumex3D::~Orlumex3D() {
  // The loop walks the whole capacity rather than the count, in reverse, so every constructed slot
  // in storage is cleared.
  for (int32_t i = object_slots.capacity - 1; i >= 0; --i) ObjectSlot::clear(object_slots.data[i], true);
  ::clear(object_slots, true);
  for (uint32_t i = 0; i < SHADER_SLOT_COUNT; ++i) delete_shader(i);
}

ObjectSlot* Orlumex3D::slot_at(int32_t slot) {
  // Returns null for negative numbers, for 4096 and up, and for numbers past the table's current
  // count.
  if (slot < 0 || slot >= OBJECT_SLOT_COUNT || slot >= object_slots.count) return nullptr;
  return &object_slots.data[slot];
}

void Orlumex3D::set_texture_offset(float u, float v) {
  texture_offset_u = u;
  texture_offset_v = v;
}
