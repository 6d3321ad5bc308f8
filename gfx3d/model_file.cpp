#include "gfx3d/model_file.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files/load_report.h"
#include "files/file_replacement.h"
#include "files/memory_blocks.h"
#include "gfx3d/text_model.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/memory.h"

namespace {

uint32_t le_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
int32_t le_i32(const uint8_t* p) { return static_cast<int32_t>(le_u32(p)); }
float le_f32(const uint8_t* p) {
  const uint32_t bits = le_u32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
double le_f64(const uint8_t* p) {
  const uint64_t bits = static_cast<uint64_t>(le_u32(p)) | static_cast<uint64_t>(le_u32(p + 4)) << 32;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void put_u32(std::string& out, uint32_t value) {
  const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 24)};
  out.append(bytes, 4);
}
void put_f32(std::string& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_u32(out, bits);
}
void put_f64(std::string& out, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put_u32(out, static_cast<uint32_t>(bits));
  put_u32(out, static_cast<uint32_t>(bits >> 32));
}

int64_t unread(const FileChannel& channel) {
  return static_cast<int64_t>(channel.size) - static_cast<int64_t>(channel.position);
}

// n bytes when the file still holds them, else false: a file that ends
// early is never read as values that are not there.
bool read_exact(FileChannel& channel, void* destination, int64_t n) {
  if (n < 0 || unread(channel) < n) return false;
  if (n == 0) return true;
  return file_channel_read(channel, destination, static_cast<int32_t>(n));
}

// A disk file is read this many bytes at a time (or a record at a time,
// when one is larger): a block small enough to stay in the core's cache
// while its nodes are taken.
constexpr int64_t MODEL_READ_BLOCK = 1 << 18;

// The file's bytes after the magic, in order: a memory file is read in
// place, a disk file a block at a time (a read per frame header would make
// a file of many small frames cost a system call each).
class ModelBytes {
 public:
  explicit ModelBytes(FileChannel& channel) : channel_(channel) {}

  int64_t remaining() const { return unread(channel_) + (end_ - at_); }

  // The next n bytes, or null when the file holds fewer.
  const uint8_t* take(int64_t n) {
    if (n < 0 || n > remaining()) return nullptr;
    if (channel_.handle == platform::NO_FILE) {
      if (channel_.memory == nullptr) return nullptr;
      const uint8_t* bytes = channel_.memory + channel_.position;
      channel_.position += static_cast<int32_t>(n);
      return bytes;
    }
    if (end_ - at_ < n && !fill(n)) return nullptr;
    const uint8_t* bytes = buffer_.get() + at_;
    at_ += n;
    return bytes;
  }

 private:
  // At least n bytes buffered, the unread ones moved to the front.
  bool fill(int64_t n) {
    const int64_t kept = end_ - at_;
    const int64_t wanted = std::min(std::max(n, MODEL_READ_BLOCK), kept + unread(channel_));
    if (wanted > capacity_) {
      std::unique_ptr<uint8_t[]> larger(new uint8_t[static_cast<size_t>(wanted)]);
      if (kept > 0) std::memcpy(larger.get(), buffer_.get() + at_, static_cast<size_t>(kept));
      buffer_ = std::move(larger);
      capacity_ = wanted;
    } else if (kept > 0) {
      std::memmove(buffer_.get(), buffer_.get() + at_, static_cast<size_t>(kept));
    }
    at_ = 0;
    end_ = kept;
    if (!read_exact(channel_, buffer_.get() + kept, wanted - kept)) return false;
    end_ = wanted;
    return end_ >= n;
  }

  FileChannel& channel_;
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t capacity_ = 0;
  int64_t at_ = 0;
  int64_t end_ = 0;
};

// A node record in two parts: what each node has of its own (position,
// normal, u and v) and what it takes from its palette entry (the rest).
constexpr size_t NODE_HEAD_SIZE = offsetof(MeshVertex, light_rgb);
static_assert(NODE_HEAD_SIZE == 8 * sizeof(float), "position, normal, u, v lead the record");

// How many records ahead of the node being written its storage is fetched:
// a model's nodes are far larger than the caches, and each store would
// otherwise wait for its line in turn.
constexpr int32_t NODE_WRITE_AHEAD = 32;

struct TexturePair {
  float u;
  float v;
};

struct ModelReader {
  ModelReader(ModelBytes& file, MeshObject& target, const ModelFrameListener* told)
      : bytes_in(file), mesh(target), listener(told) {}

