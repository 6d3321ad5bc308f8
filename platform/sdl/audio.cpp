// The audio device over SDL2's own audio: the engine mixes the music ring,
// the video's stream and its own channel table in the device's callback.
#include "platform/audio.h"

#include "platform/midi_synthesizer.h"
#include "platform/music_decoder.h"
#include "platform/posix/stream_descriptor.h"
#include "platform/sdl/music_sniff.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/testing/seam_hooks.h"

namespace platform {

void level_gains(int32_t volume, int32_t pan, float& left, float& right) {
  int64_t left_level = volume;
  int64_t right_level = volume;
  if (pan > 0) left_level -= pan;
  if (pan < 0) right_level += pan;
  auto gain = [](int64_t level) {
    if (level <= AUDIO_LEVEL_SILENT) return 0.0f;
    if (level >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(level) / 2000.0));
  };
  left = gain(left_level);
  right = gain(right_level);
}

namespace {

// Samples in the device format: interleaved signed 16-bit stereo.
struct Samples {
  std::unique_ptr<int16_t[]> data;
  uint32_t frames = 0;
};

enum ChannelState : uint32_t { CHANNEL_FREE = 0, CHANNEL_ACTIVE = 1, CHANNEL_DONE = 2 };

// One playing buffer. While FREE the main thread owns every field; while
// ACTIVE the mix step owns `position` and reads the rest, the main thread
// changes only the atomics; the mix step hands a channel back as DONE.
struct Channel {
  std::atomic<uint32_t> state{CHANNEL_FREE};
  std::atomic<uint32_t> stop_request{0};
  std::atomic<uint32_t> loop{0};
  std::atomic<float> gain_left{1.0f};
  std::atomic<float> gain_right{1.0f};
  const int16_t* data = nullptr;
  uint32_t frames = 0;
  uint32_t position = 0;
  // Main thread only: keeps the samples alive while the mix may read them.
  std::shared_ptr<Samples> hold;
  uint32_t ticket = 0;
};

struct Buffer {
  bool in_use = false;
  bool level_control = false;
  std::shared_ptr<Samples> samples;
  int32_t volume = 0;
  int32_t pan = 0;
  float gain_left = 1.0f;
  float gain_right = 1.0f;
  int32_t channel = -1;  // the channel it owns, -1 none
  uint32_t ticket = 0;   // the channel is still its own while the tickets match
};

// Decoded music on its way to the mixer: a thread of its own decodes into
// a ring (one writer, that thread; one reader, the music hook on the
// device's thread), so neither the main thread nor the device waits on a
// decoder. Positions count frames since the music was loaded; a rewind
// moves `drop_to` up to `written` and the reader skips to it. The main
// thread asks for a pass from the start by raising `wanted_pass`; the hook
// plays only once `ring_pass` has caught up, and ends the music when the
// decoder ended that pass and the ring is empty.
constexpr uint32_t MUSIC_RING_FRAMES = 65536;  // about 3 s
constexpr uint32_t MUSIC_DECODE_FRAMES = 2048;
constexpr uint32_t MUSIC_NO_PASS = UINT32_MAX;
constexpr int32_t MUSIC_VOLUME_MOST = 128;

struct MusicPlayer {
  SDL_RWops* file = nullptr;
  MusicWindow window;
  MusicDecoder* decoder = nullptr;
  MidiRenderer* midi = nullptr;  // MIDI: the synthesizer in place of a decoder
  int16_t samples[MUSIC_RING_FRAMES * 2];
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> read{0};
  std::atomic<uint64_t> drop_to{0};
  std::atomic<uint32_t> wanted_pass{0};
  std::atomic<uint32_t> ring_pass{0};
  std::atomic<uint32_t> ended_pass{MUSIC_NO_PASS};
  std::atomic<uint32_t> playing{0};
  std::atomic<uint32_t> wakes{0};
  // The pass whose end the hook has played: an old pass's end, written
  // late, never ends the pass after it.
  std::atomic<uint32_t> heard_end{MUSIC_NO_PASS};
  std::atomic<int32_t> volume{MUSIC_VOLUME_MOST};
  std::mutex lock;
  std::condition_variable wake;
  bool quit = false;  // under lock
  bool done = false;  // under lock: the thread has let go of the decoder
  std::condition_variable finished;
  std::thread thread;
  ~MusicPlayer() {
    close_music_decoder(decoder);
    close_midi_renderer(midi);
    if (file != nullptr) SDL_RWclose(file);
  }
};

// A stop waits for the decoder's thread at most this long; a thread still
// in a decoding step then finishes alone and frees what it held.
constexpr int32_t MUSIC_STOP_WAIT_MS = 50;

void decode_music_pass(MusicPlayer& player) {
  std::vector<int16_t> piece(MUSIC_DECODE_FRAMES * 2);
  for (;;) {
    uint32_t pass = 0;
    bool rewind = false;
    {
      std::unique_lock<std::mutex> guard(player.lock);
      // The hook wakes this each time it has read; the time-out only
      // covers a wake that came between the test and the wait.
      player.wake.wait_for(guard, std::chrono::milliseconds(50), [&player] {
        if (player.quit) return true;
        if (player.wanted_pass.load() != player.ring_pass.load()) return true;
        if (player.ended_pass.load() == player.ring_pass.load()) return false;
        const uint64_t room =
            MUSIC_RING_FRAMES - (player.written.load() - player.read.load(std::memory_order_acquire));
        return room >= MUSIC_DECODE_FRAMES;
      });
      player.wakes.fetch_add(1, std::memory_order_relaxed);
      if (player.quit) return;
      pass = player.wanted_pass.load();
      rewind = pass != player.ring_pass.load();
    }
    if (rewind) {
      const bool ok = player.midi != nullptr ? rewind_midi_renderer(*player.midi) : rewind_music_decoder(*player.decoder);
      player.drop_to.store(player.written.load(std::memory_order_relaxed), std::memory_order_release);
      player.ended_pass.store(ok ? MUSIC_NO_PASS : pass, std::memory_order_release);
      player.ring_pass.store(pass, std::memory_order_release);
      continue;
    }
    if (player.ended_pass.load() == pass) continue;
    const uint64_t written = player.written.load(std::memory_order_relaxed);
    const uint64_t room = MUSIC_RING_FRAMES - (written - player.read.load(std::memory_order_acquire));
    if (room < MUSIC_DECODE_FRAMES) continue;
    const uint32_t got = player.midi != nullptr ? render_midi(*player.midi, piece.data(), MUSIC_DECODE_FRAMES)
                                                : decode_music(*player.decoder, piece.data(), MUSIC_DECODE_FRAMES);
    for (uint32_t f = 0; f < got; ++f) {
      int16_t* target = player.samples + ((written + f) % MUSIC_RING_FRAMES) * 2;
      target[0] = piece[f * 2];
      target[1] = piece[f * 2 + 1];
    }
    player.written.store(written + got, std::memory_order_release);
    if (got < MUSIC_DECODE_FRAMES) player.ended_pass.store(pass, std::memory_order_release);
  }
}

std::atomic<MusicPlayer*>& hooked_player() {
  static std::atomic<MusicPlayer*> player{nullptr};
  return player;
}

// The music step while a tune is hooked in: the ring's frames, at the
// music's volume, onto the silence the mix starts from.
void mix_music(Uint8* stream, int len) {
  MusicPlayer* player = hooked_player().load(std::memory_order_acquire);
  if (player == nullptr || player->playing.load(std::memory_order_acquire) == 0) return;
  const uint32_t pass = player->wanted_pass.load(std::memory_order_acquire);
  if (player->ring_pass.load(std::memory_order_acquire) != pass) return;
  const uint64_t frames = static_cast<uint64_t>(len / AUDIO_FRAME_BYTES);
  uint64_t read = player->read.load(std::memory_order_relaxed);
  const uint64_t drop_to = player->drop_to.load(std::memory_order_acquire);
  const uint64_t written = player->written.load(std::memory_order_acquire);
  if (read < drop_to) read = drop_to;
  const uint64_t count = std::min(frames, written > read ? written - read : 0);
  const float gain = static_cast<float>(player->volume.load(std::memory_order_relaxed)) / MUSIC_VOLUME_MOST;
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  for (uint64_t f = 0; f < count; ++f) {
    const int16_t* source = player->samples + ((read + f) % MUSIC_RING_FRAMES) * 2;
    for (int32_t side = 0; side < 2; ++side) {
      float value = static_cast<float>(out[f * 2 + side]) + static_cast<float>(source[side]) * gain;
      if (value > 32767.0f) value = 32767.0f;
      if (value < -32768.0f) value = -32768.0f;
      out[f * 2 + side] = static_cast<int16_t>(std::lrintf(value));
    }
  }
  player->read.store(read + count, std::memory_order_release);
  if (count < frames && player->ended_pass.load(std::memory_order_acquire) == pass &&
      player->written.load(std::memory_order_acquire) <= read + count) {
    player->heard_end.store(pass, std::memory_order_release);
  }
  player->wake.notify_one();
}

struct MusicEntry {
  MusicId id = 0;
  std::shared_ptr<MusicPlayer> player;  // decoded or synthesized here
  bool at_start = true;
  bool fresh = true;  // nothing played since the decoder was at the start
  bool paused = false;
  int32_t length_ms = MUSIC_LENGTH_OF_DECODER;
};

// A file opened for music: only a regular file, found without waiting.
SDL_RWops* open_music_file(const char* path) {
  const int fd = open_stream_descriptor(path);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    close(fd);
    return nullptr;
  }
  SDL_RWops* file = SDL_RWFromFP(stream, SDL_TRUE);
  if (file == nullptr) std::fclose(stream);
  return file;
}

