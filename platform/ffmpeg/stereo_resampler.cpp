#include "platform/ffmpeg/stereo_resampler.h"

#include "platform/audio.h"
#include "platform/music_check.h"

void free_stereo_resampler(StereoResampler& resampler) {
  swr_free(&resampler.context);
  av_channel_layout_uninit(&resampler.layout);
  resampler.rate = 0;
  resampler.format = -1;
}

namespace {

// A context from the frame's sound to the device's; with `even`, every
// channel goes to both sides at an equal share (for channels of no layout
// the library can mix from), a mono frame to both at full level.
bool make_context(StereoResampler& resampler, const AVFrame& frame, AVChannelLayout& in, bool even) {
  AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
  bool ok = swr_alloc_set_opts2(&resampler.context, &out, AV_SAMPLE_FMT_S16, platform::AUDIO_RATE, &in,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) >= 0;
  if (ok && (even || in.nb_channels == 1)) {
    const int channels = in.nb_channels;
    double matrix[2 * platform::MUSIC_CHANNELS_MOST];
    for (int i = 0; i < 2 * channels; ++i) matrix[i] = 1.0 / channels;
    ok = swr_set_matrix(resampler.context, matrix, channels) >= 0;
  }
  ok = ok && swr_init(resampler.context) >= 0;
  if (!ok) swr_free(&resampler.context);
  return ok;
}

}  // namespace

bool stereo_resampler_for(StereoResampler& resampler, const AVFrame& frame, bool (*takes)(int rate, int channels)) {
  if (resampler.context != nullptr && frame.sample_rate == resampler.rate && frame.format == resampler.format &&
      av_channel_layout_compare(&frame.ch_layout, &resampler.layout) == 0) {
    return true;
  }
  free_stereo_resampler(resampler);
  if (!takes(frame.sample_rate, frame.ch_layout.nb_channels)) return false;
  if (frame.ch_layout.nb_channels > platform::MUSIC_CHANNELS_MOST) return false;
  AVChannelLayout in{};
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in, frame.ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&in, &frame.ch_layout) < 0) {
    return false;
  }
  ++resampler.builds;
  // Channels the library has no mix for (no layout past 8, speakers it
  // does not know) share both sides evenly.
  const bool ok = make_context(resampler, frame, in, false) || (in.nb_channels > 2 && make_context(resampler, frame, in, true));
  av_channel_layout_uninit(&in);
  if (!ok) return false;
  av_channel_layout_copy(&resampler.layout, &frame.ch_layout);
  resampler.rate = frame.sample_rate;
  resampler.format = frame.format;
  return true;
}
