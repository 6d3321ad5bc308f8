// Lists that grow: a folder of ten times the names listed against the
// smaller one (at most 12 x the time, in the system's order and given in
// order), sections made one by one with ini_set against the bytes they hold
// (at most 20 x, what they keep in memory), and objects of ten times the
// frames built by commands against the smaller one (at most 12 x the time),
// and a part of ten times the triangles built vertex by vertex against the
// smaller one (at most 12 x the time).
// Every run is checked; each goal is printed "met" or "MISSED". Times are the
// thread's CPU time, medians of the turns (the listings: the least turns,
// said where they are compared).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "bench_support.h"
#include "core/engine_array.h"
#include "core/engine_globals.h"
#include "files/directory_listing.h"
#include "files/file_system_commands.h"
#include "files/ini_store.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/object_building.h"
#include "platform/folders.h"

namespace {

namespace fs = std::filesystem;

constexpr double GOAL_TENFOLD_TIME = 12.0;
constexpr double GOAL_HELD_PER_BYTE = 20.0;
constexpr size_t ALLOCATOR_WARM_BYTES = size_t{32} << 20;

// The one file whose name shares no start with the others'.
constexpr const char* ODD_NAME = "desktop.ini";

// Lists the current folder of names files: the thread's CPU time of the
// listing alone; whole stays true while every name comes back, in order.
double timed_listing(int32_t names, bool& whole) {
  EngineArray listing{};
  const double start = thread_cpu_seconds();
  const double result = list_directory(EngineString("*.*"), listing);
  const double seconds = thread_cpu_seconds() - start;
  // The result packs the file count into 16 bits, which 100,000 passes:
  // the listing itself is checked (the folder's "." and "..", then the names).
  const uint32_t packed = static_cast<uint32_t>(result);
  bool listed = listing.size0 == names + 2 && packed == static_cast<uint32_t>(names) + (2u << 16) &&
                std::strcmp(array_at<EngineString>(listing, 2)->data, ODD_NAME) == 0;
  for (int32_t i = 3; listed && i < listing.size0; ++i) {
    listed = compare_names_nocase(*array_at<EngineString>(listing, i - 1), *array_at<EngineString>(listing, i)) < 0;
  }
  array_release<EngineString>(listing);
  whole = whole && listed;
  return seconds;
}

// True when the folder's entries, "." and ".." left out, come from the
// system sorted one way or the other.
bool system_gives_in_order(const fs::path& folder) {
  platform::FolderListing listing;
  if (!platform::list_folder(folder.c_str(), listing)) return false;
  std::vector<std::string> names;
  for (const platform::FolderEntry& entry : listing.entries) {
    const std::string name = listing.name_of(entry);
    if (name != "." && name != "..") names.push_back(name);
  }
  return std::is_sorted(names.begin(), names.end()) || std::is_sorted(names.rbegin(), names.rend());
}

// Lists a folder of ten times the names against the smaller one, the
// folders made under base. Whether the system gives their entries sorted
// (which a sort that picks its pivot badly takes quadratic time over)
// depends on its file system; each line says which it was.
void list_folders_of_many_names(benchmark::State& state, const fs::path& base) {
  const int32_t counts[2] = {bench_count(10000, 1000), bench_count(100000, 10000)};
  std::vector<fs::path> folders;
  for (int32_t n : counts) {
    folders.push_back(base / ("kvx-listing-bench-" + std::to_string(n)));
    fs::remove_all(folders.back());
    fs::create_directory(folders.back());
    // Names as a camera gives them, zero-padded, so the order they are made
    // in is their sorted order, and one other first. The one makes the
    // shared start empty: the others agree in a whole head and more.
    std::ofstream(folders.back() / ODD_NAME);
    for (int32_t i = 1; i < n; ++i) {
      char name[48];
      std::snprintf(name, sizeof name, "photo-2026-12-17-%06d.jpg", static_cast<int>(i));
      std::ofstream(folders.back() / name);
    }
  }
  const bool ordered = system_gives_in_order(folders[0]) && system_gives_in_order(folders[1]);
  // One large block taken and given back first, untouched: the allocator
  // then keeps more of what a listing frees rather than giving it back to
  // the system, as it does once a game has made a first large load. A page
  // given back faults again when it is next used, which on a virtual
  // machine costs more than the listing, and the smaller folder's memory is
  // never given back.
  std::free(std::malloc(ALLOCATOR_WARM_BYTES));
  const fs::path before = fs::current_path();
  std::vector<std::vector<double>> times(2);
  std::vector<std::vector<double>> system_times(2);  // the folder's entries alone, as the system gives them
  bool listed = true;
  // One listing of each first, untimed: the folders were just written, and
  // the first reads of their entries cost the system more than later ones.
  for (size_t i = 0; i < 2; ++i) {
    fs::current_path(folders[i]);
    timed_listing(counts[i], listed);
  }
  for (auto _ : state) {
    for (size_t i = 0; i < 2; ++i) {
      fs::current_path(folders[i]);
      times[i].push_back(timed_listing(counts[i], listed));
      platform::FolderListing entries;
      const double system_start = thread_cpu_seconds();
      listed = platform::list_folder(folders[i].c_str(), entries) &&
               entries.entries.size() == static_cast<size_t>(counts[i]) + 2 && listed;
      system_times[i].push_back(thread_cpu_seconds() - system_start);
    }
  }
  fs::current_path(before);
  std::error_code ignored;
  for (const fs::path& folder : folders) fs::remove_all(folder, ignored);
  if (!listed) {
    state.SkipWithError("a listing was not whole");
    return;
  }
  const auto least = [](const std::vector<double>& turns) { return *std::min_element(turns.begin(), turns.end()); };
  for (size_t i = 0; i < 2; ++i) {
    std::printf("folder of %6d names%s: %8.2f ms listed (median %8.2f ms), %8.2f ms of it the system's entries alone\n",
                counts[i], ordered ? " given in order" : "", 1e3 * least(times[i]), 1e3 * median_of(times[i]),
                1e3 * least(system_times[i]));
  }
  // The least turns are compared: in a turn where the allocator hands out
  // again memory it gave back to the system, every 4 KB page faults, and
  // on a virtual machine those faults can cost more than the listing. The
  // smaller folder's memory is never given back, so medians would compare
  // the system's paging with the listing.
  const double ratio = least(times[1]) / least(times[0]);
  print_goal_at_most(ordered ? "listing: ten times the names given in order take x the time"
                             : "listing: ten times the names take x the time",
                     ratio, GOAL_TENFOLD_TIME);
  state.counters["tenfold_ratio"] = ratio;
}

void BM_ListFolderOfManyNames(benchmark::State& state) {
  const fs::path base = private_temp_folder("kvx-listing-bench");
  list_folders_of_many_names(state, base);
  std::error_code ignored;
  fs::remove_all(base, ignored);
}

BENCHMARK(BM_ListFolderOfManyNames)->Unit(benchmark::kMillisecond)->Iterations(7);

// A memory file system gives the newest entry first, so names made in order
// come back sorted backwards; without one the temporary folder serves.
void BM_ListFolderOfNamesInOrder(benchmark::State& state) {
  std::error_code error;
  const bool memory = fs::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0;
  const fs::path base = memory ? private_temp_folder("kvx-listing-order", "/dev/shm")
                               : private_temp_folder("kvx-listing-order");
  list_folders_of_many_names(state, base);
  fs::remove_all(base, error);
}

BENCHMARK(BM_ListFolderOfNamesInOrder)->Unit(benchmark::kMillisecond)->Iterations(7);

// Sections of one pair each, made by ini_set on a document of no file.
void BM_SectionsMadeByIniSet(benchmark::State& state) {
  const int32_t sections = bench_count(10000, 1000);
  double per_byte = 0.0;
  bool whole = true;
  for (auto _ : state) {
    ini_open(EngineString(""));
    const int64_t held_before = bench_live_bytes();
    int64_t text_bytes = 0;
    for (int32_t i = 0; i < sections; ++i) {
      const std::string name = "s" + std::to_string(i);
      const std::string value = std::to_string(i);
      ini_set(EngineString(name.c_str()), EngineString("k"), EngineString(value.c_str()));
      text_bytes += static_cast<int64_t>(name.size() + 1 + value.size());
    }
    const int64_t held = bench_live_bytes() - held_before;
    per_byte = static_cast<double>(held) / static_cast<double>(text_bytes);
    const std::string last = std::to_string(sections - 1);
    const EngineString value = ini_get(EngineString(("S" + last).c_str()), EngineString("K"), EngineString("-"));
    whole = whole && ini_document_instance().sections.count == sections && last == value.data;
    ini_open(EngineString(""));
  }
  if (!whole) {
    state.SkipWithError("a section was lost");
    return;
  }
  std::printf("%d sections made by ini_set hold %.1f bytes per byte of their names, keys and values\n", sections,
              per_byte);
  print_goal_at_most("INI: sections made by ini_set hold x the bytes of their text", per_byte, GOAL_HELD_PER_BYTE);
  state.counters["held_per_byte"] = per_byte;
}

BENCHMARK(BM_SectionsMadeByIniSet)->Unit(benchmark::kMillisecond)->Iterations(3);

// The vertex lines of add_object_vertex go nowhere while frames are built.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(1)) {
    std::fflush(stdout);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }

 private:
  int saved_;
};

