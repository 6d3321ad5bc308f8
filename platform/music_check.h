// The look the mixer takes at a music file before any decoder sees it:
// which decoder its bytes call for, and the files that would end the
// process, hold it for seconds or play nothing while counting as playing.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

enum class MusicRefusalKind : int32_t {
  NOT_DECODED = 0,  // a kind no decoder here plays
  DAMAGED = 1,      // a kind a decoder plays, but damaged or cut short
  TOO_LARGE = 2,    // more than the synthesizer can take
};

// Why a music file did not load: its kind and a few words on the cause.
struct MusicRefusal {
  MusicRefusalKind kind = MusicRefusalKind::NOT_DECODED;
  const char* word = nullptr;  // null: no cause beyond the kind
};

// The FLAC decoder's start costs grow as its rate falls (1 Hz: 47 s and
// 940 MB; 10 Hz: 4 s; 1000 Hz: 0.14 s; 4000 Hz: 13 ms), whatever the
// file's size. Tools' rate lists and FLAC's own rate codes begin at 8000 Hz.
constexpr int32_t MUSIC_FLAC_LOWEST_RATE = 4000;
// Notes struck within MUSIC_MIDI_BURST_MS of each other: past the
// synthesizer's 256 voices the rest are dropped, each with warnings, and
// the synthesizer holds the device (and the main thread with it).
constexpr int32_t MUSIC_MIDI_BURST_NOTES = 256;
constexpr int32_t MUSIC_MIDI_BURST_MS = 50;

constexpr const char* MUSIC_FLAC_NO_INFO_TEXT = "FLAC without its stream info";
constexpr const char* MUSIC_FLAC_BITS_TEXT = "FLAC of a sample size other than 16, 20 or 24 bits";
constexpr const char* MUSIC_FLAC_NO_RATE_TEXT = "FLAC of a sample rate of 0";
constexpr const char* MUSIC_FLAC_LOW_RATE_TEXT = "FLAC of a sample rate below 4000 Hz";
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

// The check over a file's bytes in memory: true when a decoder here takes
// them, else false with the reason. No device needs to be open.
bool check_music_bytes(const uint8_t* bytes, size_t size, MusicRefusal& refusal);

}  // namespace platform
