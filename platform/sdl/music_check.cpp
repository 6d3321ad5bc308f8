// The music content check: the decoder a file's bytes call for, and the
// files refused before a decoder sees them.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/music_decoder.h"
#include "platform/sdl/music_sniff.h"

namespace platform {

namespace {

bool bytes_at(const uint8_t* bytes, size_t n, size_t offset, const char* magic, size_t length) {
  return n >= offset + length && std::memcmp(bytes + offset, magic, length) == 0;
}

uint32_t le32_at(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint32_t be32_at(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

uint32_t be16_at(const uint8_t* bytes) { return static_cast<uint32_t>(bytes[0]) << 8 | bytes[1]; }

bool refuse(MusicRefusal& refusal, MusicRefusalKind kind, const char* word) {
  refusal.kind = kind;
  refusal.word = word;
  return false;
}

// An MPEG audio frame header: the sync bits, a layer, a bit rate other
// than the bad one and a sample rate.
bool mpeg_frame_at(const uint8_t* bytes, size_t n) {
  return n >= 3 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0 && ((bytes[1] >> 1) & 3) != 0 &&
         (bytes[2] >> 4) != 15 && ((bytes[2] >> 2) & 3) != 3;
}

// Enough for every kind's first header.
constexpr size_t MUSIC_SNIFF_BYTES = 4096;

// "fLaC", the stream info block's header and its 34 bytes.
constexpr size_t FLAC_INFO_END = 42;
// A frame header: sync, codes, a coded frame number of up to 7 bytes, a
// block size and a rate of up to 2 bytes each.
constexpr size_t FLAC_FRAME_HEADER_MOST = 16;

// What a FLAC frame header says; 0 where it leaves it to the stream info.
struct FlacFrameHeader {
  int32_t channels = 0;
  int32_t rate = 0;
  int32_t bits = 0;
};

// The first frame's header; false when the bytes are none.
bool read_flac_frame_header(const uint8_t* bytes, size_t n, FlacFrameHeader& frame) {
  if (n < 5 || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xF8) return false;
  const uint32_t block_code = bytes[2] >> 4;
  const uint32_t rate_code = bytes[2] & 0x0F;
  const uint32_t channel_code = bytes[3] >> 4;
  const uint32_t bits_code = (bytes[3] >> 1) & 7;
  if (block_code == 0 || rate_code == 15 || channel_code > 10 || bits_code == 3) return false;
  frame.channels = channel_code < 8 ? static_cast<int32_t>(channel_code) + 1 : 2;
  static const int32_t BITS[8] = {0, 8, 12, 0, 16, 20, 24, 32};
  frame.bits = BITS[bits_code];
  static const int32_t RATES[12] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
  if (rate_code < 12) {
    frame.rate = RATES[rate_code];
    return true;
  }
  // The coded frame number: its first byte's leading ones give its length.
  size_t at = 4;
  size_t length = 1;
  if (bytes[at] >= 0x80) {
    if ((bytes[at] & 0xC0) == 0x80 || bytes[at] == 0xFF) return false;
    for (uint8_t lead = bytes[at]; (lead & 0x80) != 0; lead = static_cast<uint8_t>(lead << 1)) ++length;
    --length;
  }
  at += length;
  if (block_code == 6) at += 1;
  if (block_code == 7) at += 2;
  const size_t rate_bytes = rate_code == 12 ? 1 : 2;
  if (n < at + rate_bytes) return false;
  const uint32_t value = rate_bytes == 1 ? bytes[at] : be16_at(bytes + at);
  frame.rate = static_cast<int32_t>(rate_code == 12 ? value * 1000 : (rate_code == 14 ? value * 10 : value));
  return true;
}

// A plain FLAC stream from `start`: a stream info of a rate music may have
// that agrees with the first frame, as the tools' own test of a file asks.
// A stream written to a pipe has no sample count: its length is unknown.
bool flac_check(SDL_RWops& file, Sint64 start, MusicSniff& sniff, MusicRefusal& refusal) {
  sniff.kind = "flac";
  uint8_t info[FLAC_INFO_END];
  if (SDL_RWseek(&file, start, RW_SEEK_SET) != start || SDL_RWread(&file, info, 1, sizeof info) != sizeof info ||
      (info[4] & 0x7F) != 0 || (uint32_t{info[5]} << 16 | be16_at(info + 6)) < 34) {
    return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_FLAC_NO_INFO_TEXT);
  }
  const int32_t rate = static_cast<int32_t>(uint32_t{info[18]} << 12 | uint32_t{info[19]} << 4 | info[20] >> 4);
  const int32_t channels = ((info[20] >> 1) & 7) + 1;
  const int32_t bits = ((info[20] & 1) << 4 | info[21] >> 4) + 1;
  if (rate == 0) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_FLAC_NO_RATE_TEXT);
  if (rate < MUSIC_RATE_LOWEST || rate > MUSIC_RATE_HIGHEST) {
    return refuse(refusal, MusicRefusalKind::NOT_DECODED, MUSIC_RATE_TEXT);
  }
  const uint64_t samples = uint64_t{info[21] & 0x0Fu} << 32 | be32_at(info + 22);
  if (samples == 0) sniff.length_ms = -1;

  // The metadata blocks, each at least its 4-byte header: the walk is
  // linear in the file's size.
  Sint64 at = start + 4;
  uint8_t header[FLAC_FRAME_HEADER_MOST];
  for (;;) {
    if (SDL_RWseek(&file, at, RW_SEEK_SET) != at || SDL_RWread(&file, header, 1, 4) != 4) {
      return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_FLAC_NO_FRAME_TEXT);
    }
    at += 4 + static_cast<Sint64>(uint32_t{header[1]} << 16 | be16_at(header + 2));
    if ((header[0] & 0x80) != 0) break;
  }
  FlacFrameHeader frame;
  const size_t n = SDL_RWseek(&file, at, RW_SEEK_SET) == at ? SDL_RWread(&file, header, 1, sizeof header) : 0;
  if (!read_flac_frame_header(header, n, frame)) {
    return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_FLAC_NO_FRAME_TEXT);
  }
  if (frame.channels != channels || (frame.rate != 0 && frame.rate != rate) || (frame.bits != 0 && frame.bits != bits)) {
    return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_FLAC_DISAGREES_TEXT);
  }
  return true;
}

