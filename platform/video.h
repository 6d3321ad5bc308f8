// Video files: a demuxer and decoder for the first video stream of a file,
// each picture handed over as tightly packed RGBA rows, top row first, and
// on request its sound track, resampled to the audio device's format.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// An open video file; its contents are the backend's own.
struct VideoFile;

// Opens the file and its first video stream that a decoder can read; null
// when the file cannot be opened or has no such stream.
VideoFile* open_video_file(const char* path);
void close_video_file(VideoFile* video);

// The picture size of the stream, in pixels.
int32_t video_width(const VideoFile& video);
int32_t video_height(const VideoFile& video);
// The time one frame is shown at the stream's nominal rate, in ms (a
// fallback of 40 ms when the stream names none).
double video_frame_ms(const VideoFile& video);
// How the pictures are meant to be shown, which they do not carry out
// themselves: turned clockwise by 0, 90, 180 or 270 degrees (the stream's
// display matrix, else its "rotate" tag, to the nearest quarter turn),
// mirrored as the matrix asks, and
// pixels of the shape num:den (the sample aspect ratio; 1:1 when none is
// stated).
int32_t video_rotation(const VideoFile& video);
// Mirrored left to right after the turn (a display matrix that mirrors;
// one mirrored top to bottom is that and a half turn).
bool video_mirrored(const VideoFile& video);
void video_sample_aspect(const VideoFile& video, int32_t& num, int32_t& den);

struct VideoFrame {
  const uint8_t* rgba;  // width x height x 4 bytes; valid until the next call
  double time_ms;       // presentation time from the stream's timestamps
};
// Decodes the next picture. False at the end of the stream or when nothing
// more can be decoded.
bool next_video_frame(VideoFile& video, VideoFrame& frame);
// Back to the start of the stream; false when the file cannot seek.
bool rewind_video_file(VideoFile& video);

// Opens the file's sound track for read_video_sound; false when it has none
// that a decoder reads. Until then sound packets are skipped.
bool enable_video_sound(VideoFile& video);
// The sound track's next frames, interleaved signed 16-bit stereo at the
// device rate, at most `frames` of them into `out`. Reads ahead of the
// pictures as it must, keeping their packets for next_video_frame (up to
// VIDEO_READ_AHEAD_PACKETS of them). The count written; 0 when nothing more
// can be had now.
constexpr size_t VIDEO_READ_AHEAD_PACKETS = 256;
uint32_t read_video_sound(VideoFile& video, int16_t* out, uint32_t frames);

// Tests: writes a losslessly coded video of solid frames, one per colour
// (0xRRGGBB), at the frame rate; with a sound rate above 0 also a sound
// track of PCM at that rate and channel count, each sample `value`,
// until the pictures end, starting `offset_frames` picture times after
// them (before them when negative). The geometry names the container
// (a muxer's name), the pixels' shape and a turn for display (clockwise
// degrees, written as the stream's display matrix), and can mark each
// picture's top-left quarter white. False when it cannot be written.
struct TestVideoSound {
  int32_t rate = 0;
  int32_t channels = 1;
  int16_t value = 0;
  int32_t offset_frames = 0;
};
struct TestVideoGeometry {
  const char* container = "nut";
  int32_t aspect_num = 0;  // 0: none stated
  int32_t aspect_den = 1;
  int32_t rotation = 0;
  bool rotation_as_tag = false;  // a "rotate" tag in place of the matrix
  // The matrix's x (or y) scaled by -1 after the turn: shown mirrored.
  bool mirror_x = false;
  bool mirror_y = false;
  bool mark_top_left = false;
};
bool write_test_video(const char* path, int32_t width, int32_t height, const std::vector<uint32_t>& colours,
                      int32_t frame_rate, const TestVideoSound& sound = TestVideoSound{},
                      const TestVideoGeometry& geometry = TestVideoGeometry{});

}  // namespace platform