// The player's thread: its decoding, then its end made known; it holds the
// player until it returns.
void run_player(std::shared_ptr<MusicPlayer> player) {
  decode_music_pass(*player);
  if (player->midi != nullptr) release_midi_synth(*player->midi);
  std::lock_guard<std::mutex> guard(player->lock);
  player->done = true;
  player->finished.notify_all();
}

void stop_player(std::shared_ptr<MusicPlayer>& held) {
  MusicPlayer& player = *held;
  {
    std::unique_lock<std::mutex> guard(player.lock);
    player.quit = true;
    if (player.decoder != nullptr) stop_music_decoder(*player.decoder);
    player.wake.notify_one();
    player.finished.wait_for(guard, std::chrono::milliseconds(MUSIC_STOP_WAIT_MS), [&player] { return player.done; });
  }
  if (!player.thread.joinable()) return;
  bool done = false;
  {
    std::lock_guard<std::mutex> guard(player.lock);
    done = player.done;
  }
  if (done) {
    player.thread.join();
  } else {
    player.thread.detach();
  }
}

// The video stream: a ring of frames with one writer (the main thread,
// `written`) and one reader (the mix step, `read`), each position counting
// frames since the device opened. A drop moves `drop_to` up to `written`;
// the reader skips to it, so the writer never touches unread frames.
struct StreamRing {
  int16_t samples[AUDIO_STREAM_FRAMES * 2];
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> read{0};
  std::atomic<uint64_t> drop_to{0};
};

