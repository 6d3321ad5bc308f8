// The shell's test seam, which the tests' seams library
// (shell/testing/seams.cpp) sets: the engine's library holds the hook it
// reads, and no setter a game could call.
#pragma once
#include "shell/video.h"

namespace shell_seam_hooks {

extern VideoFrameSeam& video_frame;

}  // namespace shell_seam_hooks
