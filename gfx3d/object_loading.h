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

// What a scene holds once loaded, its parts' vertex records (a model named
// by many parts once per part) and its pictures' pixels (4 bytes a pixel,
// each file once), stays within SCENE_HELD_BYTES_FREE plus
// SCENE_HELD_BYTES_PER_BYTE for each byte of its files: the scene file and
// each file it names that loads as the picture or model it is named for,
// counted once however the scene spells it. A part
// holds at most about 140 bytes a byte of its model, so any one model fits
// and a dense one (about 40 a byte) fits a dozen times; the free bytes let
// a small scene place a small model hundreds of times or take a 2048 x 2048
// picture from a few kilobytes of PNG.
constexpr int64_t SCENE_HELD_BYTES_FREE = int64_t{64} << 20;
constexpr int64_t SCENE_HELD_BYTES_PER_BYTE = 512;

// Fills a cleared slot from the scene file. False (slot cleared) when a
// count exceeds what the file's bytes could describe or the scene would
// hold more than its bound (checked before each picture is decoded, against
// the files read so far, and before any part is copied). Entries that name
// one file, by any spelling (a disk file through "./", links or letter
// case, a pack entry by its last component), read and decode it once.
bool load_scene_file(const char* name, ObjectSlot& slot, int32_t colour_key);
// A picture file as a GL texture (BMP, PNG, then JPEG); 0 when none reads.
// pixel_bytes, when given, gets the bytes of the decoded picture (0 when
// none decoded).
uint32_t load_scene_texture(const char* path, int32_t colour_key, int64_t* pixel_bytes = nullptr);

// The game's commands. Slot numbers outside 0 to 4095 do nothing (load,
// scale) or answer 0 (save, count).
void load_object(const EngineString& name, int32_t slot);
int32_t save_object(const EngineString& name, int32_t slot);
int32_t count_object_faces(int32_t slot);
void scale_object(int32_t slot, double x, double y, double z);
