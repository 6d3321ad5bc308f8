// The pack tool's reading and writing against files made to cost it the
// most: 20,000 entries of long names written and 30,000 packs one after
// another read and packed again, each against the least a linear pass over
// the same names does (folding them into a hash set and copying their bytes:
// at most 8 x its time, where comparing every name with every other took
// thousands of times); entries sharing one stream of 64 MiB of zeros refused
// (within twice the file's bytes, faster than unpacking that stream once);
// entries of their own such streams read one at a time (within one entry's
// memory beside the file, at most 1.5 x the lone unpacks into a block
// already in use: the read makes its block afresh). Every run is checked;
// each goal is printed "met" or "MISSED". Times are the thread's CPU time,
// medians of the turns.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "allocation_counter.h"
#include "bench_support.h"
#include "files/media_pack.h"
#include "files/packed_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr double GOAL_OVER_LINEAR_PASS = 8.0;
constexpr double GOAL_HELD_PER_FILE_BYTE = 2.0;
constexpr double GOAL_REFUSAL_OVER_ONE_UNPACK = 1.0;
constexpr double GOAL_READ_OVER_LONE_UNPACKS = 1.5;
constexpr size_t ALLOCATOR_WARM_BYTES = size_t{64} << 20;
constexpr size_t ZERO_STREAM = size_t{64} << 20;

// Names of 250 bytes that differ only at their end, the worst for a
// comparison that walks them.
std::vector<MediaPackSource> long_named(size_t n) {
  std::vector<MediaPackSource> sources(n);
  for (size_t i = 0; i < n; ++i) {
    sources[i].name = std::string(240, 'n') + std::to_string(1000000 + i);
    sources[i].bytes = {static_cast<uint8_t>(i)};
  }
  return sources;
}

// The CPU time of append_media_pack for n long-named entries; ok stays
// true while the pack holds them all.
double timed_names(size_t n, bool& ok) {
  const std::vector<MediaPackSource> sources = long_named(n);
  Bytes pack = {'e', 'n', 'g', 'i', 'n', 'e'};
  std::string error;
  const double start = thread_cpu_seconds();
  const bool made = append_media_pack(pack, sources, error);
  const double seconds = thread_cpu_seconds() - start;
  MediaPackContents contents;
  ok = ok && made && read_media_packs(pack.data(), pack.size(), contents, error) && contents.packs.size() == 1 &&
       contents.packs[0].size() == n;
  return seconds;
}

// A file of n packs one after another, one entry each, as appending leaves
// them (written here directly: the writer makes a packer per call).
Bytes chained(size_t n) {
  Bytes file = {'e', 'n', 'g', 'i', 'n', 'e'};
  const Bytes content = {1, 2, 3};
  auto codec = make_packed_codec(PACKED_CODEC_MODE_LZO1X);
  const int32_t stored = packed_codec_pack(*codec, content.data(), static_cast<int32_t>(content.size()));
  auto le32 = [&](int64_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
  };
  for (size_t i = 0; i < n; ++i) {
    const std::string name = "entry-" + std::to_string(i) + ".bin";
    const int64_t tail = stored + 1 + static_cast<int64_t>(name.size()) + 8 + 1 + 7;  // from the stream on
    file.insert(file.end(), codec->output.get(), codec->output.get() + stored);
    file.push_back(static_cast<uint8_t>(name.size()));
    file.insert(file.end(), name.begin(), name.end());
    le32(-tail);
    le32(stored);
    file.push_back(0);
    file.insert(file.end(), {'v', 'f', 'Q'});
    le32(-(tail - stored));
  }
  return file;
}

// The CPU time of what the tool does with a file of n packs: read them,
// keep their entries, write one pack; ok stays true while it holds all n.
double timed_chain(const Bytes& file, size_t n, bool& ok) {
  std::string error;
  const double start = thread_cpu_seconds();
  MediaPackContents contents;
  bool read = read_media_packs(file.data(), file.size(), contents, error);
  const std::vector<MediaPackSource> sources = repack_media_sources(file.data(), contents, {});
  Bytes pack(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(contents.program_size));
  read = read && append_media_pack(pack, sources, error);
  const double seconds = thread_cpu_seconds() - start;
  ok = ok && read && contents.packs.size() == n && sources.size() == n;
  return seconds;
}

// The least any linear check of the names does: each folded into a hash set,
// and the bytes copied once; ok stays true while none is a duplicate.
double timed_linear_pass(const std::vector<std::string>& names, size_t bytes, bool& ok) {
  const double start = thread_cpu_seconds();
  std::unordered_set<std::string> seen;
  seen.reserve(names.size());
  for (const std::string& name : names) {
    std::string key = name;
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    ok = seen.insert(std::move(key)).second && ok;
  }
  Bytes copy(bytes, 1);
  Bytes again(copy);
  benchmark::DoNotOptimize(again.data());
  return thread_cpu_seconds() - start;
}

