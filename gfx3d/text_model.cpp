#include "gfx3d/text_model.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/number_text.h"
#include "core/numeric.h"
#include "files/file_channel.h"
#include "files/text_store_io.h"

namespace {

bool is_separator(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#'; }

// Skips the rest of a comment's line, at most TEXT_MODEL_COMMENT_SKIP bytes.
void skip_comment(TextModelSource& source) {
  for (int32_t i = 0; i < TEXT_MODEL_COMMENT_SKIP && source.position < source.size; ++i) {
    if (source.bytes[source.position++] == '\n') break;
  }
}

// The next token into model.token; false when the data ends first. A token
// keeps its first TEXT_MODEL_TOKEN_SIZE - 1 bytes; the rest is consumed.
bool read_token(TextModel& model, TextModelSource& source) {
  int32_t length = 0;
  bool started = false;
  while (source.position < source.size) {
    const uint8_t c = source.bytes[source.position++];
    if (is_separator(c)) {
      if (c == '#') skip_comment(source);
      if (started) break;
      continue;
    }
    started = true;
    if (length < TEXT_MODEL_TOKEN_SIZE - 1) model.token[length++] = static_cast<char>(c);
  }
  model.token[length] = 0;
  return started;
}

int64_t unread(const TextModelSource& source) { return source.size - source.position; }

// A count, index or colour: the number truncated toward zero.
int32_t read_integer(TextModel& model, TextModelSource& source) {
  return truncate_to_int32(read_model_number(model, source));
}

// A count larger than the bytes still unread cannot be what the file holds.
bool read_count(TextModel& model, TextModelSource& source, int32_t& count) {
  count = read_integer(model, source);
  return count <= unread(source);
}

// Fewest bytes of a whole face ("r g b n", each number with its separator):
// bounds how many faces the unread bytes can still hold.
constexpr int64_t SMALLEST_FACE_BYTES = 8;

bool parse_text(TextModel& model, TextModelSource& source) {
  if (!read_token(model, source) || std::strcmp(model.token, TEXT_MODEL_HEADER) != 0) {
    source.refusal = TextModelRefusal::NOT_A_TEXT_MODEL;
    return false;
  }
  const float version = read_model_number(model, source);
  if (version > TEXT_MODEL_VERSION) {
    source.refusal = TextModelRefusal::NEWER_VERSION;
    return false;
  }

  int32_t pairs;
  if (!read_count(model, source, pairs)) return false;
  reserve_exactly(model.texcoords, pairs);
  for (int32_t i = 0; i < pairs; ++i) {
    TextCoordPair pair;
    pair.u = read_model_number(model, source);
    pair.v = read_model_number(model, source);
    append(model.texcoords, pair);
  }

  int32_t faces;
  if (!read_count(model, source, faces)) return false;
  // Reserved once: a face list that grows copies every face it holds.
  if (faces > 0) {
    reserve_exactly(model.faces,
                    static_cast<int32_t>(std::min<int64_t>(faces, unread(source) / SMALLEST_FACE_BYTES + 1)));
  }
  int64_t nodes_per_frame = 0;
  int64_t triangles_per_frame = 0;
  for (int32_t i = 0; i < faces; ++i) {
    // Faces after the end of the data change nothing: no frame can follow.
    if (unread(source) <= 0) break;
    TextModelFace face;
    face.r = read_integer(model, source);
    face.g = read_integer(model, source);
    face.b = read_integer(model, source);
    int32_t corners;
    if (!read_count(model, source, corners)) return false;
    reserve_exactly(face.vertex_indices, corners);
    reserve_exactly(face.texcoord_indices, corners);
    for (int32_t k = 0; k < corners; ++k) {
      append(face.vertex_indices, read_integer(model, source));
      append(face.texcoord_indices, read_integer(model, source));
    }
    nodes_per_frame += 1 + face.vertex_indices.count;
    if (face.vertex_indices.count > 2) triangles_per_frame += face.vertex_indices.count - 2;
    if (model.faces.count < model.faces.capacity) {
      model.faces.data[model.faces.count++] = static_cast<TextModelFace&&>(face);
    } else {
      append(model.faces, face);
    }
  }

  int32_t frames;
  if (!read_count(model, source, frames)) return false;
  // Every frame repeats every face: the mesh, not the text, would grow.
  // Its cost is known before anything of it is allocated.
  if (frames > 0 && (nodes_per_frame > INT32_MAX ||
                     text_model_mesh_bytes(frames, nodes_per_frame, triangles_per_frame) >
                         TEXT_MODEL_MESH_BYTES_PER_BYTE * source.size)) {
    source.refusal = TextModelRefusal::TOO_LARGE;
    return false;
  }
  reserve_exactly(model.frames, frames);
  const bool with_normals = version >= TEXT_MODEL_VERSION;
  for (int32_t f = 0; f < frames; ++f) {
    int32_t vertices;
    if (!read_count(model, source, vertices)) return false;
    GrowList<TextModelVertex> list;
    reserve_exactly(list, vertices);
    for (int32_t i = 0; i < vertices; ++i) {
      TextModelVertex vertex{};
      vertex.x = read_model_number(model, source);
      vertex.y = read_model_number(model, source);
      vertex.z = read_model_number(model, source);
      if (with_normals) {
        vertex.nx = read_model_number(model, source);
        vertex.ny = read_model_number(model, source);
        vertex.nz = read_model_number(model, source);
      }
      append(list, vertex);
    }
    // Moved into the room reserved above (append would copy the list).
    model.frames.data[model.frames.count++] = static_cast<GrowList<TextModelVertex>&&>(list);
  }
  return true;
}

// Every corner must name a vertex of every frame and, when the model has
// texture coordinates, one of its pairs.
bool indices_fit(const TextModel& model) {
  int32_t fewest_vertices = INT32_MAX;
  for (int32_t f = 0; f < model.frames.count; ++f) {
    fewest_vertices = std::min(fewest_vertices, model.frames.data[f].count);
  }
  const int32_t pairs = model.texcoords.count;
  for (int32_t i = 0; i < model.faces.count; ++i) {
    const TextModelFace& face = model.faces.data[i];
    for (int32_t k = 0; k < face.vertex_indices.count; ++k) {
      const int32_t vertex = face.vertex_indices.data[k];
      if (vertex < 0 || (model.frames.count > 0 && vertex >= fewest_vertices)) return false;
      const int32_t pair = face.texcoord_indices.data[k];
      if (pairs > 0 && (pair < 0 || pair >= pairs)) return false;
    }
  }
  return true;
}

}  // namespace

int64_t text_model_mesh_bytes(int64_t frames, int64_t nodes_per_frame, int64_t triangles_per_frame) {
  // In doubles: the product of counts a hostile file gives may pass 64 bits.
  const double corners = 3.0 * static_cast<double>(triangles_per_frame);
  const double records = static_cast<double>(frames) * (static_cast<double>(nodes_per_frame) + corners) + corners;
  const double bytes = records * static_cast<double>(sizeof(MeshVertex));
  return bytes >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(bytes);
}

float read_model_number(TextModel& model, TextModelSource& source) {
  if (!read_token(model, source)) return 0.0f;
  return static_cast<float>(text_to_double(model.token));
}

bool parse_text_model(TextModel& model, const char* name, TextModelRefusal* why) {
  if (why != nullptr) *why = TextModelRefusal::DAMAGED;
  clear(model.faces, false);
  clear(model.frames, false);
  clear(model.texcoords, false);
  FileChannel channel;
  if (name == nullptr || !file_channel_open_read(channel, name)) return false;
  TextModelSource source{channel.memory, channel.size > 0 ? channel.size : 0, 0};
  std::vector<uint8_t> bytes;
  if (channel.memory == nullptr) {
    // One read of the whole file; the tokens are cut from memory.
    bytes.resize(static_cast<size_t>(source.size));
    if (source.size > 0 && !file_channel_read(channel, bytes.data(), static_cast<int32_t>(source.size))) {
      file_channel_close(channel);
      return false;
    }
    source.bytes = bytes.data();
  }
  // Windows editors put a byte-order mark before the text; it is no token.
  if (source.size >= 3 && std::memcmp(source.bytes, UTF8_BYTE_ORDER_MARK, 3) == 0) source.position = 3;
  const bool parsed = parse_text(model, source) && indices_fit(model);
  file_channel_close(channel);
  if (why != nullptr) *why = parsed ? TextModelRefusal::NONE : source.refusal;
  return parsed;
}

void convert_text_model(const TextModel& model, MeshObject& mesh) {
  mesh.clear(true);
  mesh.normals_done = 1;
  MeshVertex marker{};
  marker.colour = MARKER_FAN;
  marker.r = marker.g = marker.b = marker.a = 1.0f;
  // parse_text_model keeps node_count times the frames within its cap.
  int32_t node_count = 0;
  for (int32_t i = 0; i < model.faces.count; ++i) node_count += 1 + model.faces.data[i].vertex_indices.count;
  const bool has_pairs = model.texcoords.count > 0;
  // Each list holds just what the model gives it, as the binary reader's
  // do: at the lists' first capacity a frame of one node took 512.
  reserve_exactly(mesh.frames, model.frames.count);
  for (int32_t f = 0; f < model.frames.count; ++f) {
    const TextModelVertex* vertices = model.frames.data[f].data;
    VertexList& nodes = mesh.frames.data[f].nodes;
    reserve_exactly(nodes, node_count);
    for (int32_t i = 0; i < model.faces.count; ++i) {
      const TextModelFace& face = model.faces.data[i];
      append(nodes, marker);
      const int32_t colour = (face.r & 255) | (face.g & 255) << 8 | (face.b & 255) << 16;
      for (int32_t k = 0; k < face.vertex_indices.count; ++k) {
        const TextModelVertex& vertex = vertices[face.vertex_indices.data[k]];
        MeshVertex node{};
        node.position[0] = vertex.x;
        node.position[1] = vertex.y;
        node.position[2] = vertex.z;
        node.normal[0] = vertex.nx;
        node.normal[1] = vertex.ny;
        node.normal[2] = vertex.nz;
        if (has_pairs) {
          const TextCoordPair& pair = model.texcoords.data[face.texcoord_indices.data[k]];
          node.u = pair.u;
          node.v = -pair.v;
        }
        set_vertex_colour(node, colour);
        append(nodes, node);
      }
    }
  }
  mesh.frames.count = model.frames.count;
  mesh.rebuild_palette();
}
