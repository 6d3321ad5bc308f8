#include "own_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace net_test {

namespace {

// A new namespace holds only a loopback device, and that one is down.
bool bring_loopback_up() {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ioctl(s, SIOCSIFFLAGS, &request) == 0;
  }
  close(s);
  return up;
}

}  // namespace

OwnNetwork::OwnNetwork() {
  outer_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (outer_ < 0) return;
  if (unshare(CLONE_NEWNET) != 0) {
    close(outer_);
    outer_ = -1;
    return;
  }
  entered_ = bring_loopback_up();
  if (!entered_) {
    // Half made: back to the machine's network, the test waits there.
    if (setns(outer_, CLONE_NEWNET) != 0) std::perror("setns back to the machine's network");
    close(outer_);
    outer_ = -1;
  }
}

OwnNetwork::~OwnNetwork() {
  if (outer_ < 0) return;
  if (setns(outer_, CLONE_NEWNET) != 0) std::perror("setns back to the machine's network");
  close(outer_);
}

}  // namespace net_test
