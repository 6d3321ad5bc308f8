// For the other backends only: a descriptor of its own for reading the
// regular file the name denotes (found as open_file_read finds it), outside
// the registry of open files, for a stream read while the game goes on
// using the file (music). -1 for anything else (a folder, a device, a FIFO),
// found without waiting on it. The caller closes it.
#pragma once

namespace platform {

int open_stream_descriptor(const char* name);

}  // namespace platform
