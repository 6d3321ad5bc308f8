// Model and scene loading, each measured against its baseline in the same
// run, the two sides taking turns within every iteration:
// - read_model_file (disk and memory file, versions 2.0 and 1.5) and
//   Orlumex3D::load_object (read, triangle lists, bounds) against a memcpy
//   of the mesh's version 2.0 file, beside a memset of as many bytes as the
//   read's node records and the load's records hold (the least each can
//   cost: every record is written whole);
// - a model of a million empty frames from disk against the same bytes
//   from a memory file (the reader takes its file in blocks);
// - text models of 0.1, 1 and 10 MB, and scenes of 1,000 and 10,000 parts:
//   the time must grow with the file, not with its square; what a text
//   model's load allocates (those and one of 20,000 one-node frames) at
//   most 50 x its file's bytes;
// - a scene whose counts name 200,000 textures and parts and holds none of
//   them, against lookups of one missing name;
// - scenes naming a 1 MB model under 40 spellings and an 8192 x 8192
//   picture under 30, against scenes naming each once.
// Every load is checked; each goal is printed as "met" or "MISSED". Times
// are the thread's CPU time, medians of the turns. The files live in a
// private folder made for the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_support.h"
#include "files/media_pack.h"
#include "files/memory_blocks.h"
#include "files/text_store_io.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/model_file.h"
#include "gfx3d/object_loading.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own for this run, removed at exit.
class BenchFolder {
 public:
  BenchFolder() {
    std::random_device random;
    for (;;) {
      path_ = fs::temp_directory_path() / ("kvx-model-bench-" + std::to_string(random()));
      std::error_code error;
      if (fs::create_directory(path_, error)) break;
    }
  }
  ~BenchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string file(const std::string& name, const std::string& bytes) const {
    const std::string path = (path_ / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string path(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

BenchFolder& folder() {
  static BenchFolder made;
  return made;
}

Orlumex3D& engine() {
  static Orlumex3D* made = new Orlumex3D(nullptr);
  return *made;
}

// This thread's CPU time (its system time included, so page faults count):
// on a shared machine the wall clock also counts the other programs' turns.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }
};

double seconds_since(double start) { return Clock::now() - start; }

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void put(std::string& out, const void* value, size_t n) { out.append(static_cast<const char*>(value), n); }
void put_i32(std::string& out, int32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}
void put_f32(std::string& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  put_i32(out, static_cast<int32_t>(bits));
}
void put_header(std::string& out, double version, int32_t frames, int32_t palette, int32_t pairs) {
  put_i32(out, MODEL_FILE_MAGIC);
  uint64_t bits;
  std::memcpy(&bits, &version, 8);
  put(out, &bits, 8);  // little-endian host
  put_i32(out, frames);
  put_i32(out, palette);
  put_i32(out, pairs);
}

std::string memory_file(const std::string& bytes) {
  const uint32_t id = register_memory_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(bytes.size()), id, name);
  return name;
}

// ---- Binary models against memcpy ----

constexpr int32_t FRAMES = 32;
constexpr int32_t NODES = 20000;  // a marker every 100 nodes, strips between

std::string model_file(double version) {
  std::string out;
  const int32_t palette[] = {-2, 0xFFFFFF, 0x3366CC, 0x00FF00};
  put_header(out, version, FRAMES, 4, NODES);
  for (int32_t entry : palette) put_i32(out, entry);
  for (int32_t j = 0; j < NODES; ++j) {
    put_f32(out, static_cast<float>(j % 100) / 100.0f);
    put_f32(out, static_cast<float>(j / 100) / 200.0f);
  }
  const bool packed = version < 2.0;
  for (int32_t f = 0; f < FRAMES; ++f) {
    put_i32(out, NODES);
    if (packed) {
      for (int k = 0; k < 3; ++k) put_f32(out, 128.0f);
      for (int k = 0; k < 3; ++k) put_f32(out, 0.05f);
    }
    for (int32_t j = 0; j < NODES; ++j) {
      const bool marker = j % 100 == 0;
      const float x = static_cast<float>(j % 100) * 0.1f;
      const float y = std::sin(static_cast<float>(j + f) * 0.01f);
      const float z = static_cast<float>(j / 100) * 0.1f;
      if (packed) {
        out += static_cast<char>(static_cast<uint8_t>(j % 100));
        out += static_cast<char>(static_cast<uint8_t>(128 + 100 * y));
        out += static_cast<char>(static_cast<uint8_t>(j / 100));
      } else {
        put_f32(out, x);
        put_f32(out, y);
        put_f32(out, z);
      }
      out += static_cast<char>(static_cast<uint8_t>(j % 162));
      out += static_cast<char>(marker ? 0 : 1 + j % 3);
    }
  }
  return out;
}

struct Model {
  std::string bytes;
  std::string path;
  std::string memory;
};

Model make_model(double version, const char* file) {
  Model m;
  m.bytes = model_file(version);
  m.path = folder().file(file, m.bytes);
  m.memory = memory_file(m.bytes);
  return m;
}

// The bytes of the records a part holds: its nodes, and with the triangle
// lists its corners and render list too.
size_t record_bytes(const MeshObjectX& part, bool with_triangles) {
  size_t records = 0;
  for (int32_t f = 0; f < part.frames.count; ++f) {
    records += static_cast<size_t>(part.frames.data[f].nodes.count);
    if (with_triangles) records += static_cast<size_t>(part.frames.data[f].triangles.count);
  }
  if (with_triangles) records += static_cast<size_t>(part.render.count);
  return records * sizeof(MeshVertex);
}

// memset of the buffer, checked at both ends.
bool fill(std::vector<char>& buffer, char value) {
  std::memset(buffer.data(), value, buffer.size());
  benchmark::ClobberMemory();
  return buffer.front() == value && buffer.back() == value;
}

bool read_whole(MeshObjectX& mesh, const std::string& name) {
  return read_model_file(mesh, name.c_str()) && mesh.frames.count == FRAMES &&
         mesh.frames.data[FRAMES - 1].nodes.count == NODES;
}

constexpr double GOAL_VERSION_15 = 10.0;
constexpr double GOAL_LOAD_OBJECT = 15.0;

void BM_ModelLoadAgainstMemcpy(benchmark::State& state) {
  static const Model current = make_model(2.0, "current.vxm");
  static const Model packed = make_model(1.5, "packed.vxm");
  std::vector<char> copy(current.bytes.size());
  MeshObjectX mesh;
  const EngineString name(current.path.c_str());
  // The first load of a process also pays for the fresh pages of its records.
  if (!read_whole(mesh, current.path) || !read_whole(mesh, packed.path) || !engine().load_object(name, 0)) {
    state.SkipWithError("a model did not read");
    return;
  }
  const MeshObjectX& loaded = engine().object_slots.data[0].parts.data[0];
  std::vector<char> node_records(record_bytes(loaded, false), 1);
  std::vector<char> all_records(record_bytes(loaded, true), 1);
  std::vector<double> memcpy_s, disk_s, memory_s, packed_s, load_s, node_records_s, all_records_s;
  char turn = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    std::memcpy(copy.data(), current.bytes.data(), current.bytes.size());
    benchmark::ClobberMemory();
    memcpy_s.push_back(seconds_since(start));
    ++turn;
    start = Clock::now();
    bool filled = fill(node_records, turn);
    node_records_s.push_back(seconds_since(start));

    start = Clock::now();
    bool read = read_whole(mesh, current.path);
    disk_s.push_back(seconds_since(start));
    start = Clock::now();
    read = read_whole(mesh, current.memory) && read;
    memory_s.push_back(seconds_since(start));
    start = Clock::now();
    read = read_whole(mesh, packed.path) && read;
    packed_s.push_back(seconds_since(start));
    start = Clock::now();
    filled = fill(all_records, turn) && filled;
    all_records_s.push_back(seconds_since(start));
    start = Clock::now();
    const bool loaded = engine().load_object(name, 0);
    load_s.push_back(seconds_since(start));
    const ObjectSlot& slot = engine().object_slots.data[0];
    if (!read || !loaded || slot.parts.count != 1 || slot.parts.data[0].frames.count != FRAMES ||
        slot.parts.data[0].frames.data[FRAMES - 1].triangles.count == 0) {
      state.SkipWithError("a model did not read whole");
      return;
    }
    if (std::memcmp(copy.data(), current.bytes.data(), copy.size()) != 0 || !filled) {
      state.SkipWithError("memcpy or memset did not write");
      return;
    }
  }
  const double base = median_of(memcpy_s);
  const double mb = static_cast<double>(current.bytes.size()) / 1e6;
  // floor: the memset of the records the side writes, x memcpy.
  const auto report = [&](const char* what, const std::vector<double>& times, double goal, double floor) {
    const double ratio = median_of(times) / base;
    std::printf("%-38s %8.1f MB/s of model file, %6.2f x memcpy, %4.2f x its memset", what, mb / median_of(times),
                ratio, ratio / floor);
    if (goal > 0) {
      std::printf(" (goal at most %.0f x memcpy: %s)", goal, verdict(ratio <= goal));
    }
    std::printf("\n");
    return ratio;
  };
  std::printf("model: %d frames x %d nodes; version 2.0 file %.2f MB, version 1.5 file %.2f MB; medians of %zu\n",
              FRAMES, NODES, mb, static_cast<double>(packed.bytes.size()) / 1e6, memcpy_s.size());
  std::printf("%-38s %8.1f MB/s (memcpy of the version 2.0 file)\n", "memcpy", mb / base);
  const auto floor = [&](const std::vector<char>& records, const std::vector<double>& times, const char* whose) {
    std::printf("%-38s %8.1f MB/s, %6.2f x memcpy: the least %s can cost\n",
                (std::string("memset of ") + std::to_string(std::lround(static_cast<double>(records.size()) / 1e6)) +
                 " MB of records")
                    .c_str(),
                static_cast<double>(records.size()) / 1e6 / median_of(times), median_of(times) / base, whose);
    return median_of(times) / base;
  };
  const double read_floor = floor(node_records, node_records_s, "a read");
  const double load_floor = floor(all_records, all_records_s, "load_object");
  state.counters["node_records_x_memcpy"] = read_floor;
  state.counters["all_records_x_memcpy"] = load_floor;
  state.counters["disk_x_memcpy"] = report("read_model_file 2.0, disk", disk_s, 0, read_floor);
  state.counters["memory_x_memcpy"] = report("read_model_file 2.0, memory file", memory_s, 0, read_floor);
  state.counters["v15_x_memcpy"] = report("read_model_file 1.5, disk", packed_s, GOAL_VERSION_15, read_floor);
  state.counters["load_x_memcpy"] = report("Orlumex3D::load_object 2.0, disk", load_s, GOAL_LOAD_OBJECT, load_floor);
}

// ---- A million empty frames: disk against memory ----

constexpr int32_t EMPTY_FRAMES = 1000000;
constexpr double GOAL_EMPTY_FRAMES = 1.5;

Model empty_frames_model() {
  Model m;
  put_header(m.bytes, 2.0, EMPTY_FRAMES, 0, 0);
  m.bytes.append(4 * static_cast<size_t>(EMPTY_FRAMES), '\0');
  m.path = folder().file("empty-frames.vxm", m.bytes);
  m.memory = memory_file(m.bytes);
  return m;
}

void BM_EmptyFramesFromDiskAgainstMemory(benchmark::State& state) {
  static const Model model = empty_frames_model();
  const std::string& path = model.path;
  const std::string& memory = model.memory;
  const std::string& bytes = model.bytes;
  MeshObjectX mesh;
  const auto read = [&](const std::string& name) {
    return read_model_file(mesh, name.c_str()) && mesh.frames.count == EMPTY_FRAMES;
  };
  if (!read(path)) {
    state.SkipWithError("the empty frames did not read");
    return;
  }
  std::vector<double> disk_s, memory_s;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    bool ok = read(memory);
    memory_s.push_back(seconds_since(start));
    start = Clock::now();
    ok = read(path) && ok;
    disk_s.push_back(seconds_since(start));
    if (!ok) {
      state.SkipWithError("the empty frames did not read");
      return;
    }
  }
  const double ratio = median_of(disk_s) / median_of(memory_s);
  std::printf("%d empty frames (%.1f MB): disk %.1f ms, memory file %.1f ms: %.2f x (goal at most %.1f x: %s)\n",
              EMPTY_FRAMES, static_cast<double>(bytes.size()) / 1e6, 1e3 * median_of(disk_s), 1e3 * median_of(memory_s),
              ratio, GOAL_EMPTY_FRAMES, verdict(ratio <= GOAL_EMPTY_FRAMES));
  state.counters["disk_x_memory"] = ratio;
}

