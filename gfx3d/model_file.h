// The model file: the engine's byte format for a mesh (by custom ".vxm"),
// read in every version from 1.02 to 2.0 and written as 2.0. A file without
// the magic number is read as a text model.
#pragma once
#include <cstdint>

#include "gfx3d/mesh.h"

constexpr int32_t MODEL_FILE_MAGIC = 13021975;
constexpr double MODEL_FILE_VERSION = 2.0;
constexpr double MODEL_FILE_OLDEST_VERSION = 1.02;

constexpr int32_t MODEL_NORMAL_COUNT = 162;
extern const float MODEL_NORMAL_TABLE[MODEL_NORMAL_COUNT][3];

constexpr const char* MODEL_VERSION_MESSAGE_FORMAT = "Wrong .vxm version: %.2f. Can use 1.02-%.2f\n";
constexpr const char* MODEL_READ_ERROR_TEXT = "# read error\n";

// Sizes of the records, for the checks against the bytes still unread.
constexpr int64_t MODEL_HEADER_SIZE = 24;
constexpr int64_t MODEL_NODE_SIZE = 14;        // version 2.0
constexpr int64_t MODEL_PACKED_NODE_SIZE = 5;  // older versions
constexpr int64_t MODEL_PACKED_FRAME_HEAD = 28;

// Told of each frame of a binary model file once its nodes are read (the
// palette is whole by then), in order: a loader builds that frame's
// triangle lists while its nodes are still cached. A text model tells
// nothing; a read that fails later still leaves the mesh cleared.
struct ModelFrameListener {
  void (*frame_read)(MeshObject& mesh, int32_t frame, void* context);
  void* context;
};

// Replaces the mesh's content with the file's (memory files too). A broken
// file logs the read error and leaves the mesh cleared.
bool read_model_file(MeshObject& mesh, const char* name, const ModelFrameListener* listener = nullptr);
// read_model_file of the file name, whose whole content the caller read
// into bytes (once for many reads of one file); a text model is read from
// the file.
bool read_model_bytes(MeshObject& mesh, const char* name, const uint8_t* bytes, int32_t size,
                      const ModelFrameListener* listener = nullptr);
// Writes the mesh as a version 2.0 file, replacing the old file only once
// every byte is written. False for a mesh without frames, one the reader
// would refuse (frames of other node counts than frame 0, palette indices
// past the palette, markers elsewhere than in frame 0), a memory-file name,
// or any failure; the old file then stays as it was.
bool write_model_file(const MeshObject& mesh, const char* name);
// The table entry nearest the normal's direction.
uint8_t quantise_normal(const float* normal);

// The error path's log lines, shared with the text model.
void log_model_read_error(const char* name);
