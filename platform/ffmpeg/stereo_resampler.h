// A resampler from a decoded frame's sound to the device's: 16-bit stereo at
// the device's rate. Music and a video's sound track share it.
#pragma once
#include <cstdint>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

struct StereoResampler {
  SwrContext* context = nullptr;
  AVChannelLayout layout{};  // what the context was made for
  int32_t rate = 0;
  int32_t format = -1;
  uint32_t builds = 0;  // contexts made in all
};

void free_stereo_resampler(StereoResampler& resampler);

// Whether the resampler takes the frame: made again whenever the frame's
// rate, format or channels differ from the last, a mono frame going to both
// sides at full level, as the sound buffers do. A frame that fails `takes`
// (rate, channels) is refused and leaves no resampler.
bool stereo_resampler_for(StereoResampler& resampler, const AVFrame& frame, bool (*takes)(int rate, int channels));