// An object of frames frames of one strip of four vertices; true when it ends valid.
bool build_checked(Orlumex3D& engine, int32_t frames) {
  start_object(0);
  for (int32_t f = 0; f < frames; ++f) {
    start_object_frame(f);
    for (int i = 0; i < 4; ++i) add_object_vertex(0.5 * i + f, i % 2, 0, 0, 0, WHITE_COLOUR);
  }
  end_object();
  const ObjectSlot& slot = engine.object_slots.data[0];
  return slot.valid == 1 && slot.parts.count == 1 && slot.parts.data[0].frames.count == frames;
}

void BM_FramesBuiltByCommands(benchmark::State& state) {
  auto screen = std::make_unique<OpenGLOrlumex>();
  auto engine = std::make_unique<Orlumex3D>(screen.get());
  Orlumex3D* saved = engine_globals.engine3d;
  engine_globals.engine3d = engine.get();
  const int32_t counts[2] = {bench_count(100, 10), bench_count(1000, 100)};
  std::vector<std::vector<double>> times(2);
  bool built = true;
  {
    QuietStdout quiet;
    for (auto _ : state) {
      for (size_t i = 0; i < 2; ++i) {
        const double start = thread_cpu_seconds();
        built = build_checked(*engine, counts[i]) && built;
        times[i].push_back(thread_cpu_seconds() - start);
      }
    }
  }
  engine_globals.engine3d = saved;
  if (!built) {
    state.SkipWithError("an object did not end valid");
    return;
  }
  for (size_t i = 0; i < 2; ++i) std::printf("object of %5d frames built: %8.2f ms\n", counts[i], 1e3 * median_of(times[i]));
  const double ratio = median_of(times[1]) / median_of(times[0]);
  print_goal_at_most("building: ten times the frames take x the time", ratio, GOAL_TENFOLD_TIME);
  state.counters["tenfold_ratio"] = ratio;
}

