// Loading INI documents of many small sections: ini_document_load of 25,000
// sections against 2,500 in the same run, the two taking turns. The time
// must grow with the file, not with its square (at most 12 x for ten times
// the sections), and everything the load allocates at most 20 x the file's
// bytes; so must a file of 1,000,000 "k=v" lines. Sections and keys made by
// ini_set: 100,000 against 10,000, at most 12 x the time, and what the
// document then holds at most 20 x the bytes of the file it writes.
// Removals of every section, with a name held twice, at most 3 x the time
// of those without. Every
// load and every change is checked; each goal is printed "met" or "MISSED".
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

// One section of 1,000,000 pairs "k=v": the shortest lines that make a pair.
void BM_IniKeyValueLines(benchmark::State& state) {
  const int32_t lines = bench_count(1000000, 10000);
  const fs::path folder = private_temp_folder("kvx-ini-bench");
  std::string text;
  for (int32_t i = 0; i < lines; ++i) text += "k=v\n";
  const std::string path = (folder / "pairs.ini").string();
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  int64_t allocated = 0;
  bool loaded = true;
  for (auto _ : state) {
    IniDocument document;
    const int64_t before = bench_allocated_bytes();
    ini_document_load(document, EngineString(path.c_str()));
    allocated = bench_allocated_bytes() - before;
    loaded = loaded && document.sections.count == 1 && document.sections.data[0].pairs.count == lines &&
             std::string(ini_document_get(document, EngineString(""), EngineString("K"), EngineString("-")).data) == "v";
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!loaded) {
    state.SkipWithError("the pairs did not load whole");
    return;
  }
  const double per_byte = static_cast<double>(allocated) / static_cast<double>(text.size());
  std::printf("INI of %d \"k=v\" lines (%.1f MB): %.1f bytes allocated per byte of file\n", lines,
              static_cast<double>(text.size()) / 1e6, per_byte);
  print_goal_at_most("INI: k=v lines allocate x their file's bytes", per_byte, GOAL_BYTES_PER_FILE_BYTE);
  state.counters["bytes_per_file_byte"] = per_byte;
}

BENCHMARK(BM_IniKeyValueLines)->Unit(benchmark::kMillisecond)->Iterations(3);

// n new sections of one pair each, or n new keys in one section, made by
// ini_set on a document of no file; the document's text is what a
// write-back would write.
struct SetRun {
  double seconds;
  int64_t held;
  size_t text_bytes;
  bool whole;
};

SetRun run_sets(int32_t n, bool sections) {
  ini_open(EngineString(""));
  const int64_t held_before = bench_live_bytes();
  const double start = thread_cpu_seconds();
  for (int32_t i = 0; i < n; ++i) {
    const std::string name = "s" + std::to_string(i);
    if (sections) {
      ini_set(EngineString(name.c_str()), EngineString("k"), EngineString("v"));
    } else {
      ini_set(EngineString("s"), EngineString(name.c_str()), EngineString("v"));
    }
  }
  SetRun run{thread_cpu_seconds() - start, bench_live_bytes() - held_before, 0, true};
  const std::string last = "s" + std::to_string(n - 1);
  const EngineString value = sections ? ini_get(EngineString(last.c_str()), EngineString("K"), EngineString("-"))
                                      : ini_get(EngineString("S"), EngineString(last.c_str()), EngineString("-"));
  const IniDocument& document = ini_document_instance();
  run.whole = std::string(value.data) == "v" &&
              (sections ? document.sections.count == n : document.sections.data[0].pairs.count == n);
  run.text_bytes = ini_document_text(document).size();
  ini_open(EngineString(""));
  return run;
}

