// Start-up to the first frame: a packed examples/starter-2d against the
// floor of any SDL2 + OpenGL program (startup_floor.cpp: a window, a
// context, one sprite, one swap), both in one run, each run on the same two
// pinned cores, the two sides alternating (after one warm-up run each).
//
//   kvx_startup_bench [RUNS [GAME [FLOOR]]]
//                                RUNS of each side, at least 10 (default 15);
//                                another packed game or floor in place of
//                                the ones built here (an older tree's game)
//
// A run is timed from the fork to the first frame the program reports in
// KVX_FRAME_COUNT_FILE: for the game the first frame it draws, the count's
// first (the black frame start-up presents before the sound device opens
// and the game runs is not counted), for the floor its one swap. At that
// frame the program is stopped and the shared libraries it has mapped are
// counted. Goals: the median start-up at most 1.05 x the floor's, and at
// most 6 libraries more than the floor maps (the engine's own readers:
// libpng, libjpeg, liblzo2, zlib).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Side {
  const char* name;
  std::string program;
  unsigned long long frame;  // the frame count that is its first frame
  std::vector<double> ms;
  std::set<std::string> libraries;  // at the last run's first frame
};

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

unsigned long long frames_in(const std::string& file) {
  std::ifstream in(file);
  unsigned long long count = 0;
  in >> count;
  return count;
}

std::set<std::string> mapped_libraries(pid_t pid) {
  std::set<std::string> found;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const size_t path = line.find('/');
    if (path == std::string::npos) continue;
    const std::string name = line.substr(path);
    const std::string base = name.substr(name.rfind('/') + 1);
    if (base.find(".so") != std::string::npos) found.insert(name);
  }
  return found;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string text;
  std::getline(in, text);
  return text;
}

// One run of the side: its start-up in ms, or below 0 when it failed.
double run_once(Side& side, const cpu_set_t& cores, const std::string& work) {
  const std::string frame_file = work + "/frames.txt";
  std::remove(frame_file.c_str());
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return -1.0;
  if (pid == 0) {
    sched_setaffinity(0, sizeof cores, &cores);
    if (chdir(folder_of(side.program).c_str()) != 0) _exit(127);
    setenv("KVX_FRAME_COUNT_FILE", frame_file.c_str(), 1);
    setenv("TMPDIR", work.c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execl(side.program.c_str(), side.program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  double ms = -1.0;
  // The deadline only catches a program that never shows its frame.
  const auto give_up = start + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (frames_in(frame_file) >= side.frame) {
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      kill(pid, SIGSTOP);
      side.libraries = mapped_libraries(pid);
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return -1.0;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return ms;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 15;
  char work_template[] = "/tmp/kvx-startup-XXXXXX";
  const char* work_folder = mkdtemp(work_template);
  if (work_folder == nullptr) return 1;
  const std::string work = work_folder;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // The first two cores this process may use.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  cpu_set_t cores;
  CPU_ZERO(&cores);
  std::vector<int> pinned;
  for (int cpu = 0; cpu < CPU_SETSIZE && pinned.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &cores);
      pinned.push_back(cpu);
    }
  }
  Side game{"starter-2d", argc > 2 ? argv[2] : KVX_STARTUP_GAME, 1, {}, {}};
  Side floor{"SDL2 + GL floor", argc > 3 ? argv[3] : KVX_STARTUP_FLOOR, 1, {}, {}};
  std::printf("start-up to the first frame, %d alternating runs of each on cores %d and %d; load before: %s\n", runs,
              pinned.empty() ? -1 : pinned[0], pinned.size() < 2 ? -1 : pinned[1], load_average().c_str());
  // Warm-up: the page cache and the driver's first compile.
  if (run_once(game, cores, work) < 0.0 || run_once(floor, cores, work) < 0.0) {
    std::printf("a warm-up run failed: %s or %s shows no frame\n", game.program.c_str(), floor.program.c_str());
    return 1;
  }
  std::vector<double> ratios;
  for (int run = 0; run < runs; ++run) {
    Side* order[2] = {&game, &floor};
    if (run % 2 == 1) std::swap(order[0], order[1]);
    for (Side* side : order) {
      const double ms = run_once(*side, cores, work);
      if (ms < 0.0) {
        std::printf("run %d of %s failed\n", run, side->name);
        return 1;
      }
      side->ms.push_back(ms);
    }
    ratios.push_back(game.ms.back() / floor.ms.back());
  }
  const double game_median = median(game.ms);
  const double floor_median = median(floor.ms);
  const double ratio = game_median / floor_median;
  std::printf("%-16s median %7.1f ms (min %.1f, max %.1f)\n", game.name, game_median,
              *std::min_element(game.ms.begin(), game.ms.end()), *std::max_element(game.ms.begin(), game.ms.end()));
  std::printf("%-16s median %7.1f ms (min %.1f, max %.1f)\n", floor.name, floor_median,
              *std::min_element(floor.ms.begin(), floor.ms.end()), *std::max_element(floor.ms.begin(), floor.ms.end()));
  std::printf("engine / floor: ratio of the medians %.3f, median of the per-run ratios %.3f; goal <= 1.05: %s\n", ratio,
              median(ratios), ratio <= 1.05 ? "met" : "MISSED");
  const size_t game_count = game.libraries.size();
  const size_t floor_count = floor.libraries.size();
  std::printf("shared libraries mapped at the first frame: engine %zu, floor %zu; goal <= floor + 6: %s\n", game_count,
              floor_count, game_count <= floor_count + 6 ? "met" : "MISSED");
  std::printf("the engine's, beyond the floor's:");
  std::set<std::string> floor_names;
  for (const std::string& path : floor.libraries) floor_names.insert(base_name(path));
  for (const std::string& path : game.libraries) {
    if (floor_names.count(base_name(path)) == 0) std::printf(" %s", base_name(path).c_str());
  }
  std::printf("\nthe floor's, beyond the engine's:");
  std::set<std::string> game_names;
  for (const std::string& path : game.libraries) game_names.insert(base_name(path));
  for (const std::string& path : floor.libraries) {
    if (game_names.count(base_name(path)) == 0) std::printf(" %s", base_name(path).c_str());
  }
  std::printf("\nthe engine's at its first frame:");
  for (const std::string& path : game.libraries) std::printf(" %s", base_name(path).c_str());
  std::printf("\nload after: %s\n", load_average().c_str());
  std::remove((work + "/frames.txt").c_str());
  std::remove((work + "/ErrorLog.txt").c_str());
  rmdir(work.c_str());
  return 0;
}
