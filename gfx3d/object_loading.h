// Filling object slots from model and scene files, writing them back, and
// the object commands of the game language.
#pragma once
#include <cstdint>

#include "core/engine_string.h"
#include "gfx3d/engine3d.h"

// The command a failed load names in the engine log.
constexpr const char* LOAD_OBJECT_COMMAND = "load_object";
// The first bytes of a scene file (an INI document behind a comment line).
constexpr const char* SCENE_FILE_MAGIC = ";VXW";
constexpr const char* SCENE_TEXTURES_SECTION = "textures";
constexpr const char* SCENE_OBJECTS_SECTION = "objects";
constexpr const char* SCENE_COUNT_KEY = "count";
constexpr const char* SCENE_TEXTURE_A_SUFFIX = "ta";
constexpr const char* SCENE_TEXTURE_B_SUFFIX = "tb";
constexpr const char* SCENE_MISSING_VALUE = "0";

// A scene's parts together hold at most this many bytes of vertex records
// per byte of its files (the scene file and each model file it names, each
// counted once): a model named by many parts is held once per part, so a
// few kilobytes naming one model thousands of times could otherwise ask
// for gigabytes. Fifty parts of one dense model of 7 KB come to about 2,500.
constexpr int64_t SCENE_MESH_BYTES_PER_BYTE = 4096;

// Fills a cleared slot from the scene file. False (slot cleared) when a
// count exceeds what the file's bytes could describe or the parts would
// pass SCENE_MESH_BYTES_PER_BYTE. Each model file is read once.
bool load_scene_file(const char* name, ObjectSlot& slot, int32_t colour_key);
// A picture file as a GL texture (BMP, PNG, then JPEG); 0 when none reads.
uint32_t load_scene_texture(const char* path, int32_t colour_key);

// The game's commands. Slot numbers outside 0 to 4095 do nothing (load,
// scale) or answer 0 (save, count).
void load_object(const EngineString& name, int32_t slot);
int32_t save_object(const EngineString& name, int32_t slot);
int32_t count_object_faces(int32_t slot);
void scale_object(int32_t slot, double x, double y, double z);