// ---- Text models of 0.1, 1 and 10 MB ----

// A grid of side x side vertices in four frames, one quad face of its own
// colour per cell, a texture pair per vertex.
std::string text_model(int32_t side) {
  std::string out = "VXMA 1.1\n";
  char line[160];
  const int32_t vertices = side * side;
  out += std::to_string(vertices) + "\n";
  for (int32_t i = 0; i < vertices; ++i) {
    std::snprintf(line, sizeof line, "%.4f %.4f\n", (i % side) / static_cast<double>(side),
                  (i / side) / static_cast<double>(side));
    out += line;
  }
  const int32_t cells = (side - 1) * (side - 1);
  out += std::to_string(cells) + "\n";
  for (int32_t c = 0; c < cells; ++c) {
    const int32_t x = c % (side - 1);
    const int32_t y = c / (side - 1);
    const int32_t a = y * side + x;
    const int32_t corners[4] = {a, a + 1, a + side + 1, a + side};
    std::snprintf(line, sizeof line, "%d %d %d 4 %d %d %d %d %d %d %d %d\n", c & 255, (c >> 8) & 255,
                  (c >> 16) & 255, corners[0], corners[0], corners[1], corners[1], corners[2], corners[2],
                  corners[3], corners[3]);
    out += line;
  }
  constexpr int32_t TEXT_FRAMES = 4;
  out += std::to_string(TEXT_FRAMES) + "\n";
  for (int32_t f = 0; f < TEXT_FRAMES; ++f) {
    out += std::to_string(vertices) + "\n";
    for (int32_t i = 0; i < vertices; ++i) {
      const double x = (i % side) * 0.01;
      const double z = (i / side) * 0.01;
      std::snprintf(line, sizeof line, "%.5f %.5f %.5f %.4f %.4f %.4f\n", x, std::sin(x * 7 + f) * 0.1, z, 0.0,
                    1.0, 0.0);
      out += line;
    }
  }
  return out;
}

