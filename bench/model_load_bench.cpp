// Model loading throughput: read_model_file from a disk file (warm in the
// page cache) and from a memory file, and Orlumex3D::load_object (read,
// triangle lists and bounds), each beside a memcpy of the same bytes in the
// same run; a version 1.5 file of the same node count too. The last
// benchmark prints MB/s of model file and the ratios to memcpy. Each
// benchmark loads once before it measures: the first load of a process
// also pays for the fresh pages of its records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/memory_blocks.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/model_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t FRAMES = 32;
constexpr int32_t NODES = 20000;  // a marker every 100 nodes, strips between

void put(std::string& out, const void* value, size_t n) { out.append(static_cast<const char*>(value), n); }
void put_i32(std::string& out, int32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}
void put_f32(std::string& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  put_i32(out, static_cast<int32_t>(bits));
}

std::string model_file(double version) {
  std::string out;
  put_i32(out, MODEL_FILE_MAGIC);
  uint64_t bits;
  std::memcpy(&bits, &version, 8);
  put(out, &bits, 8);  // little-endian host
  const int32_t palette[] = {-2, 0xFFFFFF, 0x3366CC, 0x00FF00};
  put_i32(out, FRAMES);
  put_i32(out, 4);
  put_i32(out, NODES);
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
  m.path = (fs::temp_directory_path() / file).string();
  std::ofstream(m.path, std::ios::binary).write(m.bytes.data(), static_cast<std::streamsize>(m.bytes.size()));
  const uint32_t id = register_memory_copy(m.bytes.data(), static_cast<uint32_t>(m.bytes.size()));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(m.bytes.size()), id, name);
  m.memory = name;
  return m;
}

Model& current_model() {
  static Model* m = new Model(make_model(2.0, "kvx-model-bench.vxm"));
  return *m;
}

Model& packed_model() {
  static Model* m = new Model(make_model(1.5, "kvx-model-bench-15.vxm"));
  return *m;
}

// Nanoseconds per iteration of each benchmark's measured run.
double disk_ns = 0;
double memory_ns = 0;
double load_ns = 0;
double packed_ns = 0;
double memcpy_ns = 0;

template <typename Body>
void timed(benchmark::State& state, const Model& model, double& ns_per_iteration, Body body) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  auto elapsed = std::chrono::steady_clock::now() - start;
  ns_per_iteration = std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(model.bytes.size()));
}

void BM_ModelReadFromDisk(benchmark::State& state) {
  const Model& model = current_model();
  MeshObjectX mesh;
  read_model_file(mesh, model.path.c_str());  // warms the page cache
  timed(state, model, disk_ns, [&] {
    const bool read = read_model_file(mesh, model.path.c_str());
    benchmark::DoNotOptimize(read);
  });
}

void BM_ModelReadFromMemory(benchmark::State& state) {
  const Model& model = current_model();
  MeshObjectX mesh;
  timed(state, model, memory_ns, [&] {
    const bool read = read_model_file(mesh, model.memory.c_str());
    benchmark::DoNotOptimize(read);
  });
}

void BM_ModelLoadObject(benchmark::State& state) {
  const Model& model = current_model();
  static Orlumex3D* engine = new Orlumex3D(nullptr);
  const EngineString name(model.path.c_str());
  engine->load_object(name, 0);  // the first load meets fresh pages
  timed(state, model, load_ns, [&] {
    const bool loaded = engine->load_object(name, 0);
    benchmark::DoNotOptimize(loaded);
  });
}

void BM_ModelReadVersion15(benchmark::State& state) {
  const Model& model = packed_model();
  MeshObjectX mesh;
  read_model_file(mesh, model.path.c_str());
  timed(state, model, packed_ns, [&] {
    const bool read = read_model_file(mesh, model.path.c_str());
    benchmark::DoNotOptimize(read);
  });
}

void BM_ModelMemcpy(benchmark::State& state) {
  const Model& model = current_model();
  std::vector<char> out(model.bytes.size());
  timed(state, model, memcpy_ns, [&] {
    std::memcpy(out.data(), model.bytes.data(), model.bytes.size());
    benchmark::ClobberMemory();
  });
}

void BM_ModelLoadRatios(benchmark::State& state) {
  for (auto _ : state) {
  }
  const double mb = static_cast<double>(current_model().bytes.size()) / 1e6;
  const double packed_mb = static_cast<double>(packed_model().bytes.size()) / 1e6;
  const auto report = [&](const char* what, double size_mb, double ns) {
    std::printf("%-36s %8.1f MB/s of model file, %6.2f x the memcpy time\n", what, size_mb / (ns * 1e-9), ns / memcpy_ns);
  };
  std::printf("model file: %.2f MB (%d frames x %d nodes), version 1.5 file %.2f MB\n", mb, FRAMES, NODES, packed_mb);
  report("read_model_file, disk", mb, disk_ns);
  report("read_model_file, memory file", mb, memory_ns);
  report("Orlumex3D::load_object, disk", mb, load_ns);
  report("read_model_file, version 1.5, disk", packed_mb, packed_ns);
  std::printf("%-36s %8.1f MB/s\n", "memcpy of the same bytes", mb / (memcpy_ns * 1e-9));
  state.counters["disk_over_memcpy"] = disk_ns / memcpy_ns;
  state.counters["memory_over_memcpy"] = memory_ns / memcpy_ns;
  state.counters["load_over_memcpy"] = load_ns / memcpy_ns;
}

BENCHMARK(BM_ModelReadFromDisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelReadFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelLoadObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelReadVersion15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelMemcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelLoadRatios)->Iterations(1);

}  // namespace