// An AIFF rate: an 80-bit float (sign, 15-bit exponent, 64-bit mantissa);
// below 1 Hz counts as 0, past 32 bits as the most.
uint32_t aiff_rate(const uint8_t* bytes) {
  const int32_t exponent = static_cast<int32_t>(be16_at(bytes) & 0x7FFF) - 16383;
  const uint64_t mantissa = uint64_t{be32_at(bytes + 2)} << 32 | be32_at(bytes + 6);
  if ((bytes[0] & 0x80) != 0 || exponent < 0 || mantissa == 0) return 0;
  if (exponent > 31) return UINT32_MAX;
  return static_cast<uint32_t>(mantissa >> (63 - exponent));
}

// A RIFF WAVE or AIFF file's format, read here before any decoder sizes
// anything by it: channels and a rate music may have. A sample chunk that
// runs past the end of the file, as a header written to a pipe says it,
// gives a WAV the length of the whole frames present, an AIFF none.
bool wave_check(SDL_RWops& file, bool aiff, MusicSniff& sniff, MusicRefusal& refusal) {
  const Sint64 size = SDL_RWsize(&file);
  if (size <= 0) return true;
  Sint64 at = 12;
  uint32_t rate = 0, block_align = 0;
  bool format_seen = false;
  uint8_t header[8];
  uint8_t format[18];
  while (at + 8 <= size && SDL_RWseek(&file, at, RW_SEEK_SET) == at && SDL_RWread(&file, header, 1, 8) == 8) {
    const Sint64 chunk = aiff ? be32_at(header + 4) : le32_at(header + 4);
    const char* format_name = aiff ? "COMM" : "fmt ";
    const size_t format_bytes = aiff ? 18 : 16;
    if (!format_seen && std::memcmp(header, format_name, 4) == 0 &&
        SDL_RWread(&file, format, 1, format_bytes) == format_bytes) {
      format_seen = true;
      const uint32_t channels = aiff ? be16_at(format) : static_cast<uint32_t>(format[2] | format[3] << 8);
      rate = aiff ? aiff_rate(format + 8) : le32_at(format + 4);
      block_align = aiff ? 0 : static_cast<uint32_t>(format[12] | format[13] << 8);
      if (channels == 0) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_NO_CHANNELS_TEXT);
      if (channels > static_cast<uint32_t>(MUSIC_CHANNELS_MOST)) {
        return refuse(refusal, MusicRefusalKind::NOT_DECODED, MUSIC_CHANNELS_TEXT);
      }
      if (rate == 0) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_NO_RATE_TEXT);
      if (rate < static_cast<uint32_t>(MUSIC_RATE_LOWEST) || rate > static_cast<uint32_t>(MUSIC_RATE_HIGHEST)) {
        return refuse(refusal, MusicRefusalKind::NOT_DECODED, MUSIC_RATE_TEXT);
      }
    }
    if (std::memcmp(header, aiff ? "SSND" : "data", 4) == 0) {
      if (at + 8 + chunk <= size) return true;
      if (aiff || rate == 0 || block_align == 0) {
        sniff.length_ms = -1;
        return true;
      }
      const int64_t frames = (size - at - 8) / block_align;
      const int64_t ms = frames * 1000 / rate;
      sniff.length_ms = ms > INT32_MAX ? -1 : static_cast<int32_t>(ms);
      return true;
    }
    at += 8 + chunk + (chunk & 1);
  }
  return true;
}

