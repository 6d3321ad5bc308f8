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

  // The metadata blocks, at most MUSIC_FLAC_BLOCKS_MOST: what the demuxer
  // reads of them (all but padding) within the bound, comment lists too.
  Sint64 at = start + 4;
  uint8_t header[FLAC_FRAME_HEADER_MOST];
  for (uint32_t blocks = 0;; ++blocks) {
    if (blocks == MUSIC_FLAC_BLOCKS_MOST) return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_FLAC_BLOCKS_TEXT);
    if (SDL_RWseek(&file, at, RW_SEEK_SET) != at || SDL_RWread(&file, header, 1, 4) != 4) {
      return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_FLAC_NO_FRAME_TEXT);
    }
    const uint32_t length = uint32_t{header[1]} << 16 | be16_at(header + 2);
    const uint32_t type = header[0] & 0x7F;
    if (type != 1) sniff.metadata_bytes += 4 + length;
    if (sniff.metadata_bytes > MUSIC_METADATA_BYTES_MOST) {
      return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_METADATA_TEXT);
    }
    if (type == 4) {
      uint8_t list[4];
      uint32_t count = 0;
      if (length >= 8 && SDL_RWread(&file, list, 1, 4) == 4 && le32_at(list) <= length - 8 &&
          SDL_RWseek(&file, le32_at(list), RW_SEEK_CUR) >= 0 && SDL_RWread(&file, list, 1, 4) == 4) {
        count = le32_at(list);
      }
      if (count > MUSIC_COMMENTS_MOST) return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_COMMENTS_TEXT);
    }
    at += 4 + static_cast<Sint64>(length);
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

// A comment list (vendor text, then the count) at `at` of a packet whose
// first bytes are `head`: false when it counts more than the bound, or
// when its count lies past what was kept of a packet that goes on.
bool comment_list_within(const std::vector<uint8_t>& head, uint64_t packet_size, size_t at) {
  if (head.size() < at + 4) return head.size() >= packet_size;
  const uint64_t count_at = at + 4 + uint64_t{le32_at(head.data() + at)};
  if (count_at + 4 > head.size()) return count_at + 4 > packet_size;
  return le32_at(head.data() + count_at) <= MUSIC_COMMENTS_MOST;
}

// What is kept of each Ogg header packet to read its comment count.
constexpr size_t OGG_HEAD_KEPT = 4096;

struct OggStream {
  uint32_t serial = 0;
  uint32_t packets = 0;  // header packets ended
  uint32_t headers = 1;  // header packets the codec has
  bool flac = false;
  bool speex = false;
  std::vector<uint8_t> head;  // of the packet under way
  uint64_t size = 0;
};

// Where the packet's comment list starts; 0 with false when it has none.
bool ogg_comment_at(const OggStream& stream, size_t& at) {
  const std::vector<uint8_t>& p = stream.head;
  const size_t n = p.size();
  at = 0;
  if (bytes_at(p.data(), n, 0, "\x03vorbis", 7) || bytes_at(p.data(), n, 0, "\x81theora", 7)) at = 7;
  if (bytes_at(p.data(), n, 0, "OpusTags", 8)) at = 8;
  if (bytes_at(p.data(), n, 0, "OVP80\x02", 6)) at = 7;
  if (stream.flac && stream.packets > 0 && n > 0 && (p[0] & 0x7F) == 4) at = 4;
  if (stream.speex && stream.packets == 1) return true;
  return at != 0;
}

