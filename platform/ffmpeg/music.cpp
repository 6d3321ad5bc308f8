// Music through libavformat, libavcodec and libswresample: the bytes come
// through the caller's reader, never through a library's own file access.
#include "platform/music_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/ffmpeg/stereo_resampler.h"
#include "platform/media_libraries.h"

namespace platform {

namespace {

constexpr int MUSIC_IO_BUFFER_BYTES = 32768;
// Probing and the stream search read at most this much.
constexpr int64_t MUSIC_PROBE_BYTES = 1 << 20;
// A frame is resampled this many of its samples at a time, so the output
// held is at most this times the rate ratio (at the lowest rate ~4 s).
constexpr int MUSIC_SLICE_SAMPLES = 4096;
// Packets read at the open before the first sound must have come.
constexpr int32_t MUSIC_OPEN_PACKETS_MOST = 256;

void quiet_library_log() {
  static bool done = false;
  if (!done) {
    av_log_set_level(AV_LOG_QUIET);
    done = true;
  }
}

}  // namespace

struct MusicDecoder {
  MusicReader reader;
  std::string kind;
  int64_t position = 0;  // the reader's
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int32_t stream = -1;
  int32_t length_ms = -1;
  StereoResampler resampler;
  bool frame_pending = false;  // frame holds samples from frame_at on
  int frame_at = 0;
  bool flushing = false;  // the decoder has been sent the end
  bool ended = false;
  bool opening = false;       // the first sound of a part is being sought
  bool picture_read = false;  // the last step read a tag's picture, from memory
  bool part_pending = false;  // the part has ended: the next one is opened next
  int64_t part_metadata = 0;
  std::vector<int16_t> held;  // resampled frames not yet taken
  size_t held_at = 0;         // samples of held already taken
  std::vector<int16_t> slice;
  std::atomic<uint32_t> stop{0};
  // Bytes read since the last sound made, and what they may reach.
  int64_t silent_bytes = 0;
  int64_t silent_most = 0;
  bool silent_over = false;
  // Credit for resampler builds, and frames of sound towards the next unit.
  int32_t build_credit = MUSIC_BUILD_CREDIT_MOST;
  int32_t credit_frames = 0;
  bool builds_over = false;
};

namespace {

// The engine's reader: no byte once stopped, nor past the bytes that may
// come without a sound.
int read_packet(void* opaque, uint8_t* buffer, int size) {
  MusicDecoder& decoder = *static_cast<MusicDecoder*>(opaque);
  if (decoder.stop.load(std::memory_order_relaxed) != 0) return AVERROR_EXIT;
  if (decoder.silent_bytes >= decoder.silent_most) {
    decoder.silent_over = true;
    return AVERROR_EOF;
  }
  const int64_t left = decoder.silent_most - decoder.silent_bytes;
  const int asked = static_cast<int>(std::min<int64_t>(size, left));
  const int32_t got = decoder.reader.read(decoder.reader.context, buffer, asked);
  if (got < 0) return AVERROR(EIO);
  if (got == 0) return AVERROR_EOF;
  decoder.position += got;
  decoder.silent_bytes += got;
  return got;
}

int stop_asked(void* opaque) { return static_cast<MusicDecoder*>(opaque)->stop.load(std::memory_order_relaxed) != 0; }

int64_t seek_bytes(void* opaque, int64_t offset, int whence) {
  MusicDecoder& decoder = *static_cast<MusicDecoder*>(opaque);
  const int64_t size = decoder.reader.size;
  if ((whence & AVSEEK_SIZE) != 0) return size >= 0 ? size : AVERROR(ENOSYS);
  int64_t target = offset;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      target = decoder.position + offset;
      break;
    case SEEK_END:
      if (size < 0) return AVERROR(ENOSYS);
      target = size + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0 || decoder.reader.seek == nullptr || !decoder.reader.seek(decoder.reader.context, target)) {
    return AVERROR(EIO);
  }
  decoder.position = target;
  return target;
}

// No demuxer opens a second file: a playlist or a reference is no music.
int refuse_io_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

void close_contexts(MusicDecoder& decoder) {
  free_stereo_resampler(decoder.resampler);
  av_frame_free(&decoder.frame);
  av_packet_free(&decoder.packet);
  avcodec_free_context(&decoder.codec);
  avformat_close_input(&decoder.format);
  if (decoder.io != nullptr) av_freep(&decoder.io->buffer);
  avio_context_free(&decoder.io);
  decoder.stream = -1;
  decoder.frame_pending = false;
  decoder.frame_at = 0;
  decoder.flushing = false;
  decoder.ended = false;
  decoder.part_pending = false;
  decoder.held.clear();
  decoder.held_at = 0;
}

bool rate_taken(int rate) { return rate >= MUSIC_RATE_LOWEST && rate <= MUSIC_RATE_HIGHEST; }
bool channels_taken(int channels) { return channels >= 1 && channels <= MUSIC_CHANNELS_MOST; }

bool music_takes(int rate, int channels) { return rate_taken(rate) && channels_taken(channels); }

// The next slice of the pending frame (none: what the resampler still
// holds) resampled into held.
void resample_slice(MusicDecoder& decoder, const AVFrame* frame) {
  decoder.held.clear();
  decoder.held_at = 0;
  if (decoder.resampler.context == nullptr) return;
  int count = 0;
  const uint8_t* planes[MUSIC_CHANNELS_MOST] = {};
  if (frame != nullptr) {
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int channels = frame->ch_layout.nb_channels;
    const size_t step = static_cast<size_t>(av_get_bytes_per_sample(format)) * (planar ? 1 : channels);
    count = std::min(MUSIC_SLICE_SAMPLES, frame->nb_samples - decoder.frame_at);
    for (int p = 0; p < (planar ? channels : 1); ++p) {
      planes[p] = frame->extended_data[p] + static_cast<size_t>(decoder.frame_at) * step;
    }
    decoder.frame_at += count;
  }
  const int room = swr_get_out_samples(decoder.resampler.context, count);
  if (room <= 0) return;
  decoder.slice.resize(static_cast<size_t>(room) * 2);
  uint8_t* target[1] = {reinterpret_cast<uint8_t*>(decoder.slice.data())};
  const int made = swr_convert(decoder.resampler.context, target, room, frame != nullptr ? planes : nullptr, count);
  if (made <= 0) return;
  decoder.held.assign(decoder.slice.begin(), decoder.slice.begin() + made * 2);
  decoder.silent_bytes = 0;
  decoder.silent_most = MUSIC_SILENT_BYTES_MOST;
  decoder.credit_frames += made;
  decoder.build_credit = std::min(MUSIC_BUILD_CREDIT_MOST, decoder.build_credit + decoder.credit_frames / MUSIC_BUILD_CREDIT_FRAMES);
  decoder.credit_frames %= MUSIC_BUILD_CREDIT_FRAMES;
}

// A resampler for the frame, within the credit for builds.
bool resampler_within_credit(MusicDecoder& decoder, const AVFrame& frame) {
  const uint32_t builds = decoder.resampler.builds;
  if (!stereo_resampler_for(decoder.resampler, frame, music_takes)) return false;
  if (decoder.resampler.builds == builds) return true;
  const int32_t cost = std::max(1, (frame.sample_rate + AUDIO_RATE - 1) / AUDIO_RATE);
  if (cost > decoder.build_credit) {
    decoder.builds_over = true;
    free_stereo_resampler(decoder.resampler);
    return false;
  }
  decoder.build_credit -= cost;
  return true;
}

bool open_contexts(MusicDecoder& decoder, MusicRefusal& refusal, bool from_start);

// The next part of the bytes opened in place of the last; false at the end.
bool open_next_part(MusicDecoder& decoder) {
  int64_t metadata = 0;
  if (decoder.reader.next_part == nullptr || !decoder.reader.next_part(decoder.reader.context, metadata)) {
    decoder.ended = true;
    return false;
  }
  close_contexts(decoder);
  decoder.part_metadata = metadata;
  MusicRefusal refusal;
  if (!open_contexts(decoder, refusal, false)) {
    decoder.ended = true;
    return false;
  }
  return true;
}

// One step towards more held samples; false once the music has ended.
bool decode_step(MusicDecoder& decoder) {
  if (decoder.stop.load(std::memory_order_relaxed) != 0) {
    decoder.ended = true;
    decoder.held.clear();
    decoder.held_at = 0;
  }
  if (decoder.ended) return false;
  if (decoder.part_pending) return open_next_part(decoder);
  decoder.picture_read = false;
  if (decoder.frame_pending) {
    resample_slice(decoder, decoder.frame);
    if (decoder.frame_at >= decoder.frame->nb_samples) {
      decoder.frame_pending = false;
      av_frame_unref(decoder.frame);
    }
    return true;
  }
  const int received = avcodec_receive_frame(decoder.codec, decoder.frame);
  if (received == 0) {
    // A frame of another format is resampled as it comes; one outside the
    // bounds ends the music there.
    if (decoder.frame->nb_samples <= 0) {
      av_frame_unref(decoder.frame);
      return true;
    }
    if (!resampler_within_credit(decoder, *decoder.frame)) {
      av_frame_unref(decoder.frame);
      decoder.ended = true;
      return false;
    }
    decoder.frame_pending = true;
    decoder.frame_at = 0;
    return true;
  }
  if (received == AVERROR(EAGAIN) && !decoder.flushing) {
    if (av_read_frame(decoder.format, decoder.packet) < 0) {
      decoder.flushing = true;
      avcodec_send_packet(decoder.codec, nullptr);
      return true;
    }
    // A packet the decoder refuses is dropped; the next may decode.
    if (decoder.packet->stream_index == decoder.stream) avcodec_send_packet(decoder.codec, decoder.packet);
    const AVStream* from = decoder.format->streams[decoder.packet->stream_index];
    decoder.picture_read = (from->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    av_packet_unref(decoder.packet);
    return true;
  }
  // The end: what the resampler still holds, once; then the next part.
  resample_slice(decoder, nullptr);
  if (!decoder.opening && decoder.reader.next_part != nullptr) {
    decoder.part_pending = true;
    return true;
  }
  decoder.ended = true;
  return !decoder.held.empty();
}

int32_t stated_length_ms(const AVFormatContext& format, const AVStream& stream) {
  double ms = -1.0;
  if (format.duration != AV_NOPTS_VALUE && format.duration > 0) {
    ms = static_cast<double>(format.duration) * 1000.0 / AV_TIME_BASE;
  } else if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
    ms = static_cast<double>(stream.duration) * av_q2d(stream.time_base) * 1000.0;
  }
  if (!(ms >= 0.0) || ms > 2147483647.0) return -1;
  return static_cast<int32_t>(ms);
}

bool refuse(MusicRefusal& refusal, MusicRefusalKind kind, const char* word) {
  refusal.kind = kind;
  refusal.word = word;
  return false;
}

// The part the reader is at, opened; from the start of the bytes, the
// budgets begin anew, else the credit for builds goes on from the last part.
bool open_contexts(MusicDecoder& decoder, MusicRefusal& refusal, bool from_start) {
  const AVInputFormat* input = av_find_input_format(decoder.kind.c_str());
  if (input == nullptr) return refuse(refusal, MusicRefusalKind::NOT_DECODED, nullptr);
  if (decoder.reader.seek != nullptr && !decoder.reader.seek(decoder.reader.context, 0)) {
    return refuse(refusal, MusicRefusalKind::DAMAGED, nullptr);
  }
  decoder.position = 0;
  decoder.silent_bytes = 0;
  if (from_start) decoder.part_metadata = decoder.reader.metadata_bytes;
  decoder.silent_most = MUSIC_SILENT_BYTES_MOST + std::max<int64_t>(0, decoder.part_metadata);
  decoder.silent_over = false;
  if (from_start) {
    decoder.build_credit = MUSIC_BUILD_CREDIT_MOST;
    decoder.credit_frames = 0;
  }
  decoder.builds_over = false;
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(MUSIC_IO_BUFFER_BYTES));
  if (buffer == nullptr) return refuse(refusal, MusicRefusalKind::TOO_LARGE, nullptr);
  decoder.io = avio_alloc_context(buffer, MUSIC_IO_BUFFER_BYTES, 0, &decoder, read_packet, nullptr, seek_bytes);
  if (decoder.io == nullptr) {
    av_free(buffer);
    return refuse(refusal, MusicRefusalKind::TOO_LARGE, nullptr);
  }
  decoder.io->seekable = decoder.reader.seek != nullptr ? AVIO_SEEKABLE_NORMAL : 0;
  decoder.format = avformat_alloc_context();
  if (decoder.format == nullptr) return refuse(refusal, MusicRefusalKind::TOO_LARGE, nullptr);
  decoder.format->pb = decoder.io;
  decoder.format->interrupt_callback.callback = stop_asked;
  decoder.format->interrupt_callback.opaque = &decoder;
  decoder.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  decoder.format->io_open = refuse_io_open;
  decoder.format->probesize = MUSIC_PROBE_BYTES;
  // A FLAC picture is a stream: as many as the check lets blocks through.
  decoder.format->max_streams = static_cast<int>(MUSIC_FLAC_BLOCKS_MOST) + 1;
  decoder.format->format_whitelist = av_strdup(decoder.kind.c_str());
  decoder.format->protocol_whitelist = av_strdup("none");
  const bool opened = avformat_open_input(&decoder.format, nullptr, input, nullptr) >= 0;
  // Only sound is decoded: the stream search opens no decoder for a
  // picture or a video (a tag's picture of 8192 x 8192 black held the open
  // 4 s at 1.1 GB).
  for (unsigned i = 0; opened && i < decoder.format->nb_streams; ++i) {
    AVStream* other = decoder.format->streams[i];
    if (other->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) continue;
    other->discard = AVDISCARD_ALL;
    other->codecpar->codec_id = AV_CODEC_ID_NONE;
  }
  if (!opened || avformat_find_stream_info(decoder.format, nullptr) < 0) {
    return refuse(refusal, MusicRefusalKind::DAMAGED, decoder.silent_over ? MUSIC_SILENT_TEXT : MUSIC_NO_SOUND_TEXT);
  }
  const AVCodec* found_decoder = nullptr;
  const int found = av_find_best_stream(decoder.format, AVMEDIA_TYPE_AUDIO, -1, -1, &found_decoder, 0);
  if (found < 0 || found_decoder == nullptr) return refuse(refusal, MusicRefusalKind::NOT_DECODED, MUSIC_NO_SOUND_TEXT);
  const AVStream* stream = decoder.format->streams[found];
  const AVCodecParameters& parameters = *stream->codecpar;
  // The header's own word, before a decoder sizes anything by it.
  if (parameters.ch_layout.nb_channels < 1) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_NO_CHANNELS_TEXT);
  if (!channels_taken(parameters.ch_layout.nb_channels)) {
    return refuse(refusal, MusicRefusalKind::NOT_DECODED, MUSIC_CHANNELS_TEXT);
  }
  if (parameters.sample_rate <= 0) return refuse(refusal, MusicRefusalKind::DAMAGED, MUSIC_NO_RATE_TEXT);
  if (!rate_taken(parameters.sample_rate)) return refuse(refusal, MusicRefusalKind::NOT_DECODED, MUSIC_RATE_TEXT);
  decoder.stream = found;
  decoder.codec = avcodec_alloc_context3(found_decoder);
  decoder.packet = av_packet_alloc();
  decoder.frame = av_frame_alloc();
  if (decoder.codec == nullptr || decoder.packet == nullptr || decoder.frame == nullptr) {
    return refuse(refusal, MusicRefusalKind::TOO_LARGE, nullptr);
  }
  if (avcodec_parameters_to_context(decoder.codec, stream->codecpar) < 0 ||
      avcodec_open2(decoder.codec, found_decoder, nullptr) < 0) {
    return refuse(refusal, MusicRefusalKind::NOT_DECODED, MUSIC_NO_SOUND_TEXT);
  }
  if (from_start) decoder.length_ms = stated_length_ms(*decoder.format, *stream);
  // The first sound, so that music that decodes to nothing never counts as
  // playing.
  int32_t packets = 0;
  decoder.opening = true;
  while (decoder.held.empty() && !decoder.ended && packets < MUSIC_OPEN_PACKETS_MOST) {
    const bool reading = !decoder.frame_pending;
    if (!decode_step(decoder)) break;
    // A tag's pictures, one packet each, come before any sound: bounded
    // by the metadata blocks, they take nothing from the packets here.
    if (reading && !decoder.picture_read) ++packets;
  }
  decoder.opening = false;
  if (decoder.held.empty()) {
    const char* word = decoder.silent_over ? MUSIC_SILENT_TEXT : (decoder.builds_over ? MUSIC_BUILDS_TEXT : MUSIC_NO_SOUND_TEXT);
    return refuse(refusal, MusicRefusalKind::DAMAGED, word);
  }
  return true;
}

}  // namespace

