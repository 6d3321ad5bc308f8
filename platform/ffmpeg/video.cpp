// Video files through libavformat, libavcodec and libswscale.
#include "platform/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/audio.h"
#include "platform/ffmpeg/stereo_resampler.h"
#include "platform/media_libraries.h"

namespace platform {

namespace {

// Larger pictures are refused before anything is sized by them.
constexpr int32_t VIDEO_SIDE_LIMIT = 16384;
constexpr double FALLBACK_FRAME_MS = 40.0;
// Decoded sound waiting to be taken is kept to this many frames (about 6 s);
// a file whose sound runs far ahead of its pictures loses the excess.
constexpr size_t SOUND_HELD_FRAMES = 131072;
// Sound tracks outside these rates are not played: the resampler's buffers
// and set-up time grow with the ratio to the device rate.
constexpr int32_t SOUND_RATE_LOWEST = 2000;
constexpr int32_t SOUND_RATE_HIGHEST = 384000;
constexpr int32_t SOUND_CHANNELS_MOST = 64;
constexpr int SOUND_SLICE_SAMPLES = 4096;

// A timestamp's time in ms from `origin`, both in units of `unit_ms`; false
// for a timestamp that cannot be placed: none, a distance past 64 bits, or
// a time that is no number.
bool place_timestamp(int64_t pts, int64_t origin, double unit_ms, double& time_ms) {
  if (pts == AV_NOPTS_VALUE) return false;
  if (origin > 0 ? pts < INT64_MIN + origin : pts > INT64_MAX + origin) return false;
  time_ms = static_cast<double>(pts - origin) * unit_ms;
  return std::isfinite(time_ms);
}

// The clockwise quarter turn the stream asks for on display: its display
// matrix (which turns counter-clockwise), else the older "rotate" tag. A
// matrix that mirrors (its determinant below 0) is a turn, then x scaled
// by -1: that mirror is taken off before the turn is read, or it would
// read as a half turn and show the picture upside down.
int32_t display_rotation(const AVStream& stream, bool& mirrored) {
  double clockwise = 0.0;
  mirrored = false;
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "rotate", nullptr, 0);
  if (matrix != nullptr && size >= 9 * sizeof(int32_t)) {
    int32_t entries[9];
    std::memcpy(entries, matrix, sizeof entries);
    const double determinant = static_cast<double>(entries[0]) * entries[4] - static_cast<double>(entries[1]) * entries[3];
    if (determinant < 0.0) {
      mirrored = true;
      av_display_matrix_flip(entries, 1, 0);
    }
    clockwise = -av_display_rotation_get(entries);
  } else if (tag != nullptr && tag->value != nullptr) {
    char* end = nullptr;
    clockwise = std::strtod(tag->value, &end);
    if (end == tag->value) clockwise = 0.0;
  }
  if (!std::isfinite(clockwise)) return 0;
  const double quarters = std::nearbyint(std::fmod(clockwise, 360.0) / 90.0);
  const int32_t turns = ((static_cast<int32_t>(quarters) % 4) + 4) % 4;
  return turns * 90;
}

// Damaged files are a result, not console noise.
void quiet_library_log() {
  static bool done = false;
  if (!done) {
    av_log_set_level(AV_LOG_QUIET);
    done = true;
  }
}

}  // namespace

struct VideoFile {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  int32_t stream = -1;
  int32_t width = 0;
  int32_t height = 0;
  double time_base_ms = 0.0;
  int64_t start_pts = 0;
  double frame_ms = FALLBACK_FRAME_MS;
  int32_t rotation = 0;  // clockwise degrees on display
  bool mirrored = false;  // left to right, after the turn
  int32_t aspect_num = 1;
  int32_t aspect_den = 1;
  double last_time_ms = -1.0;
  bool draining = false;
  bool end_of_file = false;
  std::vector<uint8_t> rgba;
  // Picture packets read ahead while looking for sound.
  std::deque<AVPacket*> pictures_ahead;
  // The sound track, once enabled.
  int32_t sound_stream = -1;
  AVCodecContext* sound_codec = nullptr;
  AVFrame* sound_frame = nullptr;
  StereoResampler resampler;
  double sound_time_base_ms = 0.0;
  bool sound_flushed = false;
  bool sound_aligned = false;  // the start has been matched to the pictures'
  std::deque<int16_t> sound;  // resampled, interleaved stereo
};