// The header packets of the streams that begin an Ogg file, page by page:
// their bytes in all within the metadata bound, and no comment list of
// more than the bound. Links chained after the first are the decoder's.
bool ogg_check(SDL_RWops& file, Sint64 from, MusicSniff& sniff, MusicRefusal& refusal) {
  sniff.kind = "ogg";
  std::vector<OggStream> streams;
  std::vector<uint8_t> body(255 * 255);
  uint8_t page[27 + 255];
  bool past_first_pages = false;
  if (SDL_RWseek(&file, from, RW_SEEK_SET) != from) return true;
  for (;;) {
    bool open_headers = false;
    for (const OggStream& stream : streams) open_headers = open_headers || stream.packets < stream.headers;
    if (past_first_pages && !open_headers) return true;
    if (SDL_RWread(&file, page, 1, 27) != 27 || !bytes_at(page, 27, 0, "OggS", 4)) return true;
    const size_t segments = page[26];
    if (SDL_RWread(&file, page + 27, 1, segments) != segments) return true;
    size_t length = 0;
    for (size_t i = 0; i < segments; ++i) length += page[27 + i];
    if (SDL_RWread(&file, body.data(), 1, length) != length) return true;
    const uint32_t serial = le32_at(page + 14);
    OggStream* stream = nullptr;
    for (OggStream& s : streams) {
      if (s.serial == serial) stream = &s;
    }
    if ((page[5] & 0x02) != 0 && stream == nullptr) {
      if (streams.size() >= 64) return true;
      streams.emplace_back();
      stream = &streams.back();
      stream->serial = serial;
      const uint8_t* b = body.data();
      if (bytes_at(b, length, 0, "\x01vorbis", 7) || bytes_at(b, length, 0, "\x80theora", 7)) stream->headers = 3;
      if (bytes_at(b, length, 0, "OpusHead", 8) || bytes_at(b, length, 0, "OVP80", 5)) stream->headers = 2;
      if (bytes_at(b, length, 0, "\x7F" "FLAC", 5) && length >= 9) {
        stream->flac = true;
        stream->headers = 1 + std::min(be16_at(b + 7), MUSIC_FLAC_BLOCKS_MOST);
      }
      if (bytes_at(b, length, 0, "Speex   ", 8) && length >= 72) {
        stream->speex = true;
        stream->headers = 2 + std::min(le32_at(b + 68), MUSIC_FLAC_BLOCKS_MOST);
      }
    } else if ((page[5] & 0x02) == 0) {
      past_first_pages = true;
    }
    if (stream == nullptr || stream->packets >= stream->headers) continue;
    size_t at = 0;
    for (size_t i = 0; i < segments && stream->packets < stream->headers; ++i) {
      const size_t lace = page[27 + i];
      const size_t kept = std::min(lace, OGG_HEAD_KEPT - std::min(OGG_HEAD_KEPT, stream->head.size()));
      stream->head.insert(stream->head.end(), body.begin() + static_cast<ptrdiff_t>(at),
                          body.begin() + static_cast<ptrdiff_t>(at + kept));
      stream->size += lace;
      sniff.metadata_bytes += static_cast<int64_t>(lace);
      at += lace;
      if (sniff.metadata_bytes > MUSIC_METADATA_BYTES_MOST) {
        return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_METADATA_TEXT);
      }
      if (lace == 255) continue;
      size_t list_at = 0;
      if (ogg_comment_at(*stream, list_at) && !comment_list_within(stream->head, stream->size, list_at)) {
        return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_COMMENTS_TEXT);
      }
      ++stream->packets;
      stream->head.clear();
      stream->size = 0;
    }
  }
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

// Entries of a metadata chunk the demuxer reads into its list: a RIFF
// "LIST" of "INFO" items, or an ID3v2 tag's frames; at most `most` are
// counted (the walk stops there).
uint32_t metadata_entries(SDL_RWops& file, Sint64 at, Sint64 chunk, bool id3, uint32_t most) {
  uint8_t head[10];
  if (SDL_RWseek(&file, at, RW_SEEK_SET) != at || SDL_RWread(&file, head, 1, id3 ? 10 : 4) != (id3 ? 10u : 4u)) return 0;
  if (!id3 && std::memcmp(head, "INFO", 4) != 0) return 0;
  const bool syncsafe = id3 && head[3] >= 4;
  Sint64 p = at + (id3 ? 10 : 4);
  uint32_t entries = 0;
  while (entries <= most && p + (id3 ? 10 : 8) <= at + chunk) {
    if (SDL_RWseek(&file, p, RW_SEEK_SET) != p || SDL_RWread(&file, head, 1, id3 ? 10 : 8) != (id3 ? 10u : 8u)) break;
    if (id3 && head[0] == 0) break;  // padding
    Sint64 length = le32_at(head + 4);
    if (id3) {
      length = syncsafe ? (Sint64{head[4] & 0x7F} << 21 | Sint64{head[5] & 0x7F} << 14 | Sint64{head[6] & 0x7F} << 7 |
                           Sint64{head[7] & 0x7F})
                        : Sint64{be32_at(head + 4)};
    }
    ++entries;
    p += (id3 ? 10 : 8) + length + (!id3 ? (length & 1) : 0);
  }
  return entries;
}

