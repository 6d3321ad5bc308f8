#include "platform/frame_report.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

uint64_t frames = 0;
bool looked_up = false;
std::string target;
std::string sibling;

}  // namespace

void report_presented_frame() {
  ++frames;
  if (!looked_up) {
    looked_up = true;
    const char* name = getenv(FRAME_COUNT_FILE_VARIABLE);
    if (name != nullptr && *name != '\0') {
      target = name;
      sibling = target + ".new";
    }
  }
  if (target.empty()) return;
  char text[24];
  const int length = snprintf(text, sizeof text, "%llu\n", static_cast<unsigned long long>(frames));
  // Written beside it and renamed over it: the rename is atomic.
  const int fd = open(sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = write(fd, text, static_cast<size_t>(length)) == length;
  close(fd);
  if (written) rename(sibling.c_str(), target.c_str());
}

uint64_t presented_frame_count() { return frames; }

}  // namespace platform
