// copy_file of a 64 MiB file onto an existing one of the same size, against
// a plain copy through the same platform calls (blocks of COPY_BLOCK_SIZE
// into a new file beside the target, renamed over it), the sides
// alternating in one loop. An existing file of one link is replaced as a
// new one is; one with a second name is rewritten in place, shown beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/last_error.h"
#include "files/file_system_commands.h"
#include "platform/files.h"

namespace {

constexpr size_t COPY_BYTES = size_t{64} << 20;
// copy_file onto a file of one link may cost at most this many times the plain copy.
constexpr double COPY_GOAL = 1.10;

bool write_whole(const std::string& name, const std::string& bytes) {
  platform::FileHandle file = platform::create_file(name.c_str());
  const bool written = file != platform::NO_FILE &&
                       platform::write_file(file, bytes.data(), static_cast<uint32_t>(bytes.size())) ==
                           static_cast<int32_t>(bytes.size());
  platform::close_file(file);
  return written;
}

bool holds(const std::string& name, const std::string& bytes) {
  platform::FileHandle file = platform::open_file_read(name.c_str());
  std::string back(bytes.size() + 1, '\0');
  const int32_t n = file == platform::NO_FILE ? -1 : platform::read_file(file, back.data(), static_cast<uint32_t>(back.size()));
  platform::close_file(file);
  return n == static_cast<int32_t>(bytes.size()) && back.compare(0, bytes.size(), bytes) == 0;
}

// The copy as a writer that only renames would make it.
bool plain_copy(const std::string& from, const std::string& folder, const std::string& to) {
  platform::FileHandle in = platform::open_file_read(from.c_str());
  std::string path;
  platform::FileHandle out = platform::create_unique_file(folder, "plain.new", "plain", ".new", path);
  std::vector<uint8_t> block(COPY_BLOCK_SIZE);
  bool copied = in != platform::NO_FILE && out != platform::NO_FILE;
  for (int32_t n = 0; copied && (n = platform::read_file(in, block.data(), COPY_BLOCK_SIZE)) > 0;) {
    copied = platform::write_file(out, block.data(), static_cast<uint32_t>(n)) == n;
  }
  platform::close_file(in);
  platform::close_file(out);
  return copied && platform::rename_path(path.c_str(), to.c_str());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CopyFileOntoAnExistingFile(benchmark::State& state) {
  BenchTempFolder temp("kvx-copy-bench");
  const std::string folder = platform::temp_folder();
  std::string bytes(bench_count(COPY_BYTES, size_t{1} << 20), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(1 + (i * 2654435761u >> 13) % 251);
  const std::string source = folder + "source.bin", one = folder + "one-link.bin", two = folder + "two-links.bin",
                    plain = folder + "plain.bin", second = folder + "second-name.bin";
  if (!write_whole(source, bytes) || !write_whole(one, bytes) || !write_whole(two, bytes) ||
      !write_whole(plain, bytes)) {
    state.SkipWithError("the files could not be written");
    return;
  }
  std::error_code linked;
  std::filesystem::create_hard_link(two, second, linked);
  if (linked) {
    state.SkipWithError("the second name could not be made");
    return;
  }
  std::vector<double> plain_s, one_s, two_s;
  int side = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k, side = (side + 1) % 3) {
      const auto start = std::chrono::steady_clock::now();
      bool done = false;
      if (side == 0) {
        done = plain_copy(source, folder, plain);
        plain_s.push_back(seconds_since(start));
        done = done && holds(plain, bytes);
      } else {
        const std::string& target = side == 1 ? one : two;
        copy_file(EngineString(source.c_str()), EngineString(target.c_str()));
        (side == 1 ? one_s : two_s).push_back(seconds_since(start));
        done = last_error.error_code == 0 && holds(target, bytes);
      }
      if (!done) {
        state.SkipWithError("a copy did not give the source's bytes");
        return;
      }
    }
  }
  const double plain_ms = median_of(plain_s) * 1e3, one_ms = median_of(one_s) * 1e3, two_ms = median_of(two_s) * 1e3;
  state.counters["plain_ms"] = plain_ms;
  state.counters["one_link_ms"] = one_ms;
  state.counters["in_place_ms"] = two_ms;
  std::printf("copy of %zu bytes onto an existing file, medians of %zu rounds: plain copy and rename %.1f ms, "
              "copy_file onto one link %.1f ms, onto a second name's file %.1f ms (%.3f of plain)\n",
              bytes.size(), plain_s.size(), plain_ms, one_ms, two_ms, two_ms / plain_ms);
  print_goal_at_most("copy_file onto a file of one link over the plain copy", one_ms / plain_ms, COPY_GOAL);
}

BENCHMARK(BM_CopyFileOntoAnExistingFile)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace
