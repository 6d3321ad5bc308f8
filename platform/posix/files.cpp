#include "platform/files.h"
#include "platform/posix/stream_descriptor.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/seam_hooks.h"

namespace platform {
namespace {

// One file the process holds open. Handles are descriptor + 1, so that a
// zero handle is none; a handle is valid only while it is listed here.
struct OpenFile {
  int fd;
  dev_t device;
  ino_t inode;
};

struct OpenFileRegistry {
  std::mutex lock;
  std::vector<OpenFile> files;
};

// Never destroyed: files may still be closed from at-exit steps.
OpenFileRegistry& registry() {
  static OpenFileRegistry* all = new OpenFileRegistry();
  return *all;
}

bool is_open_locked(OpenFileRegistry& r, dev_t device, ino_t inode) {
  for (const OpenFile& f : r.files) {
    if (f.device == device && f.inode == inode) return true;
  }
  return false;
}

// True when the thing at path (not followed) is a file the process holds open.
bool path_is_open(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  OpenFileRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return is_open_locked(r, st.st_dev, st.st_ino);
}

// Takes over fd: registers it, or closes it when its file is open already.
FileHandle register_descriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return NO_FILE;
  }
  OpenFileRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (is_open_locked(r, st.st_dev, st.st_ino)) {
    close(fd);
    return NO_FILE;
  }
  r.files.push_back(OpenFile{fd, st.st_dev, st.st_ino});
  return static_cast<FileHandle>(fd + 1);
}

// The descriptor of a live handle, or -1.
int descriptor_of(FileHandle file) {
  if (file <= NO_FILE) return -1;
  int fd = file - 1;
  OpenFileRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const OpenFile& f : r.files) {
    if (f.fd == fd) return fd;
  }
  return -1;
}

bool exists_no_follow(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool same_ignoring_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

// The entry of folder whose name equals component ignoring ASCII case; the
// bytewise smallest when several do.
bool find_entry_ignoring_case(const std::string& folder, const std::string& component,
                              std::string& found) {
  // Read in batches straight from the descriptor: every media-pack lookup
  // of a name with a missing folder comes here, and each system call counts.
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(dirent64) char batch[16384];
  bool any = false;
  for (;;) {
    const ssize_t got = getdents64(fd, batch, sizeof batch);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(batch + at);
      at += entry->d_reclen;
      if (!same_ignoring_case(entry->d_name, component.c_str())) continue;
      if (!any || std::strcmp(entry->d_name, found.c_str()) < 0) {
        found = entry->d_name;
        any = true;
      }
    }
  }
  close(fd);
  return any;
}

// Opening never waits (a FIFO with no writer, a device), so the kind can be
// checked first; the descriptor blocks again for the reads and writes.
int open_without_waiting(const std::string& path, int flags, mode_t mode) {
  int fd = open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Descriptor-level create or open for writing; O_CREAT without O_TRUNC so
// that an open file is refused before anything is cut. A created file must be
// a regular one: a device or FIFO at the name is never written as a file.
FileHandle open_for_writing(const std::string& path, int extra_flags, mode_t mode, bool truncate) {
  int fd = truncate ? open_without_waiting(path, O_RDWR | O_CREAT | extra_flags, mode)
                    : open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | extra_flags, mode);
  if (fd < 0) return NO_FILE;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (truncate && !S_ISREG(st.st_mode))) {
    close(fd);
    return NO_FILE;
  }
  FileHandle handle = register_descriptor(fd);
  if (handle == NO_FILE) return NO_FILE;
  if (truncate && ftruncate(fd, 0) != 0) {
    close_file(handle);
    return NO_FILE;
  }
  return handle;
}

FileHandle open_append_with(const char* name, bool private_file) {
  std::string path;
  if (!os_name(name, path)) return NO_FILE;
  // An existing file in another letter case is appended to, not doubled; a
  // private file takes its exact name only.
  std::string existing;
  if (!private_file && !exists_no_follow(path) && resolve_existing_name(name, existing)) {
    path = existing;
  }
  FileHandle handle = private_file ? open_for_writing(path, O_NOFOLLOW, 0600, false)
                                   : open_for_writing(path, 0, 0666, false);
  if (handle == NO_FILE) return NO_FILE;
  if (private_file) {
    // In a shared folder a file someone else made is not ours to write.
    struct stat st {};
    if (fstat(handle - 1, &st) != 0 || st.st_uid != geteuid() || !S_ISREG(st.st_mode)) {
      close_file(handle);
      return NO_FILE;
    }
  }
  if (lseek(handle - 1, 0, SEEK_END) < 0) {
    close_file(handle);
    return NO_FILE;
  }
  return handle;
}

}  // namespace