struct DeviceState {
  Channel channels[AUDIO_CHANNEL_COUNT];
  StreamRing stream;
  std::atomic<int32_t> channel_limit{0};  // channels at and above were never used
  std::atomic<uint32_t> muted{0};
  std::atomic<uint64_t> frames_mixed{0};
};

DeviceState& device_state() {
  // Never destroyed: the device thread may still be mixing at process exit.
  static DeviceState* state = new DeviceState();
  return *state;
}

constexpr int32_t MIX_BLOCK_FRAMES = 1024;

// Adds the stream's next frames into the block, as many as are queued.
void mix_stream(StreamRing& ring, float* sum, int32_t frames) {
  uint64_t read = ring.read.load(std::memory_order_relaxed);
  // The drop first: `written` read after it is at least as far.
  const uint64_t drop_to = ring.drop_to.load(std::memory_order_acquire);
  const uint64_t written = ring.written.load(std::memory_order_acquire);
  if (read < drop_to) read = drop_to;
  uint64_t count = written > read ? written - read : 0;
  if (count > static_cast<uint64_t>(frames)) count = static_cast<uint64_t>(frames);
  for (uint64_t f = 0; f < count; ++f) {
    const int16_t* source = ring.samples + ((read + f) % AUDIO_STREAM_FRAMES) * 2;
    sum[f * 2] += static_cast<float>(source[0]);
    sum[f * 2 + 1] += static_cast<float>(source[1]);
  }
  ring.read.store(read + count, std::memory_order_release);
}

uint64_t stream_unread(StreamRing& ring) {
  const uint64_t written = ring.written.load(std::memory_order_relaxed);
  uint64_t read = ring.read.load(std::memory_order_acquire);
  const uint64_t drop_to = ring.drop_to.load(std::memory_order_relaxed);
  if (read < drop_to) read = drop_to;
  return written - read;
}