// A grid whose text is about that size (it grows with the square of the side).
std::string text_model_of_size(double megabytes) {
  const double probe = static_cast<double>(text_model(64).size());
  return text_model(static_cast<int32_t>(std::lround(64.0 * std::sqrt(megabytes * 1e6 / probe))));
}

// Frames of one vertex each, one face of one corner: each frame is a few
// bytes of text and a marker and a corner in the mesh.
std::string one_node_frames_model(int32_t frames) {
  std::string out = "VXMA 1.1 0 1 255 0 0 1 0 0 " + std::to_string(frames) + "\n";
  for (int32_t f = 0; f < frames; ++f) out += "1 0.5 0.25 " + std::to_string(f % 100) + " 0 1 0\n";
  return out;
}

struct TextModelCase {
  std::string path;
  double megabytes;
  int32_t frames;
  bool triangles;  // whether its frames make triangles
};

std::vector<TextModelCase> make_text_models() {
  std::vector<TextModelCase> made;
  for (double size : {0.1, 1.0, 10.0}) {
    const std::string text = text_model_of_size(size);
    made.push_back({folder().file("text-" + std::to_string(made.size()) + ".vxm", text),
                    static_cast<double>(text.size()) / 1e6, 4, true});
  }
  constexpr int32_t ONE_NODE_FRAMES = 20000;
  const std::string frames = one_node_frames_model(ONE_NODE_FRAMES);
  made.push_back({folder().file("text-one-node-frames.vxm", frames), static_cast<double>(frames.size()) / 1e6,
                  ONE_NODE_FRAMES, false});
  return made;
}