MusicDecoder* open_music_decoder(const MusicReader& reader, const char* kind, MusicRefusal& refusal) {
  refusal = MusicRefusal();
  if (!ffmpeg_ready(false)) {
    refusal.word = ffmpeg_missing_text();
    return nullptr;
  }
  quiet_library_log();
  if (reader.read == nullptr || kind == nullptr) return nullptr;
  MusicDecoder* decoder = new MusicDecoder;
  decoder->reader = reader;
  decoder->kind = kind;
  if (!open_contexts(*decoder, refusal, true)) {
    close_music_decoder(decoder);
    return nullptr;
  }
  return decoder;
}

void stop_music_decoder(MusicDecoder& decoder) { decoder.stop.store(1, std::memory_order_relaxed); }

void close_music_decoder(MusicDecoder* decoder) {
  if (decoder == nullptr) return;
  close_contexts(*decoder);
  delete decoder;
}

int32_t music_decoder_length_ms(const MusicDecoder& decoder) { return decoder.length_ms; }

uint32_t decode_music(MusicDecoder& decoder, int16_t* out, uint32_t frames) {
  uint32_t done = 0;
  while (done < frames && decoder.stop.load(std::memory_order_relaxed) == 0) {
    const size_t left = (decoder.held.size() - decoder.held_at) / 2;
    if (left > 0) {
      const size_t count = std::min(left, static_cast<size_t>(frames - done));
      std::memcpy(out + static_cast<size_t>(done) * 2, decoder.held.data() + decoder.held_at, count * 4);
      decoder.held_at += count * 2;
      done += static_cast<uint32_t>(count);
      continue;
    }
    if (!decode_step(decoder) && decoder.held_at >= decoder.held.size()) break;
  }
  return done;
}

bool rewind_music_decoder(MusicDecoder& decoder) {
  // Opened anew: no decoder or resampler state of the old pass remains.
  close_contexts(decoder);
  if (decoder.reader.first_part != nullptr) decoder.reader.first_part(decoder.reader.context);
  MusicRefusal refusal;
  return open_contexts(decoder, refusal, true);
}

}  // namespace platform
