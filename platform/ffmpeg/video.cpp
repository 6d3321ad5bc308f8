// Video files through libavformat, libavcodec and libswscale.
#include "platform/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace platform {

namespace {

// Larger pictures are refused before anything is sized by them.
constexpr int32_t VIDEO_SIDE_LIMIT = 16384;
constexpr double FALLBACK_FRAME_MS = 40.0;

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
  double last_time_ms = -1.0;
  bool draining = false;
  std::vector<uint8_t> rgba;
};

void close_video_file(VideoFile* video) {
  if (video == nullptr) return;
  sws_freeContext(video->scaler);
  av_frame_free(&video->frame);
  av_packet_free(&video->packet);
  avcodec_free_context(&video->codec);
  avformat_close_input(&video->format);
  delete video;
}

VideoFile* open_video_file(const char* path) {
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
  return video;
}

int32_t video_width(const VideoFile& video) { return video.width; }
int32_t video_height(const VideoFile& video) { return video.height; }
double video_frame_ms(const VideoFile& video) { return video.frame_ms; }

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
  const int64_t pts = frame->best_effort_timestamp;
  double time_ms = 0.0;
  if (pts != AV_NOPTS_VALUE) {
    time_ms = static_cast<double>(pts - video.start_pts) * video.time_base_ms;
  } else if (video.last_time_ms >= 0.0) {
    time_ms = video.last_time_ms + video.frame_ms;
  }
  video.last_time_ms = time_ms;
  out.rgba = video.rgba.data();
  out.time_ms = time_ms;
  return true;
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
    if (av_read_frame(video.format, video.packet) < 0) {
      video.draining = true;
      avcodec_send_packet(video.codec, nullptr);
      continue;
    }
    if (video.packet->stream_index == video.stream) {
      // A packet the decoder refuses is dropped; the next may decode.
      avcodec_send_packet(video.codec, video.packet);
    }
    av_packet_unref(video.packet);
  }
}

bool rewind_video_file(VideoFile& video) {
  if (av_seek_frame(video.format, video.stream, video.start_pts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  avcodec_flush_buffers(video.codec);
  video.draining = false;
  video.last_time_ms = -1.0;
  return true;
}

namespace {

bool write_encoded(AVCodecContext* codec, AVFormatContext* output, AVStream* stream, AVPacket* packet) {
  for (;;) {
    const int result = avcodec_receive_packet(codec, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(output, packet) < 0) return false;
  }
}

}  // namespace

bool write_test_video(const char* path, int32_t width, int32_t height, const std::vector<uint32_t>& colours,
                      int32_t frame_rate) {
  quiet_library_log();
  if (width <= 0 || height <= 0 || width > VIDEO_SIDE_LIMIT || height > VIDEO_SIDE_LIMIT || frame_rate <= 0) {
    return false;
  }
  AVFormatContext* output = nullptr;
  if (avformat_alloc_output_context2(&output, nullptr, "nut", path) < 0) return false;
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
  AVCodecContext* codec = encoder != nullptr ? avcodec_alloc_context3(encoder) : nullptr;
  AVStream* stream = avformat_new_stream(output, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = codec != nullptr && stream != nullptr && packet != nullptr && frame != nullptr;
  bool opened = false;
  if (ok) {
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_RGB24;
    codec->time_base = AVRational{1, frame_rate};
    codec->framerate = AVRational{frame_rate, 1};
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(codec, encoder, nullptr) >= 0 &&
         avcodec_parameters_from_context(stream->codecpar, codec) >= 0 &&
         avio_open(&output->pb, path, AVIO_FLAG_WRITE) >= 0;
    opened = ok;
    ok = ok && avformat_write_header(output, nullptr) >= 0;
  }
  if (ok) {
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  for (size_t i = 0; ok && i < colours.size(); ++i) {
    ok = av_frame_make_writable(frame) >= 0;
    if (!ok) break;
    const uint32_t colour = colours[i];
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = frame->data[0] + static_cast<int64_t>(y) * frame->linesize[0];
      for (int32_t x = 0; x < width; ++x) {
        row[x * 3 + 0] = static_cast<uint8_t>(colour >> 16);
        row[x * 3 + 1] = static_cast<uint8_t>(colour >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(colour);
      }
    }
    frame->pts = static_cast<int64_t>(i);
    ok = avcodec_send_frame(codec, frame) >= 0 && write_encoded(codec, output, stream, packet);
  }
  if (ok) ok = avcodec_send_frame(codec, nullptr) >= 0 && write_encoded(codec, output, stream, packet);
  if (ok) ok = av_write_trailer(output) >= 0;
  if (opened) avio_closep(&output->pb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_free_context(output);
  return ok;
}

}  // namespace platform