  ModelBytes& bytes_in;
  MeshObject& mesh;
  const ModelFrameListener* listener;
  bool packed = false;  // versions below 2.0
  int32_t palette_count = 0;
  int32_t pair_count = 0;
  // Per palette entry, the record a node of that entry starts from: the
  // colour, its components, light, tangent and bitangent; and whether the
  // entry is a group marker.
  std::vector<MeshVertex> tails;
  std::vector<uint8_t> markers;
  // The pairs as nodes take them (v negated for the older versions).
  std::vector<TexturePair> pairs;
  std::vector<uint8_t> frame0_markers;

  bool read_palette() {
    GrowList<int32_t>& palette = mesh.palette;
    palette.grow_step = palette.first_capacity = 1;
    if (palette_count <= 0) return true;
    const int64_t bytes = 4 * static_cast<int64_t>(palette_count);
    if (bytes > bytes_in.remaining()) return false;
    reserve_exactly(palette, palette_count);
    const uint8_t* raw = bytes_in.take(bytes);
    if (raw == nullptr) return false;
    tails.resize(static_cast<size_t>(palette_count));
    markers.resize(static_cast<size_t>(palette_count));
    const float* tangent = packed ? MODEL_NORMAL_TABLE[0] : nullptr;
    for (int32_t i = 0; i < palette_count; ++i) {
      const int32_t entry = le_i32(raw + 4 * i);
      append(palette, entry);
      MeshVertex& tail = tails[static_cast<size_t>(i)];
      tail = MeshVertex{};
      set_vertex_colour(tail, entry);
      tail.palette_index = static_cast<uint8_t>(i);
      for (int k = 0; k < 3 && tangent != nullptr; ++k) tail.tangent[k] = tail.bitangent[k] = tangent[k];
      markers[static_cast<size_t>(i)] = is_group_marker(entry) ? 1 : 0;
    }
    return true;
  }

  bool read_pairs() {
    if (pair_count <= 0) return true;
    const int64_t bytes = 8 * static_cast<int64_t>(pair_count);
    if (bytes > bytes_in.remaining()) return false;
    const uint8_t* raw = bytes_in.take(bytes);
    if (raw == nullptr) return false;
    pairs.resize(static_cast<size_t>(pair_count));
    for (int32_t j = 0; j < pair_count; ++j) {
      const float v = le_f32(raw + 8 * j + 4);
      pairs[static_cast<size_t>(j)] = {le_f32(raw + 8 * j), packed ? -v : v};
    }
    return true;
  }

  // The checks every node passes; markers must stand where frame 0 has them.
  bool node_fits(int32_t frame, int32_t j, uint8_t normal_index, uint8_t palette_index) {
    if (normal_index >= MODEL_NORMAL_COUNT || palette_index >= palette_count) return false;
    const uint8_t marker = markers[palette_index];
    if (frame == 0) {
      frame0_markers[static_cast<size_t>(j)] = marker;
      return true;
    }
    return frame0_markers[static_cast<size_t>(j)] == marker;
  }

  // The record is written as its own head (position, normal, u, v) and its
  // palette entry's tail in one block: the stores, not the arithmetic, are
  // what a node costs, so nothing is assembled on the side first.
  static void fill_node(MeshVertex& node, float x, float y, float z, const float* normal, const TexturePair& pair,
                        const MeshVertex& tail) {
#if defined(__SSE2__)
    // The head in two 16-byte stores (x y z n0, then n1 n2 u v): a store
    // a field would be most of a node's stores.
    static_assert(offsetof(MeshVertex, normal) == 12 && offsetof(MeshVertex, u) == 24, "the head's layout");
    const __m128 first = _mm_setr_ps(x, y, z, normal[0]);
    __m128 second = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(normal + 1));
    second = _mm_loadh_pi(second, reinterpret_cast<const __m64*>(&pair));
    float* head = reinterpret_cast<float*>(&node);
    _mm_storeu_ps(head, first);
    _mm_storeu_ps(head + 4, second);
#else
    node.position[0] = x;
    node.position[1] = y;
    node.position[2] = z;
    node.normal[0] = normal[0];
    node.normal[1] = normal[1];
    node.normal[2] = normal[2];
    node.u = pair.u;
    node.v = pair.v;
#endif
    std::memcpy(reinterpret_cast<uint8_t*>(&node) + NODE_HEAD_SIZE,
                reinterpret_cast<const uint8_t*>(&tail) + NODE_HEAD_SIZE, sizeof(MeshVertex) - NODE_HEAD_SIZE);
  }

