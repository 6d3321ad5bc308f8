// Files and folders of the operating system.
//
// Names may use '/' or '\'; every call turns '\' into '/' in a copy of at most
// OS_NAME_LIMIT bytes, and a longer name is refused (it is never cut to name a
// different file). Names of existing things (reading, deleting, removing,
// renaming from, asking what a name is) fall back, when the exact name does
// not exist, to a case-insensitive match component by component, as on the
// original platform. Creators use the name as given.
//
// Files are opened without sharing, as on the original platform: the process
// keeps a registry of its open files, keyed by device and inode, so a second
// open of an open file fails, and an open file cannot be deleted, replaced or
// renamed. Every descriptor is close-on-exec.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// An open file; NO_FILE (0) is none.
using FileHandle = int32_t;
constexpr FileHandle NO_FILE = 0;

// A name of this many bytes or more is refused.
constexpr uint32_t OS_NAME_LIMIT = 1024;

enum class PathKind : int32_t { MISSING = 0, FILE = 1, FOLDER = 2 };
enum class SeekFrom : int32_t { START = 0, CURRENT = 1, END = 2 };

// The name as handed to the operating system: '\' turned into '/'. False for
// a null or empty name and for one of OS_NAME_LIMIT bytes or more.
bool os_name(const char* name, std::string& out);
// The existing thing the name denotes, the exact name first, else the
// case-insensitive match (ties go to the bytewise smallest entry).
bool resolve_existing_name(const char* name, std::string& resolved);

// Reading an existing regular file; anything else (a folder, a device, a
// FIFO) is refused, without waiting on it.
FileHandle open_file_read(const char* name);
// Read and write access, replacing an existing regular file (its size
// becomes 0). Anything else at the name is refused, as is a folder.
FileHandle create_file(const char* name);
// Write access, created when missing; the position is moved to the end once
// (there is no append mode: a later seek and write overwrite in place).
FileHandle open_file_append(const char* name);
// As open_file_append, for private files in shared folders: the exact name
// only, a symbolic link or a file of another user at the name is refused, and
// a new file gets mode 0600.
FileHandle open_private_file_append(const char* name);
// Creates a new file exclusively (never an existing one, never through a
// link), mode 0600, named folder + first_name, or when that exists
// folder + variant_prefix + a number + "_" + variant_suffix. The full path of
// the file made is stored in path.
FileHandle create_unique_file(const std::string& folder, const std::string& first_name,
                              const std::string& variant_prefix, const std::string& variant_suffix,
                              std::string& path);

// What open_file_in_place found at a name (symbolic links not followed).
enum class InPlaceOpen : int32_t {
  NONE = 0,     // nothing, or a symbolic link: a writer replaces it, never follows it
  OPENED = 1,   // an existing regular file, opened for reading and writing
  REFUSED = 2,  // anything else, or a regular file the process may not read and write
};
// An existing regular file opened to be rewritten in place, nothing cut:
// its owner, group, mode, ACL and other names stay the file's own, and only
// the file's own permissions count, not its folder's.
InPlaceOpen open_file_in_place(const char* name, FileHandle& file);
// Cuts or extends the open file to size bytes (extended with zeros).
bool set_file_size(FileHandle file, int64_t size);

// What a writer that replaces a whole file finds at a name (symbolic links
// not followed).
enum class NameHolds : int32_t {
  NOTHING = 0,  // no entry
  LINK = 1,     // a symbolic link to a regular file or to nothing: replaced, never followed
  FILE = 2,     // a regular file
  OTHER = 3,    // a folder, device, FIFO, socket or a link to one of them: never replaced
};
struct NameState {
  NameHolds holds = NameHolds::NOTHING;
  bool writable = false;  // a FILE its mode lets this process write (running as a program or not)
  bool open_here = false; // a FILE this process holds open: never replaced
};
NameState name_state(const char* name);

// A new file for the bytes that will replace a file, made in folder (empty:
// the current one) as an ordinary new file is (0666 less the umask, or the
// folder's default ACL). Unnamed where the file system has unnamed files,
// so it goes with the process that made it; path is then empty. Elsewhere
// a named one of mode 0600, folder + stem (numbered when taken), path set,
// locked while it is open; those of the stem that killed writers left are
// removed first.
FileHandle create_replacement_file(const std::string& folder, const std::string& stem, std::string& path);
// Gives an unnamed file the name (on the file's own file system), with
// replace first removing a file left at that name (else a name taken
// fails). False for a named file.
bool link_replacement_file(FileHandle file, const std::string& name, bool replace);
// Makes file a stand-in for the regular file at like_name, so that a rename
// over it loses nothing the user keeps: true when like_name is this
// process's own file of one link and file now has its group, mode,
// extended attributes (the ACL among them) and file flags, and none it
// lacks. False when any of that is not so or cannot be given.
bool stand_in_for(FileHandle file, const std::string& like_name);
// Gives a named replacement file (mode 0600 while written) the mode an
// ordinary new file gets: 0666 less the umask.
bool give_new_file_mode(FileHandle file);
// Lets only the owner read and write the file (mode 0600).
bool make_file_private(FileHandle file);
// True when the name (not followed) still leads to the open file.
bool name_leads_to(const std::string& name, FileHandle file);
// Copies the first n bytes of from over those of to, at the same offsets,
// keeping holes: a hole of from becomes a hole of to (or zeros where to's
// file system makes none). progress(context, bytes done) follows each
// piece of at most REPLACEMENT_PIECE bytes. The sizes are not changed
// (to may grow by the bytes written).
constexpr int64_t REPLACEMENT_PIECE = int64_t{1} << 20;
bool overwrite_file(FileHandle from, FileHandle to, int64_t n, void (*progress)(void* context, int64_t done),
                    void* context);
