// The media libraries the engine opens only when a tune or a video first
// needs them, never at start: where one is missing, only what needs it
// fails, with a text naming it, and everything else plays.
#pragma once

namespace platform {

// FFmpeg's libraries for music (with_scale false) or video (true), loaded
// on the first call; false where one cannot be loaded or lacks an entry.
// Any thread may ask.
bool ffmpeg_ready(bool with_scale);
// What was missing at the last failed ffmpeg_ready, null when none was.
const char* ffmpeg_missing_text();

}  // namespace platform