void BM_PackNamesAndChains(benchmark::State& state) {
  // Blocks this size and below then come from the heap and stay there, so
  // no side is charged page faults the other never meets.
  std::free(std::malloc(ALLOCATOR_WARM_BYTES));
  const size_t names = bench_count<size_t>(20000, 2000);
  const size_t packs = bench_count<size_t>(30000, 3000);
  std::vector<std::string> long_names, chain_names;
  for (const MediaPackSource& source : long_named(names)) long_names.push_back(source.name);
  for (size_t i = 0; i < packs; ++i) chain_names.push_back("entry-" + std::to_string(i) + ".bin");
  const Bytes chain = chained(packs);
  bool ok = true;
  std::vector<double> names_writer, names_pass, chain_tool, chain_pass;
  for (auto _ : state) {
    names_pass.push_back(timed_linear_pass(long_names, names * 300, ok));
    names_writer.push_back(timed_names(names, ok));
    chain_pass.push_back(timed_linear_pass(chain_names, 2 * chain.size(), ok));
    chain_tool.push_back(timed_chain(chain, packs, ok));
  }
  if (!ok) {
    state.SkipWithError("a pack did not hold every entry");
    return;
  }
  std::printf("pack writer, %zu entries of 250-byte names: %.4f s; the linear pass %.4f s\n", names,
              median_of(names_writer), median_of(names_pass));
  print_goal_at_most("writer over the linear pass", median_of(names_writer) / median_of(names_pass),
                     GOAL_OVER_LINEAR_PASS);
  std::printf("pack tool, %zu packs one after another read and packed again: %.4f s; the linear pass %.4f s\n",
              packs, median_of(chain_tool), median_of(chain_pass));
  print_goal_at_most("tool over the linear pass", median_of(chain_tool) / median_of(chain_pass),
                     GOAL_OVER_LINEAR_PASS);
}

// "engine", the streams, a directory of one entry per (name, stream).
Bytes by_hand(const std::vector<const Bytes*>& streams, const std::vector<std::pair<std::string, size_t>>& entries) {
  Bytes file = {'e', 'n', 'g', 'i', 'n', 'e'};
  std::vector<size_t> at;
  for (const Bytes* stream : streams) {
    at.push_back(file.size());
    file.insert(file.end(), stream->begin(), stream->end());
  }
  const size_t directory = file.size();
  auto le32 = [&](size_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (const auto& [name, stream] : entries) {
    file.push_back(static_cast<uint8_t>(name.size()));
    file.insert(file.end(), name.begin(), name.end());
    le32(at[stream]);
    le32(streams[stream]->size());
  }
  file.push_back(0);
  file.insert(file.end(), {'v', 'f', 'Q'});
  le32(directory);
  return file;
}

void BM_PackOfMostUnpackedPerByte(benchmark::State& state) {
  const Bytes zeros(bench_count<size_t>(ZERO_STREAM, ZERO_STREAM / 16), 0);
  auto codec = make_packed_codec(PACKED_CODEC_MODE_LZO1X);
  const int32_t n = packed_codec_pack(*codec, zeros.data(), static_cast<int32_t>(zeros.size()));
  const Bytes stream(codec->output.get(), codec->output.get() + n);
  std::vector<std::pair<std::string, size_t>> shared_entries, own_entries;
  for (size_t i = 0; i < 100; ++i) shared_entries.emplace_back("z" + std::to_string(i) + ".bin", 0);
  const size_t own = 8;
  for (size_t i = 0; i < own; ++i) own_entries.emplace_back("z" + std::to_string(i) + ".bin", i);
  const Bytes shared = by_hand({&stream}, shared_entries);
  const Bytes apart = by_hand(std::vector<const Bytes*>(own, &stream), own_entries);

  Bytes out(zeros.size());
  bool ok = true;
  int64_t shared_held = 0, apart_held = 0;
  std::vector<double> one_unpack, refusal, read_apart;
  for (auto _ : state) {
    double start = thread_cpu_seconds();
    uint32_t produced = 0;
    ok = ok && packed_lzo_unpack_into(stream.data(), n, out.data(), static_cast<uint32_t>(out.size()), produced) &&
         produced == zeros.size();
    benchmark::ClobberMemory();
    one_unpack.push_back(thread_cpu_seconds() - start);

    MediaPackContents contents;
    std::string error;
    int64_t before = bench_allocated_bytes();
    start = thread_cpu_seconds();
    ok = ok && !read_media_packs(shared.data(), shared.size(), contents, error) &&
         error.find("share stored bytes") != std::string::npos;
    refusal.push_back(thread_cpu_seconds() - start);
    shared_held = std::max(shared_held, bench_allocated_bytes() - before);

    before = bench_allocated_bytes();
    start = thread_cpu_seconds();
    ok = ok && read_media_packs(apart.data(), apart.size(), contents, error) && contents.packs.size() == 1 &&
         contents.packs[0].size() == own;
    read_apart.push_back(thread_cpu_seconds() - start);
    apart_held = std::max(apart_held, bench_allocated_bytes() - before);
  }
  if (!ok) {
    state.SkipWithError("a pack was not read or refused as it should be");
    return;
  }
  std::printf("100 entries on one stream of %zu zeros (a file of %zu bytes): refused in %.4f s, %lld bytes "
              "allocated; one unpack of the stream %.4f s\n",
              zeros.size(), shared.size(), median_of(refusal), static_cast<long long>(shared_held),
              median_of(one_unpack));
  print_goal_at_most("refusal's bytes per file byte", static_cast<double>(shared_held) / static_cast<double>(shared.size()),
                     GOAL_HELD_PER_FILE_BYTE);
  print_goal_at_most("refusal over one unpack", median_of(refusal) / median_of(one_unpack),
                     GOAL_REFUSAL_OVER_ONE_UNPACK);
  std::printf("%zu entries of their own such streams (a file of %zu bytes): read in %.4f s, %lld bytes allocated\n",
              own, apart.size(), median_of(read_apart), static_cast<long long>(apart_held));
  print_goal_at_most("bytes beyond one entry, per file byte",
                     static_cast<double>(apart_held - static_cast<int64_t>(zeros.size())) /
                         static_cast<double>(apart.size()),
                     GOAL_HELD_PER_FILE_BYTE);
  print_goal_at_most("read over the lone unpacks", median_of(read_apart) / (median_of(one_unpack) * own),
                     GOAL_READ_OVER_LONE_UNPACKS);
}

BENCHMARK(BM_PackNamesAndChains)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackOfMostUnpackedPerByte)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