constexpr double GOAL_TEXT_TENFOLD = 12.0;
constexpr double GOAL_TEXT_BYTES_PER_FILE_BYTE = 50.0;

// Every text model's load_object, timed, and what it allocates (the text
// read, the parsed model, the mesh and its triangle lists) per byte of its
// file.
void BM_TextModelLoadTimePerMegabyte(benchmark::State& state) {
  static const std::vector<TextModelCase> models = make_text_models();
  // The first loads also pay for the fresh pages of their records.
  for (const TextModelCase& model : models) engine().load_object(EngineString(model.path.c_str()), 1);
  std::vector<std::vector<double>> times(models.size());
  std::vector<int64_t> allocated(models.size(), 0);
  for (auto _ : state) {
    for (size_t i = 0; i < models.size(); ++i) {
      // The slot's last model goes first, so that its release is not counted.
      ObjectSlot::clear(engine().object_slots.data[1], true);
      const int64_t allocated_before = bench_allocated_bytes();
      const Clock::time_point start = Clock::now();
      const bool loaded = engine().load_object(EngineString(models[i].path.c_str()), 1);
      times[i].push_back(seconds_since(start));
      allocated[i] = bench_allocated_bytes() - allocated_before;
      const ObjectSlot& slot = engine().object_slots.data[1];
      const int32_t last = models[i].frames - 1;
      if (!loaded || slot.parts.count != 1 || slot.parts.data[0].frames.count != models[i].frames ||
          (slot.parts.data[0].frames.data[last].triangles.count > 0) != models[i].triangles) {
        state.SkipWithError("a text model did not load");
        return;
      }
    }
  }
  double most_per_byte = 0.0;
  for (size_t i = 0; i < models.size(); ++i) {
    const double per_byte = static_cast<double>(allocated[i]) / (models[i].megabytes * 1e6);
    most_per_byte = std::max(most_per_byte, per_byte);
    std::printf("text model of %6.2f MB%s: %8.2f ms, %7.2f ms per MB, %5.1f bytes allocated per byte of file\n",
                models[i].megabytes, models[i].triangles ? "" : " (one-node frames)", 1e3 * median_of(times[i]),
                1e3 * median_of(times[i]) / models[i].megabytes, per_byte);
  }
  const double ratio = median_of(times[2]) / median_of(times[1]);
  std::printf("text model: the %.2f MB file takes %.2f x the %.2f MB file's time (goal at most %.0f x: %s)\n",
              models[2].megabytes, ratio, models[1].megabytes, GOAL_TEXT_TENFOLD, verdict(ratio <= GOAL_TEXT_TENFOLD));
  std::printf("text model: the most a load allocates is %.1f x its file's bytes (goal at most %.0f x: %s)\n",
              most_per_byte, GOAL_TEXT_BYTES_PER_FILE_BYTE, verdict(most_per_byte <= GOAL_TEXT_BYTES_PER_FILE_BYTE));
  state.counters["tenfold_ratio"] = ratio;
  state.counters["bytes_per_file_byte"] = most_per_byte;
}

// ---- Scenes of 1,000 and 10,000 parts; counts without entries ----

std::string small_model() {
  std::string out;
  put_header(out, 2.0, 1, 2, 4);
  put_i32(out, -3);
  put_i32(out, 0x00FF00);
  for (int j = 0; j < 8; ++j) put_f32(out, 0);
  put_i32(out, 4);
  const float corners[4][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int j = 0; j < 4; ++j) {
    for (float c : corners[j]) put_f32(out, c);
    out += '\0';
    out += static_cast<char>(j == 0 ? 0 : 1);
  }
  return out;
}

std::string scene_of_parts(int32_t parts) {
  std::string out = ";VXW\r\n[textures]\r\ncount=2\r\n1=none-1.bmp\r\n2=none-2.bmp\r\n[objects]\r\n";
  out += "count=" + std::to_string(parts) + "\r\n";
  for (int32_t j = 1; j <= parts; ++j) {
    const std::string n = std::to_string(j);
    out += n + "=part.vxm\r\n" + n + "ta=" + std::to_string(1 + j % 2) + "\r\n" + n + "tb=" + std::to_string(2 - j % 2) +
           "\r\n";
  }
  return out;
}

bool scene_loaded(int32_t slot_number, int32_t parts) {
  const ObjectSlot& slot = engine().object_slots.data[slot_number];
  if (slot.valid != 1 || slot.multi_part != 1 || slot.parts.count != parts) return false;
  const MeshObjectX& last = slot.parts.data[parts - 1];
  return last.frames.count == 1 && last.frames.data[0].triangles.count == 3 && last.texture_a == parts % 2 &&
         last.texture_b == 1 - parts % 2;
}

constexpr double GOAL_SCENE_TENFOLD = 10.0;