void mix_channels(Uint8* stream, int len) {
  DeviceState& device = device_state();
  const int32_t total_frames = len / AUDIO_FRAME_BYTES;
  device.frames_mixed.fetch_add(static_cast<uint64_t>(total_frames), std::memory_order_relaxed);
  const int32_t limit = device.channel_limit.load(std::memory_order_acquire);
  // A drop is taken up even when nothing plays, so the writer gets its room.
  StreamRing& ring = device.stream;
  const uint64_t drop_to = ring.drop_to.load(std::memory_order_acquire);
  if (ring.read.load(std::memory_order_relaxed) < drop_to) ring.read.store(drop_to, std::memory_order_release);
  bool any = ring.written.load(std::memory_order_acquire) != ring.read.load(std::memory_order_relaxed);
  for (int32_t c = 0; c < limit && !any; ++c) {
    any = device.channels[c].state.load(std::memory_order_acquire) == CHANNEL_ACTIVE;
  }
  if (!any) return;
  const bool muted = device.muted.load(std::memory_order_relaxed) != 0;
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  float sum[MIX_BLOCK_FRAMES * 2];
  for (int32_t done = 0; done < total_frames; done += MIX_BLOCK_FRAMES) {
    const int32_t frames = total_frames - done < MIX_BLOCK_FRAMES ? total_frames - done : MIX_BLOCK_FRAMES;
    int16_t* block = out + static_cast<ptrdiff_t>(done) * 2;
    for (int32_t i = 0; i < frames * 2; ++i) sum[i] = static_cast<float>(block[i]);
    mix_stream(device.stream, sum, frames);
    for (int32_t c = 0; c < limit; ++c) {
      Channel& channel = device.channels[c];
      if (channel.state.load(std::memory_order_acquire) != CHANNEL_ACTIVE) continue;
      if (channel.stop_request.load(std::memory_order_acquire) != 0) {
        channel.state.store(CHANNEL_DONE, std::memory_order_release);
        continue;
      }
      const float left = muted ? 0.0f : channel.gain_left.load(std::memory_order_relaxed);
      const float right = muted ? 0.0f : channel.gain_right.load(std::memory_order_relaxed);
      int32_t at = 0;
      bool finished = false;
      while (at < frames) {
        if (channel.position >= channel.frames) {
          if (channel.loop.load(std::memory_order_relaxed) == 0 || channel.frames == 0) {
            finished = true;
            break;
          }
          channel.position = 0;
        }
        uint32_t run = channel.frames - channel.position;
        if (run > static_cast<uint32_t>(frames - at)) run = static_cast<uint32_t>(frames - at);
        const int16_t* source = channel.data + static_cast<size_t>(channel.position) * 2;
        float* target = sum + static_cast<ptrdiff_t>(at) * 2;
        for (uint32_t f = 0; f < run; ++f) {
          target[f * 2] += static_cast<float>(source[f * 2]) * left;
          target[f * 2 + 1] += static_cast<float>(source[f * 2 + 1]) * right;
        }
        channel.position += run;
        at += static_cast<int32_t>(run);
      }
      if (!finished && channel.position >= channel.frames && channel.loop.load(std::memory_order_relaxed) == 0) {
        finished = true;
      }
      if (finished) channel.state.store(CHANNEL_DONE, std::memory_order_release);
    }
    for (int32_t i = 0; i < frames * 2; ++i) {
      float value = sum[i];
      if (value > 32767.0f) value = 32767.0f;
      if (value < -32768.0f) value = -32768.0f;
      block[i] = static_cast<int16_t>(std::lrintf(value));
    }
  }
}

// A sound is converted to the device's format about this many of its
// frames at a time, with this many more on either side (times the factor
// by which its rate is above the device's) for the rate filter to reach.
constexpr uint64_t CONVERT_PIECE_FRAMES = 16384;
constexpr uint64_t CONVERT_PAD_FRAMES = 64;
// Rates whose period with the device's is longer are converted in one pass.
constexpr uint64_t CONVERT_PERIOD_LIMIT = uint64_t{1} << 18;

// The device's callback: silence, the music, then the stream and channels.
void mix_device(void*, Uint8* stream, int len) {
  std::memset(stream, 0, static_cast<size_t>(len));
  mix_music(stream, len);
  mix_channels(stream, len);
}

