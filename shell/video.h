// Video playback: a file played in the main window, turned and shaped as
// the file asks and scaled to fit with that aspect ratio kept, holding the caller until it ends or a key or mouse
// button stops it, while messages and looping music keep running.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// The result when the file cannot be found, opened or decoded.
constexpr int32_t VIDEO_CANNOT_PLAY = 3;
// The command a failed load names in the engine log, and its words on a file
// that is there.
constexpr const char* PLAY_VIDEO_COMMAND = "play_video";
constexpr const char* VIDEO_NOT_DECODED_TEXT = "not a video the decoder reads";
constexpr const char* VIDEO_NO_PICTURE_TEXT = "no first picture";
// The longest sleep between passes while no new picture is due.
constexpr int32_t VIDEO_IDLE_SLEEP_MS = 5;

// Sound of the video kept queued ahead of the mix: a quarter second.
constexpr uint32_t VIDEO_SOUND_AHEAD_FRAMES = 5512;

// The picture's place in the client area (right and bottom exclusive).
struct VideoRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
// Pixels at least this many times wider than high, or the reverse, are
// taken as square: no picture is meant to be shown that stretched.
constexpr int32_t VIDEO_ASPECT_LIMIT = 16;
// The size a width x height picture is shown at: stretched to the shape of
// its pixels (num:den; the longer side grows, rounded to the nearest
// pixel), then turned clockwise by the rotation (90 or 270 swap the sides).
void video_display_size(int32_t width, int32_t height, int32_t aspect_num, int32_t aspect_den, int32_t rotation,
                        int32_t& shown_width, int32_t& shown_height);
// The source scaled by the smaller of the two client / source ratios,
// truncated, then centred (integer halves of the spare room). All zero when
// a size is 0 or less.
VideoRect fit_video_rect(int32_t source_width, int32_t source_height, int32_t client_width, int32_t client_height);

// 0 after playing; its sound track, when it has one and the sound device
// is open, plays on the device's video stream. VIDEO_CANNOT_PLAY when the name does not resolve, the
// file has no video stream that decodes, or no picture at all decodes.
int32_t play_video(const EngineString& name, int32_t loop);
int32_t play_video_looped(const EngineString& name);
int32_t play_video_once(const EngineString& name);

// Tests: called after each new picture is drawn into the back buffer and
// before the swap, with its count from 0 (looping goes on counting).
using VideoFrameSeam = void (*)(int32_t presented);
void set_video_frame_seam(VideoFrameSeam seam);
