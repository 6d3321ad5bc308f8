// What bytes that make no sound cost the main thread and memory: for each
// hostile file, the wall time of its load and play (`load_music`, then
// `seek_music_start` and `play_music`, as the game's play command calls
// them) and, after the device has mixed the sound before the hostile
// bytes, of its stop (`stop_music` and `free_music`, as the next tune and
// the program's end call them); and the peak of the heap in use over the
// run, beside that of the same tune without the hostile bytes. Goals: every hold under 100 ms, every peak within 32 MB of the
// clean tune's. The device is the disk driver writing to /dev/null as fast
// as it can. A clean tune that does not load is an error of the benchmark.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/audio.h"
#include "platform/environment.h"
#include "platform/music_check.h"
#include "support/music_files.h"

namespace {

using music_files::Bytes;

constexpr double GOAL_HOLD_MS = 100.0;
constexpr double GOAL_PEAK_OVER_MB = 32.0;

// The heap in use (the allocator's own count: freed memory the process
// keeps does not hide a later case's growth).
double resident_mb() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// The highest resident memory while it lives.
class PeakSampler {
 public:
  PeakSampler() : peak_(resident_mb()), thread_([this] {
    while (!done_.load()) {
      const double now = resident_mb();
      if (now > peak_.load()) peak_.store(now);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }) {}
  ~PeakSampler() { finish(); }
  double finish() {
    if (thread_.joinable()) {
      done_.store(true);
      thread_.join();
    }
    return peak_.load();
  }

 private:
  std::atomic<bool> done_{false};
  std::atomic<double> peak_;
  std::thread thread_;
};

double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The file: its first bytes, then `zeros` bytes of zeros (a hole, so that
// hundreds of MB cost no disk), then its last bytes.
struct Shape {
  const char* what;
  Bytes head;
  int64_t zeros = 0;
  Bytes tail;
  double sound_s = 0.0;  // sound before the hostile bytes: the stop comes after it
  const char* clean = nullptr;  // the case whose peak this one's is held to
};

struct Result {
  bool loaded = false;
  double play_ms = 0.0;
  double stop_ms = 0.0;
  double peak_mb = 0.0;
};

Result run_shape(const Shape& shape, const std::filesystem::path& folder) {
  const std::string path = (folder / "tune").string();
  {
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(shape.head.data(), 1, shape.head.size(), out);
    std::fclose(out);
    if (shape.zeros > 0) {
      const int64_t size = static_cast<int64_t>(shape.head.size()) + shape.zeros;
      if (truncate(path.c_str(), size) != 0) std::abort();
    }
    out = std::fopen(path.c_str(), "ab");
    std::fwrite(shape.tail.data(), 1, shape.tail.size(), out);
    std::fclose(out);
  }
  platform::AudioMixer& mixer = platform::audio_mixer();
  Result result;
  PeakSampler sampler;
  const double before = resident_mb();
  auto start = std::chrono::steady_clock::now();
  const platform::MusicId music = mixer.load_music(path.c_str());
  if (music != 0) {
    mixer.seek_music_start(music);
    mixer.play_music(music);
  }
  result.play_ms = ms_since(start);
  result.loaded = music != 0;
  if (music != 0) {
    const uint64_t until = platform::audio_frames_mixed() + static_cast<uint64_t>(shape.sound_s * platform::AUDIO_RATE);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (platform::audio_frames_mixed() < until && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Let the decoder reach the bytes after the sound.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    start = std::chrono::steady_clock::now();
    mixer.stop_music(music);
    mixer.free_music(music);
    result.stop_ms = ms_since(start);
  }
  result.peak_mb = sampler.finish() - before;
  std::remove(path.c_str());
  return result;
}

Bytes flac_then_rate_changes(double seconds, uint32_t changes) {
  std::vector<size_t> starts;
  Bytes out = music_files::flac_file(44100, 2, 16, seconds, 1024, &starts);
  if (seconds == 0.0) {
    out.clear();
    Bytes one = music_files::flac_file(655350, 2, 16, 0.001, 16, &starts);
    out.assign(one.begin(), one.begin() + 42);
    starts.clear();
  }
  for (uint32_t f = 0; f < changes; ++f) {
    music_files::put_flac_frame(out, f % 2 == 0 ? 655350 : 655340, 2, 16, 16, 0, static_cast<uint32_t>(starts.size()) + f,
                                0, true);
  }
  return out;
}

Bytes read_fixture(const char* name) {
  Bytes bytes;
  FILE* in = std::fopen((std::string(KVX_PLATFORM_FIXTURES) + "/" + name).c_str(), "rb");
  if (in == nullptr) return bytes;
  int c = 0;
  while ((c = std::fgetc(in)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(in);
  return bytes;
}

Bytes id3_unsynchronised(uint32_t size) {
  return {'I', 'D', '3', 4, 0, 0x80, static_cast<uint8_t>(size >> 21 & 0x7F), static_cast<uint8_t>(size >> 14 & 0x7F),
          static_cast<uint8_t>(size >> 7 & 0x7F), static_cast<uint8_t>(size & 0x7F)};
}

Bytes ape_footer(uint32_t size) {
  Bytes out = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
  music_files::put_le32(out, 2000);
  music_files::put_le32(out, size + 32);
  music_files::put_le32(out, 1);
  music_files::put_le32(out, 0);
  out.resize(32, 0);
  return out;
}

void BM_MusicHolds(benchmark::State& state) {
  BenchTempFolder temp("kvx-music-holds");
  platform::set_environment("SDL_AUDIODRIVER", "disk");
  platform::set_environment("SDL_DISKAUDIOFILE", "/dev/null");
  platform::set_environment("SDL_DISKAUDIODELAY", "0");
  platform::AudioMixer& mixer = platform::audio_mixer();
  if (!mixer.open_device()) {
    state.SkipWithError("no device");
    return;
  }
  const int64_t mb = 1 << 20;
  const int64_t big = bench_count<int64_t>(300, 40) * mb;
  const Bytes mp3 = music_files::mp3_silence(80);  // 33 KB, 2 s
  const Bytes flac = music_files::flac_file(44100, 2, 16, 2.0);
  Bytes comments_flac = music_files::flac_with_block(music_files::flac_file(44100, 2, 16, 2.0), 4,
                                                     music_files::comment_list(40000));
  // The Vorbis stream of a tool-written file, 0.25 s, alone.
  Bytes vorbis;
  {
    const std::vector<music_files::OggPacket> all = music_files::ogg_packets(read_fixture("music-vorbis-after-theora.ogg"));
    std::vector<music_files::OggPacket> own;
    for (const music_files::OggPacket& p : all) {
      if (!own.empty() ? p.serial == own[0].serial : p.bytes.size() > 7 && std::memcmp(p.bytes.data(), "\x01vorbis", 7) == 0) {
        own.push_back(p);
      }
    }
    if (!own.empty()) vorbis = music_files::ogg_pages(own, own[0].serial);
  }
  const Bytes vorbis_magic = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  Bytes chain;
  for (int32_t i = 0; i < 200; ++i) chain.insert(chain.end(), vorbis.begin(), vorbis.end());
  Bytes flooded_chain = vorbis;
  const Bytes flood = music_files::ogg_with_comments(vorbis, vorbis_magic, music_files::comment_list(40000));
  flooded_chain.insert(flooded_chain.end(), flood.begin(), flood.end());
  const std::vector<Shape> shapes = {
      {"clean Vorbis (0.25 s)", vorbis, 0, {}, 0.1, nullptr},
      {"Vorbis of 10,000 comments", music_files::ogg_with_comments(vorbis, vorbis_magic, music_files::comment_list(10000)),
       0, {}, 0.1, "clean Vorbis (0.25 s)"},
      {"Vorbis of 40,000 comments", flood, 0, {}, 0.1, "clean Vorbis (0.25 s)"},
      {"Vorbis of 1024 comments (the bound)",
       music_files::ogg_with_comments(vorbis, vorbis_magic, music_files::comment_list(1024)), 0, {}, 0.1,
       "clean Vorbis (0.25 s)"},
      {"Vorbis, then a link of 40,000 comments", flooded_chain, 0, {}, 0.2, "clean Vorbis (0.25 s)"},
      {"Vorbis of 2 pictures of 8192 x 8192 black in its comments",
       music_files::ogg_with_comments(vorbis, vorbis_magic,
                                      music_files::comment_pictures(
                                          music_files::flac_picture(music_files::png_of_zeros(8192), "image/png"), 2)),
       0, {}, 0.1, "clean Vorbis (0.25 s)"},
      {"200 links of Vorbis", chain, 0, {}, 20.0, "clean Vorbis (0.25 s)"},
      {"clean MP3 (33 KB)", mp3, 0, {}, 1.5, nullptr},
      {"clean FLAC (2 s)", flac, 0, {}, 1.5, nullptr},
      {"FLAC, then 500 frames changing rate", flac_then_rate_changes(2.0, 500), 0, {}, 1.5, "clean FLAC (2 s)"},
      {"FLAC, then 2000 frames changing rate", flac_then_rate_changes(2.0, 2000), 0, {}, 1.5, "clean FLAC (2 s)"},
      {"300 frames changing rate, as the file", flac_then_rate_changes(0.0, 300), 0, {}, 0.0, "clean FLAC (2 s)"},
      {"FLAC of 40,000 comments", comments_flac, 0, {}, 1.5, "clean FLAC (2 s)"},
      {"FLAC of 1023 small pictures (the blocks' bound)", [&flac] {
         const Bytes picture = music_files::flac_picture(music_files::png_of_zeros(16), "image/png");
         Bytes out = flac;
         for (uint32_t i = 1; i < platform::MUSIC_FLAC_BLOCKS_MOST; ++i) out = music_files::flac_with_block(out, 6, picture);
         return out;
       }(), 0, {}, 1.5, "clean FLAC (2 s)"},
      {"FLAC of 6 pictures of 8192 x 8192 black (8 MB of metadata)", [&flac] {
         const Bytes picture = music_files::flac_picture(music_files::png_of_zeros(8192), "image/png");
         Bytes out = flac;
         for (int32_t i = 0; i < 6; ++i) out = music_files::flac_with_block(out, 6, picture);
         return out;
       }(), 0, {}, 1.5, "clean FLAC (2 s)"},
      {"MP3, then zeros (300 MB)", mp3, big, {}, 1.5, "clean MP3 (33 KB)"},
      {"FLAC, then zeros (300 MB)", flac, big, {}, 1.5, "clean FLAC (2 s)"},
      {"MP3, then an APE tag (300 MB)", mp3, big, ape_footer(static_cast<uint32_t>(big)), 1.5, "clean MP3 (33 KB)"},
      {"an MP3 frame, then zeros (300 MB), at the open", Bytes(mp3.begin(), mp3.begin() + 417), big, {}, 0.0,
       "clean MP3 (33 KB)"},
      {"zeros only (300 MB)", {}, big, {}, 0.0, "clean MP3 (33 KB)"},
      {"clean module", music_files::mod_file(), 0, {}, 0.1, nullptr},
      {"a module, then zeros (300 MB)", music_files::mod_file(), big, {}, 0.1, "clean module"},
      {"a module, then zeros to its bound", music_files::mod_file(),
       platform::MUSIC_MODULE_BYTES_MOST - static_cast<int64_t>(music_files::mod_file().size()), {}, 0.1, "clean module"},
      {"a WAV of 44 s, then a list of 1024 items", [] {
         Bytes wav = music_files::wav_file(2, 22050, 22050 * 44);
         Bytes list = {'L', 'I', 'S', 'T'};
         music_files::put_le32(list, 4 + 1024 * 10);
         list.insert(list.end(), {'I', 'N', 'F', 'O'});
         for (uint32_t i = 0; i < 1024; ++i) {
           music_files::put_le32(list, 0x41414141u + (i % 26) + ((i / 26) % 26 << 8));
           music_files::put_le32(list, 2);
           list.insert(list.end(), {'v', 0});
         }
         wav.insert(wav.end(), list.begin(), list.end());
         return wav;
       }(), 0, {}, 1.0, nullptr},
      {"an unsynchronised ID3 tag (250 MB), then MP3", id3_unsynchronised(static_cast<uint32_t>(250 * mb)),
       250 * mb, mp3, 1.5, "clean MP3 (33 KB)"},
  };
  for (auto _ : state) {
    // Twice over, the second run measured: the first pays for the
    // libraries' own first use.
    std::vector<Result> results;
    for (int32_t run = 0; run < 2; ++run) {
      results.clear();
      for (const Shape& shape : shapes) results.push_back(run_shape(shape, std::filesystem::path(std::getenv("TMPDIR"))));
    }
    for (size_t i = 0; i < shapes.size(); ++i) {
      const Shape& shape = shapes[i];
      const Result& r = results[i];
      if (shape.clean == nullptr && !r.loaded) {
        state.SkipWithError("a clean tune did not load");
        return;
      }
      double clean_peak = 0.0;
      for (size_t j = 0; j < shapes.size(); ++j) {
        if (shape.clean != nullptr && std::string(shapes[j].what) == shape.clean) clean_peak = results[j].peak_mb;
      }
      std::printf("%s: %s, play %.1f ms, stop %.1f ms, peak +%.1f MB\n", shape.what, r.loaded ? "loaded" : "refused",
                  r.play_ms, r.stop_ms, r.peak_mb);
      print_goal_at_most("  play hold, ms", r.play_ms, GOAL_HOLD_MS);
      print_goal_at_most("  stop hold, ms", r.stop_ms, GOAL_HOLD_MS);
      if (shape.clean != nullptr) print_goal_at_most("  peak over the clean tune's, MB", r.peak_mb - clean_peak, GOAL_PEAK_OVER_MB);
    }
  }
  mixer.close_device();
}
BENCHMARK(BM_MusicHolds)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
