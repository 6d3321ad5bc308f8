// Replacing a file without ever losing the old one. The new bytes go to a
// new file first. Then a file already at the name is rewritten in place, as
// `cp` onto it does, so it keeps its owner, group, mode, ACL and other
// names, and it may be written in a folder the caller may not write; its
// old bytes are copied aside first and put back when the rewrite fails. A
// new name, or a symbolic link at it, gets the new file renamed there.
// Pictures, models, downloads, copies and the INI and numbered-line stores
// are all saved this way.
#pragma once
#include <cstdint>
#include <string>

#include "platform/files.h"

// Writes bytes as the file of that name by a replacement as below; logs
// nothing. A folder, device or FIFO at the name is never replaced. True
// when the file now holds the bytes; on failure what was at the name is
// left as it was. A file the caller may not write is never replaced.
bool replace_file_bytes(const char* name, const std::string& bytes);

// The same replacement written in pieces: begin, any number of writes, then
// finish, which puts the new bytes at the name when everything was written
// and removes them otherwise. A symbolic link at the name is replaced,
// never followed.
struct FileReplacement {
  std::string target;
  std::string sibling;  // the new bytes, written first: beside the target, else in the temporary folder
  platform::FileHandle file = platform::NO_FILE;      // the sibling, open
  platform::FileHandle in_place = platform::NO_FILE;  // the existing file, held open; NO_FILE: the sibling is renamed
  bool failed = false;                                // a write fell short
};
// False (nothing made, nothing changed) when the name cannot be replaced:
// a folder, empty or not, a device, a FIFO, a file the caller may not read
// and write, a file the process holds open, no room for the sibling.
bool begin_file_replacement(const char* name, FileReplacement& replacement);
// False when not every byte was written; later writes are then skipped.
bool file_replacement_write(FileReplacement& replacement, const void* bytes, uint32_t n);
// Moves on by n zero bytes without writing them (a hole). Only a write
// after it makes the file that long. False as for a failed write.
bool file_replacement_skip(FileReplacement& replacement, uint32_t n);
// True when the target now holds everything written; with keep false, or
// after a failed write, the sibling goes and the old file stays as it was.
// When a rewrite in place fails and even its old bytes cannot be put back,
// they stay in the file beside it (name + STORE_OLD_SUFFIX).
bool finish_file_replacement(FileReplacement& replacement, bool keep);

// Test seam: called once the old bytes are copied aside, just before a
// rewrite in place writes into the existing file. Null: none.
using ReplacementRewriteSeam = void (*)();
void set_replacement_rewrite_seam(ReplacementRewriteSeam seam);

// The sibling's name: the target's name followed by this, in its folder.
constexpr const char* STORE_SIBLING_SUFFIX = ".kvx-new";
// The old bytes' copy, made beside the sibling while a file is rewritten.
constexpr const char* STORE_OLD_SUFFIX = ".kvx-old";
// Bytes moved at a time between the new file, the old bytes' copy and the target.
constexpr uint32_t REPLACEMENT_COPY_BLOCK = 64 * 1024;
