// The audio device: one output shared by sound buffers and music.
//
// Sound buffers hold samples converted once, at creation, to the device
// format; a duplicate shares its original's samples but has its own play
// position, level and playing state. Each playing buffer owns a channel of
// the engine's channel table, mixed by the engine inside the device's mix
// step with exact per-side gains. Music (decoded, or MIDI synthesized) comes
// through one ring, mixed in the same step. A video's sound has a stream of
// its own beside them.
//
// Everything here is called from the main thread; the mix itself runs on
// the device's thread and touches only the channel table.
#pragma once
#include <cstdint>

#include "platform/music_check.h"

namespace platform {

// The device format: 22050 Hz, signed 16-bit, stereo, 1024-frame buffer.
constexpr int32_t AUDIO_RATE = 22050;
constexpr int32_t AUDIO_CHANNELS = 2;
constexpr int32_t AUDIO_BUFFER_FRAMES = 1024;
constexpr int32_t AUDIO_FRAME_BYTES = 4;
// Channels that can play at the same time; a play beyond fails.
constexpr int32_t AUDIO_CHANNEL_COUNT = 1024;

// Frames the video stream holds: about 1.5 s.
constexpr uint32_t AUDIO_STREAM_FRAMES = 32768;

// Levels in hundredths of a decibel, as the sound code hands them over.
constexpr int32_t AUDIO_LEVEL_SILENT = -10000;
constexpr int32_t AUDIO_PAN_LEFT = -10000;
constexpr int32_t AUDIO_PAN_RIGHT = 10000;

// The samples of a buffer as read from a file: PCM, little-endian.
struct PcmFormat {
  int32_t rate;
  int32_t channels;  // 1 or 2
  int32_t bits;      // 8 (unsigned) or 16 (signed)
  int32_t block_align;
};

// A sound buffer's id; 0 is none.
using SoundBufferId = uint32_t;
// A music's id; 0 is none.
using MusicId = uint32_t;

// Per-side gains of a buffer at volume v and pan p (hundredths of a dB):
// each side's gain is 10^(level / 2000) with level v, less |p| on the side
// away from the pan; a level of -10000 or below is silence.
void level_gains(int32_t volume, int32_t pan, float& left, float& right);

// The sound and music operations of a device. A class so that tests can put
// a recording fake in place of the real mixer.
class AudioMixer {
 public:
  virtual ~AudioMixer() = default;

  // The device: opened once, closed at teardown.
  virtual bool open_device() = 0;
  virtual void close_device() = 0;
  virtual bool device_open() = 0;
  // Sound channels are silent while muted (they go on playing).
  virtual void set_sound_muted(bool muted) = 0;

  // A buffer of the samples (bytes of the format, whole frames), converted
  // now. level_control false: a buffer that always plays at full level,
  // centred. 0 on failure.
  virtual SoundBufferId create_buffer(const PcmFormat& format, const uint8_t* samples, uint32_t bytes,
                                      bool level_control) = 0;
  // A second buffer sharing the samples; 0 on failure.
  virtual SoundBufferId duplicate_buffer(SoundBufferId buffer) = 0;
  // The samples go when their last buffer has been released and no channel
  // plays them any more.
  virtual void release_buffer(SoundBufferId buffer) = 0;
  // Plays from the buffer's position (the start, unless it plays already).
  virtual bool play_buffer(SoundBufferId buffer, bool loop) = 0;
  virtual bool buffer_playing(SoundBufferId buffer) = 0;
  // Stops it and sets its position to the start.
  virtual bool stop_buffer(SoundBufferId buffer) = 0;
  // Hundredths of a decibel, each kept until set again. False for a buffer
  // without level control (nothing changes).
  virtual bool set_buffer_volume(SoundBufferId buffer, int32_t volume) = 0;
  virtual bool set_buffer_pan(SoundBufferId buffer, int32_t pan) = 0;
  // A buffer whose samples were lost to another user of the device, and
  // its restoring. The mixer never loses buffers.
  virtual bool buffer_lost(SoundBufferId buffer) = 0;
  virtual bool restore_buffer(SoundBufferId buffer) = 0;

  // Music: one file at a time, never through an external player.
  virtual MusicId load_music(const char* path) = 0;
  // Why the last load_music gave 0 (for a file that did not open, or
  // bytes the decoder refused itself, no word).
  virtual MusicRefusal last_music_refusal() { return MusicRefusal(); }
  // System Exclusive messages the last MIDI load dropped past their bytes
  // in all (MUSIC_MIDI_SYSEX_BYTES_ALL); the tune plays without them.
  virtual uint32_t last_music_sysex_dropped() { return 0; }
  virtual void free_music(MusicId music) = 0;
  // Plays from the position: resumes a paused music, goes on while it
  // plays, starts from the start after a seek to it; music that ended
  // stays ended.
  virtual void play_music(MusicId music) = 0;
  // Stops it at the start.
  virtual void seek_music_start(MusicId music) = 0;
  virtual void pause_music(MusicId music) = 0;
  virtual void resume_music(MusicId music) = 0;
  virtual void stop_music(MusicId music) = 0;
  // Milliseconds; below 0 when the decoder cannot tell.
  virtual int32_t music_length_ms(MusicId music) = 0;
  // Still playing it (a paused music counts: it has not reached its end).
  virtual bool music_playing(MusicId music) = 0;
  // 0 to 128.
  virtual void set_music_volume(MusicId music, int32_t volume) = 0;

  // The stream kept for a video's sound: frames in the device format,
  // queued by the main thread and mixed once each, in order, at full level;
  // the focus mute leaves it alone, as it does music. Starting drops what
  // an earlier stream left queued; stopping drops what is still queued.
  virtual void start_stream() = 0;
  // Takes up to `frames` interleaved stereo frames; the count taken (fewer
  // once AUDIO_STREAM_FRAMES are queued, none without a device).
  virtual uint32_t queue_stream(const int16_t* samples, uint32_t frames) = 0;
  // Frames queued and not yet mixed.
  virtual uint32_t stream_queued() = 0;
  virtual void stop_stream() = 0;
};

// The mixer in use: the real one unless a test put its own in place.
AudioMixer& audio_mixer();
// Test seam; null restores the real mixer.
void set_audio_mixer_seam(AudioMixer* mixer);

// Frames the real device has produced since it was last opened.
uint64_t audio_frames_mixed();

// The decoded music's ring, for tests: frames written and read since the
// music loaded, and the times its decoder has woken from a wait.
struct MusicRingState {
  uint64_t written = 0;
  uint64_t read = 0;
  uint32_t wakes = 0;
};
MusicRingState audio_music_ring_state();

}  // namespace platform
