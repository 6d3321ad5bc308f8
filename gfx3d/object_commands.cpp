// Face counts and scaling of objects by slot number.
#include "core/engine_globals.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/object_loading.h"

// Faces come from frame 0's triangle list of each part, at three vertices per face.
int32_t count_object_faces(int32_t slot) {
  Orlumex3D* engine = engine_globals.engine3d;
  const ObjectSlot* object = engine == nullptr ? nullptr : engine->slot_at(slot);
  if (object == nullptr) return 0;
  // The sum is kept in 64 bits; for example, parts with 300 and 600 entries give 900 / 3 = 300
  // faces.
  int64_t corners = 0;
  for (int32_t i = 0; i < object->parts.count; ++i) {
    const MeshObjectX& part = object->parts.data[i];
    if (part.frames.count > 0) corners += part.frames.data[0].triangles.count;
  }
  return static_cast<int32_t>(corners / 3);
}

void scale_object(int32_t slot, double x, double y, double z) {
  Orlumex3D* engine = engine_globals.engine3d;
  ObjectSlot* object = engine == nullptr ? nullptr : engine->slot_at(slot);
  if (object == nullptr) return;
  for (int32_t i = 0; i < object->parts.count; ++i) {
    // Each part is scaled separately, by the same factors.
    object->parts.data[i].scale(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  }
}
