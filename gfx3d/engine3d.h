// The 3D engine object and its numbered object slots.
#pragma once
#include <cstdint>

#include "core/engine_string.h"
#include "core/grow_list.h"
#include "gfx3d/mesh.h"

struct OpenGLOrlumex;

constexpr int32_t OBJECT_SLOT_COUNT = 4096;
constexpr int32_t OBJECT_SLOTS_STEP = 128;
constexpr int32_t OBJECT_SLOTS_FIRST_CAPACITY = 512;
// A slot's parts and textures usually number one.
constexpr int32_t SLOT_LIST_STEP = 1;

struct ObjectSlot {
  uint8_t valid = 0;       // 1 while the slot holds a finished object
  uint8_t multi_part = 0;  // 1 when each part binds its own textures
  GrowList<MeshObjectX> parts;
  GrowList<uint32_t> textures;  // GL names owned by the slot

  ObjectSlot();
  ObjectSlot(const ObjectSlot&) = delete;
  ObjectSlot& operator=(const ObjectSlot&) = delete;
  ~ObjectSlot();

  // Empties the slot: parts cleared (and with release destroyed and freed),
  // textures deleted with one call.
  static void clear(ObjectSlot& slot, bool release);
};

// Sizes the slot table to n slots; slots that move keep their GL names.
void reserve_object_slots(GrowList<ObjectSlot>& list, int32_t n);

struct Orlumex3D {
  explicit Orlumex3D(OpenGLOrlumex* screen);
  Orlumex3D(const Orlumex3D&) = delete;
  Orlumex3D& operator=(const Orlumex3D&) = delete;
  virtual ~Orlumex3D();

  // Clears the slot and loads the file into it; true when it holds an object.
  bool load_object(const EngineString& name, int32_t slot);
  // Writes the slot's first part as a model file; what the writer answered.
  int32_t save_object(const EngineString& name, int32_t slot);
  // The slot of that number, or null outside 0 to 4095.
  ObjectSlot* slot_at(int32_t slot);

  GrowList<ObjectSlot> object_slots{OBJECT_SLOTS_STEP, OBJECT_SLOTS_FIRST_CAPACITY};
  OpenGLOrlumex* screen;  // not owned
};