// An exclusive lock that every writer of the engine takes across processes
// (on the open file itself, released when it closes). With wait false it
// fails at once when another holds it.
bool lock_file(FileHandle file, bool wait);
// The same lock on a folder, for the short steps of several writers in it:
// a positive token; 0 when the folder cannot be locked (then nothing is
// held); -1, with wait false, when another holds it.
int32_t lock_folder(const std::string& folder, bool wait);
void unlock_folder(int32_t lock);

// Bytes read (0 at the end), or -1 on an error or a bad handle.
int32_t read_file(FileHandle file, void* destination, uint32_t n);
// Bytes written, or -1.
int32_t write_file(FileHandle file, const void* source, uint32_t n);
// Moves the file position; new_position receives the resulting offset. False
// (position unchanged) when the seek fails, e.g. before the start.
bool seek_file(FileHandle file, int64_t distance, SeekFrom from, int64_t& new_position);
// Size in bytes, or -1.
int64_t file_size(FileHandle file);
// True when the file takes less room on disk than its size: it has holes
// (a copy then looks for runs of zeros to leave as holes, as `cp` does).
bool file_has_holes(FileHandle file);
// Closing NO_FILE or a stale handle does nothing.
void close_file(FileHandle file);
// Number of files the process holds open through this group.
int32_t open_file_count();

// A whole regular file mapped read-only: a live view of the file's bytes (a
// write to the file shows through), not a copy. The mapping outlives the
// handle it was made from; reading it after the file was cut shorter than
// size is a fault, so check mapped_file_current before each use and read it
// through copy_from_mapping or run_reading_mapping (the file can still be
// cut during the use).
struct MappedFile {
  const uint8_t* bytes = nullptr;  // null: nothing mapped
  int64_t size = 0;
  // What was mapped, to tell whether a name still denotes it as it was.
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  int64_t changed_seconds = 0;
  int64_t changed_nanoseconds = 0;
};
// Maps the file open at file (its size now). False, mapped left empty, when
// it cannot be mapped (an empty file, no address space, a bad handle).
bool map_file(FileHandle file, MappedFile& mapped);
// Unmapping an empty MappedFile does nothing; mapped is empty afterwards.
void unmap_file(MappedFile& mapped);
// A read of a mapping whose file was cut shorter meanwhile (by another
// thread or process, even during the read) faults. These make such reads
// safely: the fault ends the read, the answer is false and the process goes
// on. Faults of other code go to whatever handled them before.
bool copy_from_mapping(void* destination, const uint8_t* source, uint64_t n);
// Runs work(context) the same way: false when a read of a mapping faulted and
// cut work off. work must hold nothing that needs releasing when it is cut off
// (no objects with destructors, no locks, no allocations of its own).
bool run_reading_mapping(void (*work)(void* context), void* context);
// Test seam: called before each read that the two calls above make, so that
// a test can change the file between the reads of one use. Null: none.
using MappingReadSeam = void (*)();
void set_mapping_read_seam(MappingReadSeam seam);
// True when the name, exactly as given ('\' turned into '/'), still denotes
// the mapped file with its size, kind, owner, permissions and status-change
// time unchanged, and this group does not hold it open: then open_file_read
// would open that same file and map_file would map the same bytes.
bool mapped_file_current(const char* name, const MappedFile& mapped);

// A file (never a folder); fails while the file is open.
bool delete_file(const char* name);
// As delete_file, at the exact name only (no case-insensitive match): for a
// file the caller made there itself.
bool delete_exact_file(const std::string& name);
// Whether a writer may delete or replace what is at the name: true for
// nothing, a regular file this process may write, or a symbolic link to a
// regular file or to nothing (the link goes, its file stays); false for a
// file it may not write, a folder, a device, a FIFO, a socket or a link to
// one of them.
bool is_replaceable_file(const char* name);
// An empty folder only.
bool remove_folder(const char* name);
// One folder; its parent must exist. False when it exists already.
bool create_folder(const char* name);
// Renames a file or folder, replacing a file at to_name. Fails while either
// file is open.
bool rename_path(const char* from_name, const char* to_name);
// Gives to_name the permission bits of from_name (e.g. to keep a copied
// executable runnable).
bool copy_permissions(const char* from_name, const char* to_name);
// What the name denotes (symbolic links followed).
PathKind path_kind(const char* name);
// The regular file the name denotes, found as path_kind finds it: two names
// of one file (through "./", links or letter case) give the same pair.
// False when the name denotes no regular file.
bool file_identity(const char* name, uint64_t& device, uint64_t& inode);

// The current folder as the operating system reports it (no trailing '/').
bool current_folder(std::string& folder);
// The name is handed over as given, '\' turned into '/'.
bool set_current_folder(const char* name);

// $TMPDIR, else a folder of the user's own in "/tmp" (PRIVATE_TEMP_PREFIX
// and the user id, made mode 0700; when that name is taken by anything but
// such a folder, a new one of a name no one can foresee), with a trailing
// '/'.
constexpr const char* PRIVATE_TEMP_PREFIX = "/tmp/korvex-";
std::string temp_folder();
// The full path of the running executable.
bool executable_path(std::string& path);

}  // namespace platform