namespace {

void drop_pictures_ahead(VideoFile& video) {
  for (AVPacket* packet : video.pictures_ahead) av_packet_free(&packet);
  video.pictures_ahead.clear();
}

}  // namespace

void close_video_file(VideoFile* video) {
  if (video == nullptr) return;
  drop_pictures_ahead(*video);
  free_stereo_resampler(video->resampler);
  av_frame_free(&video->sound_frame);
  avcodec_free_context(&video->sound_codec);
  sws_freeContext(video->scaler);
  av_frame_free(&video->frame);
  av_packet_free(&video->packet);
  avcodec_free_context(&video->codec);
  avformat_close_input(&video->format);
  delete video;
}

VideoFile* open_video_file(const char* path) {
  if (!ffmpeg_ready(true)) return nullptr;
  quiet_library_log();
  if (path == nullptr) return nullptr;
  VideoFile* video = new VideoFile;
  if (avformat_open_input(&video->format, path, nullptr, nullptr) < 0 ||
      avformat_find_stream_info(video->format, nullptr) < 0) {
    close_video_file(video);
    return nullptr;
  }
  const AVCodec* decoder = nullptr;
  const int found = av_find_best_stream(video->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (found < 0 || decoder == nullptr) {
    close_video_file(video);
    return nullptr;
  }
  AVStream* stream = video->format->streams[found];
  video->stream = found;
  video->codec = avcodec_alloc_context3(decoder);
  video->packet = av_packet_alloc();
  video->frame = av_frame_alloc();
  if (video->codec == nullptr || video->packet == nullptr || video->frame == nullptr ||
      avcodec_parameters_to_context(video->codec, stream->codecpar) < 0 ||
      avcodec_open2(video->codec, decoder, nullptr) < 0) {
    close_video_file(video);
    return nullptr;
  }
  const int32_t width = video->codec->width;
  const int32_t height = video->codec->height;
  if (width <= 0 || height <= 0 || width > VIDEO_SIDE_LIMIT || height > VIDEO_SIDE_LIMIT) {
    close_video_file(video);
    return nullptr;
  }
  video->width = width;
  video->height = height;
  video->rgba.resize(static_cast<size_t>(static_cast<int64_t>(width) * height * 4));
  video->time_base_ms = av_q2d(stream->time_base) * 1000.0;
  video->start_pts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) video->frame_ms = 1000.0 / av_q2d(rate);
  video->rotation = display_rotation(*stream, video->mirrored);
  const AVRational aspect = av_guess_sample_aspect_ratio(video->format, stream, nullptr);
  if (aspect.num > 0 && aspect.den > 0) {
    video->aspect_num = aspect.num;
    video->aspect_den = aspect.den;
  }
  return video;
}

int32_t video_width(const VideoFile& video) { return video.width; }
int32_t video_height(const VideoFile& video) { return video.height; }
double video_frame_ms(const VideoFile& video) { return video.frame_ms; }
int32_t video_rotation(const VideoFile& video) { return video.rotation; }

bool video_mirrored(const VideoFile& video) { return video.mirrored; }
void video_sample_aspect(const VideoFile& video, int32_t& num, int32_t& den) {
  num = video.aspect_num;
  den = video.aspect_den;
}