// Quarter notes last this long until a tempo says otherwise.
constexpr uint32_t MIDI_DEFAULT_TEMPO_US = 500000;
// Times past this (about 146,000 years) are held here.
constexpr double MIDI_TIME_MOST_US = 4.6e18;

// One event the engine keeps: a channel message, a tempo, or a System
// Exclusive message (its bytes in the pool).
struct MidiEvent {
  uint64_t tick;
  uint32_t sysex_at;
  uint32_t sysex_length;  // 0: not System Exclusive
  uint8_t length;         // bytes of data used
  uint8_t data[6];
};

// What a MIDI sequence's tracks hold of the events kept: counted in a first
// pass, then filled.
struct MidiReading {
  bool fill = false;
  uint64_t count = 0;
  uint64_t sysex_bytes = 0;
  uint32_t sysex_dropped = 0;
  uint64_t end_tick = 0;
  std::vector<MidiEvent> events;
  std::vector<uint8_t> sysex;
};

void keep_event(MidiReading& reading, uint64_t tick, const uint8_t* data, uint8_t length) {
  ++reading.count;
  if (!reading.fill) return;
  MidiEvent event{};
  event.tick = tick;
  event.length = length;
  std::memcpy(event.data, data, length);
  reading.events.push_back(event);
}

// A variable-length number of up to 4 bytes; false when it is cut or longer.
bool read_midi_number(const uint8_t* bytes, size_t end, size_t& at, uint32_t& value) {
  value = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (at >= end) return false;
    const uint8_t byte = bytes[at++];
    value = value << 7 | (byte & 0x7Fu);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

// One track's events. A track cut short ends there; an event that cannot be
// read mid-track refuses the file. Only channel messages, tempos and System
// Exclusive messages (within their bytes in all) are kept.
bool read_midi_track(const uint8_t* bytes, size_t at, size_t end, MidiReading& reading) {
  uint64_t tick = 0;
  uint32_t running = 0;  // the last channel status; sysex and meta events leave it
  bool ok = true;
  while (at < end) {
    uint32_t delta = 0;
    if (!read_midi_number(bytes, end, at, delta) || at >= end) break;
    tick += delta;
    uint32_t status = running;
    if (bytes[at] >= 0x80) status = bytes[at++];
    if (status == 0) {
      ok = false;
      break;
    }
    if (status < 0xF0) {
      running = status;
      // Program change and channel pressure have one data byte.
      const size_t data = (status & 0xE0) == 0xC0 ? 1 : 2;
      if (at + data > end) break;
      if ((bytes[at] | (data == 2 ? bytes[at + 1] : 0)) >= 0x80) {
        ok = false;
        break;
      }
      const uint8_t message[3] = {static_cast<uint8_t>(status), bytes[at], data == 2 ? bytes[at + 1] : uint8_t{0}};
      keep_event(reading, tick, message, static_cast<uint8_t>(1 + data));
      at += data;
      continue;
    }
    if (status != 0xF0 && status != 0xF7 && status != 0xFF) {
      ok = false;
      break;
    }
    uint32_t type = 0;
    if (status == 0xFF) {
      if (at >= end) break;
      type = bytes[at++];
    }
    uint32_t length = 0;
    if (!read_midi_number(bytes, end, at, length) || length > end - at) break;
    if (status == 0xFF && type == 0x2F) break;
    if (status == 0xFF && type == 0x51 && length >= 3) {
      const uint8_t tempo[6] = {0xFF, 0x51, 0x03, bytes[at], bytes[at + 1], bytes[at + 2]};
      keep_event(reading, tick, tempo, 6);
    }
    if (status == 0xF0 && length >= 1) {
      if (reading.sysex_bytes + length > MUSIC_MIDI_SYSEX_BYTES_ALL) {
        ++reading.sysex_dropped;
      } else {
        reading.sysex_bytes += length;
        ++reading.count;
        if (reading.fill) {
          MidiEvent event{};
          event.tick = tick;
          event.sysex_at = static_cast<uint32_t>(reading.sysex.size());
          event.sysex_length = length;
          reading.sysex.insert(reading.sysex.end(), bytes + at, bytes + at + length);
          reading.events.push_back(event);
        }
      }
    }
    at += length;
  }
  reading.end_tick = std::max(reading.end_tick, tick);
  return ok;
}

// The tracks the header counts, other chunks among them passed over; what
// follows the last is not looked at.
bool read_midi_tracks(const uint8_t* bytes, size_t n, size_t first, uint32_t track_count, MidiReading& reading,
                      MusicRefusal& refusal) {
  uint32_t tracks = 0;
  for (size_t at = first; tracks < track_count && at + 8 <= n;) {
    const uint64_t length = be32_at(bytes + at + 4);
    if (at + 8 + length > n) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_PAST_END_TEXT);
    if (std::memcmp(bytes + at, "MTrk", 4) == 0) {
      ++tracks;
      if (!read_midi_track(bytes, at + 8, at + 8 + length, reading)) {
        return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_EVENTS_TEXT);
      }
      if (reading.count > MUSIC_MIDI_EVENTS_MOST) {
        return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_MIDI_EVENTS_MOST_TEXT);
      }
    }
    at += 8 + length;
  }
  if (tracks == 0) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_NO_TRACK_TEXT);
  return true;
}

