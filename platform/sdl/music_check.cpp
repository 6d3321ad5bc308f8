// The music content check: the decoder a file's bytes call for, and the
// files refused before a decoder sees them.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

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

// Enough for the first pages of an Ogg file: each stream's first page
// (a video, an index stream, the sound) comes before any other page.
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

// A plain FLAC stream from `start`. The decoder takes 16, 20 and 24 bits
// per sample only: others load and play as silence. It trusts the stream
// info: more channels than the frames fill end the process in its seek,
// and a rate of a few Hz holds the caller for seconds. So the stream info
// must name a rate it plays and agree with the first frame. A stream
// written to a pipe has no sample count, and the decoder's length of 0
// would restart looping music every half second: it counts as unknown.
bool flac_check(SDL_RWops& file, Sint64 start, MusicSniff& sniff, MusicRefusal& refusal) {
  sniff.type = MUS_FLAC;
  uint8_t info[FLAC_INFO_END];
  if (SDL_RWseek(&file, start, RW_SEEK_SET) != start || SDL_RWread(&file, info, 1, sizeof info) != sizeof info ||
      (info[4] & 0x7F) != 0 || (uint32_t{info[5]} << 16 | be16_at(info + 6)) < 34) {
    return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_FLAC_NO_INFO_TEXT);
  }
  const int32_t rate = static_cast<int32_t>(uint32_t{info[18]} << 12 | uint32_t{info[19]} << 4 | info[20] >> 4);
  const int32_t channels = ((info[20] >> 1) & 7) + 1;
  const int32_t bits = ((info[20] & 1) << 4 | info[21] >> 4) + 1;
  if (bits != 16 && bits != 20 && bits != 24) return refuse(refusal, MusicRefusalKind::NOT_DECODED, MUSIC_FLAC_BITS_TEXT);
  if (rate == 0) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_FLAC_NO_RATE_TEXT);
  if (rate < MUSIC_FLAC_LOWEST_RATE) return refuse(refusal, MusicRefusalKind::NOT_DECODED, MUSIC_FLAC_LOW_RATE_TEXT);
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

// The first pages of an Ogg file, one for each stream. The Opus decoder
// finds its stream among others (a video, an index); the Vorbis decoder
// plays silence unless its stream is the first. False for an Ogg file
// neither takes.
bool ogg_sniff(const uint8_t* bytes, size_t n, MusicSniff& sniff) {
  size_t page = 0;
  while (bytes_at(bytes, n, page, "OggS", 4) && n >= page + 27 && (bytes[page + 5] & 2) != 0) {
    const size_t segments = bytes[page + 26];
    const size_t packet = page + 27 + segments;
    if (bytes_at(bytes, n, packet, "OpusHead", 8)) {
      sniff.type = MUS_OPUS;
      return true;
    }
    if (page == 0 && bytes_at(bytes, n, packet, "\x01vorbis", 7)) {
      sniff.type = MUS_OGG;
      return true;
    }
    if (n < packet) return false;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += bytes[page + 27 + i];
    page = packet + body;
  }
  // FLAC in Ogg among them: the FLAC decoder reads only plain FLAC streams,
  // and its failed load of an Ogg one loses memory.
  return false;
}

// A RIFF WAVE or AIFF file whose sample chunk runs past the end of the file,
// as a header written to a pipe says it: the decoder plays what is there
// but takes its length from the header. A WAV's length is then the whole
// frames present; an AIFF's is unknown.
void wave_length(SDL_RWops& file, bool aiff, MusicSniff& sniff) {
  const Sint64 size = SDL_RWsize(&file);
  if (size <= 0) return;
  Sint64 at = 12;
  uint32_t rate = 0, block_align = 0;
  uint8_t header[8];
  uint8_t format[16];
  while (at + 8 <= size && SDL_RWseek(&file, at, RW_SEEK_SET) == at && SDL_RWread(&file, header, 1, 8) == 8) {
    const Sint64 chunk = aiff ? be32_at(header + 4) : le32_at(header + 4);
    if (!aiff && std::memcmp(header, "fmt ", 4) == 0 && SDL_RWread(&file, format, 1, 16) == 16) {
      rate = le32_at(format + 4);
      block_align = static_cast<uint32_t>(format[12] | format[13] << 8);
    }
    if (std::memcmp(header, aiff ? "SSND" : "data", 4) == 0) {
      if (at + 8 + chunk <= size) return;
      if (aiff || rate == 0 || block_align == 0) {
        sniff.length_ms = -1;
        return;
      }
      const int64_t frames = (size - at - 8) / block_align;
      const int64_t ms = frames * 1000 / rate;
      sniff.length_ms = ms > INT32_MAX ? -1 : static_cast<int32_t>(ms);
      return;
    }
    at += 8 + chunk + (chunk & 1);
  }
}