  bool read_frame(int32_t f) {
    const int64_t head_size = packed ? MODEL_PACKED_FRAME_HEAD : 4;
    const uint8_t* head = bytes_in.take(head_size);
    if (head == nullptr) return false;
    const int32_t count = std::max(le_i32(head), 0);
    if (f > 0 && count != mesh.frames.data[0].nodes.count) return false;
    // Node j takes texture-coordinate pair j.
    if (count > pair_count) return false;
    const int64_t bytes = count * (packed ? MODEL_PACKED_NODE_SIZE : MODEL_NODE_SIZE);
    if (bytes > bytes_in.remaining()) return false;
    if (f == 0) frame0_markers.assign(static_cast<size_t>(count), 0);
    MeshFrame& frame = mesh.frames.data[f];
    if (count == 0) return true;
    // A packed coordinate per axis and byte value, (byte - offset) x scale,
    // worked out once per frame; the offsets and scales stay in the block
    // until the nodes are taken.
    float coordinate[3][256];
    for (int k = 0; k < 3 && packed; ++k) {
      const float offset = le_f32(head + 4 + 4 * k);
      const float scale = le_f32(head + 16 + 4 * k);
      for (int byte = 0; byte < 256; ++byte) coordinate[k][byte] = (static_cast<float>(byte) - offset) * scale;
    }
    const uint8_t* raw = bytes_in.take(bytes);
    if (raw == nullptr) return false;
    reserve_exactly(frame.nodes, count);
    MeshVertex* nodes = frame.nodes.data;
    const TexturePair* pair = pairs.data();
    const MeshVertex* tail = tails.data();
    if (!packed) {
      for (int32_t j = 0; j < count; ++j) {
        const uint8_t* p = raw + MODEL_NODE_SIZE * j;
        if (j + NODE_WRITE_AHEAD < count) __builtin_prefetch(nodes + j + NODE_WRITE_AHEAD, 1);
        if (!node_fits(f, j, p[12], p[13])) return false;
        fill_node(nodes[j], le_f32(p), le_f32(p + 4), le_f32(p + 8), MODEL_NORMAL_TABLE[p[12]], pair[j], tail[p[13]]);
      }
    } else {
      for (int32_t j = 0; j < count; ++j) {
        const uint8_t* p = raw + MODEL_PACKED_NODE_SIZE * j;
        if (j + NODE_WRITE_AHEAD < count) __builtin_prefetch(nodes + j + NODE_WRITE_AHEAD, 1);
        if (!node_fits(f, j, p[3], p[4])) return false;
        fill_node(nodes[j], coordinate[0][p[0]], coordinate[1][p[1]], coordinate[2][p[2]], MODEL_NORMAL_TABLE[p[3]],
                  pair[j], tail[p[4]]);
      }
    }
    frame.nodes.count = count;
    return true;
  }

  bool read_frames(int32_t frame_count) {
    if (frame_count <= 0) return true;
    const int64_t smallest = packed ? MODEL_PACKED_FRAME_HEAD : 4;
    // Checked before any frame is made.
    if (smallest * frame_count > bytes_in.remaining()) return false;
    if (packed) mesh.frames.grow_step = mesh.frames.first_capacity = 1;
    // A loaded model holds no spare frames or nodes: a scene of many small
    // parts would otherwise pay the lists' first capacity for each.
    reserve_exactly(mesh.frames, frame_count);
    mesh.frames.count = frame_count;
    for (int32_t f = 0; f < frame_count; ++f) {
      if (!read_frame(f)) return false;
      if (listener != nullptr) listener->frame_read(mesh, f, listener->context);
    }
    return true;
  }
};

