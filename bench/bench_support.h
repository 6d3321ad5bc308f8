// What every benchmark here shares: the goal line, the smoke switch and a
// private temporary folder.
#pragma once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <algorithm>
#include <ctime>

// The CPU time this thread has used, in seconds.
inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The middle of the values (the mean of the two middle ones for an even
// count); 0 for none.
inline double median_of(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// KVX_BENCH_SMOKE=1: each benchmark runs its checks once on a small count
// and is not to be read as a measurement.
inline bool bench_smoke() {
  const char* v = std::getenv("KVX_BENCH_SMOKE");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

// The count to use: full, or small under the smoke switch.
template <typename T>
T bench_count(T full, T small) {
  return bench_smoke() ? small : full;
}

// "what 1.23 (goal at most 1.05): met" as one line of the run's output;
// true when the goal is met.
inline bool print_goal(const char* what, double value, const char* relation, double goal) {
  const bool at_most = std::strcmp(relation, "at most") == 0;
  const bool met = at_most ? value <= goal : value >= goal;
  std::printf("  %s %.3f (goal %s %.3g): %s\n", what, value, relation, goal, met ? "met" : "MISSED");
  std::fflush(stdout);
  return met;
}

inline bool print_goal_at_most(const char* what, double value, double goal) {
  return print_goal(what, value, "at most", goal);
}

inline bool print_goal_at_least(const char* what, double value, double goal) {
  return print_goal(what, value, "at least", goal);
}

// A new folder of the temporary directory that no other run names: created
// here, so a name already there (another run's) is never taken over.
inline std::filesystem::path private_temp_folder(const char* stem,
                                                 const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
  std::random_device device;
  std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device() ^
                         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%016llx", stem, static_cast<unsigned long long>(random()));
    std::error_code error;
    // create_directory is false for a folder that exists already.
    if (std::filesystem::create_directory(base / name, error)) return base / name;
  }
  std::fprintf(stderr, "no private folder could be made in %s\n", base.c_str());
  std::abort();
}

// The temporary folder of one benchmark run: a private folder, named to the
// engine through TMPDIR (its log goes there) while this lives. When it ends
// the folder goes with all it holds and TMPDIR is as it was, so no run
// leaves a folder behind and the next run's is not made inside this one.
class BenchTempFolder {
 public:
  explicit BenchTempFolder(const char* stem) : path_(private_temp_folder(stem)) {
    const char* before = std::getenv("TMPDIR");
    had_before_ = before != nullptr;
    if (had_before_) before_ = before;
    setenv("TMPDIR", path_.c_str(), 1);
  }
  ~BenchTempFolder() {
    if (had_before_) {
      setenv("TMPDIR", before_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BenchTempFolder(const BenchTempFolder&) = delete;
  BenchTempFolder& operator=(const BenchTempFolder&) = delete;

 private:
  std::filesystem::path path_;
  bool had_before_ = false;
  std::string before_;
};