bool os_name(const char* name, std::string& out) {
  if (name == nullptr || name[0] == 0) return false;
  size_t length = std::strlen(name);
  if (length >= OS_NAME_LIMIT) return false;
  out.assign(name, length);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return true;
}

bool resolve_existing_name(const char* name, std::string& resolved) {
  std::string path;
  if (!os_name(name, path)) return false;
  if (exists_no_follow(path)) {
    resolved = path;
    return true;
  }
  std::string built;
  size_t start = 0;
  if (path[0] == '/') {
    built = "/";
    start = 1;
  }
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    bool last = end == path.size();
    if (!component.empty()) {
      std::string exact = built + component;
      if (exists_no_follow(exact)) {
        built = exact;
      } else {
        if (component == "." || component == "..") return false;
        std::string found;
        std::string folder = built.empty() ? std::string(".") : built;
        if (!find_entry_ignoring_case(folder, component, found)) return false;
        built += found;
      }
    }
    if (last) break;
    built += '/';
    start = end + 1;
  }
  if (!exists_no_follow(built)) return false;
  resolved = built;
  return true;
}

FileHandle open_file_read(const char* name) {
  std::string path;
  if (!resolve_existing_name(name, path)) return NO_FILE;
  int fd = open_without_waiting(path, O_RDONLY, 0);
  if (fd < 0) return NO_FILE;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return NO_FILE;
  }
  return register_descriptor(fd);
}

int open_stream_descriptor(const char* name) {
  std::string path;
  if (!resolve_existing_name(name, path)) return -1;
  int fd = open_without_waiting(path, O_RDONLY, 0);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

FileHandle create_file(const char* name) {
  std::string path;
  if (!os_name(name, path)) return NO_FILE;
  return open_for_writing(path, 0, 0666, true);
}

FileHandle open_file_append(const char* name) { return open_append_with(name, false); }

FileHandle open_private_file_append(const char* name) { return open_append_with(name, true); }

FileHandle create_unique_file(const std::string& folder, const std::string& first_name,
                              const std::string& variant_prefix, const std::string& variant_suffix,
                              std::string& path) {
  constexpr int VARIANT_ATTEMPTS = 1000;
  for (int attempt = 0; attempt <= VARIANT_ATTEMPTS; ++attempt) {
    std::string candidate = folder;
    if (attempt == 0) {
      candidate += first_name;
    } else {
      candidate += variant_prefix + std::to_string(attempt) + "_" + variant_suffix;
    }
    if (candidate.size() >= OS_NAME_LIMIT) return NO_FILE;
    int fd = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return NO_FILE;
    }
    FileHandle handle = register_descriptor(fd);
    if (handle == NO_FILE) {
      unlink(candidate.c_str());
      return NO_FILE;
    }
    path = candidate;
    return handle;
  }
  return NO_FILE;
}

InPlaceOpen open_file_in_place(const char* name, FileHandle& file) {
  file = NO_FILE;
  std::string path;
  if (!resolve_existing_name(name, path)) return InPlaceOpen::NONE;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return InPlaceOpen::NONE;
  if (S_ISLNK(st.st_mode)) return InPlaceOpen::NONE;
  if (!S_ISREG(st.st_mode)) return InPlaceOpen::REFUSED;
  // O_NOFOLLOW: a link put at the name meanwhile is refused, not followed.
  const int fd = open_without_waiting(path, O_RDWR | O_NOFOLLOW, 0);
  if (fd < 0) return InPlaceOpen::REFUSED;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    close(fd);
    return InPlaceOpen::REFUSED;
  }
  file = register_descriptor(fd);
  return file == NO_FILE ? InPlaceOpen::REFUSED : InPlaceOpen::OPENED;
}

