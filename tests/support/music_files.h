// Music files written byte by byte for tests: FLAC of verbatim frames (any
// rate, channel count and 16 or 24 bits) and standard MIDI files, with the
// field patches that make them hostile.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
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

// The frame header's rate code for the rate, as the tools choose it: the
// table's codes, else kHz (12) or tens of Hz (14) where they are whole,
// else Hz (13).
inline int32_t flac_rate_code(int32_t rate) {
  switch (rate) {
    case 8000: return 4;
    case 16000: return 5;
    case 22050: return 6;
    case 24000: return 7;
    case 32000: return 8;
    case 44100: return 9;
    case 48000: return 10;
    case 96000: return 11;
    default: break;
  }
  if (rate % 1000 == 0 && rate <= 255000) return 12;
  if (rate % 10 == 0 && rate <= 655350) return 14;
  return rate <= 65535 ? 13 : 0;
}

// Seconds of a 440 Hz tone at a quarter of full level on every channel, as
// FLAC frames of `block` samples stored verbatim; bits 16 or 24.
// A frame number as FLAC codes it: UTF-8's shape, up to 31 bits.
inline void put_flac_number(Bytes& out, uint32_t n) {
  if (n < 0x80) {
    out.push_back(static_cast<uint8_t>(n));
    return;
  }
  int32_t extra = n < 0x800 ? 1 : n < 0x10000 ? 2 : n < 0x200000 ? 3 : n < 0x4000000 ? 4 : 5;
  const uint8_t lead = static_cast<uint8_t>(0xFF00 >> (extra + 1));
  out.push_back(static_cast<uint8_t>(lead | (n >> (6 * extra))));
  for (int32_t i = extra - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(0x80 | ((n >> (6 * i)) & 0x3F)));
}

// One FLAC frame of `samples` samples from sample `done` on, stored
// verbatim: the tone on every channel but those of `silent` (a bit each).
inline void put_flac_frame(Bytes& out, int32_t rate, int32_t channels, int32_t bits, uint32_t samples, uint64_t done,
                           uint32_t number, uint32_t silent = 0, bool constant = false) {
  const size_t start = out.size();
  const int32_t rate_code = flac_rate_code(rate);
  out.push_back(0xFF);
  out.push_back(0xF8);
  out.push_back(static_cast<uint8_t>(7 << 4 | rate_code));
  out.push_back(static_cast<uint8_t>((channels - 1) << 4 | (bits == 24 ? 6 : 4) << 1));
  put_flac_number(out, number);
  put_be(out, samples - 1, 2);
  if (rate_code == 12) put_be(out, static_cast<uint64_t>(rate / 1000), 1);
  if (rate_code == 13) put_be(out, static_cast<uint64_t>(rate), 2);
  if (rate_code == 14) put_be(out, static_cast<uint64_t>(rate / 10), 2);
  out.push_back(flac_crc8(out.data() + start, out.size() - start));
  for (int32_t c = 0; c < channels; ++c) {
    if (constant) {  // one value for the whole frame
      out.push_back(0x00);
      put_be(out, 1000, bits / 8);
      continue;
    }
    out.push_back(0x02);  // a verbatim subframe
    for (uint32_t i = 0; i < samples; ++i) {
      const double t = static_cast<double>(done + i) / rate;
      const double full = bits == 24 ? 8388607.0 : 32767.0;
      const int64_t value = (silent >> c & 1) != 0 ? 0 : static_cast<int64_t>(0.25 * full * std::sin(2.0 * 3.14159265358979 * 440.0 * t));
      put_be(out, static_cast<uint64_t>(value), bits / 8);
    }
  }
  put_be(out, flac_crc16(out.data() + start, out.size() - start), 2);
}

inline Bytes flac_file(int32_t rate, int32_t channels, int32_t bits, double seconds, uint32_t block = 1024,
                       std::vector<size_t>* frame_starts = nullptr) {
  const uint32_t BLOCK = block;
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
  uint64_t done = 0;
  for (uint32_t frame = 0; done < total; ++frame) {
    const uint32_t samples = total - done < BLOCK ? static_cast<uint32_t>(total - done) : BLOCK;
    if (frame_starts != nullptr) frame_starts->push_back(out.size());
    put_flac_frame(out, rate, channels, bits, samples, done, frame);
    done += samples;
  }
  return out;
}

