/*
 * Raises malloc's mmap and trim thresholds, once per process, so freed large blocks stay in the
 * heap.
 */
#include "platform/memory.h"

#include <malloc.h>

#include <mutex>

namespace platform {

void keep_large_freed_blocks() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
  });
}

}  // namespace platform