bool read_binary_model(FileChannel& channel, MeshObject& mesh, const ModelFrameListener* listener) {
  ModelBytes bytes(channel);
  const uint8_t* header = bytes.take(8);
  if (header == nullptr) return false;
  const double version = le_f64(header);
  // Counts whose bytes are missing stay 0.
  int32_t counts[3] = {0, 0, 0};
  for (int32_t& count : counts) {
    const uint8_t* field = bytes.take(4);
    if (field == nullptr) break;
    count = le_i32(field);
  }
  if (!(version >= MODEL_FILE_OLDEST_VERSION && version <= MODEL_FILE_VERSION)) {
    char line[128];
    std::snprintf(line, sizeof line, MODEL_VERSION_MESSAGE_FORMAT, version, MODEL_FILE_VERSION);
    append_error_log(line);
    std::snprintf(line, sizeof line, "version %.2f", version);
    note_load_failure(LOAD_READER_MODEL, LoadCause::NOT_A_FORMAT, line);
    return false;
  }
  ModelReader reader(bytes, mesh, listener);
  reader.packed = version < MODEL_FILE_VERSION;
  reader.palette_count = counts[1];
  reader.pair_count = counts[2];
  if (!reader.read_palette() || !reader.read_pairs() || !reader.read_frames(counts[0])) {
    note_load_failure(LOAD_READER_MODEL, LoadCause::DAMAGED, "records do not fit the file");
    return false;
  }
  mesh.normals_done = 1;
  return true;
}

// A read that failed: logged, the mesh left cleared; false.
bool failed_read(MeshObject& mesh, const char* name) {
  log_model_read_error(name);
  mesh.clear(true);
  return false;
}

}  // namespace

void log_model_read_error(const char* name) {
  append_error_log(MODEL_READ_ERROR_TEXT);
  std::string line = log_name(name);
  line += "\n";
  append_error_log(line.c_str());
}

bool read_model_file(MeshObject& mesh, const char* name, const ModelFrameListener* listener) {
  // A model read again (the same slot reloaded) finds its megabytes of
  // records in the storage the last one freed, not in fresh pages.
  platform::keep_large_freed_blocks();
  mesh.clear(true);
  FileChannel channel;
  if (name == nullptr || name[0] == 0 || !file_channel_open_read(channel, name)) {
    note_load_failure(LOAD_READER_MODEL, LoadCause::NOT_FOUND, "cannot open");
    return false;
  }
  uint8_t magic[4] = {0, 0, 0, 0};
  bool read;
  if (read_exact(channel, magic, 4) && le_i32(magic) == MODEL_FILE_MAGIC) {
    read = read_binary_model(channel, mesh, listener);
    file_channel_close(channel);
  } else {
    file_channel_close(channel);
    TextModel model;
    TextModelRefusal why = TextModelRefusal::NONE;
    read = parse_text_model(model, name, &why);
    if (read) convert_text_model(model, mesh);
    // The parser, which passes over a byte-order mark and comments, knows
    // whether the text is a model at all.
    if (why == TextModelRefusal::NOT_A_TEXT_MODEL) {
      note_load_failure(LOAD_READER_MODEL, LoadCause::NOT_A_FORMAT, "neither a model file nor a text model");
    } else if (why == TextModelRefusal::NEWER_VERSION) {
      note_load_failure(LOAD_READER_MODEL, LoadCause::NOT_A_FORMAT, "text model of a version above 1.1");
    } else if (why == TextModelRefusal::TOO_LARGE) {
      note_load_failure(LOAD_READER_MODEL, LoadCause::TOO_LARGE,
                        "a mesh of more than " + std::to_string(TEXT_MODEL_MESH_BYTES_PER_BYTE) +
                            " bytes a byte of the text");
    } else if (!read) {
      note_load_failure(LOAD_READER_MODEL, LoadCause::DAMAGED, "text model not read to its end");
    }
  }
  return read || failed_read(mesh, name);
}