void BM_SceneLoadTenfoldParts(benchmark::State& state) {
  folder().file("part.vxm", small_model());
  const std::string small = folder().file("scene-1000.vxw", scene_of_parts(1000));
  const std::string large = folder().file("scene-10000.vxw", scene_of_parts(10000));
  engine().load_object(EngineString(small.c_str()), 2);
  engine().load_object(EngineString(large.c_str()), 3);
  std::vector<double> small_s, large_s;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    engine().load_object(EngineString(small.c_str()), 2);
    small_s.push_back(seconds_since(start));
    const bool small_ok = scene_loaded(2, 1000);
    start = Clock::now();
    engine().load_object(EngineString(large.c_str()), 3);
    large_s.push_back(seconds_since(start));
    if (!small_ok || !scene_loaded(3, 10000)) {
      state.SkipWithError("a scene did not load");
      return;
    }
  }
  const double ratio = median_of(large_s) / median_of(small_s);
  std::printf("scene: 1,000 parts %.2f ms, 10,000 parts %.2f ms: %.2f x (goal at most %.0f x: %s)\n",
              1e3 * median_of(small_s), 1e3 * median_of(large_s), ratio, GOAL_SCENE_TENFOLD,
              verdict(ratio <= GOAL_SCENE_TENFOLD));
  state.counters["tenfold_ratio"] = ratio;
}

constexpr int32_t EMPTY_COUNT = 200000;
// The 400,000 entries, which all fall back on one missing default, may
// cost what looking up 1% of them would: the default is found missing once.
constexpr int32_t GOAL_EMPTY_SCENE_LOOKUPS = 4000;

void BM_SceneCountsWithoutEntries(benchmark::State& state) {
  std::string scene = ";VXW\r\n[textures]\r\ncount=" + std::to_string(EMPTY_COUNT) + "\r\n[objects]\r\ncount=" +
                      std::to_string(EMPTY_COUNT) + "\r\n";
  // Comment lines make the file as long as its counts.
  while (scene.size() < static_cast<size_t>(EMPTY_COUNT)) scene += "; " + std::string(60, '-') + "\r\n";
  const std::string path = folder().file("empty-counts.vxw", scene);
  const std::string missing = folder().path("0");
  engine().load_object(EngineString(path.c_str()), 4);
  std::vector<double> scene_s, lookup_s;
  char resolved[MEDIA_PATH_LIMIT];
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    engine().load_object(EngineString(path.c_str()), 4);
    scene_s.push_back(seconds_since(start));
    const ObjectSlot& slot = engine().object_slots.data[4];
    const bool loaded = slot.valid == 1 && slot.parts.count == EMPTY_COUNT && slot.textures.count == EMPTY_COUNT &&
                        slot.parts.data[EMPTY_COUNT - 1].frames.count == 0;
    start = Clock::now();
    int32_t found = 0;
    for (int32_t i = 0; i < GOAL_EMPTY_SCENE_LOOKUPS; ++i) found += resolve_store_name(missing.c_str(), resolved);
    lookup_s.push_back(seconds_since(start));
    if (!loaded || found != 0) {
      state.SkipWithError("the scene of empty counts did not load");
      return;
    }
  }
  const double ratio = median_of(scene_s) / median_of(lookup_s);
  std::printf(
      "scene of %d textures and parts, no entries: %.2f ms, %.2f x the time of %d lookups of a missing name "
      "(goal at most 1 x: %s)\n",
      EMPTY_COUNT, 1e3 * median_of(scene_s), ratio, GOAL_EMPTY_SCENE_LOOKUPS, verdict(ratio <= 1.0));
  state.counters["x_lookups"] = ratio;
}

// ---- One file under many spellings ----

// An 8-bit run-length BMP of side x side pixels of one colour, coded as
// encoders code it: runs of 255 and an end of line after every row.
std::string run_length_bmp(int32_t side) {
  std::string stream;
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t left = side; left > 0; left -= 255) {
      stream += static_cast<char>(left > 255 ? 255 : left);
      stream += '\1';
    }
    stream += std::string("\0\0", 2);
  }
  stream += std::string("\0\1", 2);
  std::string out = "BM";
  put_i32(out, static_cast<int32_t>(54 + 8 + stream.size()));
  put_i32(out, 0);
  put_i32(out, 54 + 8);
  put_i32(out, 40);
  put_i32(out, side);
  put_i32(out, side);
  out += std::string("\1\0\x08\0", 4);
  put_i32(out, 1);  // RLE8
  for (int i = 0; i < 5; ++i) put_i32(out, 0);
  out += std::string("\0\0\0\0\x20\x40\x80\0", 8);  // entries 0 and 1
  return out + stream;
}

// The names "m", "./m", "././m" ... of one file.
std::vector<std::string> spellings(const std::string& name, int32_t n) {
  std::vector<std::string> out;
  std::string dots;
  for (int32_t k = 0; k < n; ++k, dots += "./") out.push_back(dots + name);
  return out;
}