namespace {

bool convert_frame(VideoFile& video, VideoFrame& out) {
  AVFrame* frame = video.frame;
  if (frame->width <= 0 || frame->height <= 0 || frame->width > VIDEO_SIDE_LIMIT ||
      frame->height > VIDEO_SIDE_LIMIT) {
    return false;
  }
  video.scaler = sws_getCachedContext(video.scaler, frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), video.width, video.height,
                                      AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (video.scaler == nullptr) return false;
  uint8_t* planes[4] = {video.rgba.data(), nullptr, nullptr, nullptr};
  int strides[4] = {video.width * 4, 0, 0, 0};
  if (sws_scale(video.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0) return false;
  double time_ms = 0.0;
  if (!place_timestamp(frame->best_effort_timestamp, video.start_pts, video.time_base_ms, time_ms)) {
    time_ms = video.last_time_ms >= 0.0 ? video.last_time_ms + video.frame_ms : 0.0;
  }
  video.last_time_ms = time_ms;
  out.rgba = video.rgba.data();
  out.time_ms = time_ms;
  return true;
}

}  // namespace

namespace {

bool sound_track_takes(int rate, int channels) {
  return rate >= SOUND_RATE_LOWEST && rate <= SOUND_RATE_HIGHEST && channels > 0 && channels <= SOUND_CHANNELS_MOST;
}

bool sound_full(const VideoFile& video) { return video.sound.size() / 2 >= SOUND_HELD_FRAMES; }

void keep_sound(VideoFile& video, const int16_t* samples, size_t frames) {
  const size_t room = sound_full(video) ? 0 : SOUND_HELD_FRAMES - video.sound.size() / 2;
  const size_t count = std::min(frames, room);
  video.sound.insert(video.sound.end(), samples, samples + count * 2);
}

// Resamples the frame's samples from `first` on (a null frame: what the
// resampler still holds) onto the held sound, a slice at a time, so that
// no buffer is sized by a packet; once the held sound is full the rest is
// dropped.
void resample_onto(VideoFile& video, const AVFrame* frame, int first) {
  if (video.resampler.context == nullptr) return;
  const int total = frame != nullptr ? frame->nb_samples : 0;
  const AVSampleFormat format = frame != nullptr ? static_cast<AVSampleFormat>(frame->format) : AV_SAMPLE_FMT_S16;
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const int channels = frame != nullptr ? frame->ch_layout.nb_channels : 0;
  const size_t step = static_cast<size_t>(av_get_bytes_per_sample(format)) * (planar ? 1 : channels);
  std::vector<const uint8_t*> planes(planar ? static_cast<size_t>(channels) : 1u);
  std::vector<int16_t> out;
  int at = first;
  do {
    if (sound_full(video)) return;
    const int count = frame != nullptr ? std::min(SOUND_SLICE_SAMPLES, total - at) : 0;
    if (frame != nullptr) {
      for (size_t p = 0; p < planes.size(); ++p) planes[p] = frame->extended_data[p] + static_cast<size_t>(at) * step;
    }
    const int room = swr_get_out_samples(video.resampler.context, count);
    if (room <= 0) return;
    out.resize(static_cast<size_t>(room) * 2);
    uint8_t* target[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int made =
        swr_convert(video.resampler.context, target, room, frame != nullptr ? planes.data() : nullptr, count);
    if (made > 0) keep_sound(video, out.data(), static_cast<size_t>(made));
    at += count;
  } while (at < total);
}

// The sound is made to start with the pictures: sound before their start
// is cut, a gap before the first sound is filled with silence.
int align_sound_start(VideoFile& video, const AVFrame& frame) {
  if (video.sound_aligned) return 0;
  video.sound_aligned = true;
  double start_ms = 0.0;
  double sound_ms = 0.0;
  if (!place_timestamp(video.start_pts, 0, video.time_base_ms, start_ms) ||
      !place_timestamp(frame.best_effort_timestamp, 0, video.sound_time_base_ms, sound_ms)) {
    return 0;
  }
  const double lead_ms = start_ms - sound_ms;
  if (lead_ms > 0.0) {
    const double cut = lead_ms * frame.sample_rate / 1000.0;
    if (cut >= frame.nb_samples) {
      video.sound_aligned = false;  // wholly before the pictures
      return -1;
    }
    return static_cast<int>(cut);
  }
  const double gap = std::min(-lead_ms * AUDIO_RATE / 1000.0, static_cast<double>(SOUND_HELD_FRAMES));
  const std::vector<int16_t> silence(static_cast<size_t>(gap) * 2, 0);
  keep_sound(video, silence.data(), silence.size() / 2);
  return 0;
}

void receive_sound(VideoFile& video) {
  while (avcodec_receive_frame(video.sound_codec, video.sound_frame) == 0) {
    if (stereo_resampler_for(video.resampler, *video.sound_frame, sound_track_takes)) {
      const int first = align_sound_start(video, *video.sound_frame);
      if (first >= 0) resample_onto(video, video.sound_frame, first);
    }
    av_frame_unref(video.sound_frame);
  }
}

void decode_sound(VideoFile& video, const AVPacket* packet) {
  if (video.sound_codec == nullptr) return;
  // A packet the decoder refuses is dropped; the next may decode.
  avcodec_send_packet(video.sound_codec, packet);
  receive_sound(video);
}

// At the end of the file the sound decoder and the resampler give up what
// they still hold, once.
void flush_sound(VideoFile& video) {
  if (video.sound_codec == nullptr || video.sound_flushed) return;
  video.sound_flushed = true;
  avcodec_send_packet(video.sound_codec, nullptr);
  receive_sound(video);
  resample_onto(video, nullptr, 0);
}

// Reads one packet: a picture's is kept in order, a sound packet decoded,
// anything else dropped. False at the end of the file.
bool read_ahead_one(VideoFile& video) {
  if (video.end_of_file) return false;
  if (av_read_frame(video.format, video.packet) < 0) {
    video.end_of_file = true;
    flush_sound(video);
    return false;
  }
  if (video.packet->stream_index == video.stream) {
    AVPacket* packet = av_packet_alloc();
    if (packet != nullptr) {
      av_packet_move_ref(packet, video.packet);
      video.pictures_ahead.push_back(packet);
    }
  } else if (video.packet->stream_index == video.sound_stream) {
    decode_sound(video, video.packet);
  }
  av_packet_unref(video.packet);
  return true;
}

// The next picture packet; null at the end of the file.
AVPacket* next_picture_packet(VideoFile& video) {
  while (video.pictures_ahead.empty() && read_ahead_one(video)) {
  }
  if (video.pictures_ahead.empty()) return nullptr;
  AVPacket* packet = video.pictures_ahead.front();
  video.pictures_ahead.pop_front();
  return packet;
}

}  // namespace

bool next_video_frame(VideoFile& video, VideoFrame& frame) {
  for (;;) {
    const int received = avcodec_receive_frame(video.codec, video.frame);
    if (received == 0) {
      const bool converted = convert_frame(video, frame);
      av_frame_unref(video.frame);
      if (converted) return true;
      continue;  // a picture that cannot be converted is skipped
    }
    if (received != AVERROR(EAGAIN) || video.draining) return false;
    AVPacket* packet = next_picture_packet(video);
    if (packet == nullptr) {
      video.draining = true;
      avcodec_send_packet(video.codec, nullptr);
      continue;
    }
    // A packet the decoder refuses is dropped; the next may decode.
    avcodec_send_packet(video.codec, packet);
    av_packet_free(&packet);
  }
}

bool rewind_video_file(VideoFile& video) {
  if (av_seek_frame(video.format, video.stream, video.start_pts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(video.codec);
  drop_pictures_ahead(video);
  if (video.sound_codec != nullptr) avcodec_flush_buffers(video.sound_codec);
  video.draining = false;
  video.end_of_file = false;
  video.sound_flushed = false;
  video.sound_aligned = false;
  video.last_time_ms = -1.0;
  return true;
}

bool enable_video_sound(VideoFile& video) {
  if (video.sound_codec != nullptr) return true;
  const AVCodec* decoder = nullptr;
  const int found = av_find_best_stream(video.format, AVMEDIA_TYPE_AUDIO, -1, video.stream, &decoder, 0);
  if (found < 0 || decoder == nullptr) return false;
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  AVFrame* frame = av_frame_alloc();
  if (codec == nullptr || frame == nullptr ||
      avcodec_parameters_to_context(codec, video.format->streams[found]->codecpar) < 0 ||
      avcodec_open2(codec, decoder, nullptr) < 0) {
    avcodec_free_context(&codec);
    av_frame_free(&frame);
    return false;
  }
  video.sound_codec = codec;
  video.sound_frame = frame;
  video.sound_stream = found;
  video.sound_time_base_ms = av_q2d(video.format->streams[found]->time_base) * 1000.0;
  return true;
}

uint32_t read_video_sound(VideoFile& video, int16_t* out, uint32_t frames) {
  if (video.sound_codec == nullptr || out == nullptr) return 0;
  while (video.sound.size() / 2 < frames && video.pictures_ahead.size() < VIDEO_READ_AHEAD_PACKETS &&
         read_ahead_one(video)) {
  }
  const size_t count = std::min(static_cast<size_t>(frames), video.sound.size() / 2);
  std::copy(video.sound.begin(), video.sound.begin() + static_cast<ptrdiff_t>(count * 2), out);
  video.sound.erase(video.sound.begin(), video.sound.begin() + static_cast<ptrdiff_t>(count * 2));
  return static_cast<uint32_t>(count);
}

}  // namespace platform