// Quarter notes last this long until a tempo says otherwise.
constexpr uint32_t MIDI_DEFAULT_TEMPO_US = 500000;

struct MidiTempo {
  uint64_t tick;
  uint32_t us_per_quarter;
};

// What a MIDI sequence's tracks hold: the ticks at which notes are struck
// and the tempo changes. Counted in a first pass, then filled.
struct MidiEvents {
  bool fill = false;
  size_t note_count = 0;
  size_t tempo_count = 0;
  std::vector<uint64_t> notes;
  std::vector<MidiTempo> tempos;
};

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

// One track's events. A track cut short ends there, as for the synthesizer;
// an event that cannot be read mid-track refuses the file, since the
// synthesizer may read on where this would lose count.
bool read_midi_track(const uint8_t* bytes, size_t at, size_t end, MidiEvents& events) {
  uint64_t tick = 0;
  uint32_t running = 0;  // the last channel status; sysex and meta events leave it
  while (at < end) {
    uint32_t delta = 0;
    if (!read_midi_number(bytes, end, at, delta) || at >= end) return true;
    tick += delta;
    uint32_t status = running;
    if (bytes[at] >= 0x80) status = bytes[at++];
    if (status == 0) return false;
    if (status < 0xF0) {
      running = status;
      const size_t data = (status & 0xE0) == 0xC0 ? 1 : 2;
      if (at + data > end) return true;
      if ((bytes[at] | (data == 2 ? bytes[at + 1] : 0)) >= 0x80) return false;
      if ((status & 0xF0) == 0x90 && bytes[at + 1] != 0) {
        if (events.fill) events.notes.push_back(tick);
        ++events.note_count;
      }
      at += data;
      continue;
    }
    if (status != 0xF0 && status != 0xF7 && status != 0xFF) return false;
    uint32_t type = 0;
    if (status == 0xFF) {
      if (at >= end) return true;
      type = bytes[at++];
    }
    uint32_t length = 0;
    if (!read_midi_number(bytes, end, at, length) || length > end - at) return true;
    if (status == 0xFF && type == 0x2F) return true;
    if (status == 0xFF && type == 0x51 && length >= 3) {
      if (events.fill) events.tempos.push_back({tick, uint32_t{bytes[at]} << 16 | be16_at(bytes + at + 1)});
      ++events.tempo_count;
    }
    at += length;
  }
  return true;
}

// The tracks the header counts, other chunks among them passed over, as
// the synthesizer reads them; what follows the last is not looked at.
bool read_midi_tracks(const uint8_t* bytes, size_t n, size_t first, uint32_t track_count, MidiEvents& events,
                      MusicRefusal& refusal) {
  uint32_t tracks = 0;
  for (size_t at = first; tracks < track_count && at + 8 <= n;) {
    const uint64_t length = be32_at(bytes + at + 4);
    if (at + 8 + length > n) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_PAST_END_TEXT);
    if (std::memcmp(bytes + at, "MTrk", 4) == 0) {
      ++tracks;
      if (!read_midi_track(bytes, at + 8, at + 8 + length, events)) {
        return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_EVENTS_TEXT);
      }
    }
    at += 8 + length;
  }
  if (tracks == 0) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_NO_TRACK_TEXT);
  return true;
}