// A RIFF WAVE or AIFF file's format, read here before any decoder sizes
// anything by it: channels and a rate music may have; and its metadata
// chunks, wherever they are, within the bounds. A sample chunk that runs
// past the end of the file, as a header written to a pipe says it, gives
// a WAV the length of the whole frames present, an AIFF none.
bool wave_check(SDL_RWops& file, bool aiff, MusicSniff& sniff, MusicRefusal& refusal) {
  const Sint64 size = SDL_RWsize(&file);
  if (size <= 0) return true;
  Sint64 at = 12;
  uint32_t rate = 0, block_align = 0;
  bool format_seen = false;
  bool data_seen = false;
  uint8_t header[8];
  uint8_t format[18];
  for (uint32_t chunks = 0;
       at + 8 <= size && SDL_RWseek(&file, at, RW_SEEK_SET) == at && SDL_RWread(&file, header, 1, 8) == 8; ++chunks) {
    if (chunks == MUSIC_CHUNKS_MOST) return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_CHUNKS_TEXT);
    const Sint64 chunk = aiff ? be32_at(header + 4) : le32_at(header + 4);
    const bool list = !aiff && std::memcmp(header, "LIST", 4) == 0;
    const bool id3 = std::memcmp(header, "ID3 ", 4) == 0 || std::memcmp(header, "id3 ", 4) == 0;
    if (list || id3) {
      sniff.metadata_bytes += 8 + chunk;
      if (sniff.metadata_bytes > MUSIC_METADATA_BYTES_MOST) {
        return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_METADATA_TEXT);
      }
      if (metadata_entries(file, at + 8, chunk, id3, MUSIC_COMMENTS_MOST) > MUSIC_COMMENTS_MOST) {
        return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_COMMENTS_TEXT);
      }
    }
    if (data_seen) {
      at += 8 + chunk + (chunk & 1);
      continue;
    }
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
      // The chunks after it are the demuxer's to read too.
      data_seen = true;
      // A WAV's data of size 0 (its writer never came back to the header)
      // runs to the file's end, as the demuxer reads it: no chunk follows.
      const bool to_the_end = !aiff && chunk == 0;
      if (!to_the_end && at + 8 + chunk <= size) {
        at += 8 + chunk + (chunk & 1);
        continue;
      }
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

// MP3: the first frame's bit rate is one of the table's (a free-format
// stream's frames have no size the decoder can tell); an APE tag at the
// end, before an ID3v1 tag or without one, is left out of the bytes.
bool mp3_check(SDL_RWops& file, const uint8_t* frame, size_t n, MusicSniff& sniff, MusicRefusal& refusal) {
  sniff.kind = "mp3";
  if (mpeg_frame_at(frame, n) && (frame[2] >> 4) == 0) {
    return refuse(refusal, MusicRefusalKind::NOT_DECODED, MUSIC_FREE_FORMAT_TEXT);
  }
  const Sint64 size = SDL_RWsize(&file);
  uint8_t footer[32];
  for (const Sint64 before : {Sint64{0}, Sint64{128}}) {
    const Sint64 at = size - before - 32;
    if (at < sniff.start || SDL_RWseek(&file, at, RW_SEEK_SET) != at || SDL_RWread(&file, footer, 1, 32) != 32 ||
        !bytes_at(footer, 32, 0, "APETAGEX", 8)) {
      continue;
    }
    const Sint64 tag = at + 32 - le32_at(footer + 12) - ((footer[23] & 0x80) != 0 ? 32 : 0);
    if (tag >= sniff.start && tag <= at) sniff.end = tag;
    break;
  }
  return true;
}

