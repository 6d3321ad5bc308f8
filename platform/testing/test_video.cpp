// A short video written for the tests (write_test_video), in the tests'
// seams library only: the installed libraries hold no writer.
#include "platform/video.h"

#include "platform/media_libraries.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include <vector>

namespace platform {

namespace {

// The reader's largest side.
constexpr int32_t VIDEO_SIDE_LIMIT = 16384;

// Drains every packet the encoder has ready. EAGAIN (it needs more input) and EOF (it is fully
// flushed) both end the loop as success, and any other negative result fails. Timestamps are
// rescaled from the codec's time base to the stream's because writing the header may change the
// stream's time base.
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
                      int32_t frame_rate, const TestVideoSound& sound, const TestVideoGeometry& geometry) {
  // The calls the engine makes too go through its table.
  if (!ffmpeg_ready(true)) return false;
  // The log level is process-wide, so this silences the libraries for everything after this call,
  // not only this writer.
  av_log_set_level(AV_LOG_QUIET);
  if (width <= 0 || height <= 0 || width > VIDEO_SIDE_LIMIT || height > VIDEO_SIDE_LIMIT || frame_rate <= 0) {
    return false;
  }
  const bool with_sound = sound.rate > 0;
  // A positive offset must fall inside the picture slots. With 3 colours, an offset of 3 would
  // start the sound after the last slot, so it is refused.
  if (with_sound && (sound.channels < 1 || sound.channels > 8 || sound.rate > 384000 ||
                     sound.offset_frames < -1000 || sound.offset_frames > 1000 ||
                     static_cast<size_t>(sound.offset_frames > 0 ? sound.offset_frames : 0) >= colours.size())) {
    return false;
  }
  AVFormatContext* output = nullptr;
  // Failing here, before anything else is allocated, lets this early return skip the cleanup at
  // the end.
  if (geometry.container == nullptr || avformat_alloc_output_context2(&output, nullptr, geometry.container, path) < 0) {
    return false;
  }
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
  AVCodecContext* codec = encoder != nullptr ? avcodec_alloc_context3(encoder) : nullptr;
  AVStream* stream = avformat_new_stream(output, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Failures are only collected in ok, so the single cleanup path at the end frees whatever was
  // made.
  bool ok = codec != nullptr && stream != nullptr && packet != nullptr && frame != nullptr;
  const AVCodec* sound_encoder = with_sound ? avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE) : nullptr;
  AVCodecContext* sound_codec = sound_encoder != nullptr ? avcodec_alloc_context3(sound_encoder) : nullptr;
  AVStream* sound_stream = with_sound ? avformat_new_stream(output, nullptr) : nullptr;
  AVFrame* sound_frame = with_sound ? av_frame_alloc() : nullptr;
  if (with_sound) ok = ok && sound_codec != nullptr && sound_stream != nullptr && sound_frame != nullptr;
  bool opened = false;
  if (ok) {
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = AV_PIX_FMT_RGB24;
    // A time base of 1/frame_rate makes a picture's pts its slot index.
    codec->time_base = AVRational{1, frame_rate};
    codec->framerate = AVRational{frame_rate, 1};
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    if (geometry.aspect_num > 0 && geometry.aspect_den > 0) {
      codec->sample_aspect_ratio = AVRational{geometry.aspect_num, geometry.aspect_den};
      stream->sample_aspect_ratio = codec->sample_aspect_ratio;
    }
    // Containers that want global headers need the codec to put its extradata there.
    if (output->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    ok = avcodec_open2(codec, encoder, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, codec) >= 0;
  }
  if (ok && geometry.rotation != 0 && geometry.rotation_as_tag) {
    ok = av_dict_set_int(&stream->metadata, "rotate", geometry.rotation, 0) >= 0;
  } else if (ok && (geometry.rotation != 0 || geometry.mirror_x || geometry.mirror_y)) {
    // A display matrix is 3x3 int32 values.
    uint8_t* matrix = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    ok = matrix != nullptr;
    // Set as a clockwise turn; read back it is the counter-clockwise one.
    if (ok) av_display_rotation_set(reinterpret_cast<int32_t*>(matrix), static_cast<double>(geometry.rotation));
    // The flip is applied after the turn, matching the header's "scaled by -1 after the turn".
    if (ok) av_display_matrix_flip(reinterpret_cast<int32_t*>(matrix), geometry.mirror_x, geometry.mirror_y);
  }
  if (ok && with_sound) {
    sound_codec->sample_fmt = AV_SAMPLE_FMT_S16;
    sound_codec->sample_rate = sound.rate;
    av_channel_layout_default(&sound_codec->ch_layout, sound.channels);
    // A time base of 1/rate makes a sound frame's pts its first sample's index.
    sound_codec->time_base = AVRational{1, sound.rate};
    sound_stream->time_base = sound_codec->time_base;
    ok = avcodec_open2(sound_codec, sound_encoder, nullptr) >= 0 &&
         avcodec_parameters_from_context(sound_stream->codecpar, sound_codec) >= 0;
  }
  if (ok) {
    // opened records whether pb must be closed, even when writing the header then fails.
    ok = avio_open(&output->pb, path, AVIO_FLAG_WRITE) >= 0;
    opened = ok;
    ok = ok && avformat_write_header(output, nullptr) >= 0;
  }
  if (ok) {
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = width;
    frame->height = height;
    // One picture buffer is reused for every slot; av_frame_make_writable in the loop guards it
    // while the encoder may still hold a reference.
    ok = av_frame_get_buffer(frame, 0) >= 0;
  }
  // Time runs in picture slots; the pictures start after the sound when
  // its offset is negative, the sound after the pictures when positive.
  const size_t first_picture = sound.offset_frames < 0 ? static_cast<size_t>(-sound.offset_frames) : 0u;
  const size_t first_sound = sound.offset_frames > 0 ? static_cast<size_t>(sound.offset_frames) : 0u;
  // The loop runs colours.size() + first_picture slots. With offset -2 and 3 colours: slots 0 to
  // 4, pictures in 2 to 4, sound from slot 0. With offset +2: pictures in 0 to 2, sound only in
  // slot 2, because sound stops when the pictures end.
  for (size_t i = 0; ok && i < colours.size() + first_picture; ++i) {
    if (i >= first_picture) {
      ok = av_frame_make_writable(frame) >= 0;
      if (!ok) break;
      const uint32_t picture_colour = colours[i - first_picture];
      for (int32_t y = 0; y < height; ++y) {
        // Rows are stepped by linesize, which may be padded beyond width * 3.
        uint8_t* row = frame->data[0] + static_cast<int64_t>(y) * frame->linesize[0];
        for (int32_t x = 0; x < width; ++x) {
          // The halves round down: a 5x3 picture marks only x 0 to 1 on row 0.
          const bool marked = geometry.mark_top_left && x < width / 2 && y < height / 2;
          const uint32_t colour = marked ? 0xFFFFFFu : picture_colour;
          // RGB24 takes the bytes R, G, B from 0xRRGGBB.
          row[x * 3 + 0] = static_cast<uint8_t>(colour >> 16);
          row[x * 3 + 1] = static_cast<uint8_t>(colour >> 8);
          row[x * 3 + 2] = static_cast<uint8_t>(colour);
        }
      }
      // The pts is the slot, so with a negative offset the first picture's pts is first_picture,
      // not 0.
      frame->pts = static_cast<int64_t>(i);
      ok = avcodec_send_frame(codec, frame) >= 0 && write_encoded(codec, output, stream, packet);
    }
    if (ok && with_sound && i >= first_sound) {
      // The samples that belong to this slot's time.
      const int64_t first = static_cast<int64_t>(i) * sound.rate / frame_rate;
      const int64_t last = static_cast<int64_t>(i + 1) * sound.rate / frame_rate;
      // The old buffer is released before reallocating, because the sample count can differ from
      // slot to slot (333 then 334 above).
      av_frame_unref(sound_frame);
      sound_frame->format = AV_SAMPLE_FMT_S16;
      sound_frame->sample_rate = sound.rate;
      sound_frame->nb_samples = static_cast<int>(last - first);
      ok = av_channel_layout_copy(&sound_frame->ch_layout, &sound_codec->ch_layout) >= 0 &&
           av_frame_get_buffer(sound_frame, 0) >= 0;
      if (!ok) break;
      int16_t* samples = reinterpret_cast<int16_t*>(sound_frame->data[0]);
      // Packed S16 holds samples × channels values, interleaved; each one is set to value.
      for (int64_t n = 0; n < (last - first) * sound.channels; ++n) samples[n] = sound.value;
      sound_frame->pts = first;
      ok = avcodec_send_frame(sound_codec, sound_frame) >= 0 &&
           write_encoded(sound_codec, output, sound_stream, packet);
    }
  }
  // A null frame puts the encoder into flushing, and write_encoded then drains it until EOF.
  if (ok) ok = avcodec_send_frame(codec, nullptr) >= 0 && write_encoded(codec, output, stream, packet);
  if (ok && with_sound) {
    ok = avcodec_send_frame(sound_codec, nullptr) >= 0 && write_encoded(sound_codec, output, sound_stream, packet);
  }
  // The trailer is written only on success, but the cleanup below runs either way.
  if (ok) ok = av_write_trailer(output) >= 0;
  // pb is closed only if avio_open succeeded; the remaining frees run whatever happened.
  if (opened) avio_closep(&output->pb);
  av_frame_free(&sound_frame);
  avcodec_free_context(&sound_codec);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_free_context(output);
  return ok;
}

}  // namespace platform
