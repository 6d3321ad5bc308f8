// Process-wide allocator behaviour.
#pragma once

namespace platform {

// Large blocks that are freed stay with the process for reuse instead of
// going back to the system at once, so a command that sizes and frees tens of
// megabytes on every call does not pay for fresh pages each time. Idempotent.
void keep_large_freed_blocks();

}  // namespace platform
