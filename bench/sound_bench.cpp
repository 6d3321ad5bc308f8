// The cost of loading a WAV (8-bit mono at 8 kHz, which grows eleven times
// into the device's 16-bit stereo at 22050 Hz): the bytes the load asks for
// over the file's, against its converted size (goal: about 1 x), and the
// time beside that of copying the converted bytes once. A load that fails
// is an error of the benchmark.
//
// The cost of mixing: N looping sounds (16-bit mono, 22050 Hz, each in its
// own slot, random pans and volumes) through the real device on the disk
// driver writing to /dev/null as fast as it can, as process CPU time per
// second of audio produced; beside it, in turn, a plain loop that adds the
// same N streams with per-channel gains into a 32-bit buffer and clamps to
// 16 bits over the same number of frames, in runs that wrap at the sound's
// end as the mixer does. A device that does not open, or a sound that is
// not playing at the end, is an error of the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "bench_support.h"
#include "core/engine_globals.h"
#include "files/media_pack.h"
#include "files/memory_blocks.h"
#include "platform/audio.h"
#include "platform/environment.h"
#include "shell/sound.h"

namespace {

constexpr int32_t SOUND_FRAMES = 22050;          // one second each
// 20 s of audio, 1 s under the smoke switch.
const uint64_t MEASURED_FRAMES = 22050 * bench_count<uint64_t>(20, 1);
// The device's CPU time over the plain loop's, from 32 voices up (below,
// the device thread's fixed cost outweighs the mixing).
constexpr double GOAL_DEVICE_OVER_PLAIN = 1.0;
constexpr int32_t GOAL_FROM_VOICES = 32;

std::vector<uint8_t> noise_wav(uint32_t seed) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1,   0,   1,   0,   0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0,
                              'd', 'a', 't', 'a'};
  const uint32_t bytes = SOUND_FRAMES * 2;
  for (int32_t shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bytes >> shift));
  std::mt19937 random(seed);
  for (int32_t i = 0; i < SOUND_FRAMES; ++i) {
    const uint16_t sample = static_cast<uint16_t>(static_cast<int16_t>(random() % 16000) - 8000);
    out.push_back(static_cast<uint8_t>(sample));
    out.push_back(static_cast<uint8_t>(sample >> 8));
  }
  return out;
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Process CPU milliseconds per second of audio for n sounds on the device;
// -1 when the device did not open, -2 when not all n sounds played to the
// end of the measurement.
double device_cost(int32_t n) {
  platform::set_environment("SDL_AUDIODRIVER", "disk");
  platform::set_environment("SDL_DISKAUDIOFILE", "/dev/null");
  platform::set_environment("SDL_DISKAUDIODELAY", "0");
  engine_globals = ENGINE_GLOBALS_INITIAL;
  engine_globals.memory_resolver = create_media_pack_resolver();
  start_sound(0, 0);
  if (engine_globals.sound_device->direct_sound == 0) return -1.0;
  std::mt19937 random(7);
  std::vector<uint32_t> blocks;
  int32_t started = 0;
  for (int32_t i = 0; i < n; ++i) {
    const std::vector<uint8_t> file = noise_wav(static_cast<uint32_t>(i + 1));
    const uint32_t id = register_memory_copy(file.data(), static_cast<uint32_t>(file.size()));
    blocks.push_back(id);
    char name[MEMORY_FILE_NAME_LENGTH + 1];
    format_memory_file_name(static_cast<uint32_t>(file.size()), id, name);
    load_sound_slot(engine_globals.sound_slots[i], engine_globals.sound_device, name, 1);
    const int32_t pan = static_cast<int32_t>(random() % 20001) - 10000;
    const int32_t percent = 10 + static_cast<int32_t>(random() % 91);
    if (play_sound_slot(engine_globals.sound_slots[i], pan, percent, true) >= 0) ++started;
  }
  const uint64_t from = platform::audio_frames_mixed();
  const double cpu_from = cpu_seconds();
  while (platform::audio_frames_mixed() - from < MEASURED_FRAMES) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double cpu = cpu_seconds() - cpu_from;
  const uint64_t frames = platform::audio_frames_mixed() - from;
  int32_t playing = 0;
  for (int32_t i = 0; i < n; ++i) playing += sound_slot_playing(engine_globals.sound_slots[i], 0) == 1 ? 1 : 0;
  destroy_sound_slots();
  release_sound_device_step();
  for (uint32_t id : blocks) unregister_memory_block(id);
  destroy_media_pack_resolver(engine_globals.memory_resolver);
  engine_globals = ENGINE_GLOBALS_INITIAL;
  if (started != n || playing != n) return -2.0;
  return cpu * 1000.0 / (static_cast<double>(frames) / platform::AUDIO_RATE);
}