bool set_file_size(FileHandle file, int64_t size) {
  const int fd = descriptor_of(file);
  if (fd < 0 || size < 0) return false;
  for (;;) {
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

namespace {

// The mode lets this process write the file; a program running from it
// (ETXTBSY) can still be replaced by a rename.
bool may_write(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || errno == ETXTBSY;
}

// The names of a file's extended attributes; empty where it has none or
// its file system keeps none.
std::vector<std::string> attribute_names(int fd, const std::string& path) {
  std::vector<std::string> names;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = fd >= 0 ? flistxattr(fd, nullptr, 0) : llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return names;
    std::string list(static_cast<size_t>(size), '\0');
    const ssize_t got = fd >= 0 ? flistxattr(fd, list.data(), list.size()) : llistxattr(path.c_str(), list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // grew meanwhile
    if (got <= 0) return names;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
      const size_t end = list.find('\0', at);
      if (end == std::string::npos || end == at) break;
      names.push_back(list.substr(at, end - at));
      at = end + 1;
    }
    return names;
  }
  return names;
}

// One attribute's value; false when it cannot be read.
bool attribute_value(int fd, const std::string& path, const std::string& name, std::string& value) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = fd >= 0 ? fgetxattr(fd, name.c_str(), nullptr, 0) : lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.assign(static_cast<size_t>(size), '\0');
    if (size == 0) return true;
    const ssize_t got = fd >= 0 ? fgetxattr(fd, name.c_str(), value.data(), value.size())
                                : lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    value.resize(static_cast<size_t>(got));
    return true;
  }
  return false;
}

// The file flags a user may set (append-only, no-dump and the like); 0
// where the file system has none.
int user_file_flags(int fd) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return flags & FS_FL_USER_MODIFIABLE;
}

bool stand_in_attributes(int fd, const std::string& like) {
  const std::vector<std::string> wanted = attribute_names(-1, like);
  for (const std::string& name : attribute_names(fd, std::string())) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() && fremovexattr(fd, name.c_str()) != 0) {
      return false;
    }
  }
  for (const std::string& name : wanted) {
    std::string value, present;
    if (!attribute_value(-1, like, name, value)) return false;
    if (attribute_value(fd, std::string(), name, present) && present == value) continue;
    if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

bool stand_in_flags(int fd, const std::string& like, const struct stat& like_status) {
  const int like_fd = open(like.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // The owner's own file it may not read: its flags cannot be read either,
  // and it could not be rewritten in place.
  if (like_fd < 0) return errno == EACCES;
  struct stat opened {};
  const bool same = fstat(like_fd, &opened) == 0 && opened.st_dev == like_status.st_dev && opened.st_ino == like_status.st_ino;
  const int wanted = same ? user_file_flags(like_fd) : 0;
  close(like_fd);
  if (!same) return false;
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return wanted == 0;
  if ((flags & FS_FL_USER_MODIFIABLE) == wanted) return true;
  flags = (flags & ~FS_FL_USER_MODIFIABLE) | wanted;
  return ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
}

// The process's umask, read once (it can only be read by setting it).
mode_t process_umask() {
  static const mode_t mask = [] {
    const mode_t found = umask(022);
    umask(found);
    return found;
  }();
  return mask;
}

// Zeros over n bytes of fd at offset: a hole where the file system makes
// one, else written zeros.
bool make_zeros(int fd, int64_t offset, int64_t n) {
  if (n <= 0) return true;
  if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(n)) == 0) {
    return true;
  }
  const std::vector<char> zeros(static_cast<size_t>(std::min<int64_t>(n, 1 << 16)), 0);
  for (int64_t done = 0; done < n;) {
    const ssize_t put = pwrite(fd, zeros.data(), static_cast<size_t>(std::min<int64_t>(n - done, static_cast<int64_t>(zeros.size()))),
                               static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += put;
  }
  return true;
}

// n bytes from offset of from to the same offset of to: in the kernel
// where it can, else read and written.
bool copy_bytes(int from, int to, int64_t offset, int64_t n, std::vector<char>& block) {
  off_t in = static_cast<off_t>(offset), out = static_cast<off_t>(offset);
  int64_t left = n;
  while (left > 0) {
    const ssize_t moved = copy_file_range(from, &in, to, &out, static_cast<size_t>(left), 0);
    if (moved > 0) {
      left -= moved;
      continue;
    }
    if (moved < 0 && errno == EINTR) continue;
    break;  // not here (another file system, no support) or at the end: the plain way
  }
  if (left > 0 && block.empty()) block.resize(static_cast<size_t>(REPLACEMENT_PIECE));
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    const ssize_t got = pread(from, block.data(), want, in);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = pwrite(to, block.data() + done, static_cast<size_t>(got - done), out + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
    in += got;
    out += got;
    left -= got;
  }
  return true;
}

}  // namespace