// Tracker modules as their signatures say them, at their offsets.
bool module_at(const uint8_t* bytes, size_t n) {
  static const struct {
    size_t at;
    const char* magic;
  } SIGNATURES[] = {
      {0, "Extended Module: "}, {44, "SCRM"}, {0, "IMPM"}, {0, "MTM"}, {20, "!Scream!"}, {0, "MMD0"}, {0, "MMD1"},
      {0, "MMD2"}, {0, "MMD3"}, {0, "OKTASONG"}, {44, "PTMF"}, {0, "MAS_UTrack_V00"}, {0, "FAR\xFE"},
      {0, "DBM0"}, {0, "DDMF"}, {0, "DMDL"}, {0, "MO3"}, {0, "PSM "}, {0, "AMShdr"}, {0, "\xC1\x83\x2A\x9E"},
      {0, "if"}, {0, "JN"}, {0, "AMF"}, {0, "Extreme"}, {0, "GDM\xFE"}, {0, "MT20"}, {0, "IMF"}, {60, "IM10"},
  };
  for (const auto& s : SIGNATURES) {
    if (bytes_at(bytes, n, s.at, s.magic, std::strlen(s.magic))) return true;
  }
  // A module of 31 samples: its channel tag at 1080.
  if (n < 1084) return false;
  const uint8_t* tag = bytes + 1080;
  static const char* const TAGS[] = {"M.K.", "M!K!", "M&K!", "FLT4", "FLT8", "CD81", "OKTA", "OCTA", "N.T."};
  for (const char* t : TAGS) {
    if (std::memcmp(tag, t, 4) == 0) return true;
  }
  const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  if (digit(tag[0]) && std::memcmp(tag + 1, "CHN", 3) == 0) return true;
  if (digit(tag[0]) && digit(tag[1]) && (std::memcmp(tag + 2, "CH", 2) == 0 || std::memcmp(tag + 2, "CN", 2) == 0)) {
    return true;
  }
  return std::memcmp(tag, "TDZ", 3) == 0 && digit(tag[3]);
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
    // 29 is 30 drop-frame: 30000 frames in 1001 s.
    const double rate = frames == 29 ? 30000.0 / 1001.0 : static_cast<double>(frames);
    ticks_per_second = rate * static_cast<double>(division & 0xFF);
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
    // Tags before the stream, skipped: each one's size is four 7-bit
    // bytes, and a footer adds ten.
    int64_t tag = 0;
    for (uint32_t tags = 0; tags < MUSIC_ID3_TAGS_MOST && bytes_at(bytes, n, 0, "ID3", 3) && n >= 10; ++tags) {
      tag += 10 + (int64_t{bytes[6] & 0x7F} << 21 | int64_t{bytes[7] & 0x7F} << 14 | int64_t{bytes[8] & 0x7F} << 7 |
                   int64_t{bytes[9] & 0x7F});
      if ((bytes[5] & 0x10) != 0) tag += 10;
      n = SDL_RWseek(&file, tag, RW_SEEK_SET) == tag ? SDL_RWread(&file, bytes, 1, 10) : 0;
    }
    sniff.start = tag;
    if (bytes_at(bytes, n, 0, "fLaC", 4)) {
      takes = flac_check(file, tag, sniff, refusal);
    } else {
      takes = mp3_check(file, bytes, n, sniff, refusal);
    }
  } else if ((bytes_at(bytes, n, 0, "RIFF", 4) || bytes_at(bytes, n, 0, "RF64", 4) || bytes_at(bytes, n, 0, "BW64", 4)) &&
             bytes_at(bytes, n, 8, "WAVE", 4)) {
    sniff.kind = "wav";
    takes = wave_check(file, false, sniff, refusal);
  } else if (bytes_at(bytes, n, 0, "FORM", 4) &&
             (bytes_at(bytes, n, 8, "AIFF", 4) || bytes_at(bytes, n, 8, "AIFC", 4))) {
    sniff.kind = "aiff";
    takes = wave_check(file, true, sniff, refusal);
  } else if (bytes_at(bytes, n, 0, "fLaC", 4)) {
    takes = flac_check(file, 0, sniff, refusal);
  } else if (bytes_at(bytes, n, 0, "OggS", 4)) {
    takes = ogg_check(file, 0, sniff, refusal);
  } else if (bytes_at(bytes, n, 0, "MThd", 4) ||
             (bytes_at(bytes, n, 0, "RIFF", 4) && bytes_at(bytes, n, 8, "RMID", 4))) {
    sniff.midi_file = true;
    takes = midi_file_check(file, sniff, refusal);
  } else if (mpeg_frame_at(bytes, n)) {
    takes = mp3_check(file, bytes, n, sniff, refusal);
  } else if (module_at(bytes, n)) {
    // Its demuxer reads it whole before the first sound.
    sniff.kind = MUSIC_MODULE_KIND;
    const Sint64 size = SDL_RWsize(&file);
    if (size > MUSIC_MODULE_BYTES_MOST) return refuse(refusal, MusicRefusalKind::TOO_LARGE, MUSIC_MODULE_TEXT);
    sniff.metadata_bytes = size;
  } else {
    takes = refuse(refusal, MusicRefusalKind::NOT_DECODED, nullptr);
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

// Reads ahead of the walk by more than this are no stream's next pages (a
// demuxer looking at the end for a length): the walk waits for the reads
// to come back.
constexpr int64_t OGG_WALK_REACH = 1 << 20;

// The link's end, where the pages the read reaches show it.
void walk_ogg_pages(MusicWindow& window, int64_t from, int64_t to) {
  if (!window.ogg || window.walk_done || window.link_end >= 0 || from > window.walk + OGG_WALK_REACH) return;
  uint8_t page[27 + 255];
  while (window.walk < to && window.link_end < 0) {
    if (SDL_RWseek(window.file, window.walk, RW_SEEK_SET) != window.walk || SDL_RWread(window.file, page, 1, 27) != 27 ||
        !bytes_at(page, 27, 0, "OggS", 4) || SDL_RWread(window.file, page + 27, 1, page[26]) != page[26]) {
      window.walk_done = true;
      break;
    }
    if ((page[5] & 0x02) != 0 && window.walked_data) {
      window.link_end = window.walk;
      break;
    }
    if ((page[5] & 0x02) == 0) window.walked_data = true;
    int64_t size = 27 + page[26];
    for (size_t i = 0; i < page[26]; ++i) size += page[27 + i];
    window.walk += size;
  }
  SDL_RWseek(window.file, from, RW_SEEK_SET);
}

int64_t window_end(const MusicWindow& window) {
  return window.link_end >= 0 ? std::min(window.end, window.link_end) : window.end;
}

int32_t read_from(void* context, uint8_t* out, int32_t n) {
  MusicWindow& window = *static_cast<MusicWindow*>(context);
  walk_ogg_pages(window, window.start + window.at, window.start + window.at + std::max(n, 0));
  const int64_t left = window_end(window) - window.start - window.at;
  if (left <= 0 || n <= 0) return 0;
  const size_t asked = static_cast<size_t>(std::min<int64_t>(n, left));
  const size_t got = SDL_RWread(window.file, out, 1, asked);
  window.at += static_cast<int64_t>(got);
  return static_cast<int32_t>(got);
}

bool seek_in(void* context, int64_t offset) {
  MusicWindow& window = *static_cast<MusicWindow*>(context);
  if (offset < 0 || offset > window_end(window) - window.start) return false;
  if (SDL_RWseek(window.file, window.start + offset, RW_SEEK_SET) != window.start + offset) return false;
  window.at = offset;
  return true;
}

void restart_walk(MusicWindow& window, int64_t start) {
  window.start = start;
  window.at = 0;
  window.link_end = -1;
  window.walk = start;
  window.walked_data = false;
  window.walk_done = false;
  SDL_RWseek(window.file, start, RW_SEEK_SET);
}

// The next link, when its headers pass the check.
bool next_link(void* context, int64_t& metadata_bytes) {
  MusicWindow& window = *static_cast<MusicWindow*>(context);
  if (window.link_end < 0) return false;
  MusicSniff sniff;
  MusicRefusal refusal;
  if (!ogg_check(*window.file, window.link_end, sniff, refusal)) return false;
  metadata_bytes = sniff.metadata_bytes;
  restart_walk(window, window.link_end);
  return true;
}

void first_link(void* context) {
  MusicWindow& window = *static_cast<MusicWindow*>(context);
  restart_walk(window, window.first_start);
}

}  // namespace

MusicReader music_reader_of(SDL_RWops& file, const MusicSniff& sniff, MusicWindow& window) {
  const int64_t size = SDL_RWsize(&file);
  window.file = &file;
  window.start = std::max<int64_t>(0, std::min<int64_t>(sniff.start, size));
  window.end = sniff.end >= window.start && sniff.end <= size ? sniff.end : size;
  window.ogg = sniff.kind != nullptr && std::strcmp(sniff.kind, "ogg") == 0;
  window.first_start = window.start;
  restart_walk(window, window.start);
  MusicReader reader;
  reader.context = &window;
  reader.read = read_from;
  reader.seek = seek_in;
  reader.size = window.end - window.start;
  reader.metadata_bytes = sniff.metadata_bytes;
  if (window.ogg) {
    reader.next_part = next_link;
    reader.first_part = first_link;
  }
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
    MusicWindow window;
    MusicDecoder* decoder = open_music_decoder(music_reader_of(*file, sniff, window), sniff.kind, refusal);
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
