// music_playing while a music plays through the real mixer on the dummy
// device (its thread mixing beside the calls), against buffer_playing of a
// looping sound on the same mixer, the two asked in turns. music_playing
// answers from what the decoder and the device's thread left behind and
// never waits on them: goal, 99 in 100 answers within 33 us. Every answer
// is checked (both still playing); a device or music that does not start is
// an error of the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "platform/audio.h"
#include "platform/environment.h"
#include "support/music_files.h"

namespace {

constexpr double GOAL_MOST_US = 33.0;

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

void BM_MusicPlayingWhileTheDeviceMixes(benchmark::State& state) {
  platform::set_environment("SDL_AUDIODRIVER", "dummy");
  const std::filesystem::path folder = private_temp_folder("kvx-music-bench");
  const std::string path = (folder / "tune.wav").string();
  {
    const music_files::Bytes wav = music_files::wav_file(2, 22050, 22050 * 60);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()),
                                                 static_cast<std::streamsize>(wav.size()));
  }
  platform::AudioMixer& mixer = platform::audio_mixer();
  std::string failure;
  platform::MusicId music = 0;
  platform::SoundBufferId sound = 0;
  if (!mixer.open_device()) failure = "the device did not open";
  if (failure.empty() && (music = mixer.load_music(path.c_str())) == 0) failure = "the music did not load";
  const std::vector<uint8_t> samples(22050 * 2, 0x40);
  if (failure.empty()) {
    sound = mixer.create_buffer(platform::PcmFormat{22050, 1, 16, 2}, samples.data(),
                                static_cast<uint32_t>(samples.size()), true);
    if (sound == 0 || !mixer.play_buffer(sound, true)) failure = "the sound did not play";
  }
  if (failure.empty()) {
    mixer.seek_music_start(music);
    mixer.play_music(music);
    // Timed once the device's thread mixes; the deadline catches a device
    // that never does.
    const uint64_t before = platform::audio_frames_mixed();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (platform::audio_frames_mixed() == before && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    if (platform::audio_frames_mixed() == before) failure = "the device mixed nothing";
  }
  const int calls = bench_count(20000, 200);
  std::vector<double> music_us, sound_us;
  for (auto _ : state) {
    if (!failure.empty()) break;
    for (int i = 0; i < calls && failure.empty(); ++i) {
      auto start = std::chrono::steady_clock::now();
      const bool music_on = mixer.music_playing(music);
      auto middle = std::chrono::steady_clock::now();
      const bool sound_on = mixer.buffer_playing(sound);
      auto end = std::chrono::steady_clock::now();
      music_us.push_back(std::chrono::duration<double, std::micro>(middle - start).count());
      sound_us.push_back(std::chrono::duration<double, std::micro>(end - middle).count());
      if (!music_on) failure = "music_playing said the music had stopped";
      if (!sound_on) failure = "buffer_playing said the sound had stopped";
    }
  }
  if (music != 0) mixer.free_music(music);
  if (sound != 0) mixer.release_buffer(sound);
  mixer.close_device();
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  const double median_us = percentile(music_us, 0.5), most_us = percentile(music_us, 0.99);
  state.counters["music_playing_median_us"] = median_us;
  state.counters["music_playing_p99_us"] = most_us;
  state.counters["buffer_playing_median_us"] = percentile(sound_us, 0.5);
  std::printf("music_playing over %zu calls while the device mixes: median %.2f us, 99th percentile %.2f us, "
              "slowest %.1f us; buffer_playing median %.2f us, 99th percentile %.2f us\n",
              music_us.size(), median_us, most_us, percentile(music_us, 1.0), percentile(sound_us, 0.5),
              percentile(sound_us, 0.99));
  print_goal_at_most("music_playing's 99th percentile (us)", most_us, GOAL_MOST_US);
}

BENCHMARK(BM_MusicPlayingWhileTheDeviceMixes)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
