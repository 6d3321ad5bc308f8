#include "platform/frame_report.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

// The frames presented so far and the count file, looked up on the first.
struct FrameReportState {
  uint64_t frames = 0;
  bool looked_up = false;
  std::string target;
  std::string sibling;
};
FrameReportState frame_report;

}  // namespace

void report_presented_frame() {
  ++frame_report.frames;
  if (!frame_report.looked_up) {
    frame_report.looked_up = true;
    const char* name = getenv(FRAME_COUNT_FILE_VARIABLE);
    if (name != nullptr && *name != '\0') {
      frame_report.target = name;
      frame_report.sibling = frame_report.target + ".new";
    }
  }
  if (frame_report.target.empty()) return;
  char text[24];
  const int length = snprintf(text, sizeof text, "%llu\n", static_cast<unsigned long long>(frame_report.frames));
  // Written beside it and renamed over it: the rename is atomic.
  const int fd = open(frame_report.sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = write(fd, text, static_cast<size_t>(length)) == length;
  close(fd);
  if (written) rename(frame_report.sibling.c_str(), frame_report.target.c_str());
}

uint64_t presented_frame_count() { return frame_report.frames; }

}  // namespace platform
