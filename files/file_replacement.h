// Replacing a file without ever losing the old one. The new bytes go to a
// new file first, unnamed where the file system allows, so that nothing is
// left when the process ends before the end. Then they are put at the
// name by a rename wherever that keeps what the user keeps: a new name, a
// symbolic link at it (replaced, never followed), or the caller's own file
// of one link in a folder it may write, whose group, mode, extended
// attributes (the ACL among them) and file flags the new file is given
// first. Anything else (another user's file, one of several links, one the
// new file cannot be made a stand-in for, one in a folder the caller may
// not write) is rewritten in place, as `cp` onto it does: under a lock
// every writer of the engine takes on the file, its old bytes copied aside
// first, checked at the end that the name still leads to it, and the old
// bytes put back when any step fails. Pictures, models, downloads, copies
// and the INI and numbered-line stores are all saved this way.
//
// What a process killed at each step leaves: while the new bytes are
// written, the stand-in made and (in place) the old bytes copied aside, the
// old file as it was and nothing beside it; by a rename, between the new
// file's naming (name + STORE_SIBLING_SUFFIX, under the folder's lock) and
// the rename, that name beside the old file, removed by the next write of
// the name (where that name holds what the writer cannot remove, a
// numbered one, which stays); after the rename, the new file. In place, a kill during the
// rewrite leaves the file part new, part old, as one of `cp` does; nothing
// beside it. Where the file system has no unnamed files, the new bytes are
// written to a named file (name + STORE_SIBLING_SUFFIX, numbered when that
// is taken), and the old bytes' copy too: a kill leaves them, and the next
// write of the name removes them.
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
// and removes them otherwise.
struct FileReplacement {
  std::string target;
  std::string folder;   // the target's folder, with its '/' (empty: the current one)
  std::string sibling;  // the new bytes' file when it has a name; empty: unnamed
  platform::FileHandle file = platform::NO_FILE;  // the new bytes, open
  bool beside = false;  // the new bytes' file is in the target's folder, so a rename can place it
  bool failed = false;  // a write fell short
  int64_t written = 0;  // bytes written or skipped so far
};
// False (nothing made, nothing changed) when the name cannot be replaced:
// a folder, empty or not, a device, a FIFO, a file the caller may not
// write, a file the process holds open, no room for the new file.
bool begin_file_replacement(const char* name, FileReplacement& replacement);
// False when not every byte was written; later writes are then skipped.
bool file_replacement_write(FileReplacement& replacement, const void* bytes, uint32_t n);
// Moves on by n zero bytes without writing them (a hole). Only a write
// after it makes the file that long. False as for a failed write.
bool file_replacement_skip(FileReplacement& replacement, uint32_t n);
// True when the target now holds everything written; with keep false, or
// after a failed write, the new bytes go and the old file stays as it was.
// When a rewrite in place fails and even its old bytes cannot be put back,
// they stay in a file of their own (name + STORE_OLD_SUFFIX, mode 0600):
// beside it, where the next write of the name that succeeds removes it, or
// in the temporary folder (numbered among other folders' files of that
// name), where it stays.
bool finish_file_replacement(FileReplacement& replacement, bool keep);

// The steps a test can stop a replacement at (seam below).
enum class ReplacementStep : int32_t {
  WRITTEN = 0,    // after each write or skip into the new file; bytes: all so far
  LOCK_BUSY = 1,  // another writer holds the folder's or (in place) the file's lock; this one now waits
  PLACING = 2,    // the new bytes are about to reach the name: named beside it for the rename, or
                  // (in place) locked, the old bytes copied aside, before the first write
  REWRITTEN = 3,  // in place: after each piece written into the file; bytes: all so far
};
// Test seam: called at each step. Null: none.
using ReplacementStepSeam = void (*)(ReplacementStep step, int64_t bytes);
void set_replacement_step_seam(ReplacementStepSeam seam);

// The name the new bytes get beside the target just before the rename (the
// target's name cut short where the whole would be too long for a name).
constexpr const char* STORE_SIBLING_SUFFIX = ".kvx-new";
// The old bytes' own file, kept only when a failed rewrite could not put them back.
constexpr const char* STORE_OLD_SUFFIX = ".kvx-old";
