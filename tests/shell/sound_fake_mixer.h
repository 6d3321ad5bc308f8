// A recording stand-in for the audio mixer, WAV fixture builders and the
// fixture that gives the sound commands a device, the slot table and a
// memory resolver.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "files/media_pack.h"
#include "files/memory_blocks.h"
#include "platform/audio.h"
#include "shell/sound.h"

namespace sound_test {

// The state of one buffer as the fake mixer sees it; released buffers stay in the map, so tests
// can inspect them after release.
struct FakeBuffer {
  platform::PcmFormat format{};
  uint32_t bytes = 0;
  bool level_control = true;
  bool playing = false;
  bool loop = false;
  bool lost = false;
  bool released = false;
  int32_t volume = 0;
  int32_t pan = 0;
  int32_t plays = 0;
  int32_t stops = 0;
};

struct FakeMusic {
  std::string path;
  std::vector<int32_t> lengths{2000};  // answers in turn; the last repeats
  // Counts the calls to music_length_ms, and so picks which entry of lengths the next call answers
  // with.
  size_t asked = 0;
  bool playing = false;
  bool paused = false;
  bool freed = false;
};

// Tests set the behaviour switches before running the code under test and read the records
// afterwards; each sound buffer and music id indexes the maps below.
class FakeMixer : public platform::AudioMixer {
 public:
  // Behaviour switches.
  bool open_ok = true;
  bool controlled_create_ok = true;
  bool plain_create_ok = true;
  int32_t duplicates_ok = 100;  // duplicates that succeed before the rest fail
  bool restore_ok = true;
  std::vector<int32_t> music_lengths{2000};
  bool music_ends_at_once = false;  // every tune's stream has ended as soon as it plays
  bool music_load_ok = true;

  // Records.
  bool is_open = false;
  bool muted = false;
  std::map<platform::SoundBufferId, FakeBuffer> buffers;
  std::vector<platform::SoundBufferId> released_order;
  std::map<platform::MusicId, FakeMusic> music;
  std::vector<std::string> music_calls;  // "load path", "play", "seek", "pause", "resume", "stop", "free"
  std::vector<int32_t> music_volumes;
  std::vector<std::string> device_calls;  // "open", "close"
  std::vector<std::string> stream_calls;  // "start", "stop"
  std::vector<int16_t> streamed;          // every sample queued, in order
  uint32_t stream_room = platform::AUDIO_STREAM_FRAMES;  // frames taken before it is full

  bool open_device() override {
    device_calls.push_back("open");
    is_open = open_ok;
    return open_ok;
  }
  void close_device() override {
    device_calls.push_back("close");
    is_open = false;
  }
  bool device_open() override { return is_open; }
  void set_sound_muted(bool value) override { muted = value; }

  platform::SoundBufferId create_buffer(const platform::PcmFormat& format, const uint8_t*, uint32_t bytes,
                                        bool level_control) override {
    // level_control chooses which switch applies; a failure returns 0, an id that add never hands
    // out, because its ids start at 1.
    if (level_control ? !controlled_create_ok : !plain_create_ok) return 0;
    FakeBuffer buffer;
    buffer.format = format;
    buffer.bytes = bytes;
    buffer.level_control = level_control;
    return add(buffer);
  }
  platform::SoundBufferId duplicate_buffer(platform::SoundBufferId original) override {
    // The count check keeps operator[] from inserting a default entry for an unknown original,
    // which fails with 0 like an exhausted budget.
    if (duplicates_ok <= 0 || buffers.count(original) == 0) return 0;
    --duplicates_ok;
    // The copy keeps format, size, level control, volume, pan, loop and lost, but starts out
    // stopped with no plays or stops counted.
    FakeBuffer buffer = buffers[original];
    buffer.playing = false;
    buffer.plays = buffer.stops = 0;
    return add(buffer);
  }
  // Unlike duplicate_buffer, this and the other per-buffer calls use operator[], so an unknown id
  // adds a default entry instead of failing.
  void release_buffer(platform::SoundBufferId id) override {
    buffers[id].released = true;
    buffers[id].playing = false;
    released_order.push_back(id);
  }
  bool play_buffer(platform::SoundBufferId id, bool loop) override {
    FakeBuffer& buffer = buffers[id];
    buffer.playing = true;
    buffer.loop = loop;
    ++buffer.plays;
    return true;
  }
  bool buffer_playing(platform::SoundBufferId id) override { return buffers[id].playing; }
  bool stop_buffer(platform::SoundBufferId id) override {
    buffers[id].playing = false;
    ++buffers[id].stops;
    return true;
  }
  bool set_buffer_volume(platform::SoundBufferId id, int32_t volume) override {
    // Buffers made without level control refuse volume and pan changes by returning false and keep
    // their old values.
    if (!buffers[id].level_control) return false;
    buffers[id].volume = volume;
    return true;
  }
  bool set_buffer_pan(platform::SoundBufferId id, int32_t pan) override {
    if (!buffers[id].level_control) return false;
    buffers[id].pan = pan;
    return true;
  }
  bool buffer_lost(platform::SoundBufferId id) override { return buffers[id].lost; }
  bool restore_buffer(platform::SoundBufferId id) override {
    // The lost flag clears only when restore_ok is set, and the result reports the same switch.
    if (restore_ok) buffers[id].lost = false;
    return restore_ok;
  }

