// A copy of 64 MiB through copy_file (the game language's command) onto an
// existing file of the same size against the same copy onto a new name,
// the two taking turns. Onto an existing file the replacement writes the
// bytes about three times (the new file, the old bytes' copy aside, the file
// itself), onto a new name once: goal, at most 3.5 times as long (reported
// as about 55 ms against 17 ms). Each copy is checked: no error, and the
// destination holds the source's bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.h"
#include "core/engine_string.h"
#include "core/last_error.h"
#include "files/file_system_commands.h"

namespace {

constexpr double GOAL_EXISTING_OVER_NEW = 3.5;

bool write_bytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool holds(const std::filesystem::path& path, const std::vector<char>& bytes) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> read(bytes.size() + 1);
  in.read(read.data(), static_cast<std::streamsize>(read.size()));
  return static_cast<size_t>(in.gcount()) == bytes.size() && std::equal(bytes.begin(), bytes.end(), read.begin());
}

void BM_CopyOntoAnExistingFileAgainstANewName(benchmark::State& state) {
  const size_t size = bench_count<size_t>(64u << 20, 1u << 20);
  const std::filesystem::path folder = private_temp_folder("kvx-copy-bench");
  const std::filesystem::path source = folder / "source.bin", existing = folder / "existing.bin",
                              fresh = folder / "fresh.bin";
  std::vector<char> bytes(size), old_bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    old_bytes[i] = static_cast<char>(i >> 9);
  }
  std::vector<double> onto_existing_s, onto_new_s;
  bool existing_first = true;
  std::string failure;
  if (!write_bytes(source, bytes)) failure = "the source could not be written";
  const auto copy = [](const std::filesystem::path& from, const std::filesystem::path& to) {
    const auto start = std::chrono::steady_clock::now();
    copy_file(EngineString(from.c_str()), EngineString(to.c_str()));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    if (!failure.empty()) break;
    // Each round starts from an existing file of other bytes and no file at
    // the new name; the setting up is not timed.
    std::error_code ignored;
    std::filesystem::remove(fresh, ignored);
    if (!write_bytes(existing, old_bytes)) {
      failure = "the existing file could not be written";
      break;
    }
    for (int side = 0; side < 2; ++side) {
      const bool onto_existing = (side == 0) == existing_first;
      const std::filesystem::path& to = onto_existing ? existing : fresh;
      const double seconds = copy(source, to);
      if (last_error.error_code != 0 || !holds(to, bytes)) {
        failure = onto_existing ? "the copy onto the existing file failed" : "the copy onto a new name failed";
        break;
      }
      (onto_existing ? onto_existing_s : onto_new_s).push_back(seconds);
    }
    existing_first = !existing_first;
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  const double existing_ms = median_of(onto_existing_s) * 1e3, new_ms = median_of(onto_new_s) * 1e3;
  state.counters["onto_existing_ms"] = existing_ms;
  state.counters["onto_new_ms"] = new_ms;
  std::printf("copy_file of %zu MiB, medians of %zu rounds: onto an existing file %.1f ms, onto a new name %.1f ms\n",
              size >> 20, onto_new_s.size(), existing_ms, new_ms);
  print_goal_at_most("copy onto an existing file over onto a new name", existing_ms / new_ms, GOAL_EXISTING_OVER_NEW);
}

BENCHMARK(BM_CopyOntoAnExistingFileAgainstANewName)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
