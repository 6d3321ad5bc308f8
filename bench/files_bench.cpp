// Unpacking one media-pack entry through resolve_media_file, against the
// LZO call alone on the same stream (the two interleaved in one loop), and a
// memcpy of the unpacked bytes for scale.
#include <benchmark/benchmark.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/media_pack.h"
#include "files/memory_blocks.h"
#include "files/packed_codec.h"
#include "platform/files.h"

namespace {

constexpr size_t ENTRY_SIZE = 1 << 20;
// resolve_media_file may cost at most this many times the LZO call alone.
constexpr double UNPACK_GOAL = 1.10;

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
    // A name of its own, made exclusively: never a file that was there.
    platform::FileHandle file = platform::create_unique_file(platform::temp_folder(), "kvx-files-bench.pack",
                                                             "kvx-files-bench-", ".pack", pack_path);
    if (file == platform::NO_FILE ||
        platform::write_file(file, pack.data(), static_cast<uint32_t>(pack.size())) !=
            static_cast<int32_t>(pack.size())) {
      pack_path.clear();
    }
    platform::close_file(file);
    resolver = create_media_pack_resolver();
    std::snprintf(resolver->pack_path, MEDIA_PATH_LIMIT, "%s", pack_path.c_str());
  }
};

// The pack file goes when the program ends.
Fixture* made_fixture = nullptr;

void remove_pack_file() {
  if (made_fixture != nullptr && !made_fixture->pack_path.empty()) {
    platform::delete_file(made_fixture->pack_path.c_str());
  }
}

Fixture& fixture() {
  static Fixture* f = [] {
    made_fixture = new Fixture();
    std::atexit(remove_pack_file);
    return made_fixture;
  }();
  return *f;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Each round times one resolve_media_file into a memory file and one
// lzo1x_decompress_safe of the same stream, in alternating order, and checks
// both outputs; the ratio is of the medians, so both sides see the same
// machine at the same moments.
void BM_MediaUnpackInterleaved(benchmark::State& state) {
  Fixture& f = fixture();
  if (f.pack_path.empty()) {
    state.SkipWithError("the pack file could not be written");
    return;
  }
  char result[MEDIA_PATH_LIMIT];
  std::vector<uint8_t> out(ENTRY_SIZE);
  std::vector<double> resolve_s, lzo_s;
  bool resolve_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == resolve_first) {
        auto start = std::chrono::steady_clock::now();
        int32_t found = resolve_media_file(*f.resolver, "media/square-tile.vxm", result, 1);
        resolve_s.push_back(seconds_since(start));
        MemoryBlockRef block = found == 1 ? open_memory_file(result) : nullptr;
        if (!block || block->size != ENTRY_SIZE || std::memcmp(block->bytes.get(), f.unpacked.data(), ENTRY_SIZE) != 0) {
          state.SkipWithError("resolve_media_file did not give the entry's bytes");
          return;
        }
      } else {
        auto start = std::chrono::steady_clock::now();
        lzo_uint produced = out.size();
        int r = lzo1x_decompress_safe(f.stored.data() + 4, f.stored.size() - 4, out.data(), &produced, nullptr);
        benchmark::ClobberMemory();
        lzo_s.push_back(seconds_since(start));
        if (r != LZO_E_OK || produced != ENTRY_SIZE || std::memcmp(out.data(), f.unpacked.data(), ENTRY_SIZE) != 0) {
          state.SkipWithError("lzo1x_decompress_safe did not give the entry's bytes");
          return;
        }
      }
    }
    resolve_first = !resolve_first;
  }
  release_media_extraction(*f.resolver);
  const double resolve_us = median(resolve_s) * 1e6;
  const double lzo_us = median(lzo_s) * 1e6;
  state.counters["resolve_us"] = resolve_us;
  state.counters["lzo_us"] = lzo_us;
  const double ratio = resolve_us / lzo_us;
  state.counters["resolve_over_lzo"] = ratio;
  std::printf("media unpack of %zu bytes (%zu stored), medians of %zu rounds: resolve_media_file %.1f us, "
              "lzo1x_decompress_safe %.1f us, ratio %.3f: goal at most %.2f %s\n",
              ENTRY_SIZE, f.stored.size(), resolve_s.size(), resolve_us, lzo_us, ratio, UNPACK_GOAL,
              ratio <= UNPACK_GOAL ? "met" : "MISSED");
}

void BM_MemcpyOfTheBytes(benchmark::State& state) {
  Fixture& f = fixture();
  std::vector<uint8_t> out(ENTRY_SIZE);
  for (auto _ : state) {
    std::memcpy(out.data(), f.unpacked.data(), ENTRY_SIZE);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ENTRY_SIZE));
}

BENCHMARK(BM_MediaUnpackInterleaved)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyOfTheBytes);

}  // namespace
