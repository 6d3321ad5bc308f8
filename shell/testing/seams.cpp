// The setter of the shell's test seam, in the tests' seams library only.
#include "shell/testing/seam_hooks.h"

void set_video_frame_seam(VideoFrameSeam seam) { shell_seam_hooks::video_frame = seam; }