// A standard MIDI file: its header and tracks whole within the file, and
// no burst of notes past the synthesizer's voices, the notes of all
// tracks placed in time by the tempo changes of all tracks.
bool midi_check(const uint8_t* bytes, size_t n, MusicRefusal& refusal) {
  if (!bytes_at(bytes, n, 0, "MThd", 4) || n < 14) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_HEADER_TEXT);
  const uint64_t header = be32_at(bytes + 4);
  if (header < 6 || 8 + header > n) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_HEADER_TEXT);
  const uint32_t track_count = be16_at(bytes + 10);
  const uint32_t division = be16_at(bytes + 12);
  // Ticks a quarter note, or (top bit set) frames a second and ticks a frame.
  double ticks_per_second = 0.0;
  if ((division & 0x8000) != 0) {
    const int32_t frames = 256 - static_cast<int32_t>(division >> 8);
    ticks_per_second = static_cast<double>(frames) * static_cast<double>(division & 0xFF);
    if (ticks_per_second == 0.0) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_TICKS_TEXT);
  } else if (division == 0) {
    return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_TICKS_TEXT);
  }

  MidiEvents events;
  const size_t first = static_cast<size_t>(8 + header);
  if (!read_midi_tracks(bytes, n, first, track_count, events, refusal)) return false;
  if (events.note_count <= static_cast<size_t>(MUSIC_MIDI_BURST_NOTES)) return true;
  events.fill = true;
  events.notes.reserve(events.note_count);
  events.tempos.reserve(events.tempo_count);
  read_midi_tracks(bytes, n, first, track_count, events, refusal);
  std::sort(events.notes.begin(), events.notes.end());
  std::stable_sort(events.tempos.begin(), events.tempos.end(),
                   [](const MidiTempo& a, const MidiTempo& b) { return a.tick < b.tick; });

  // Each note's time in microseconds, in order; a note is refused when the
  // one MUSIC_MIDI_BURST_NOTES before it lies within the window.
  double ring[MUSIC_MIDI_BURST_NOTES] = {};
  const double window_us = MUSIC_MIDI_BURST_MS * 1000.0;
  size_t next_tempo = 0;
  uint64_t tempo_tick = 0;
  double tempo_us = 0.0;
  double us_per_tick = ticks_per_second > 0.0 ? 1e6 / ticks_per_second : MIDI_DEFAULT_TEMPO_US / static_cast<double>(division);
  for (size_t i = 0; i < events.notes.size(); ++i) {
    const uint64_t tick = events.notes[i];
    while (ticks_per_second == 0.0 && next_tempo < events.tempos.size() && events.tempos[next_tempo].tick <= tick) {
      const MidiTempo& change = events.tempos[next_tempo++];
      tempo_us += static_cast<double>(change.tick - tempo_tick) * us_per_tick;
      tempo_tick = change.tick;
      us_per_tick = change.us_per_quarter / static_cast<double>(division);
    }
    const double time = tempo_us + static_cast<double>(tick - tempo_tick) * us_per_tick;
    double& slot = ring[i % MUSIC_MIDI_BURST_NOTES];
    if (i >= static_cast<size_t>(MUSIC_MIDI_BURST_NOTES) && time - slot < window_us) {
      return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_MIDI_BURST_TEXT);
    }
    slot = time;
  }
  return true;
}

// A MIDI file, standard or RIFF-wrapped, read whole: the synthesizer reads
// it whole too.
bool midi_file_check(SDL_RWops& file, MusicRefusal& refusal) {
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
    if (!bytes_at(bytes.data(), n, 0, "RIFF", 4)) return midi_check(bytes.data(), n, refusal);
    // RMID: the sequence is the "data" chunk.
    for (size_t at = 12; at + 8 <= n;) {
      const uint64_t length = le32_at(bytes.data() + at + 4);
      if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
        if (at + 8 + length > n) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_NO_SEQUENCE_TEXT);
        return midi_check(bytes.data() + at + 8, static_cast<size_t>(length), refusal);
      }
      at += 8 + length + (length & 1);
    }
    return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_MIDI_NO_SEQUENCE_TEXT);
  } catch (const std::bad_alloc&) {
    return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_MIDI_MEMORY_TEXT);
  }
}

}  // namespace

// The decoder the file's bytes call for; its name says nothing of what an
// Ogg file holds, and may be wrong. MUS_NONE: none of the kinds known
// here, so the mixer's own look at the bytes decides (tracker modules
// among them).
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
    sniff.type = MUS_MP3;
    if (SDL_RWseek(&file, tag, RW_SEEK_SET) == tag) {
      n = SDL_RWread(&file, bytes, 1, 4);
      if (bytes_at(bytes, n, 0, "fLaC", 4)) takes = flac_check(file, tag, sniff, refusal);
    }
  } else if (bytes_at(bytes, n, 0, "RIFF", 4) && bytes_at(bytes, n, 8, "WAVE", 4)) {
    sniff.type = MUS_WAV;
    wave_length(file, false, sniff);
  } else if (bytes_at(bytes, n, 0, "FORM", 4) &&
             (bytes_at(bytes, n, 8, "AIFF", 4) || bytes_at(bytes, n, 8, "AIFC", 4))) {
    sniff.type = MUS_WAV;  // the wave decoder reads AIFF too
    wave_length(file, true, sniff);
  } else if (bytes_at(bytes, n, 0, "fLaC", 4)) {
    takes = flac_check(file, 0, sniff, refusal);
  } else if (bytes_at(bytes, n, 0, "OggS", 4)) {
    takes = ogg_sniff(bytes, n, sniff);
  } else if (bytes_at(bytes, n, 0, "MThd", 4) ||
             (bytes_at(bytes, n, 0, "RIFF", 4) && bytes_at(bytes, n, 8, "RMID", 4))) {
    sniff.type = MUS_MID;
    takes = midi_file_check(file, refusal);
  } else if (mpeg_frame_at(bytes, n)) {
    sniff.type = MUS_MP3;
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

}  // namespace platform
