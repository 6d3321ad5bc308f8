// The count of frames presented so far, written to the file that the
// environment variable KVX_FRAME_COUNT_FILE names, so that a program driving
// this one from outside can wait for frames instead of for time. Without the
// variable nothing is written.
#pragma once
#include <cstdint>

namespace platform {

constexpr const char* FRAME_COUNT_FILE_VARIABLE = "KVX_FRAME_COUNT_FILE";

// Counts one more presented frame and, when the variable names a file,
// replaces that file with the count in decimal and a line feed. A reader
// sees either the previous count or the new one, never a part.
void report_presented_frame();
// The frames counted so far.
uint64_t presented_frame_count();

}  // namespace platform