class SdlMixer final : public AudioMixer {
 public:
  bool open_device() override {
    if (open_) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    device_state().frames_mixed.store(0, std::memory_order_relaxed);
    SDL_AudioSpec want{};
    want.freq = AUDIO_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(AUDIO_CHANNELS);
    want.samples = static_cast<Uint16>(AUDIO_BUFFER_FRAMES);
    want.callback = mix_device;
    // The one device (id 1), in exactly this format: SDL converts for the card.
    if (SDL_OpenAudio(&want, nullptr) != 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    SDL_PauseAudio(0);
    open_ = true;
    return true;
  }

  void close_device() override {
    if (!open_) return;
    if (current_music_ != 0) halt_current();
    for (MusicEntry& entry : music_) release_entry(entry);
    music_.clear();
    SDL_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
    // The device thread is gone: every channel comes back.
    DeviceState& device = device_state();
    for (Channel& channel : device.channels) {
      channel.state.store(CHANNEL_FREE, std::memory_order_relaxed);
      channel.hold.reset();
    }
    for (Buffer& buffer : buffers_) buffer.channel = -1;
    device.stream.written.store(0, std::memory_order_relaxed);
    device.stream.read.store(0, std::memory_order_relaxed);
    device.stream.drop_to.store(0, std::memory_order_relaxed);
  }

  bool device_open() override { return open_; }

  void set_sound_muted(bool muted) override {
    device_state().muted.store(muted ? 1 : 0, std::memory_order_relaxed);
  }

  SoundBufferId create_buffer(const PcmFormat& format, const uint8_t* samples, uint32_t bytes,
                              bool level_control) override {
    if (format.channels < 1 || format.channels > 2 || (format.bits != 8 && format.bits != 16)) return 0;
    if (format.rate <= 0 || format.block_align != format.channels * format.bits / 8) return 0;
    const uint32_t whole = bytes - bytes % static_cast<uint32_t>(format.block_align);
    SDL_AudioCVT cvt;
    const SDL_AudioFormat source_format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    if (SDL_BuildAudioCVT(&cvt, source_format, static_cast<Uint8>(format.channels), format.rate, AUDIO_S16SYS,
                          AUDIO_CHANNELS, AUDIO_RATE) < 0) {
      return 0;
    }
    const ConvertPlan plan = plan_conversion(format, whole, cvt.len_mult);
    if (plan.work_bytes > 0x7FFFFFF0u || plan.out_frames * AUDIO_FRAME_BYTES > 0x7FFFFFF0u) return 0;
    // Samples that memory cannot hold make no buffer, as those too long do.
    try {
      return make_buffer(cvt, plan, samples, whole, level_control);
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }

  // How a sound is converted to the device's format: in pieces of whole
  // periods of the two rates (a period of the sound's frames gives a whole
  // number of the device's), each converted with the frames around it so
  // that the rate filter sees what it would in one pass. The work buffer
  // holds one piece, not the sound.
  struct ConvertPlan {
    uint64_t in_frames;
    uint64_t out_frames;  // what one pass gives: the device's share, rounded down
    uint64_t period;      // sound frames per whole number of device frames
    uint64_t out_period;
    uint64_t piece;  // sound frames converted at a time, whole periods
    uint64_t pad;    // sound frames taken on either side of a piece
    uint64_t work_bytes;
  };

  static ConvertPlan plan_conversion(const PcmFormat& format, uint32_t whole, int len_mult) {
    ConvertPlan plan{};
    const uint64_t rate = static_cast<uint64_t>(format.rate);
    const uint64_t align = static_cast<uint64_t>(format.block_align);
    plan.in_frames = whole / align;
    plan.out_frames = plan.in_frames * static_cast<uint64_t>(AUDIO_RATE) / rate;
    const uint64_t common = std::gcd(rate, static_cast<uint64_t>(AUDIO_RATE));
    plan.period = rate / common;
    plan.out_period = static_cast<uint64_t>(AUDIO_RATE) / common;
    const auto whole_periods = [&plan](uint64_t frames) { return (frames + plan.period - 1) / plan.period * plan.period; };
    if (plan.period > CONVERT_PERIOD_LIMIT) {
      // Rates this odd are converted in one pass.
      plan.piece = std::max<uint64_t>(plan.in_frames, 1);
      plan.pad = 0;
    } else {
      plan.piece = whole_periods(CONVERT_PIECE_FRAMES);
      const uint64_t down = (rate + AUDIO_RATE - 1) / AUDIO_RATE;
      plan.pad = whole_periods(CONVERT_PAD_FRAMES * std::max<uint64_t>(down, 1));
    }
    const uint64_t span = std::min(plan.in_frames, plan.piece + 2 * plan.pad);
    plan.work_bytes = span * align * static_cast<uint64_t>(std::max(len_mult, 1)) + 4;
    return plan;
  }

  // The samples converted piece by piece straight into the buffer's own
  // block: a sound costs its converted size once, and one piece's work.
  SoundBufferId make_buffer(SDL_AudioCVT& cvt, const ConvertPlan& plan, const uint8_t* samples, uint32_t whole,
                            bool level_control) {
    auto held = std::make_shared<Samples>();
    if (cvt.needed == 0 || whole == 0) {
      held->frames = whole / AUDIO_FRAME_BYTES;
      held->data.reset(new int16_t[static_cast<size_t>(held->frames) * 2 + 2]);
      if (held->frames > 0) std::memcpy(held->data.get(), samples, static_cast<size_t>(held->frames) * AUDIO_FRAME_BYTES);
    } else {
      held->frames = static_cast<uint32_t>(plan.out_frames);
      // Zeroed: a piece the converter gives short of its share stays silent.
      held->data.reset(new int16_t[static_cast<size_t>(held->frames) * 2 + 2]());
      std::unique_ptr<uint8_t[]> work(new uint8_t[plan.work_bytes]);
      uint8_t* out = reinterpret_cast<uint8_t*>(held->data.get());
      const uint64_t align = whole / plan.in_frames;
      for (uint64_t start = 0; start < plan.in_frames; start += plan.piece) {
        const uint64_t from = start > plan.pad ? start - plan.pad : 0;
        const uint64_t to = std::min(plan.in_frames, start + plan.piece + plan.pad);
        std::memcpy(work.get(), samples + from * align, static_cast<size_t>((to - from) * align));
        SDL_AudioCVT piece = cvt;
        piece.buf = work.get();
        piece.len = static_cast<int>((to - from) * align);
        if (SDL_ConvertAudio(&piece) != 0) return 0;
        const uint64_t made = static_cast<uint64_t>(piece.len_cvt) / AUDIO_FRAME_BYTES;
        // from and start are whole periods, so their device frames are whole.
        const uint64_t skip = (start - from) / plan.period * plan.out_period;
        const uint64_t first = start / plan.period * plan.out_period;
        const uint64_t last = start + plan.piece >= plan.in_frames
                                  ? plan.out_frames
                                  : (start + plan.piece) / plan.period * plan.out_period;
        if (made <= skip || last <= first) continue;
        const uint64_t count = std::min(last - first, made - skip);
        std::memcpy(out + first * AUDIO_FRAME_BYTES, work.get() + skip * AUDIO_FRAME_BYTES,
                    static_cast<size_t>(count * AUDIO_FRAME_BYTES));
      }
    }
    const SoundBufferId id = new_buffer();
    Buffer& buffer = buffers_[id - 1];
    buffer.samples = std::move(held);
    buffer.level_control = level_control;
    return id;
  }

  SoundBufferId duplicate_buffer(SoundBufferId original) override {
    Buffer* source = find(original);
    if (source == nullptr) return 0;
    std::shared_ptr<Samples> samples = source->samples;
    const Buffer copy = *source;
    const SoundBufferId id = new_buffer();
    Buffer& buffer = buffers_[id - 1];
    buffer.samples = std::move(samples);
    buffer.level_control = copy.level_control;
    buffer.volume = copy.volume;
    buffer.pan = copy.pan;
    buffer.gain_left = copy.gain_left;
    buffer.gain_right = copy.gain_right;
    return id;
  }

  void release_buffer(SoundBufferId id) override {
    Buffer* buffer = find(id);
    if (buffer == nullptr) return;
    stop_buffer(id);
    *buffer = Buffer();
    free_ids_.push_back(id);
  }

  bool play_buffer(SoundBufferId id, bool loop) override {
    Buffer* buffer = find(id);
    if (buffer == nullptr || !open_) return false;
    DeviceState& device = device_state();
    if (owns_playing_channel(*buffer)) {
      device.channels[buffer->channel].loop.store(loop ? 1 : 0, std::memory_order_relaxed);
      return true;
    }
    const int32_t c = take_free_channel();
    if (c < 0) return false;
    Channel& channel = device.channels[c];
    channel.hold = buffer->samples;
    channel.data = buffer->samples->data.get();
    channel.frames = buffer->samples->frames;
    channel.position = 0;
    channel.ticket = ++next_ticket_;
    channel.stop_request.store(0, std::memory_order_relaxed);
    channel.loop.store(loop ? 1 : 0, std::memory_order_relaxed);
    channel.gain_left.store(buffer->gain_left, std::memory_order_relaxed);
    channel.gain_right.store(buffer->gain_right, std::memory_order_relaxed);
    if (c >= device.channel_limit.load(std::memory_order_relaxed)) {
      device.channel_limit.store(c + 1, std::memory_order_release);
    }
    channel.state.store(CHANNEL_ACTIVE, std::memory_order_release);
    buffer->channel = c;
    buffer->ticket = channel.ticket;
    return true;
  }

  bool buffer_playing(SoundBufferId id) override {
    Buffer* buffer = find(id);
    return buffer != nullptr && owns_playing_channel(*buffer);
  }

  bool stop_buffer(SoundBufferId id) override {
    Buffer* buffer = find(id);
    if (buffer == nullptr) return false;
    if (owns_playing_channel(*buffer)) {
      device_state().channels[buffer->channel].stop_request.store(1, std::memory_order_release);
    }
    buffer->channel = -1;
    return true;
  }

  bool set_buffer_volume(SoundBufferId id, int32_t volume) override {
    Buffer* buffer = find(id);
    if (buffer == nullptr || !buffer->level_control) return false;
    buffer->volume = volume;
    apply_level(*buffer);
    return true;
  }

  bool set_buffer_pan(SoundBufferId id, int32_t pan) override {
    Buffer* buffer = find(id);
    if (buffer == nullptr || !buffer->level_control) return false;
    buffer->pan = pan;
    apply_level(*buffer);
    return true;
  }

  bool buffer_lost(SoundBufferId) override { return false; }
  bool restore_buffer(SoundBufferId) override { return true; }

  MusicId load_music(const char* path) override {
    refusal_ = MusicRefusal();
    sysex_dropped_ = 0;
    if (!open_ || path == nullptr) return 0;
    SDL_RWops* file = open_music_file(path);
    if (file == nullptr) {
      refusal_.kind = MusicRefusalKind::NOT_FOUND;
      refusal_.word = MUSIC_NOT_REGULAR_TEXT;
      return 0;
    }
    MusicSniff sniff;
    if (!music_type_of(*file, sniff, refusal_)) {
      SDL_RWclose(file);
      return 0;
    }
    MusicEntry entry;
    if (sniff.midi_file) {
      // The synthesizer is sent the engine's own reading of the tune.
      SDL_RWclose(file);
      sysex_dropped_ = sniff.midi.sysex_dropped;
      MidiRenderer* renderer = open_midi_renderer(std::make_shared<const MidiTune>(std::move(sniff.midi)), refusal_);
      if (renderer == nullptr) return 0;
      entry.player = std::make_shared<MusicPlayer>();
      entry.player->midi = renderer;
      entry.length_ms = sniff.length_ms;
      entry.player->thread = std::thread(run_player, entry.player);
    } else {
      entry.player = std::make_shared<MusicPlayer>();
      MusicPlayer& player = *entry.player;
      player.file = file;
      player.decoder = open_music_decoder(music_reader_of(*file, sniff, player.window), sniff.kind, refusal_);
      if (player.decoder == nullptr) return 0;
      entry.length_ms =
          sniff.length_ms != MUSIC_LENGTH_OF_DECODER ? sniff.length_ms : music_decoder_length_ms(*player.decoder);
      player.thread = std::thread(run_player, entry.player);
    }
    entry.id = ++next_music_;
    music_.push_back(std::move(entry));
    return music_.back().id;
  }

  MusicRefusal last_music_refusal() override { return refusal_; }
  uint32_t last_music_sysex_dropped() override { return sysex_dropped_; }

  void free_music(MusicId id) override {
    for (size_t i = 0; i < music_.size(); ++i) {
      if (music_[i].id != id) continue;
      if (current_music_ == id) halt_current();
      release_entry(music_[i]);
      music_.erase(music_.begin() + static_cast<ptrdiff_t>(i));
      return;
    }
  }

  void play_music(MusicId id) override {
    MusicEntry* entry = find_music(id);
    if (entry == nullptr) return;
    if (entry->paused) {
      resume_music(id);
      return;
    }
    if (current_music_ == id && entry_playing(*entry)) return;
    if (!entry->at_start) return;  // ended (or stopped) at its end: nothing left to play
    if (current_music_ != 0 && current_music_ != id) halt_current();
    MusicPlayer& player = *entry->player;
    if (!entry->fresh) start_pass(player);
    player.playing.store(1, std::memory_order_release);
    if (hooked_player().load(std::memory_order_relaxed) != &player) {
      hooked_player().store(&player, std::memory_order_release);
    }
    entry->fresh = false;
    current_music_ = id;
    entry->at_start = false;
  }

  void seek_music_start(MusicId id) override {
    MusicEntry* entry = find_music(id);
    if (entry == nullptr) return;
    if (current_music_ == id) entry->player->playing.store(0, std::memory_order_release);
    if (!entry->fresh) {
      start_pass(*entry->player);
      entry->fresh = true;
    }
    entry->at_start = true;
    entry->paused = false;
  }

  void pause_music(MusicId id) override {
    MusicEntry* entry = find_music(id);
    if (entry == nullptr || current_music_ != id || !entry_playing(*entry)) return;
    entry->player->playing.store(0, std::memory_order_release);
    entry->paused = true;
  }

  void resume_music(MusicId id) override {
    MusicEntry* entry = find_music(id);
    if (entry == nullptr || !entry->paused) return;
    entry->player->playing.store(1, std::memory_order_release);
    entry->paused = false;
  }

  void stop_music(MusicId id) override {
    MusicEntry* entry = find_music(id);
    if (entry == nullptr) return;
    if (current_music_ == id) entry->player->playing.store(0, std::memory_order_release);
    entry->paused = false;
  }

  int32_t music_length_ms(MusicId id) override {
    MusicEntry* entry = find_music(id);
    if (entry == nullptr) return -1;
    return entry->length_ms >= 0 ? entry->length_ms : -1;
  }

  // Atomics only: never a wait on the device or a decoder.
  bool music_playing(MusicId id) override {
    MusicEntry* entry = find_music(id);
    if (entry == nullptr || current_music_ != id) return false;
    return entry->paused || entry_playing(*entry);
  }

  void set_music_volume(MusicId id, int32_t volume) override {
    MusicEntry* entry = find_music(id);
    if (entry == nullptr) return;
    const int32_t level = volume < 0 ? 0 : (volume > MUSIC_VOLUME_MOST ? MUSIC_VOLUME_MOST : volume);
    entry->player->volume.store(level, std::memory_order_relaxed);
  }

  void start_stream() override { stop_stream(); }

  uint32_t queue_stream(const int16_t* samples, uint32_t frames) override {
    if (!open_ || samples == nullptr) return 0;
    StreamRing& ring = device_state().stream;
    const uint64_t written = ring.written.load(std::memory_order_relaxed);
    // Room counts from where the reader really is, not from a drop it has
    // not reached yet: those frames may still be being read.
    const uint64_t room = AUDIO_STREAM_FRAMES - (written - ring.read.load(std::memory_order_acquire));
    const uint32_t count = frames < room ? frames : static_cast<uint32_t>(room);
    for (uint32_t f = 0; f < count; ++f) {
      int16_t* target = ring.samples + ((written + f) % AUDIO_STREAM_FRAMES) * 2;
      target[0] = samples[f * 2];
      target[1] = samples[f * 2 + 1];
    }
    ring.written.store(written + count, std::memory_order_release);
    return count;
  }

  uint32_t stream_queued() override { return static_cast<uint32_t>(stream_unread(device_state().stream)); }

  void stop_stream() override {
    StreamRing& ring = device_state().stream;
    ring.drop_to.store(ring.written.load(std::memory_order_relaxed), std::memory_order_release);
  }

 private:
  bool entry_playing(MusicEntry& entry) {
    return entry.player->playing.load(std::memory_order_acquire) != 0 &&
           entry.player->heard_end.load(std::memory_order_acquire) != entry.player->wanted_pass.load();
  }

  // The decoder goes back to the start on its thread; the hook plays
  // nothing of the pass before.
  static void start_pass(MusicPlayer& player) {
    {
      std::lock_guard<std::mutex> guard(player.lock);
      player.wanted_pass.store(player.wanted_pass.load() + 1, std::memory_order_release);
    }
    player.wake.notify_one();
  }

  // The hook let go; once the device's lock has been taken the callback is
  // not running, so the player it held can go.
  static void unhook() {
    hooked_player().store(nullptr, std::memory_order_release);
    wait_for_mix();
  }

  static void wait_for_mix() {
    SDL_LockAudio();
    SDL_UnlockAudio();
  }

  void halt_current() {
    MusicEntry* entry = find_music(current_music_);
    if (entry != nullptr) entry->player->playing.store(0, std::memory_order_release);
    current_music_ = 0;
  }

  void release_entry(MusicEntry& entry) {
    if (entry.player != nullptr) {
      MusicPlayer* hooked = hooked_player().load(std::memory_order_relaxed);
      if (hooked == entry.player.get()) {
        unhook();
      } else {
        // A callback still at work on this player from before the last
        // switch has finished.
        wait_for_mix();
      }
      stop_player(entry.player);
      entry.player.reset();
    }
  }

  void apply_level(Buffer& buffer) {
    level_gains(buffer.volume, buffer.pan, buffer.gain_left, buffer.gain_right);
    if (owns_playing_channel(buffer)) {
      Channel& channel = device_state().channels[buffer.channel];
      channel.gain_left.store(buffer.gain_left, std::memory_order_relaxed);
      channel.gain_right.store(buffer.gain_right, std::memory_order_relaxed);
    }
  }

  SoundBufferId new_buffer() {
    if (!free_ids_.empty()) {
      const SoundBufferId id = free_ids_.back();
      free_ids_.pop_back();
      buffers_[id - 1] = Buffer();
      buffers_[id - 1].in_use = true;
      return id;
    }
    buffers_.emplace_back();
    buffers_.back().in_use = true;
    return static_cast<SoundBufferId>(buffers_.size());
  }

  Buffer* find(SoundBufferId id) {
    if (id == 0 || id > buffers_.size() || !buffers_[id - 1].in_use) return nullptr;
    return &buffers_[id - 1];
  }

  MusicEntry* find_music(MusicId id) {
    for (MusicEntry& entry : music_) {
      if (entry.id == id && id != 0) return &entry;
    }
    return nullptr;
  }

  // A buffer plays while its channel plays and is still its own.
  bool owns_playing_channel(Buffer& buffer) {
    if (buffer.channel < 0) return false;
    Channel& channel = device_state().channels[buffer.channel];
    if (channel.ticket != buffer.ticket) {
      buffer.channel = -1;
      return false;
    }
    if (channel.state.load(std::memory_order_acquire) != CHANNEL_ACTIVE ||
        channel.stop_request.load(std::memory_order_acquire) != 0) {
      return false;
    }
    return true;
  }

  // Channels the mix step has finished with are reclaimed here, on the
  // main thread, which also lets go of their samples.
  int32_t take_free_channel() {
    DeviceState& device = device_state();
    for (int32_t pass = 0; pass < AUDIO_CHANNEL_COUNT; ++pass) {
      const int32_t c = (next_channel_ + pass) % AUDIO_CHANNEL_COUNT;
      Channel& channel = device.channels[c];
      uint32_t state = channel.state.load(std::memory_order_acquire);
      if (state == CHANNEL_DONE) {
        channel.hold.reset();
        channel.state.store(CHANNEL_FREE, std::memory_order_relaxed);
        state = CHANNEL_FREE;
      }
      if (state == CHANNEL_FREE) {
        next_channel_ = (c + 1) % AUDIO_CHANNEL_COUNT;
        return c;
      }
    }
    return -1;
  }

  bool open_ = false;
  std::vector<Buffer> buffers_;
  std::vector<SoundBufferId> free_ids_;
  uint32_t next_ticket_ = 0;
  int32_t next_channel_ = 0;
  std::vector<MusicEntry> music_;
  MusicId next_music_ = 0;
  MusicId current_music_ = 0;
  MusicRefusal refusal_;
  uint32_t sysex_dropped_ = 0;
};

AudioMixer* seam = nullptr;

}  // namespace

AudioMixer& audio_mixer() {
  static SdlMixer* real = new SdlMixer();
  return seam != nullptr ? *seam : *real;
}

AudioMixer*& seam_hooks::audio_mixer = seam;

uint64_t audio_frames_mixed() { return device_state().frames_mixed.load(std::memory_order_relaxed); }

MusicRingState audio_music_ring_state() {
  MusicRingState state;
  const MusicPlayer* player = hooked_player().load(std::memory_order_acquire);
  if (player == nullptr) return state;
  state.written = player->written.load(std::memory_order_acquire);
  state.read = player->read.load(std::memory_order_acquire);
  state.wakes = player->wakes.load(std::memory_order_relaxed);
  return state;
}

}  // namespace platform
