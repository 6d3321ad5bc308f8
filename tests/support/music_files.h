// Music files written byte by byte for tests: FLAC of verbatim frames (any
// rate, channel count and 16 or 24 bits) and standard MIDI files, with the
// field patches that make them hostile.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace music_files {

using Bytes = std::vector<uint8_t>;

inline void put_be(Bytes& out, uint64_t value, int32_t bytes) {
  for (int32_t i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (i * 8)));
}

inline uint8_t flac_crc8(const uint8_t* bytes, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= bytes[i];
    for (int32_t b = 0; b < 8; ++b) crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xFF : (crc << 1) & 0xFF;
  }
  return static_cast<uint8_t>(crc);
}

inline uint16_t flac_crc16(const uint8_t* bytes, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t{bytes[i]} << 8;
    for (int32_t b = 0; b < 8; ++b) crc = (crc & 0x8000) != 0 ? ((crc << 1) ^ 0x8005) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return static_cast<uint16_t>(crc);
}

// Seconds of a 440 Hz tone at a quarter of full level on every channel, as
// FLAC frames of 1024 samples stored verbatim; bits 16 or 24.
inline Bytes flac_file(int32_t rate, int32_t channels, int32_t bits, double seconds) {
  const uint32_t BLOCK = 1024;
  const uint64_t total = static_cast<uint64_t>(seconds * rate);
  Bytes out = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  put_be(out, BLOCK, 2);
  put_be(out, BLOCK, 2);
  put_be(out, 0, 3);
  put_be(out, 0, 3);
  // Rate (20 bits), channels - 1 (3), bits - 1 (5), samples (36).
  const uint64_t packed = uint64_t(rate) << 44 | uint64_t(channels - 1) << 41 | uint64_t(bits - 1) << 36 | total;
  put_be(out, packed, 8);
  out.resize(out.size() + 16, 0);  // no MD5
  const int32_t rate_code = rate == 44100 ? 9 : (rate == 8000 ? 4 : (rate == 22050 ? 6 : (rate <= 65535 ? 13 : 0)));
  const int32_t bits_code = bits == 24 ? 6 : 4;
  uint64_t done = 0;
  for (uint32_t frame = 0; done < total; ++frame) {
    const uint32_t samples = total - done < BLOCK ? static_cast<uint32_t>(total - done) : BLOCK;
    const size_t start = out.size();
    out.push_back(0xFF);
    out.push_back(0xF8);
    out.push_back(static_cast<uint8_t>(7 << 4 | rate_code));
    out.push_back(static_cast<uint8_t>((channels - 1) << 4 | bits_code << 1));
    out.push_back(static_cast<uint8_t>(frame));  // frames below 128 only
    put_be(out, samples - 1, 2);
    if (rate_code == 13) put_be(out, static_cast<uint64_t>(rate), 2);
    out.push_back(flac_crc8(out.data() + start, out.size() - start));
    for (int32_t c = 0; c < channels; ++c) {
      out.push_back(0x02);  // a verbatim subframe
      for (uint32_t i = 0; i < samples; ++i) {
        const double t = static_cast<double>(done + i) / rate;
        const double full = bits == 24 ? 8388607.0 : 32767.0;
        const int64_t value = static_cast<int64_t>(0.25 * full * std::sin(2.0 * 3.14159265358979 * 440.0 * t));
        put_be(out, static_cast<uint64_t>(value), bits / 8);
      }
    }
    put_be(out, flac_crc16(out.data() + start, out.size() - start), 2);
    done += samples;
  }
  return out;
}

// The stream info's fields as tools leave them and as hostile files raise
// them.
inline void set_flac_info_rate(Bytes& flac, uint32_t rate) {
  flac[18] = static_cast<uint8_t>(rate >> 12);
  flac[19] = static_cast<uint8_t>(rate >> 4);
  flac[20] = static_cast<uint8_t>((flac[20] & 0x0F) | (rate & 0x0F) << 4);
}
inline void set_flac_info_channels(Bytes& flac, int32_t channels) {
  flac[20] = static_cast<uint8_t>((flac[20] & 0xF1) | ((channels - 1) & 7) << 1);
}

inline void put_midi_number(Bytes& out, uint32_t value) {
  uint8_t groups[5];
  int32_t n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out.push_back(groups[0]);
}

// A track chunk of the events, ended as tools end it.
inline Bytes midi_track(Bytes events) {
  const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
  events.insert(events.end(), end, end + 4);
  Bytes out = {'M', 'T', 'r', 'k'};
  put_be(out, events.size(), 4);
  out.insert(out.end(), events.begin(), events.end());
  return out;
}

// A MIDI file of the tracks (format 1 for more than one).
inline Bytes midi_file(const std::vector<Bytes>& tracks, uint32_t division = 96) {
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
  put_be(out, tracks.size() > 1 ? 1 : 0, 2);
  put_be(out, tracks.size(), 2);
  put_be(out, division, 2);
  for (const Bytes& track : tracks) out.insert(out.end(), track.begin(), track.end());
  return out;
}

// Note-on events: `count` notes, `ticks` apart, each ended at once; the
// first status byte only, the rest by running status.
inline Bytes midi_notes(uint32_t count, uint32_t ticks) {
  Bytes out;
  for (uint32_t i = 0; i < count; ++i) {
    put_midi_number(out, i == 0 ? 0 : ticks);
    if (i == 0) out.push_back(0x90);
    out.push_back(static_cast<uint8_t>((i * 7) % 128));
    out.push_back(100);
  }
  return out;
}

// A tempo event at tick 0: microseconds a quarter note.
inline Bytes midi_tempo(uint32_t us_per_quarter) {
  Bytes out = {0x00, 0xFF, 0x51, 0x03};
  put_be(out, us_per_quarter, 3);
  return out;
}

// A short tune: a scale of 16 notes, each an eighth.
inline Bytes midi_tune() {
  Bytes events;
  for (uint32_t i = 0; i < 16; ++i) {
    put_midi_number(events, i == 0 ? 0 : 48);
    events.insert(events.end(), {0x90, static_cast<uint8_t>(60 + i % 12), 100});
    put_midi_number(events, 48);
    events.insert(events.end(), {0x80, static_cast<uint8_t>(60 + i % 12), 0});
  }
  return midi_file({midi_track(events)});
}

// The sequence inside a RIFF RMID file.
inline Bytes rmid_file(const Bytes& midi) {
  Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'};
  const uint32_t size = static_cast<uint32_t>(midi.size());
  for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (i * 8)));
  out.insert(out.end(), midi.begin(), midi.end());
  if ((midi.size() & 1) != 0) out.push_back(0);
  const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
  for (int32_t i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (i * 8));
  return out;
}

}  // namespace music_files
