#include "platform/ffmpeg/stereo_resampler.h"

#include "platform/audio.h"

void free_stereo_resampler(StereoResampler& resampler) {
  swr_free(&resampler.context);
  av_channel_layout_uninit(&resampler.layout);
  resampler.rate = 0;
  resampler.format = -1;
}

bool stereo_resampler_for(StereoResampler& resampler, const AVFrame& frame, bool (*takes)(int rate, int channels)) {
  if (resampler.context != nullptr && frame.sample_rate == resampler.rate && frame.format == resampler.format &&
      av_channel_layout_compare(&frame.ch_layout, &resampler.layout) == 0) {
    return true;
  }
  free_stereo_resampler(resampler);
  if (!takes(frame.sample_rate, frame.ch_layout.nb_channels)) return false;
  AVChannelLayout in{};
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in, frame.ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&in, &frame.ch_layout) < 0) {
    return false;
  }
  AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
  bool ok = swr_alloc_set_opts2(&resampler.context, &out, AV_SAMPLE_FMT_S16, platform::AUDIO_RATE, &in,
                                static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr) >= 0;
  if (ok && in.nb_channels == 1) {
    const double both_sides[2] = {1.0, 1.0};
    ok = swr_set_matrix(resampler.context, both_sides, 1) >= 0;
  }
  ok = ok && swr_init(resampler.context) >= 0;
  av_channel_layout_uninit(&in);
  if (!ok) {
    swr_free(&resampler.context);
    return false;
  }
  av_channel_layout_copy(&resampler.layout, &frame.ch_layout);
  resampler.rate = frame.sample_rate;
  resampler.format = frame.format;
  return true;
}