  platform::MusicId load_music(const char* path) override {
    music_calls.push_back(std::string("load ") + path);
    // The load is recorded before the check, so failed and closed-device loads still appear in
    // music_calls.
    if (!music_load_ok || !is_open) return 0;  // as the real mixer, which loads nothing while closed
    const platform::MusicId id = ++next_music_;
    music[id].path = path;
    // lengths is copied at load time, so changing music_lengths later affects only tunes loaded
    // afterwards.
    music[id].lengths = music_lengths;
    return id;
  }
  void free_music(platform::MusicId id) override {
    music_calls.push_back("free");
    music[id].freed = true;
  }
  void play_music(platform::MusicId id) override {
    music_calls.push_back("play");
    music[id].playing = true;
    music[id].paused = false;
  }
  void seek_music_start(platform::MusicId) override { music_calls.push_back("seek"); }
  void pause_music(platform::MusicId id) override {
    music_calls.push_back("pause");
    music[id].paused = true;
  }
  void resume_music(platform::MusicId id) override {
    music_calls.push_back("resume");
    music[id].paused = false;
  }
  void stop_music(platform::MusicId id) override {
    music_calls.push_back("stop");
    music[id].playing = false;
  }
  int32_t music_length_ms(platform::MusicId id) override {
    // An unknown id answers -1 without adding an entry.
    if (music.count(id) == 0) return -1;
    FakeMusic& entry = music[id];
    // lengths must not be empty; with lengths {3000, 1000}, the calls answer 3000, then 1000, and
    // 1000 for every call after that.
    const size_t at = entry.asked < entry.lengths.size() ? entry.asked : entry.lengths.size() - 1;
    ++entry.asked;
    return entry.lengths[at];
  }
  bool music_playing(platform::MusicId id) override {
    // With music_ends_at_once set, every tune reads as not playing even though its playing flag
    // stays true.
    return music.count(id) != 0 && music[id].playing && !music_ends_at_once;
  }
  void set_music_volume(platform::MusicId, int32_t volume) override { music_volumes.push_back(volume); }
  void start_stream() override { stream_calls.push_back("start"); }
  uint32_t queue_stream(const int16_t* samples, uint32_t frames) override {
    // stream_room never shrinks, so each call can take that many frames again; with a room of 100,
    // queuing 150 frames takes 100 and appends 200 samples, two per frame.
    const uint32_t taken = frames < stream_room ? frames : stream_room;
    streamed.insert(streamed.end(), samples, samples + static_cast<size_t>(taken) * 2);
    return taken;
  }
  // Nothing is ever mixed: the queue is what was taken.
  uint32_t stream_queued() override { return static_cast<uint32_t>(streamed.size() / 2); }
  void stop_stream() override { stream_calls.push_back("stop"); }

