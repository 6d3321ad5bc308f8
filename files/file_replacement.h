// Replacing a file without ever losing the old one: the bytes go to a new
// sibling file, which then replaces the target. Pictures, models and the
// INI and numbered-line stores are all saved this way.
#pragma once
#include <cstdint>
#include <string>

#include "platform/files.h"

// Writes bytes as the file of that name through a sibling file that
// replaces it once every byte is written; logs nothing. A folder, device or
// FIFO at the name is never replaced. True when the file now holds the
// bytes; on failure what was at the name is left as it was. A file the
// caller may not write is never replaced.
bool replace_file_bytes(const char* name, const std::string& bytes);

// The same replacement written in pieces: begin, any number of writes, then
// finish, which renames the sibling over the target when everything was
// written and removes it otherwise. A symbolic link at the name is replaced,
// never followed.
struct FileReplacement {
  std::string target;
  std::string sibling;
  platform::FileHandle file = platform::NO_FILE;
  bool failed = false;  // a write fell short
};
// False (nothing made, nothing changed) when the name cannot be replaced:
// a folder, empty or not, a device, a FIFO, a file the caller may not write,
// no room for the sibling.
bool begin_file_replacement(const char* name, FileReplacement& replacement);
// False when not every byte was written; later writes are then skipped.
bool file_replacement_write(FileReplacement& replacement, const void* bytes, uint32_t n);
// Moves on by n zero bytes without writing them (a hole). Only a write
// after it makes the file that long. False as for a failed write.
bool file_replacement_skip(FileReplacement& replacement, uint32_t n);
// True when the target now holds everything written; with keep false, or
// after a failed write, the sibling goes and the old file stays as it was.
bool finish_file_replacement(FileReplacement& replacement, bool keep);

// The sibling's name: the target's name followed by this, in its folder.
constexpr const char* STORE_SIBLING_SUFFIX = ".kvx-new";
