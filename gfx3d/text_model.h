// The text model: whitespace-separated numbers after the header word
// "VXMA", read into a TextModel and converted into a mesh of one triangle
// fan per face.
#pragma once
#include <cstdint>

#include "core/grow_list.h"
#include "gfx3d/mesh.h"

constexpr const char* TEXT_MODEL_HEADER = "VXMA";
constexpr float TEXT_MODEL_VERSION = 1.1f;
constexpr int32_t TEXT_MODEL_TOKEN_SIZE = 1024;
// A comment is skipped this many bytes at a time at most.
constexpr int32_t TEXT_MODEL_COMMENT_SKIP = 512;
// A model whose loaded mesh would hold more bytes of vertex records than
// this many per byte of its file is refused as damaged. Each frame repeats
// every face, and a face of n corners becomes n + 1 nodes and n - 2
// triangles of three records each, so a small text could otherwise ask
// for gigabytes. Dense animated models (many frames of shared vertices)
// come to about 50 to 75; the game's own models to less than 10.
constexpr int64_t TEXT_MODEL_MESH_BYTES_PER_BYTE = 128;

struct TextModelFace {
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;
  GrowList<int32_t> vertex_indices;
  GrowList<int32_t> texcoord_indices;
};

struct TextModelVertex {
  float x;
  float y;
  float z;
  float nx;
  float ny;
  float nz;
};

struct TextCoordPair {
  float u;
  float v;
};

// Why parse_text_model refused a file.
enum class TextModelRefusal : int32_t {
  NONE = 0,
  NOT_A_TEXT_MODEL = 1,  // no header word "VXMA" first
  DAMAGED = 2,           // counts or indices that do not fit
  TOO_LARGE = 3,         // a mesh past TEXT_MODEL_MESH_BYTES_PER_BYTE
  NEWER_VERSION = 4,     // a version above TEXT_MODEL_VERSION
};

// The bytes being parsed and the place reached.
struct TextModelSource {
  const uint8_t* bytes;
  int64_t size;
  int64_t position;
  TextModelRefusal refusal = TextModelRefusal::DAMAGED;  // when the parse fails
};

struct TextModel {
  char token[TEXT_MODEL_TOKEN_SIZE];
  GrowList<TextModelFace> faces;
  GrowList<TextCoordPair> texcoords;
  GrowList<GrowList<TextModelVertex>> frames;
};

// The next token as a number; 0 when the data ends first.
float read_model_number(TextModel& model, TextModelSource& source);
// Parses the file (memory files too); true when the header word and the
// version were accepted, every count and index fits, and the mesh stays
// within TEXT_MODEL_MESH_BYTES_PER_BYTE; otherwise why says why.
bool parse_text_model(TextModel& model, const char* name, TextModelRefusal* why = nullptr);
// The bytes of vertex records a mesh of these faces and frames holds once
// loaded: every frame's nodes and triangle corners, and frame 0's corners
// once more as the render list.
int64_t text_model_mesh_bytes(int64_t frames, int64_t nodes_per_frame, int64_t triangles_per_frame);
// Replaces the mesh's content with the model's frames.
void convert_text_model(const TextModel& model, MeshObject& mesh);