NameState name_state(const char* name) {
  NameState state;
  std::string path;
  if (!resolve_existing_name(name, path)) return state;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return state;
  if (S_ISLNK(st.st_mode)) {
    // Replacing a link removes the link only; a link to nothing is no file.
    const bool to_file = stat(path.c_str(), &st) == 0 ? S_ISREG(st.st_mode) : errno == ENOENT;
    state.holds = to_file ? NameHolds::LINK : NameHolds::OTHER;
    return state;
  }
  if (!S_ISREG(st.st_mode)) {
    state.holds = NameHolds::OTHER;
    return state;
  }
  state.holds = NameHolds::FILE;
  state.writable = may_write(path);
  OpenFileRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  state.open_here = is_open_locked(r, st.st_dev, st.st_ino);
  return state;
}

namespace {

// Named replacement files that writers killed before their end left: each
// writer holds a lock on its named file while it lives, so one that can be
// locked is left over. Run under the folder's lock, which writers hold
// while they make such a file or rename it away.
void remove_left_named_files(const std::string& folder, const std::string& stem) {
  constexpr int MISSING_RUN = 4;
  constexpr int LIMIT = 1000;
  int missing = 0;
  for (int k = 0; k <= LIMIT && missing < MISSING_RUN; ++k) {
    const std::string name = folder + stem + (k == 0 ? std::string() : std::to_string(k) + "_");
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      ++missing;
      continue;
    }
    missing = 0;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(name.c_str());
    close(fd);
  }
}

}  // namespace

FileHandle create_replacement_file(const std::string& folder, const std::string& stem, std::string& path) {
  path.clear();
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) return register_descriptor(fd);
  // No unnamed files on this file system (or in this kernel): a named one,
  // locked while it lives, those killed writers left removed first.
  if (errno != EOPNOTSUPP && errno != EISDIR) return NO_FILE;
  const int32_t lock = lock_folder(folder, true);
  if (lock > 0) remove_left_named_files(folder, stem);
  const FileHandle file = create_unique_file(folder, stem, stem, "", path);
  if (file != NO_FILE) flock(file - 1, LOCK_EX | LOCK_NB);
  unlock_folder(lock);
  return file;
}

bool link_replacement_file(FileHandle file, const std::string& name, bool replace) {
  const int fd = descriptor_of(file);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_nlink != 0 || name.empty() || name.size() >= OS_NAME_LIMIT) return false;
  struct stat left {};
  if (replace && lstat(name.c_str(), &left) == 0 && (S_ISDIR(left.st_mode) || unlink(name.c_str()) != 0)) return false;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc, a privileged process can still name it.
  return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool stand_in_for(FileHandle file, const std::string& like_name) {
  const int fd = descriptor_of(file);
  struct stat like {};
  struct stat own {};
  if (fd < 0 || lstat(like_name.c_str(), &like) != 0 || fstat(fd, &own) != 0) return false;
  if (!S_ISREG(like.st_mode) || like.st_uid != geteuid() || like.st_nlink != 1) return false;
  // The group first: a change of group clears the set-id bits.
  if (own.st_gid != like.st_gid && fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0) return false;
  if (fchmod(fd, like.st_mode & 07777) != 0) return false;
  if (!stand_in_attributes(fd, like_name) || !stand_in_flags(fd, like_name, like)) return false;
  return fstat(fd, &own) == 0 && own.st_mode == like.st_mode && own.st_gid == like.st_gid && own.st_uid == like.st_uid;
}

bool give_new_file_mode(FileHandle file) {
  const int fd = descriptor_of(file);
  return fd >= 0 && fchmod(fd, 0666 & ~process_umask()) == 0;
}

bool make_file_private(FileHandle file) {
  const int fd = descriptor_of(file);
  return fd >= 0 && fchmod(fd, 0600) == 0;
}

