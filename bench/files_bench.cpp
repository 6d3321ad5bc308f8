// Unpacking one media-pack entry through resolve_media_file, against the
// LZO call alone on the same stream and against a memcpy of the unpacked
// bytes. The last benchmark prints both ratios.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/media_pack.h"
#include "files/packed_codec.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t ENTRY_SIZE = 1 << 20;

// A model-like entry: a grid of float vertices with normals.
std::vector<uint8_t> model_bytes() {
  std::vector<uint8_t> bytes;
  bytes.reserve(ENTRY_SIZE);
  for (int i = 0; bytes.size() < ENTRY_SIZE; ++i) {
    float vertex[6] = {static_cast<float>(i % 64), 0.25f * static_cast<float>(i / 64),
                       std::sin(static_cast<float>(i) * 0.01f), 0.0f, 1.0f, 0.0f};
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(vertex);
    bytes.insert(bytes.end(), raw, raw + sizeof vertex);
  }
  bytes.resize(ENTRY_SIZE);
  return bytes;
}

struct Fixture {
  std::vector<uint8_t> unpacked = model_bytes();
  std::vector<uint8_t> stored;  // the mode-1 container of the entry
  std::string pack_path;
  MediaPackResolver* resolver = nullptr;

  Fixture() {
    auto codec = make_packed_codec(PACKED_CODEC_MODE_LZO1X);
    int32_t n = packed_codec_pack(*codec, unpacked.data(), static_cast<int32_t>(unpacked.size()));
    stored.assign(codec->output.get(), codec->output.get() + n);
    std::vector<uint8_t> pack(4096, 0x90);  // a stand-in executable
    std::string error;
    append_media_pack(pack, {{"Square-Tile.vxm", unpacked}}, error);
    pack_path = (fs::temp_directory_path() / "kvx-files-bench.pack").string();
    std::ofstream(pack_path, std::ios::binary).write(reinterpret_cast<const char*>(pack.data()),
                                                     static_cast<std::streamsize>(pack.size()));
    resolver = create_media_pack_resolver();
    std::snprintf(resolver->pack_path, MEDIA_PATH_LIMIT, "%s", pack_path.c_str());
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

// Nanoseconds per iteration of the last measured run of each benchmark.
double resolve_ns = 0;
double lzo_ns = 0;
double memcpy_ns = 0;

template <typename Body>
void timed(benchmark::State& state, double& ns_per_iteration, Body body) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) body();
  auto elapsed = std::chrono::steady_clock::now() - start;
  ns_per_iteration = std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ENTRY_SIZE));
}

void BM_ResolveMediaFile(benchmark::State& state) {
  Fixture& f = fixture();
  char result[MEDIA_PATH_LIMIT];
  timed(state, resolve_ns, [&] {
    int32_t found = resolve_media_file(*f.resolver, "media/square-tile.vxm", result, 1);
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(result);
  });
}

void BM_LzoDecompressSafeAlone(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<uint8_t> out(ENTRY_SIZE);
  timed(state, lzo_ns, [&] {
    lzo_uint produced = out.size();
    int r = lzo1x_decompress_safe(f.stored.data() + 4, f.stored.size() - 4, out.data(), &produced, nullptr);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  });
}

void BM_MemcpyOfTheBytes(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<uint8_t> out(ENTRY_SIZE);
  timed(state, memcpy_ns, [&] {
    std::memcpy(out.data(), f.unpacked.data(), ENTRY_SIZE);
    benchmark::ClobberMemory();
  });
}

void BM_UnpackRatios(benchmark::State& state) {
  for (auto _ : state) {
  }
  state.counters["resolve_over_lzo"] = resolve_ns / lzo_ns;
  state.counters["resolve_over_memcpy"] = resolve_ns / memcpy_ns;
  std::printf("resolve_media_file / lzo1x_decompress_safe alone: %.2f\n", resolve_ns / lzo_ns);
  std::printf("resolve_media_file / memcpy of the same bytes:    %.2f\n", resolve_ns / memcpy_ns);
}

BENCHMARK(BM_ResolveMediaFile);
BENCHMARK(BM_LzoDecompressSafeAlone);
BENCHMARK(BM_MemcpyOfTheBytes);
BENCHMARK(BM_UnpackRatios)->Iterations(1);

}  // namespace