 private:
  // Buffer ids count up from 1 and are never reused, even after release.
  platform::SoundBufferId add(const FakeBuffer& buffer) {
    const platform::SoundBufferId id = ++next_buffer_;
    buffers[id] = buffer;
    return id;
  }
  platform::SoundBufferId next_buffer_ = 0;
  platform::MusicId next_music_ = 0;
};

// --- WAV fixtures -----------------------------------------------------------

inline void put_u16(std::vector<uint8_t>& out, uint32_t value) {
  // Values are written low byte first, as RIFF requires.
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  // For example, 0x01020304 is written as the bytes 04 03 02 01.
  for (int32_t shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
// Exactly four characters are copied, with no terminator.
inline void put_id(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// The defaults describe 8-bit mono PCM (format tag 1) at 22050 samples a second, one byte per
// frame.
struct WavSpec {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 22050;
  uint16_t block_align = 1;
  uint16_t bits = 8;
  uint32_t format_size = 16;
};

inline void put_format(std::vector<uint8_t>& out, const WavSpec& spec) {
  put_id(out, "fmt ");
  put_u32(out, spec.format_size);
  put_u16(out, spec.tag);
  put_u16(out, spec.channels);
  put_u32(out, spec.rate);
  // The byte rate is rate times block_align; a 22050 rate with a block_align of 2 writes 44100.
  put_u32(out, spec.rate * spec.block_align);
  put_u16(out, spec.block_align);
  put_u16(out, spec.bits);
  // Bytes of a format chunk beyond the basic 16 are written as zeros.
  for (uint32_t extra = 16; extra < spec.format_size; ++extra) out.push_back(0);
  // A chunk of odd size gets one pad byte, keeping the next chunk on an even offset.
  if ((spec.format_size & 1u) != 0) out.push_back(0);
}

// data_size: the size the chunk claims; samples: the bytes that follow.
inline void put_data(std::vector<uint8_t>& out, uint32_t data_size, const std::vector<uint8_t>& samples) {
  // data_size can differ from samples.size(), so tests can build chunks that claim more or fewer
  // bytes than they hold.
  put_id(out, "data");
  put_u32(out, data_size);
  out.insert(out.end(), samples.begin(), samples.end());
}

inline std::vector<uint8_t> riff_header() {
  std::vector<uint8_t> out;
  put_id(out, "RIFF");
  // The RIFF size field stays 0; nothing later fills it in.
  put_u32(out, 0);
  put_id(out, "WAVE");
  return out;
}

inline std::vector<uint8_t> simple_wav(const WavSpec& spec, const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> out = riff_header();
  put_format(out, spec);
  put_data(out, static_cast<uint32_t>(samples.size()), samples);
  return out;
}

// A constant 16-bit mono sound of frames samples of value.
inline std::vector<uint8_t> constant_wav16(int16_t value, uint32_t frames, uint32_t rate = 22050) {
  WavSpec spec;
  spec.bits = 16;
  spec.block_align = 2;
  spec.rate = rate;
  std::vector<uint8_t> samples;
  // Each sample takes two bytes, low byte first; a value of 1 over 3 frames gives 01 00 01 00 01
  // 00, and a data chunk that claims 6 bytes.
  for (uint32_t i = 0; i < frames; ++i) put_u16(samples, static_cast<uint16_t>(value));
  return simple_wav(spec, samples);
}

// A memory file of the bytes; its name stays valid while the block is
// registered.
struct MemoryFile {
  uint32_t id = 0;
  // One extra char holds the name's terminator.
  char name[MEMORY_FILE_NAME_LENGTH + 1] = {};
  explicit MemoryFile(const std::vector<uint8_t>& bytes) {
    id = register_memory_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
    // The name is built from the byte count and the id that registration returned.
    format_memory_file_name(static_cast<uint32_t>(bytes.size()), id, name);
  }
  // Unregistering ends the name's use, so a load must finish while the MemoryFile still lives.
  ~MemoryFile() { unregister_memory_block(id); }
  // Copying is deleted so that no two objects unregister the same block.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
};

// The sound device and slots over the fake mixer (or the real one), with a
// memory resolver, as start-up leaves them.
class SoundFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_globals = ENGINE_GLOBALS_INITIAL;
    // Tests that set use_fake_ to false before SetUp get the real mixer instead.
    if (use_fake_) platform::set_audio_mixer_seam(&fake);
    engine_globals.memory_resolver = create_media_pack_resolver();
    engine_globals.temp_file_resolver = create_media_pack_resolver();
  }
  void TearDown() override {
    // Slots are destroyed before the device is released, and the mixer seam is cleared only once
    // both resolvers are gone and the globals have been reset.
    destroy_sound_slots();
    release_sound_device_step();
    destroy_media_pack_resolver(engine_globals.memory_resolver);
    destroy_media_pack_resolver(engine_globals.temp_file_resolver);
    engine_globals = ENGINE_GLOBALS_INITIAL;
    platform::set_audio_mixer_seam(nullptr);
    clear_last_error();
  }
  // The same window is passed for both of start_sound's window arguments.
  void start(WindowId window = 0) { start_sound(window, window); }
  SoundSlot& slot(int32_t index) { return engine_globals.sound_slots[index]; }
  // Loads a memory-file sound into the slot; returns the error code.
  int32_t load(const std::vector<uint8_t>& bytes, uint32_t index, int32_t copies) {
    // The memory file lives only for this call, so load_sound must read it before it returns.
    MemoryFile file(bytes);
    load_sound(EngineString(file.name), index, copies);
    return last_error.error_code;
  }
  // The buffer id comes from the slot's copy index; an id the fake has never seen adds a default
  // entry.
  FakeBuffer& buffer_of(int32_t index, int32_t copy) { return fake.buffers[slot(index).buffers[copy]]; }

  FakeMixer fake;
  bool use_fake_ = true;
};

}  // namespace sound_test