bool name_leads_to(const std::string& name, FileHandle file) {
  const int fd = descriptor_of(file);
  struct stat at_name {};
  struct stat opened {};
  return fd >= 0 && lstat(name.c_str(), &at_name) == 0 && fstat(fd, &opened) == 0 &&
         at_name.st_dev == opened.st_dev && at_name.st_ino == opened.st_ino;
}

bool overwrite_file(FileHandle from, FileHandle to, int64_t n, void (*progress)(void* context, int64_t done),
                    void* context) {
  const int in = descriptor_of(from);
  const int out = descriptor_of(to);
  if (in < 0 || out < 0 || n < 0) return false;
  std::vector<char> block;
  for (int64_t at = 0; at < n;) {
    // The next data at or after at; past the end (ENXIO) or where the file
    // system cannot tell (then all of it is data).
    off_t data = lseek(in, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) data = errno == ENXIO ? static_cast<off_t>(n) : static_cast<off_t>(at);
    const int64_t hole_end = std::min<int64_t>(data, n);
    if (hole_end > at) {
      if (!make_zeros(out, at, hole_end - at)) return false;
      at = hole_end;
      if (progress != nullptr) progress(context, at);
      continue;
    }
    off_t hole = lseek(in, static_cast<off_t>(at), SEEK_HOLE);
    if (hole < 0 || hole <= at) hole = static_cast<off_t>(n);
    const int64_t piece_end = std::min<int64_t>({static_cast<int64_t>(hole), n, at + REPLACEMENT_PIECE});
    if (!copy_bytes(in, out, at, piece_end - at, block)) return false;
    at = piece_end;
    if (progress != nullptr) progress(context, at);
  }
  return true;
}