// The plain loop: n stereo streams, per-channel gains, 32-bit sums clamped.
double plain_cost(int32_t n) {
  std::mt19937 random(7);
  std::vector<std::vector<int16_t>> streams(static_cast<size_t>(n));
  std::vector<float> left(static_cast<size_t>(n)), right(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    streams[i].resize(SOUND_FRAMES * 2);
    for (int16_t& sample : streams[i]) sample = static_cast<int16_t>(static_cast<int32_t>(random() % 16000) - 8000);
    platform::level_gains(static_cast<int32_t>(random() % 4000) - 4000,
                          static_cast<int32_t>(random() % 20001) - 10000, left[i], right[i]);
  }
  constexpr int32_t BLOCK = platform::AUDIO_BUFFER_FRAMES;
  std::vector<int32_t> sum(BLOCK * 2);
  std::vector<int16_t> out(BLOCK * 2);
  const double cpu_from = cpu_seconds();
  // Every stream starts at frame 0 with the others, so one position serves
  // all; a block is taken in runs that end at the sound's end, and the
  // position wraps once per run.
  uint64_t position = 0;
  for (uint64_t done = 0; done < MEASURED_FRAMES; done += BLOCK) {
    std::fill(sum.begin(), sum.end(), 0);
    for (int32_t s = 0; s < n; ++s) {
      const int16_t* source = streams[s].data();
      const float l = left[s];
      const float r = right[s];
      int32_t at = static_cast<int32_t>(position % SOUND_FRAMES);
      int32_t f = 0;
      while (f < BLOCK) {
        const int32_t run = std::min(BLOCK - f, SOUND_FRAMES - at);
        const int16_t* from = source + at * 2;
        int32_t* into = sum.data() + f * 2;
        for (int32_t k = 0; k < run; ++k) {
          into[k * 2] += static_cast<int32_t>(static_cast<float>(from[k * 2]) * l);
          into[k * 2 + 1] += static_cast<int32_t>(static_cast<float>(from[k * 2 + 1]) * r);
        }
        f += run;
        at = at + run == SOUND_FRAMES ? 0 : at + run;
      }
    }
    for (int32_t i = 0; i < BLOCK * 2; ++i) {
      const int32_t value = sum[i] > 32767 ? 32767 : (sum[i] < -32768 ? -32768 : sum[i]);
      out[i] = static_cast<int16_t>(value);
    }
    benchmark::DoNotOptimize(out.data());
    position += BLOCK;
  }
  const double cpu = cpu_seconds() - cpu_from;
  return cpu * 1000.0 / (static_cast<double>(MEASURED_FRAMES) / platform::AUDIO_RATE);
}

const int32_t REPEATS = bench_count(7, 1);

struct Spread {
  double median;
  double low;
  double high;
};

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return Spread{values[values.size() / 2], values.front(), values.back()};
}

// Each N is measured REPEATS times, device and plain loop in turn; the
// median and the range show whether two N differ beyond the noise.
void BM_SoundMixing(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  std::vector<double> device, plain, ratio;
  for (auto _ : state) {
    for (int32_t r = 0; r < REPEATS; ++r) {
      const double d = device_cost(n);
      if (d == -1.0) {
        state.SkipWithError("the sound device did not open (disk driver)");
        return;
      }
      if (d < 0) {
        state.SkipWithError("not every sound was playing at the end of the measurement");
        return;
      }
      const double p = plain_cost(n);
      device.push_back(d);
      plain.push_back(p);
      ratio.push_back(p > 0 ? d / p : 0);
    }
  }
  const Spread d = spread_of(device), p = spread_of(plain), q = spread_of(ratio);
  state.counters["device_cpu_ms_per_audio_s"] = d.median;
  state.counters["device_spread_ms"] = d.high - d.low;
  state.counters["plain_cpu_ms_per_audio_s"] = p.median;
  state.counters["plain_spread_ms"] = p.high - p.low;
  state.counters["ratio"] = q.median;
  std::printf("sound mixing N=%d, median of %d [low..high]: device %.3f [%.3f..%.3f] ms CPU per s of audio, "
              "plain loop %.3f [%.3f..%.3f] ms, ratio %.2f [%.2f..%.2f]\n",
              n, REPEATS, d.median, d.low, d.high, p.median, p.low, p.high, q.median, q.low, q.high);
  if (n >= GOAL_FROM_VOICES) {
    char what[64];
    std::snprintf(what, sizeof what, "sound mixing N=%d device / plain loop", n);
    print_goal_at_most(what, q.median, GOAL_DEVICE_OVER_PLAIN);
  }
}

