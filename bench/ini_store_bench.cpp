// Loading INI documents of many small sections: ini_document_load of 25,000
// sections against 2,500 in the same run, the two taking turns. The time
// must grow with the file, not with its square (at most 12 x for ten times
// the sections), and everything the load allocates at most 20 x the file's
// bytes. Every load is checked; each goal is printed "met" or "MISSED".
// Times are the thread's CPU time, medians of the turns.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_support.h"
#include "files/ini_store.h"

namespace {

namespace fs = std::filesystem;

// One section of one pair each, as a hand-made file of many entries has.
std::string sections_text(int32_t sections) {
  std::string text;
  for (int32_t i = 0; i < sections; ++i) text += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  return text;
}

struct IniFile {
  int32_t sections;
  std::string path;
  size_t bytes;
};

// Loads the file into a fresh document and checks it; the allocated bytes
// of the load itself (the document's release after it not counted).
bool load_checked(const IniFile& file, int64_t& allocated) {
  IniDocument document;
  const int64_t before = bench_allocated_bytes();
  ini_document_load(document, EngineString(file.path.c_str()));
  allocated = bench_allocated_bytes() - before;
  const std::string last = std::to_string(file.sections - 1);
  const EngineString value = ini_document_get(document, EngineString(("s" + last).c_str()), EngineString("k"),
                                              EngineString("missing"));
  return document.sections.count == file.sections && last == value.data;
}

constexpr double GOAL_TENFOLD_TIME = 12.0;
constexpr double GOAL_BYTES_PER_FILE_BYTE = 20.0;

void BM_IniManySections(benchmark::State& state) {
  const fs::path folder = private_temp_folder("kvx-ini-bench");
  std::vector<IniFile> files;
  for (int32_t sections : {bench_count(2500, 250), bench_count(25000, 2500)}) {
    const std::string text = sections_text(sections);
    const std::string path = (folder / ("sections-" + std::to_string(sections) + ".ini")).string();
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    files.push_back({sections, path, text.size()});
  }
  std::vector<std::vector<double>> times(files.size());
  std::vector<int64_t> allocated(files.size(), 0);
  bool loaded = true;
  for (auto _ : state) {
    for (size_t i = 0; i < files.size(); ++i) {
      const double start = thread_cpu_seconds();
      loaded = load_checked(files[i], allocated[i]) && loaded;
      times[i].push_back(thread_cpu_seconds() - start);
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!loaded) {
    state.SkipWithError("a document did not load whole");
    return;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::printf("INI of %6d sections (%7.1f KB): %8.2f ms, %6.1f bytes allocated per byte of file\n",
                files[i].sections, static_cast<double>(files[i].bytes) / 1e3, 1e3 * median_of(times[i]),
                static_cast<double>(allocated[i]) / static_cast<double>(files[i].bytes));
  }
  const double ratio = median_of(times[1]) / median_of(times[0]);
  const double per_byte = static_cast<double>(allocated[1]) / static_cast<double>(files[1].bytes);
  print_goal_at_most("INI: ten times the sections take x the time", ratio, GOAL_TENFOLD_TIME);
  print_goal_at_most("INI: the larger load allocates x its file's bytes", per_byte, GOAL_BYTES_PER_FILE_BYTE);
  state.counters["tenfold_ratio"] = ratio;
  state.counters["bytes_per_file_byte"] = per_byte;
}

BENCHMARK(BM_IniManySections)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