bool lock_file(FileHandle file, bool wait) {
  const int fd = descriptor_of(file);
  if (fd < 0) return false;
  for (;;) {
    if (flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

int32_t lock_folder(const std::string& folder, bool wait) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;
  for (;;) {
    if (flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return fd + 1;
    if (errno != EINTR) break;
  }
  const bool busy = errno == EWOULDBLOCK;
  close(fd);
  return busy ? -1 : 0;
}

void unlock_folder(int32_t lock) {
  if (lock > 0) close(lock - 1);
}

int32_t read_file(FileHandle file, void* destination, uint32_t n) {
  int fd = descriptor_of(file);
  if (fd < 0) return -1;
  if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
  uint32_t total = 0;
  char* out = static_cast<char*>(destination);
  while (total < n) {
    ssize_t got = read(fd, out + total, n - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<uint32_t>(got);
  }
  return static_cast<int32_t>(total);
}

int32_t write_file(FileHandle file, const void* source, uint32_t n) {
  int fd = descriptor_of(file);
  if (fd < 0) return -1;
  if (n > 0x7FFFFFFFu) n = 0x7FFFFFFFu;
  uint32_t total = 0;
  const char* in = static_cast<const char*>(source);
  while (total < n) {
    ssize_t put = write(fd, in + total, n - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (put == 0) break;
    total += static_cast<uint32_t>(put);
  }
  return static_cast<int32_t>(total);
}

bool seek_file(FileHandle file, int64_t distance, SeekFrom from, int64_t& new_position) {
  int fd = descriptor_of(file);
  if (fd < 0) return false;
  int whence = from == SeekFrom::START ? SEEK_SET : from == SeekFrom::CURRENT ? SEEK_CUR : SEEK_END;
  off_t result = lseek(fd, static_cast<off_t>(distance), whence);
  if (result < 0) return false;
  new_position = static_cast<int64_t>(result);
  return true;
}

int64_t file_size(FileHandle file) {
  int fd = descriptor_of(file);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool file_has_holes(FileHandle file) {
  int fd = descriptor_of(file);
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<int64_t>(st.st_blocks) * 512 < static_cast<int64_t>(st.st_size);
}

void close_file(FileHandle file) {
  if (file <= NO_FILE) return;
  int fd = file - 1;
  OpenFileRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (size_t i = 0; i < r.files.size(); ++i) {
    if (r.files[i].fd == fd) {
      r.files.erase(r.files.begin() + static_cast<std::ptrdiff_t>(i));
      close(fd);
      return;
    }
  }
}

int32_t open_file_count() {
  OpenFileRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return static_cast<int32_t>(r.files.size());
}

namespace {

// Where a fault in a guarded read of a mapping jumps to, per thread; null
// outside such reads.
thread_local sigjmp_buf* mapping_recovery = nullptr;
struct sigaction earlier_bus_action;

void on_bus_error(int signal_number, siginfo_t* info, void* context) {
  sigjmp_buf* recovery = mapping_recovery;
  // A fault (not a signal sent by someone) inside a guarded read.
  if (recovery != nullptr && info != nullptr && info->si_code > 0) {
    mapping_recovery = nullptr;
    siglongjmp(*recovery, 1);
  }
  if (earlier_bus_action.sa_flags & SA_SIGINFO) {
    earlier_bus_action.sa_sigaction(signal_number, info, context);
    return;
  }
  if (earlier_bus_action.sa_handler != SIG_DFL && earlier_bus_action.sa_handler != SIG_IGN) {
    earlier_bus_action.sa_handler(signal_number);
    return;
  }
  if (earlier_bus_action.sa_handler == SIG_IGN && (info == nullptr || info->si_code <= 0)) return;
  // The default action: for a fault, returning runs the access again, which
  // now ends the process as it would have without this handler.
  signal(SIGBUS, SIG_DFL);
  if (info == nullptr || info->si_code <= 0) raise(SIGBUS);
}

// Once per process. SA_NODEFER leaves SIGBUS unblocked in the handler, so the
// jump out of it needs no saved signal mask.
bool install_bus_error_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, &earlier_bus_action) == 0;
}

struct MappingCopy {
  void* destination;
  const uint8_t* source;
  uint64_t n;
};

MappingReadSeam mapping_read_seam = nullptr;

void copy_mapping_bytes(void* context) {
  const MappingCopy* copy = static_cast<const MappingCopy*>(context);
  std::memcpy(copy->destination, copy->source, static_cast<size_t>(copy->n));
}

}  // namespace

bool run_reading_mapping(void (*work)(void* context), void* context) {
  static const bool installed = install_bus_error_handler();
  if (!installed) return false;
  if (mapping_read_seam != nullptr) mapping_read_seam();
  sigjmp_buf recovery;
  sigjmp_buf* const outer = mapping_recovery;
  if (sigsetjmp(recovery, 0) != 0) {
    mapping_recovery = outer;
    return false;
  }
  mapping_recovery = &recovery;
  work(context);
  mapping_recovery = outer;
  return true;
}

MappingReadSeam& seam_hooks::mapping_read = mapping_read_seam;

bool copy_from_mapping(void* destination, const uint8_t* source, uint64_t n) {
  if (n == 0) return true;
  MappingCopy copy = {destination, source, n};
  return run_reading_mapping(copy_mapping_bytes, &copy);
}

bool map_file(FileHandle file, MappedFile& mapped) {
  mapped = MappedFile();
  int fd = descriptor_of(file);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  void* at = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  if (at == MAP_FAILED) return false;
  mapped.bytes = static_cast<const uint8_t*>(at);
  mapped.size = static_cast<int64_t>(st.st_size);
  mapped.device = static_cast<uint64_t>(st.st_dev);
  mapped.inode = static_cast<uint64_t>(st.st_ino);
  mapped.mode = static_cast<uint32_t>(st.st_mode);
  mapped.owner = static_cast<uint32_t>(st.st_uid);
  mapped.group = static_cast<uint32_t>(st.st_gid);
  mapped.changed_seconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  mapped.changed_nanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
  return true;
}

void unmap_file(MappedFile& mapped) {
  if (mapped.bytes != nullptr) munmap(const_cast<uint8_t*>(mapped.bytes), static_cast<size_t>(mapped.size));
  mapped = MappedFile();
}

bool mapped_file_current(const char* name, const MappedFile& mapped) {
  if (mapped.bytes == nullptr) return false;
  std::string path;
  if (!os_name(name, path)) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if (static_cast<uint64_t>(st.st_dev) != mapped.device || static_cast<uint64_t>(st.st_ino) != mapped.inode ||
      static_cast<int64_t>(st.st_size) != mapped.size || static_cast<uint32_t>(st.st_mode) != mapped.mode ||
      static_cast<uint32_t>(st.st_uid) != mapped.owner || static_cast<uint32_t>(st.st_gid) != mapped.group ||
      static_cast<int64_t>(st.st_ctim.tv_sec) != mapped.changed_seconds ||
      static_cast<int64_t>(st.st_ctim.tv_nsec) != mapped.changed_nanoseconds) {
    return false;
  }
  // Opened through this group already, a second open would be refused.
  OpenFileRegistry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return !is_open_locked(r, st.st_dev, st.st_ino);
}

bool delete_file(const char* name) {
  std::string path;
  if (!resolve_existing_name(name, path)) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (path_is_open(path)) return false;
  return unlink(path.c_str()) == 0;
}

bool delete_exact_file(const std::string& name) {
  std::string path;
  if (!os_name(name.c_str(), path)) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (path_is_open(path)) return false;
  return unlink(path.c_str()) == 0;
}

bool is_replaceable_file(const char* name) {
  std::string path;
  if (!resolve_existing_name(name, path)) return true;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return true;
  if (S_ISLNK(st.st_mode)) {
    // Replacing a link removes the link only; a link to nothing is no file.
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode);
  }
  // Deleting or renaming over a file needs only the folder's write right:
  // a file this process may not write itself is kept, as a write to it
  // would be refused.
  return S_ISREG(st.st_mode) && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool remove_folder(const char* name) {
  std::string path;
  if (!resolve_existing_name(name, path)) return false;
  return rmdir(path.c_str()) == 0;
}

bool create_folder(const char* name) {
  std::string path;
  if (!os_name(name, path)) return false;
  return mkdir(path.c_str(), 0777) == 0;
}

bool rename_path(const char* from_name, const char* to_name) {
  std::string from;
  std::string to;
  if (!resolve_existing_name(from_name, from) || !os_name(to_name, to)) return false;
  if (path_is_open(from) || path_is_open(to)) return false;
  return rename(from.c_str(), to.c_str()) == 0;
}

bool copy_permissions(const char* from_name, const char* to_name) {
  std::string from;
  std::string to;
  if (!resolve_existing_name(from_name, from) || !resolve_existing_name(to_name, to)) return false;
  struct stat st {};
  if (stat(from.c_str(), &st) != 0) return false;
  return chmod(to.c_str(), st.st_mode & 07777) == 0;
}

PathKind path_kind(const char* name) {
  std::string path;
  if (!resolve_existing_name(name, path)) return PathKind::MISSING;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return PathKind::MISSING;
  return S_ISDIR(st.st_mode) ? PathKind::FOLDER : PathKind::FILE;
}

bool file_identity(const char* name, uint64_t& device, uint64_t& inode) {
  std::string path;
  if (!resolve_existing_name(name, path)) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  device = static_cast<uint64_t>(st.st_dev);
  inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool current_folder(std::string& folder) {
  char buffer[OS_NAME_LIMIT];
  if (getcwd(buffer, sizeof buffer) == nullptr) return false;
  folder = buffer;
  return true;
}

bool set_current_folder(const char* name) {
  std::string path;
  if (!os_name(name, path)) return false;
  return chdir(path.c_str()) == 0;
}

namespace {

// Whether path is (or is now made) a folder of this user's that no one
// else may enter: not a link, not someone else's.
bool own_private_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
  return true;
}

// /tmp is every user's: the log and the pack's extracted files go to a
// folder of the user's own there.
std::string private_temp_folder() {
  const std::string named = PRIVATE_TEMP_PREFIX + std::to_string(geteuid());
  if (own_private_folder(named)) return named + "/";
  static std::mutex made_lock;
  static std::string made;
  std::lock_guard<std::mutex> hold(made_lock);
  if (made.empty() || !own_private_folder(made)) {
    std::string pattern = named + "-XXXXXX";
    made = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
  }
  // With no folder of its own, one no one can make, whose opens fail.
  return made.empty() ? std::string("/dev/null/") : made + "/";
}

}  // namespace

std::string temp_folder() {
  const char* value = std::getenv("TMPDIR");
  if (value == nullptr || value[0] == 0) return private_temp_folder();
  std::string folder = value;
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool executable_path(std::string& path) {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return false;
  path.assign(buffer, static_cast<size_t>(n));
  return true;
}

}  // namespace platform