// A window of the last `most` times: false when the time given lies within
// the window of the one `most` before it.
class BurstWindow {
 public:
  explicit BurstWindow(size_t most) : times_(most, 0.0) {}
  bool take(double time_us) {
    double& slot = times_[seen_ % times_.size()];
    const bool within = seen_ >= times_.size() && time_us - slot < MUSIC_MIDI_BURST_MS * 1000.0;
    slot = time_us;
    ++seen_;
    return !within;
  }

 private:
  std::vector<double> times_;
  size_t seen_ = 0;
};

uint64_t whole_us(double time_us) {
  if (!(time_us > 0.0)) return 0;
  return static_cast<uint64_t>(std::min(time_us, MIDI_TIME_MOST_US) + 0.5);
}

// A standard MIDI file: its header and tracks whole within the file, no
// burst of notes past the synthesizer's voices (the notes of all tracks
// placed in time by the tempo changes of all tracks, or by the SMPTE frame
// rate), nor of events; then what the synthesizer is sent: the events kept,
// each at its time.
bool midi_check(const uint8_t* bytes, size_t n, MusicSniff& sniff, MusicRefusal& refusal) {
  if (!bytes_at(bytes, n, 0, "MThd", 4) || n < 14) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_HEADER_TEXT);
  const uint64_t header = be32_at(bytes + 4);
  if (header < 6 || 8 + header > n) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_HEADER_TEXT);
  const uint32_t track_count = be16_at(bytes + 10);
  const uint32_t division = be16_at(bytes + 12);
  // Ticks a quarter note, or (top bit set) frames a second, as a negative
  // byte, and ticks a frame.
  double ticks_per_second = 0.0;
  if ((division & 0x8000) != 0) {
    const int32_t frames = 256 - static_cast<int32_t>(division >> 8);
    ticks_per_second = static_cast<double>(frames) * static_cast<double>(division & 0xFF);
    if (ticks_per_second == 0.0) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_TICKS_TEXT);
  } else if (division == 0) {
    return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_TICKS_TEXT);
  }

  MidiReading reading;
  const size_t first = static_cast<size_t>(8 + header);
  if (!read_midi_tracks(bytes, n, first, track_count, reading, refusal)) return false;
  const uint64_t count = reading.count;
  reading = MidiReading();
  reading.fill = true;
  reading.events.reserve(static_cast<size_t>(count));
  read_midi_tracks(bytes, n, first, track_count, reading, refusal);
  // Tracks one after another, each in time order: the stable sort keeps
  // events of one tick in the order of their tracks.
  std::stable_sort(reading.events.begin(), reading.events.end(),
                   [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });

  MidiTune& tune = sniff.midi;
  tune = MidiTune();
  tune.events.reserve(reading.events.size());
  tune.sysex = std::move(reading.sysex);
  tune.sysex_dropped = reading.sysex_dropped;
  BurstWindow notes(static_cast<size_t>(MUSIC_MIDI_BURST_NOTES));
  BurstWindow events(static_cast<size_t>(MUSIC_MIDI_BURST_EVENTS));
  uint64_t tempo_tick = 0;
  double tempo_us = 0.0;
  double us_per_tick = ticks_per_second > 0.0 ? 1e6 / ticks_per_second : MIDI_DEFAULT_TEMPO_US / static_cast<double>(division);
  auto time_at = [&](uint64_t tick) { return tempo_us + static_cast<double>(tick - tempo_tick) * us_per_tick; };
  for (const MidiEvent& event : reading.events) {
    const double time = time_at(event.tick);
    const bool struck = event.sysex_length == 0 && (event.data[0] & 0xF0) == 0x90 && event.data[2] != 0;
    if (struck && !notes.take(time)) return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_MIDI_BURST_TEXT);
    if (!events.take(time)) return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_MIDI_BURST_EVENTS_TEXT);
    if (event.sysex_length == 0 && event.data[0] == 0xFF) {
      // A tempo changes nothing in a tune timed by frames.
      if (ticks_per_second == 0.0) {
        tempo_us = time;
        tempo_tick = event.tick;
        const uint32_t us = uint32_t{event.data[3]} << 16 | uint32_t{event.data[4]} << 8 | event.data[5];
        us_per_tick = us / static_cast<double>(division);
      }
      continue;
    }
    MidiTuneEvent sent;
    sent.time_us = whole_us(time);
    sent.sysex_at = event.sysex_at;
    sent.sysex_length = event.sysex_length;
    std::memcpy(sent.data, event.data, sizeof sent.data);
    tune.events.push_back(sent);
  }
  const double end_us = time_at(reading.end_tick);
  tune.end_us = whole_us(end_us);
  const double end_ms = end_us / 1000.0;
  sniff.length_ms = end_ms >= 0.0 && end_ms <= 2147483647.0 ? static_cast<int32_t>(end_ms) : -1;
  return true;
}