bool read_model_bytes(MeshObject& mesh, const char* name, const uint8_t* bytes, int32_t size,
                      const ModelFrameListener* listener) {
  if (bytes == nullptr || size < 4 || le_i32(bytes) != MODEL_FILE_MAGIC) return read_model_file(mesh, name, listener);
  platform::keep_large_freed_blocks();
  mesh.clear(true);
  FileChannel channel;
  channel.memory = bytes;
  channel.size = size;
  channel.position = 4;
  const bool read = read_binary_model(channel, mesh, listener);
  file_channel_close(channel);
  return read || failed_read(mesh, name);
}

uint8_t quantise_normal(const float* normal) {
  float n[3] = {normal[0], normal[1], normal[2]};
  const float squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  if (squared > 1e-7f) {
    const float length = std::sqrt(squared);
    for (float& c : n) c /= length;
  }
  float best = 10000.0f;
  uint8_t index = 0;
  for (int32_t k = 0; k < MODEL_NORMAL_COUNT; ++k) {
    const float* entry = MODEL_NORMAL_TABLE[k];
    const float d =
        std::fabs(n[0] * (n[0] - entry[0]) + n[1] * (n[1] - entry[1]) + n[2] * (n[2] - entry[2]));
    if (d <= best) {
      index = static_cast<uint8_t>(k);
      if (d == 0.0f) break;
      best = d;
    }
  }
  return index;
}

namespace {

// What the reader takes back: every frame of frame 0's node count, every
// palette index inside the palette, group markers where frame 0 has them.
bool reads_back(const MeshObject& mesh) {
  const VertexList& first = mesh.frames.data[0].nodes;
  const GrowList<int32_t>& palette = mesh.palette;
  for (int32_t f = 0; f < mesh.frames.count; ++f) {
    const VertexList& nodes = mesh.frames.data[f].nodes;
    if (nodes.count != first.count) return false;
    for (int32_t j = 0; j < nodes.count; ++j) {
      const uint8_t index = nodes.data[j].palette_index;
      if (index >= palette.count) return false;
      // Frame 0's index passed this check in the first round.
      if (is_group_marker(palette.data[index]) != is_group_marker(palette.data[first.data[j].palette_index])) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool write_model_file(const MeshObject& mesh, const char* name) {
  if (mesh.frames.count == 0) return false;
  if (!reads_back(mesh)) return false;
  if (name == nullptr || has_memory_file_prefix(name)) return false;
  const VertexList& first = mesh.frames.data[0].nodes;
  int64_t size = MODEL_HEADER_SIZE + 4 * static_cast<int64_t>(mesh.palette.count) + 8 * int64_t{first.count};
  for (int32_t f = 0; f < mesh.frames.count; ++f) size += 4 + MODEL_NODE_SIZE * mesh.frames.data[f].nodes.count;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(size));
  put_u32(bytes, static_cast<uint32_t>(MODEL_FILE_MAGIC));
  put_f64(bytes, MODEL_FILE_VERSION);
  put_u32(bytes, static_cast<uint32_t>(mesh.frames.count));
  put_u32(bytes, static_cast<uint32_t>(mesh.palette.count));
  put_u32(bytes, static_cast<uint32_t>(first.count));
  for (int32_t i = 0; i < mesh.palette.count; ++i) put_u32(bytes, static_cast<uint32_t>(mesh.palette.data[i]));
  for (int32_t j = 0; j < first.count; ++j) {
    put_f32(bytes, first.data[j].u);
    put_f32(bytes, first.data[j].v);
  }
  for (int32_t f = 0; f < mesh.frames.count; ++f) {
    const VertexList& nodes = mesh.frames.data[f].nodes;
    put_u32(bytes, static_cast<uint32_t>(nodes.count));
    for (int32_t j = 0; j < nodes.count; ++j) {
      const MeshVertex& node = nodes.data[j];
      for (float c : node.position) put_f32(bytes, c);
      bytes += static_cast<char>(quantise_normal(node.normal));
      bytes += static_cast<char>(node.palette_index);
    }
  }
  return replace_file_bytes(name, bytes);
}
