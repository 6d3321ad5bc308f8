// The look the mixer takes at a music file before any decoder sees it:
// which decoder its bytes call for, and the files that would end the
// process, hold it for seconds or play nothing while counting as playing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

enum class MusicRefusalKind : int32_t {
  NOT_DECODED = 0,  // a kind no decoder here plays
  DAMAGED = 1,      // a kind a decoder plays, but damaged or cut short
  TOO_LARGE = 2,    // more than the synthesizer can take
  NOT_FOUND = 3,    // not a regular file: a folder, a device, a FIFO
};

// Why a music file did not load: its kind and a few words on the cause.
struct MusicRefusal {
  MusicRefusalKind kind = MusicRefusalKind::NOT_DECODED;
  const char* word = nullptr;  // null: no cause beyond the kind
};

// Sample rates and channel counts music may have, in its header and in
// every frame: far below the lowest rate the resampler's work per sample
// grows without bound (a WAV at 1 Hz: 919 MB), and tools write no lower.
constexpr int32_t MUSIC_RATE_LOWEST = 1000;
constexpr int32_t MUSIC_RATE_HIGHEST = 768000;
constexpr int32_t MUSIC_CHANNELS_MOST = 64;
// Notes struck within MUSIC_MIDI_BURST_MS of each other: past the
// synthesizer's 256 voices the rest are dropped, each with warnings, and
// the synthesizer holds the device (and the main thread with it).
constexpr int32_t MUSIC_MIDI_BURST_NOTES = 256;
constexpr int32_t MUSIC_MIDI_BURST_MS = 50;
// Events of any kind within the same time, and in all; the bytes of System
// Exclusive messages kept in all (messages past them are dropped, each
// counted).
constexpr int32_t MUSIC_MIDI_BURST_EVENTS = 4096;
constexpr uint32_t MUSIC_MIDI_EVENTS_MOST = 1u << 20;
constexpr uint32_t MUSIC_MIDI_SYSEX_BYTES_ALL = 65536;

// Metadata a demuxer is let read before the first sound: FLAC metadata
// blocks (padding apart), Ogg header packets, each at most this many
// bytes in all, and comment lists of at most this many entries (a
// demuxer's work grows with the square of their count). FLAC of more
// blocks is refused unread. ID3v2 tags before a stream and an APE tag
// after one are skipped, never handed to a demuxer.
constexpr int64_t MUSIC_METADATA_BYTES_MOST = int64_t{8} << 20;
constexpr uint32_t MUSIC_COMMENTS_MOST = 1024;
constexpr uint32_t MUSIC_FLAC_BLOCKS_MOST = 1024;
constexpr uint32_t MUSIC_ID3_TAGS_MOST = 16;
// A tracker module is read whole at the open, and held whole, at most this
// much (about 2 ms and 1 MB of the main thread's open for each MiB).
constexpr int64_t MUSIC_MODULE_BYTES_MOST = int64_t{24} << 20;
// Chunks of a WAV or AIFF file walked, at most.
constexpr uint32_t MUSIC_CHUNKS_MOST = 4096;

constexpr const char* MUSIC_FLAC_NO_INFO_TEXT = "FLAC without its stream info";
constexpr const char* MUSIC_FLAC_NO_RATE_TEXT = "FLAC of a sample rate of 0";
constexpr const char* MUSIC_FLAC_NO_FRAME_TEXT = "FLAC with no frame after its metadata";
constexpr const char* MUSIC_FLAC_DISAGREES_TEXT = "FLAC whose stream info disagrees with its first frame";
constexpr const char* MUSIC_MIDI_HEADER_TEXT = "MIDI header of a wrong length";
constexpr const char* MUSIC_MIDI_TICKS_TEXT = "MIDI of a tick of no length";
constexpr const char* MUSIC_MIDI_PAST_END_TEXT = "MIDI track running past the end of the file";
constexpr const char* MUSIC_MIDI_NO_TRACK_TEXT = "MIDI without a track";
constexpr const char* MUSIC_MIDI_EVENTS_TEXT = "MIDI track of events that cannot be read";
constexpr const char* MUSIC_MIDI_NO_SEQUENCE_TEXT = "RMID without a MIDI sequence";
constexpr const char* MUSIC_MIDI_BURST_TEXT = "MIDI of more than 256 notes within 50 ms";
constexpr const char* MUSIC_MIDI_MEMORY_TEXT = "MIDI of more notes than memory holds";
constexpr const char* MUSIC_MIDI_BURST_EVENTS_TEXT = "MIDI of more than 4096 events within 50 ms";
constexpr const char* MUSIC_MIDI_EVENTS_MOST_TEXT = "MIDI of more than 1048576 events";
constexpr const char* MUSIC_METADATA_TEXT = "music of more than 8 MiB of metadata";
constexpr const char* MUSIC_COMMENTS_TEXT = "music of more than 1024 comments";
constexpr const char* MUSIC_FLAC_BLOCKS_TEXT = "FLAC of more than 1024 metadata blocks";
constexpr const char* MUSIC_MODULE_TEXT = "a module of more than 24 MiB";
constexpr const char* MUSIC_CHUNKS_TEXT = "WAV or AIFF of more than 4096 chunks";
constexpr const char* MUSIC_OGG_HEADERS_TEXT = "Ogg whose headers are cut short";
constexpr const char* MUSIC_FREE_FORMAT_TEXT = "MP3 of free format";
constexpr const char* MUSIC_NOT_REGULAR_TEXT = "not a regular file";
constexpr const char* MUSIC_NO_SOUND_TEXT = "no sound stream that decodes";
constexpr const char* MUSIC_NO_CHANNELS_TEXT = "music of no channels";
constexpr const char* MUSIC_CHANNELS_TEXT = "music of more than 64 channels";
constexpr const char* MUSIC_NO_RATE_TEXT = "music of a sample rate of 0";
constexpr const char* MUSIC_RATE_TEXT = "music of a sample rate outside 1000 to 768000 Hz";

// A MIDI tune as the engine reads it, for the synthesizer: its channel
// messages and System Exclusive messages in time order across the tracks,
// each at its time from the start (the tempo changes, or the SMPTE frame
// rate, already applied), and the time the tune ends.
struct MidiTuneEvent {
  uint64_t time_us = 0;
  uint32_t sysex_at = 0;      // System Exclusive: its bytes in `sysex`,
  uint32_t sysex_length = 0;  // without the leading 0xF0; 0: a channel message
  uint8_t data[3] = {};       // a channel message: its status and data bytes
};
struct MidiTune {
  std::vector<MidiTuneEvent> events;
  std::vector<uint8_t> sysex;
  uint64_t end_us = 0;
  uint32_t sysex_dropped = 0;  // messages past MUSIC_MIDI_SYSEX_BYTES_ALL
};

// The check over a file's bytes in memory: true when a decoder here takes
// them, else false with the reason. No device needs to be open.
bool check_music_bytes(const uint8_t* bytes, size_t size, MusicRefusal& refusal);

// The check, then what the mixer would be handed for the bytes: every
// sample the engine decodes from them (at most `frames_most` frames), or
// for MIDI the events the engine sends the synthesizer. False, with the
// reason, where the load would fail. No device needs to be open.
struct MusicDecoded {
  uint64_t frames = 0;     // device-format frames decoded
  int32_t length_ms = -1;  // the length the load would state
  MidiTune midi;           // MIDI: what the synthesizer is sent
};
bool decode_music_bytes(const uint8_t* bytes, size_t size, uint64_t frames_most, MusicDecoded& decoded,
                        MusicRefusal& refusal);

}  // namespace platform