// A MIDI file, standard or RIFF-wrapped, read whole.
bool midi_file_check(SDL_RWops& file, MusicSniff& sniff, MusicRefusal& refusal) {
  const Sint64 size = SDL_RWsize(&file);
  if (size <= 0 || SDL_RWseek(&file, 0, RW_SEEK_SET) != 0) {
    return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_HEADER_TEXT);
  }
  try {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (SDL_RWread(&file, bytes.data(), 1, bytes.size()) != bytes.size()) {
      return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_HEADER_TEXT);
    }
    const size_t n = bytes.size();
    if (!bytes_at(bytes.data(), n, 0, "RIFF", 4)) return midi_check(bytes.data(), n, sniff, refusal);
    // RMID: the sequence is the "data" chunk.
    for (size_t at = 12; at + 8 <= n;) {
      const uint64_t length = le32_at(bytes.data() + at + 4);
      if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
        if (at + 8 + length > n) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_NO_SEQUENCE_TEXT);
        return midi_check(bytes.data() + at + 8, static_cast<size_t>(length), sniff, refusal);
      }
      at += 8 + length + (length & 1);
    }
    return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_NO_SEQUENCE_TEXT);
  } catch (const std::bad_alloc&) {
    sniff.midi = MidiTune();
    return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_MIDI_MEMORY_TEXT);
  }
}

}  // namespace