// A metadata block put after the stream info (the last one stays last).
inline Bytes flac_with_block(Bytes flac, uint8_t type, const Bytes& body) {
  Bytes block = {static_cast<uint8_t>(type & 0x7F)};
  put_be(block, body.size(), 3);
  block.insert(block.end(), body.begin(), body.end());
  const bool info_last = (flac[4] & 0x80) != 0;
  flac[4] = static_cast<uint8_t>(flac[4] & 0x7F);
  if (info_last) block[0] = static_cast<uint8_t>(block[0] | 0x80);
  flac.insert(flac.begin() + 42, block.begin(), block.end());
  return flac;
}

inline void put_le32(Bytes& out, uint32_t value) {
  for (int32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (i * 8)));
}

// A comment list: vendor text, the count, then `count` distinct fields
// (`stated` in the count field when it is not 0).
inline Bytes comment_list(uint32_t count, uint32_t stated = 0) {
  Bytes out;
  const char vendor[] = "korvex";
  put_le32(out, sizeof vendor - 1);
  out.insert(out.end(), vendor, vendor + sizeof vendor - 1);
  put_le32(out, stated != 0 ? stated : count);
  for (uint32_t i = 0; i < count; ++i) {
    const std::string field = "K" + std::to_string(i) + "=v";
    put_le32(out, static_cast<uint32_t>(field.size()));
    out.insert(out.end(), field.begin(), field.end());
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
inline void set_flac_info_bits(Bytes& flac, int32_t bits) {
  flac[20] = static_cast<uint8_t>((flac[20] & 0xFE) | ((bits - 1) >> 4 & 1));
  flac[21] = static_cast<uint8_t>((flac[21] & 0x0F) | ((bits - 1) & 0x0F) << 4);
}

// A FLAC file whose frames after the first come from another: its stream
// info and first frame agree, the frames after change as they please.
inline Bytes flac_spliced(const Bytes& first, size_t first_frame_end, const Bytes& then) {
  Bytes out(first.begin(), first.begin() + static_cast<ptrdiff_t>(first_frame_end));
  out.insert(out.end(), then.begin() + 42, then.end());
  return out;
}

inline void put_le(Bytes& out, uint64_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (i * 8)));
}