void BM_IniSet(benchmark::State& state) {
  const bool sections = state.range(0) == 1;
  const int32_t counts[2] = {bench_count(10000, 1000), bench_count(100000, 10000)};
  std::vector<double> times[2];
  SetRun runs[2] = {};
  bool whole = true;
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      runs[i] = run_sets(counts[i], sections);
      times[i].push_back(runs[i].seconds);
      whole = whole && runs[i].whole;
    }
  }
  if (!whole) {
    state.SkipWithError("a change was lost");
    return;
  }
  const char* what = sections ? "sections" : "keys";
  for (int i = 0; i < 2; ++i) {
    std::printf("%6d %s made by ini_set: %8.2f ms, %.1f bytes held per byte of their file\n", counts[i], what,
                1e3 * median_of(times[i]), static_cast<double>(runs[i].held) / static_cast<double>(runs[i].text_bytes));
  }
  const double ratio = median_of(times[1]) / median_of(times[0]);
  const double per_byte = static_cast<double>(runs[1].held) / static_cast<double>(runs[1].text_bytes);
  const std::string tenfold = std::string("INI: ten times the ") + what + " made by ini_set take x the time";
  const std::string held = std::string("INI: ") + what + " made by ini_set hold x the bytes of their file";
  print_goal_at_most(tenfold.c_str(), ratio, GOAL_TENFOLD_TIME);
  print_goal_at_most(held.c_str(), per_byte, GOAL_BYTES_PER_FILE_BYTE);
  state.counters["tenfold_ratio"] = ratio;
  state.counters["held_per_file_byte"] = per_byte;
}

BENCHMARK(BM_IniSet)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every section of a loaded file removed by ini_set, the file with one name
// held twice against the same file without: a duplicate anywhere made each
// removal scan the rest of the list (100,000 removals took 19.6 s against
// 0.07 s). The duplicate must cost at most 3 x the time.
double run_removals(const std::string& path, int32_t n, bool& whole) {
  ini_open(EngineString(path.c_str()));
  std::vector<EngineString> names;
  for (int32_t i = 0; i < n; ++i) names.emplace_back(("s" + std::to_string(i)).c_str());
  const double start = thread_cpu_seconds();
  for (const EngineString& name : names) ini_set(name, EngineString(""), EngineString(""));
  const double seconds = thread_cpu_seconds() - start;
  const IniDocument& document = ini_document_instance();
  whole = whole && document.sections.count <= 2 &&
          ini_get(EngineString("s0"), EngineString("k"), EngineString("-")).length == 1 &&
          (document.sections.count == 0 || std::string(ini_get(EngineString("dup"), EngineString("k"), EngineString("-")).data) == "1");
  ini_document_instance().dirty = 0;
  ini_open(EngineString(""));
  return seconds;
}

constexpr double GOAL_DUPLICATE_REMOVALS_TIME = 3.0;

void BM_IniRemovals(benchmark::State& state) {
  const int32_t n = bench_count(100000, 10000);
  const fs::path folder = private_temp_folder("kvx-ini-bench");
  const std::string text = sections_text(n);
  const std::string plain = (folder / "plain.ini").string();
  const std::string twice = (folder / "twice.ini").string();
  std::ofstream(plain, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  const std::string with_duplicate = "[dup]\nk=1\n" + text + "[dup]\nk=2\n";
  std::ofstream(twice, std::ios::binary).write(with_duplicate.data(), static_cast<std::streamsize>(with_duplicate.size()));
  std::vector<double> times[2];
  bool whole = true;
  for (auto _ : state) {
    times[0].push_back(run_removals(plain, n, whole));
    times[1].push_back(run_removals(twice, n, whole));
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  if (!whole) {
    state.SkipWithError("a removal went wrong");
    return;
  }
  std::printf("%d sections removed by ini_set: %8.2f ms; with one name held twice: %8.2f ms\n", n,
              1e3 * median_of(times[0]), 1e3 * median_of(times[1]));
  const double ratio = median_of(times[1]) / median_of(times[0]);
  print_goal_at_most("INI: removals with a name held twice take x the time of those without", ratio,
                     GOAL_DUPLICATE_REMOVALS_TIME);
  state.counters["duplicate_ratio"] = ratio;
}

BENCHMARK(BM_IniRemovals)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