// The decoder the file's bytes call for; its name says nothing of what the
// file holds, and may be wrong. Bytes of none of the kinds known here may
// be a tracker module, which that decoder's own look decides.
bool music_type_of(SDL_RWops& file, MusicSniff& sniff, MusicRefusal& refusal) {
  uint8_t bytes[MUSIC_SNIFF_BYTES];
  size_t n = SDL_RWread(&file, bytes, 1, sizeof bytes);
  sniff = MusicSniff();
  refusal = MusicRefusal();
  if (n == 0) return false;
  bool takes = true;
  if (bytes_at(bytes, n, 0, "ID3", 3) && n >= 10) {
    // A tag before the stream: its size is four 7-bit bytes.
    const int64_t tag = 10 + (int64_t{bytes[6] & 0x7F} << 21 | int64_t{bytes[7] & 0x7F} << 14 |
                              int64_t{bytes[8] & 0x7F} << 7 | int64_t{bytes[9] & 0x7F});
    sniff.kind = "mp3";
    if (SDL_RWseek(&file, tag, RW_SEEK_SET) == tag) {
      n = SDL_RWread(&file, bytes, 1, 4);
      if (bytes_at(bytes, n, 0, "fLaC", 4)) takes = flac_check(file, tag, sniff, refusal);
    }
  } else if (bytes_at(bytes, n, 0, "RIFF", 4) && bytes_at(bytes, n, 8, "WAVE", 4)) {
    sniff.kind = "wav";
    takes = wave_check(file, false, sniff, refusal);
  } else if (bytes_at(bytes, n, 0, "FORM", 4) &&
             (bytes_at(bytes, n, 8, "AIFF", 4) || bytes_at(bytes, n, 8, "AIFC", 4))) {
    sniff.kind = "aiff";
    takes = wave_check(file, true, sniff, refusal);
  } else if (bytes_at(bytes, n, 0, "fLaC", 4)) {
    takes = flac_check(file, 0, sniff, refusal);
  } else if (bytes_at(bytes, n, 0, "OggS", 4)) {
    sniff.kind = "ogg";
  } else if (bytes_at(bytes, n, 0, "MThd", 4) ||
             (bytes_at(bytes, n, 0, "RIFF", 4) && bytes_at(bytes, n, 8, "RMID", 4))) {
    sniff.midi_file = true;
    takes = midi_file_check(file, sniff, refusal);
  } else if (mpeg_frame_at(bytes, n)) {
    sniff.kind = "mp3";
  } else {
    sniff.kind = MUSIC_MODULE_KIND;
  }
  return takes && SDL_RWseek(&file, 0, RW_SEEK_SET) == 0;
}

bool check_music_bytes(const uint8_t* bytes, size_t size, MusicRefusal& refusal) {
  refusal = MusicRefusal();
  if (size == 0) return false;
  if (size > static_cast<size_t>(INT32_MAX)) return refuse(refusal, MusicRefusalKind::TOO_LARGE, nullptr);
  SDL_RWops* file = SDL_RWFromConstMem(bytes, static_cast<int>(size));
  if (file == nullptr) return false;
  MusicSniff sniff;
  const bool takes = music_type_of(*file, sniff, refusal);
  SDL_RWclose(file);
  return takes;
}

namespace {

int32_t read_from(void* context, uint8_t* out, int32_t n) {
  return static_cast<int32_t>(SDL_RWread(static_cast<SDL_RWops*>(context), out, 1, static_cast<size_t>(n)));
}

bool seek_in(void* context, int64_t offset) {
  return SDL_RWseek(static_cast<SDL_RWops*>(context), offset, RW_SEEK_SET) == offset;
}

}  // namespace

MusicReader music_reader_of(SDL_RWops& file) {
  MusicReader reader;
  reader.context = &file;
  reader.read = read_from;
  reader.seek = seek_in;
  reader.size = SDL_RWsize(&file);
  return reader;
}

bool decode_music_bytes(const uint8_t* bytes, size_t size, uint64_t frames_most, MusicDecoded& decoded,
                        MusicRefusal& refusal) {
  decoded = MusicDecoded();
  refusal = MusicRefusal();
  if (size == 0 || size > static_cast<size_t>(INT32_MAX)) return false;
  SDL_RWops* file = SDL_RWFromConstMem(bytes, static_cast<int>(size));
  if (file == nullptr) return false;
  MusicSniff sniff;
  bool takes = music_type_of(*file, sniff, refusal);
  if (takes && sniff.midi_file) {
    decoded.midi = std::move(sniff.midi);
    decoded.length_ms = sniff.length_ms;
  } else if (takes) {
    MusicDecoder* decoder = open_music_decoder(music_reader_of(*file), sniff.kind, refusal);
    takes = decoder != nullptr;
    if (takes) {
      decoded.length_ms = sniff.length_ms != MUSIC_LENGTH_OF_DECODER ? sniff.length_ms : music_decoder_length_ms(*decoder);
      std::vector<int16_t> piece(4096 * 2);
      while (decoded.frames < frames_most) {
        const uint32_t got = decode_music(*decoder, piece.data(), 4096);
        decoded.frames += got;
        if (got < 4096) break;
      }
      close_music_decoder(decoder);
    }
  }
  SDL_RWclose(file);
  return takes;
}

}  // namespace platform