BENCHMARK(BM_SoundMixing)->Arg(0)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Iterations(1)->Unit(benchmark::kMillisecond);

// 20 MB of samples, 1 MB under the smoke switch.
const int64_t WAV_BYTES = bench_count<int64_t>(20 << 20, 1 << 20);
constexpr double GOAL_WAV_COST_OVER_CONVERTED = 1.1;

std::vector<uint8_t> slow_wav(int64_t bytes) {
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1,   0,   1,   0,   0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0,
                              'd', 'a', 't', 'a'};
  for (int32_t shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(bytes >> shift));
  std::mt19937 random(3);
  for (int64_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(96 + random() % 64));
  return out;
}

void BM_WavLoad(benchmark::State& state) {
  platform::set_environment("SDL_AUDIODRIVER", "dummy");
  engine_globals = ENGINE_GLOBALS_INITIAL;
  start_sound(0, 0);
  if (engine_globals.sound_device->direct_sound == 0) {
    state.SkipWithError("the sound device did not open (dummy driver)");
    return;
  }
  const std::vector<uint8_t> file = slow_wav(WAV_BYTES);
  const uint32_t id = register_memory_copy(file.data(), static_cast<uint32_t>(file.size()));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(file.size()), id, name);
  const double converted = static_cast<double>(WAV_BYTES) * platform::AUDIO_RATE / 8000 * platform::AUDIO_FRAME_BYTES;
  double asked = 0;
  double load_ms = 0;
  bool loaded = true;
  for (auto _ : state) {
    const int64_t before = bench_allocated_bytes();
    const auto start = std::chrono::steady_clock::now();
    loaded = load_sound_slot(engine_globals.sound_slots[0], engine_globals.sound_device, name, 1) == 1 && loaded;
    load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    asked = static_cast<double>(bench_allocated_bytes() - before);
  }
  // The other side: the converted bytes copied once.
  std::vector<uint8_t> from(static_cast<size_t>(converted), 1);
  std::vector<uint8_t> to(from.size());
  const auto start = std::chrono::steady_clock::now();
  std::memcpy(to.data(), from.data(), from.size());
  benchmark::DoNotOptimize(to.data());
  const double copy_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const bool playing = loaded && engine_globals.sound_slots[0].copy_count == 1 &&
                       play_sound_slot(engine_globals.sound_slots[0], 0, 100, false) >= 0;
  destroy_sound_slots();
  release_sound_device_step();
  unregister_memory_block(id);
  engine_globals = ENGINE_GLOBALS_INITIAL;
  if (!playing) {
    state.SkipWithError("the WAV did not load and play");
    return;
  }
  const double cost = (asked - static_cast<double>(WAV_BYTES)) / converted;
  state.counters["asked_mb"] = asked / (1 << 20);
  state.counters["converted_mb"] = converted / (1 << 20);
  state.counters["load_ms"] = load_ms;
  state.counters["copy_ms"] = copy_ms;
  std::printf("WAV load of %.1f MB (8-bit mono 8 kHz): asked %.1f MB for %.1f MB converted, %.1f ms "
              "(one copy of the converted bytes %.1f ms)\n",
              static_cast<double>(WAV_BYTES) / (1 << 20), asked / (1 << 20), converted / (1 << 20), load_ms, copy_ms);
  print_goal_at_most("WAV load bytes over the file's / converted size", cost, GOAL_WAV_COST_OVER_CONVERTED);
}

BENCHMARK(BM_WavLoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