BENCHMARK(BM_FramesBuiltByCommands)->Unit(benchmark::kMillisecond)->Iterations(7);

// One frame of triangles triangles, each a strip of three vertices of its
// own; true when the part ends valid with every corner in its triangle list.
bool build_triangles_checked(Orlumex3D& engine, int32_t triangles) {
  start_object(0);
  for (int32_t t = 0; t < triangles; ++t) {
    if (t > 0) start_object_strip();
    const double x = (t % 1000) * 0.01;
    const double y = (t / 1000) * 0.01;
    add_object_vertex(x, y, 0, 0, 0, WHITE_COLOUR);
    add_object_vertex(x + 0.01, y, 0, 1, 0, WHITE_COLOUR);
    add_object_vertex(x, y + 0.01, 0, 0, 1, WHITE_COLOUR);
  }
  end_object();
  const ObjectSlot& slot = engine.object_slots.data[0];
  return slot.valid == 1 && slot.parts.count == 1 && slot.parts.data[0].frames.count == 1 &&
         slot.parts.data[0].frames.data[0].triangles.count == 3 * triangles;
}

void BM_PartBuiltVertexByVertex(benchmark::State& state) {
  auto screen = std::make_unique<OpenGLOrlumex>();
  auto engine = std::make_unique<Orlumex3D>(screen.get());
  Orlumex3D* saved = engine_globals.engine3d;
  engine_globals.engine3d = engine.get();
  const int32_t counts[2] = {bench_count(10000, 1000), bench_count(100000, 10000)};
  std::vector<std::vector<double>> times(2);
  bool built = true;
  {
    QuietStdout quiet;
    // As for the listings: the allocator keeps what the larger part frees
    // (a game has made a large load before), and one untimed build of it
    // first, so that neither size pays for pages the system gives again.
    std::free(std::malloc(ALLOCATOR_WARM_BYTES));
    ObjectSlot::clear(engine->object_slots.data[0], true);
    built = build_triangles_checked(*engine, counts[1]);
    for (auto _ : state) {
      for (size_t i = 0; i < 2; ++i) {
        // Built from nothing each time: a cleared part keeps its lists' room.
        ObjectSlot::clear(engine->object_slots.data[0], true);
        const double start = thread_cpu_seconds();
        built = build_triangles_checked(*engine, counts[i]) && built;
        times[i].push_back(thread_cpu_seconds() - start);
      }
    }
  }
  engine_globals.engine3d = saved;
  if (!built) {
    state.SkipWithError("a part did not end valid");
    return;
  }
  for (size_t i = 0; i < 2; ++i) {
    std::printf("part of %6d triangles built: %9.2f ms\n", counts[i], 1e3 * median_of(times[i]));
  }
  const double ratio = median_of(times[1]) / median_of(times[0]);
  print_goal_at_most("building: ten times the triangles take x the time", ratio, GOAL_TENFOLD_TIME);
  state.counters["tenfold_ratio"] = ratio;
}

BENCHMARK(BM_PartBuiltVertexByVertex)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