// A RIFF WAVE file of 16-bit samples as its header states them: channels
// and rate as given (also 0), `frames` frames of a tone.
inline Bytes wav_file(uint32_t channels, uint32_t rate, uint32_t frames) {
  const uint32_t align = channels * 2;
  const uint32_t data = frames * (align == 0 ? 2 : align);
  Bytes out = {'R', 'I', 'F', 'F'};
  put_le(out, 36 + data, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, channels, 2);
  put_le(out, rate, 4);
  put_le(out, uint64_t{rate} * align, 4);
  put_le(out, align, 2);
  put_le(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_le(out, data, 4);
  for (uint32_t i = 0; i < data / 2; ++i) put_le(out, static_cast<uint64_t>(static_cast<int16_t>(8000 * std::sin(i * 0.3))), 2);
  return out;
}

// An AIFF file of 16-bit samples, the rate as the 80-bit float the format
// keeps (0 gives 0).
inline Bytes aiff_file(uint32_t channels, uint32_t rate, uint32_t frames) {
  const uint32_t data = frames * (channels == 0 ? 2 : channels * 2);
  Bytes out = {'F', 'O', 'R', 'M'};
  put_be(out, 4 + 26 + 16 + data, 4);
  out.insert(out.end(), {'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M'});
  put_be(out, 18, 4);
  put_be(out, channels, 2);
  put_be(out, frames, 4);
  put_be(out, 16, 2);
  if (rate == 0) {
    put_be(out, 0, 2);
    put_be(out, 0, 8);
  } else {
    int32_t exponent = 31;
    uint64_t mantissa = uint64_t{rate} << 32;
    while ((mantissa & (uint64_t{1} << 63)) == 0) {
      mantissa <<= 1;
      --exponent;
    }
    put_be(out, static_cast<uint64_t>(16383 + exponent), 2);
    put_be(out, mantissa, 8);
  }
  out.insert(out.end(), {'S', 'S', 'N', 'D'});
  put_be(out, 8 + data, 4);
  put_be(out, 0, 8);
  for (uint32_t i = 0; i < data / 2; ++i) put_be(out, static_cast<uint64_t>(static_cast<int16_t>(8000 * std::sin(i * 0.3))), 2);
  return out;
}

// Ogg pages carry a CRC of their bytes (its field taken as 0).
inline uint32_t ogg_crc(const uint8_t* bytes, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint32_t{bytes[i]} << 24;
    for (int32_t b = 0; b < 8; ++b) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

// The Vorbis identification header's rate in an Ogg Vorbis file set to
// `rate`, its page's CRC made again.
inline bool set_vorbis_rate(Bytes& ogg, uint32_t rate) {
  for (size_t at = 0; at + 16 < ogg.size(); ++at) {
    if (std::memcmp(ogg.data() + at, "\x01vorbis", 7) != 0) continue;
    for (int32_t i = 0; i < 4; ++i) ogg[at + 12 + i] = static_cast<uint8_t>(rate >> (i * 8));
    const size_t page = 0;
    const size_t size = 27 + ogg[26] + [&] {
      size_t body = 0;
      for (size_t s = 0; s < ogg[26]; ++s) body += ogg[27 + s];
      return body;
    }();
    for (int32_t i = 0; i < 4; ++i) ogg[page + 22 + i] = 0;
    const uint32_t crc = ogg_crc(ogg.data() + page, size);
    for (int32_t i = 0; i < 4; ++i) ogg[page + 22 + i] = static_cast<uint8_t>(crc >> (i * 8));
    return true;
  }
  return false;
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

// An Ogg file's packets in the order they end, each with its stream and the
// granule of the page it ends on.
struct OggPacket {
  Bytes bytes;
  int64_t granule = -1;
  uint32_t serial = 0;
};

inline std::vector<OggPacket> ogg_packets(const Bytes& ogg) {
  std::vector<OggPacket> packets;
  std::vector<OggPacket> under_way;  // one for each stream
  for (size_t at = 0; at + 27 <= ogg.size() && std::memcmp(ogg.data() + at, "OggS", 4) == 0;) {
    const size_t segments = ogg[at + 26];
    int64_t granule = 0;
    for (int32_t i = 7; i >= 0; --i) granule = granule << 8 | ogg[at + 6 + i];
    uint32_t serial = 0;
    for (int32_t i = 3; i >= 0; --i) serial = serial << 8 | ogg[at + 14 + i];
    size_t body = at + 27 + segments;
    OggPacket* stream = nullptr;
    for (OggPacket& p : under_way) {
      if (p.serial == serial) stream = &p;
    }
    if (stream == nullptr) {
      under_way.emplace_back();
      under_way.back().serial = serial;
      stream = &under_way.back();
    }
    OggPacket& current = *stream;
    for (size_t i = 0; i < segments; ++i) {
      const size_t lace = ogg[at + 27 + i];
      current.bytes.insert(current.bytes.end(), ogg.begin() + static_cast<ptrdiff_t>(body),
                           ogg.begin() + static_cast<ptrdiff_t>(body + lace));
      body += lace;
      if (lace < 255) {
        current.granule = granule;
        packets.push_back(current);
        current.bytes.clear();
      }
    }
    at = body;
  }
  return packets;
}

// Packets paged again, each on pages of its own: the first page begins the
// stream, the last ends it.
inline Bytes ogg_pages(const std::vector<OggPacket>& packets, uint32_t serial) {
  Bytes out;
  uint32_t sequence = 0;
  for (size_t p = 0; p < packets.size(); ++p) {
    const Bytes& packet = packets[p].bytes;
    size_t done = 0;
    for (bool first_page = true;; first_page = false) {
      const size_t left = packet.size() - done;
      const bool ends = left < 255 * 255;
      const size_t count = ends ? left / 255 + 1 : 255;
      const size_t take = ends ? left : 255 * 255;
      const size_t start = out.size();
      out.insert(out.end(), {'O', 'g', 'g', 'S', 0});
      uint8_t flags = first_page ? 0 : 0x01;
      if (p == 0 && first_page) flags |= 0x02;
      if (p + 1 == packets.size() && ends) flags |= 0x04;
      out.push_back(flags);
      put_le(out, static_cast<uint64_t>(ends ? packets[p].granule : -1), 8);
      put_le(out, serial, 4);
      put_le(out, sequence++, 4);
      put_le(out, 0, 4);
      out.push_back(static_cast<uint8_t>(count));
      for (size_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(ends && i + 1 == count ? left % 255 : 255));
      out.insert(out.end(), packet.begin() + static_cast<ptrdiff_t>(done),
                 packet.begin() + static_cast<ptrdiff_t>(done + take));
      const uint32_t crc = ogg_crc(out.data() + start, out.size() - start);
      for (int32_t i = 0; i < 4; ++i) out[start + 22 + i] = static_cast<uint8_t>(crc >> (i * 8));
      done += take;
      if (ends) break;
    }
  }
  return out;
}

// The Ogg file with its second packet (the comment header of Vorbis or
// Opus) replaced by `comments` after the codec's magic.
inline Bytes ogg_with_comments(const Bytes& ogg, const Bytes& magic, const Bytes& comments) {
  std::vector<OggPacket> packets = ogg_packets(ogg);
  if (packets.size() < 2) return {};
  Bytes packet = magic;
  packet.insert(packet.end(), comments.begin(), comments.end());
  if (magic.size() == 7) packet.push_back(1);  // Vorbis's framing bit
  packets[1].bytes = packet;
  packets[1].granule = 0;
  return ogg_pages(packets, packets[0].serial);
}

// MPEG-1 Layer III frames of silence at 44100 Hz, 128 kbit/s (417 bytes
// each, no padding): a header and side information of zeros.
inline Bytes mp3_silence(uint32_t frames, uint8_t bitrate_index = 9) {
  Bytes out;
  for (uint32_t f = 0; f < frames; ++f) {
    const size_t start = out.size();
    out.insert(out.end(), {0xFF, 0xFB, static_cast<uint8_t>(bitrate_index << 4), 0x00});
    out.resize(start + 417, 0);
  }
  return out;
}

// A four-channel tracker module ("M.K."): one pattern whose first row
// strikes its one sample, a second of a square wave, on the first channel.
// With `silent_before`, that sample is the 31st, after 30 silent ones of
// the most a sample holds (3.9 MB in all).
inline Bytes mod_file(bool silent_before = false) {
  Bytes out(20, 0);
  const char title[] = "korvex test";
  std::memcpy(out.data(), title, sizeof title - 1);
  const uint32_t sample_words = 4000;
  const int32_t struck = silent_before ? 30 : 0;
  for (int32_t sample = 0; sample < 31; ++sample) {
    Bytes header(30, 0);
    if (silent_before && sample != struck) {
      header[22] = 0xFF;
      header[23] = 0xFF;
    }
    if (sample == struck) {
      header[22] = static_cast<uint8_t>(sample_words >> 8);
      header[23] = static_cast<uint8_t>(sample_words);
      header[25] = 64;  // volume
    }
    header[29] = 1;  // a repeat of one word: none
    out.insert(out.end(), header.begin(), header.end());
  }
  out.push_back(1);    // one position
  out.push_back(127);
  out.resize(out.size() + 128, 0);
  out.insert(out.end(), {'M', '.', 'K', '.'});
  Bytes pattern(64 * 4 * 4, 0);
  const uint32_t period = 428;
  pattern[0] = static_cast<uint8_t>(period >> 8);
  pattern[1] = static_cast<uint8_t>(period);
  pattern[0] = static_cast<uint8_t>(pattern[0] | ((struck + 1) & 0x10));
  pattern[2] = static_cast<uint8_t>(((struck + 1) & 0x0F) << 4);  // the sample, no effect
  out.insert(out.end(), pattern.begin(), pattern.end());
  if (silent_before) out.resize(out.size() + 30 * 0xFFFFu * 2, 0);
  for (uint32_t i = 0; i < sample_words * 2; ++i) out.push_back(static_cast<uint8_t>((i / 16) % 2 == 0 ? 100 : -100));
  return out;
}

// A PNG of side x side black RGB pixels: a few hundred KB that decode to
// side * side * 3 bytes (deflate's longest copy over and over).
inline Bytes png_of_zeros(uint32_t side) {
  auto crc32 = [](const uint8_t* bytes, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
      crc ^= bytes[i];
      for (int32_t bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const Bytes& body) {
    put_be(out, body.size(), 4);
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put_be(out, crc32(out.data() + start, out.size() - start), 4);
  };
  Bytes header;
  put_be(header, side, 4);
  put_be(header, side, 4);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
  chunk("IHDR", header);
  // One block of fixed codes: a literal 0, copies of 258 at distance 1,
  // literals for what is left, the end.
  const uint64_t total = uint64_t{side} * (1 + uint64_t{side} * 3);  // a filter byte a row
  Bytes zlib = {0x78, 0x01};
  uint64_t bits = 0;
  int32_t count = 0;
  auto put_bits = [&](uint32_t value, int32_t n) {  // the low bit first
    bits |= uint64_t{value} << count;
    count += n;
    while (count >= 8) {
      zlib.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  auto put_code = [&](uint32_t code, int32_t n) {  // Huffman codes: the high bit first
    for (int32_t i = n - 1; i >= 0; --i) put_bits(code >> i & 1, 1);
  };
  put_bits(1, 1);
  put_bits(1, 2);
  put_code(0x30, 8);
  const uint64_t copies = (total - 1) / 258;
  for (uint64_t c = 0; c < copies; ++c) {
    put_code(0xC5, 8);  // length 258
    put_code(0, 5);     // distance 1
  }
  for (uint64_t r = 1 + copies * 258; r < total; ++r) put_code(0x30, 8);
  put_code(0, 7);
  if (count > 0) put_bits(0, 8 - count);
  put_be(zlib, (total % 65521) << 16 | 1, 4);
  chunk("IDAT", zlib);
  chunk("IEND", {});
  return out;
}

// A FLAC picture block's body: a front cover of the image's bytes.
inline Bytes flac_picture(const Bytes& image, const std::string& mime) {
  Bytes out;
  put_be(out, 3, 4);
  put_be(out, mime.size(), 4);
  out.insert(out.end(), mime.begin(), mime.end());
  for (int32_t field = 0; field < 5; ++field) put_be(out, field == 0 ? 0 : 1, 4);
  put_be(out, image.size(), 4);
  out.insert(out.end(), image.begin(), image.end());
  return out;
}

// A comment list of `count` copies of the picture as Vorbis comments carry
// one: a picture block's body in base64.
inline Bytes comment_pictures(const Bytes& picture_block, uint32_t count) {
  static const char DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string field = "METADATA_BLOCK_PICTURE=";
  const size_t n = picture_block.size();
  for (size_t i = 0; i < n; i += 3) {
    const uint32_t v = uint32_t{picture_block[i]} << 16 | (i + 1 < n ? uint32_t{picture_block[i + 1]} << 8 : 0) |
                       (i + 2 < n ? uint32_t{picture_block[i + 2]} : 0);
    field += DIGITS[v >> 18 & 63];
    field += DIGITS[v >> 12 & 63];
    field += i + 1 < n ? DIGITS[v >> 6 & 63] : '=';
    field += i + 2 < n ? DIGITS[v & 63] : '=';
  }
  Bytes out;
  const char vendor[] = "korvex";
  put_le32(out, sizeof vendor - 1);
  out.insert(out.end(), vendor, vendor + sizeof vendor - 1);
  put_le32(out, count);
  for (uint32_t i = 0; i < count; ++i) {
    put_le32(out, static_cast<uint32_t>(field.size()));
    out.insert(out.end(), field.begin(), field.end());
  }
  return out;
}

}  // namespace music_files