std::string scene_naming(const char* section, const std::vector<std::string>& names) {
  std::string out = std::string(";VXW\r\n[") + section + "]\r\ncount=" + std::to_string(names.size()) + "\r\n";
  for (size_t j = 0; j < names.size(); ++j) out += std::to_string(j + 1) + "=" + names[j] + "\r\n";
  return out;
}

constexpr double GOAL_SPELLINGS_TIME = 1.5;

// A scene naming one file under many spellings costs about what naming it
// once does: a 1 MB model under 40 spellings is read once and refused at
// the scene's bound before any copy, asking no more than the bound; an
// 8192 x 8192 picture under 30 spellings is decoded once.
void BM_SceneOfOneFileUnderManySpellings(benchmark::State& state) {
  const std::string model = text_model_of_size(1.0);
  folder().file("big.txt", model);
  folder().file("runs.bmp", run_length_bmp(8192));
  const std::string model_once = folder().file("model-once.vxw", scene_naming("objects", {"big.txt"}));
  const std::string model_many = folder().file("model-many.vxw", scene_naming("objects", spellings("big.txt", 40)));
  const std::string picture_once = folder().file("picture-once.vxw", scene_naming("textures", {"runs.bmp"}));
  const std::string picture_many =
      folder().file("picture-many.vxw", scene_naming("textures", spellings("runs.bmp", 30)));
  const int64_t many_files = static_cast<int64_t>(fs::file_size(model_many) + model.size());
  const int64_t bound = SCENE_HELD_BYTES_FREE + SCENE_HELD_BYTES_PER_BYTE * many_files;
  const ObjectSlot& slot = engine().object_slots.data[5];
  std::vector<double> model_once_s, model_many_s, picture_once_s, picture_many_s;
  int64_t most_asked = 0;
  for (auto _ : state) {
    double start = Clock::now();
    const bool once = engine().load_object(EngineString(model_once.c_str()), 5) && slot.parts.count == 1;
    model_once_s.push_back(seconds_since(start));
    const int64_t before = bench_allocated_bytes();
    start = Clock::now();
    const bool many = engine().load_object(EngineString(model_many.c_str()), 5) || slot.valid != 0;
    model_many_s.push_back(seconds_since(start));
    most_asked = std::max(most_asked, bench_allocated_bytes() - before);
    start = Clock::now();
    const bool picture = engine().load_object(EngineString(picture_once.c_str()), 5) && slot.textures.count == 1;
    picture_once_s.push_back(seconds_since(start));
    start = Clock::now();
    const bool pictures = engine().load_object(EngineString(picture_many.c_str()), 5) && slot.textures.count == 30;
    picture_many_s.push_back(seconds_since(start));
    if (!once || many || !picture || !pictures) {
      state.SkipWithError("a scene did not load, or the one past its bound did");
      return;
    }
  }
  const double model_ratio = median_of(model_many_s) / median_of(model_once_s);
  const double picture_ratio = median_of(picture_many_s) / median_of(picture_once_s);
  std::printf("scene: a 1 MB model under 40 spellings %.1f ms, %.2f x naming it once (goal at most %.1f x: %s); "
              "asked %lld bytes of its bound of %lld (%s)\n",
              1e3 * median_of(model_many_s), model_ratio, GOAL_SPELLINGS_TIME,
              verdict(model_ratio <= GOAL_SPELLINGS_TIME), static_cast<long long>(most_asked),
              static_cast<long long>(bound), verdict(most_asked <= bound));
  std::printf("scene: an 8192 x 8192 picture under 30 spellings %.1f ms, %.2f x naming it once (goal at most %.1f x: "
              "%s)\n",
              1e3 * median_of(picture_many_s), picture_ratio, GOAL_SPELLINGS_TIME,
              verdict(picture_ratio <= GOAL_SPELLINGS_TIME));
  state.counters["model_ratio"] = model_ratio;
  state.counters["picture_ratio"] = picture_ratio;
}

// Medians of a fixed number of turns: the framework's own count would give
// the slow loads a single turn.
BENCHMARK(BM_ModelLoadAgainstMemcpy)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_EmptyFramesFromDiskAgainstMemory)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_TextModelLoadTimePerMegabyte)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SceneLoadTenfoldParts)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SceneCountsWithoutEntries)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_SceneOfOneFileUnderManySpellings)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
