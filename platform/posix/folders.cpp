/*
 * Finds the user's documents and local data folders from XDG variables, falling back to HOME, and
 * lists a folder's entries into one packed name buffer. It also sets a new file's mode, copied
 * from a sample file or derived from the umask. local_app_data_folder also tries to create its
 * folder, mode 0700, through make_folder_with_parents.
 */
#include "platform/folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

void strip_trailing_slashes(std::string& path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
}

bool environment_value(const char* name, std::string& value) {
  const char* found = std::getenv(name);
  if (!found || !*found) return false;
  value = found;
  return true;
}

bool is_folder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p with the given mode for each missing level.
bool make_folder_with_parents(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  // i runs up to size() so the whole path is the last level; for "/a/b", mkdir is called on "/a"
  // and then "/a/b", and i=0 is skipped because that prefix would be empty.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string level = path.substr(0, i);
    // An existing level is accepted; the final is_folder check rejects a path that exists but is a
    // file.
    if (mkdir(level.c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return is_folder(path);
}

}  // namespace

bool list_folder(const char* path, FolderListing& listing) {
  listing.names.clear();
  listing.entries.clear();
  if (!path || !*path) return false;
  DIR* dir = opendir(path);
  if (!dir) return false;
  const int dir_fd = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    bool folder = entry->d_type == DT_DIR;
    // Symlinks, and file systems that leave d_type unknown, need a stat relative to the open
    // folder, which follows links, to tell whether an entry is a folder.
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat info;
      folder = fstatat(dir_fd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }
    const size_t length = std::strlen(entry->d_name);
    // Offsets and lengths are stored as uint32_t, so the name and its NUL must fit; otherwise the
    // listing stops and still returns true.
    if (listing.names.size() + length + 1 > UINT32_MAX) break;  // past what an entry can point at
    listing.entries.push_back(FolderEntry{static_cast<uint32_t>(listing.names.size()), static_cast<uint32_t>(length), folder});
    // length + 1 copies the NUL too, so each name is a C string at its offset; "." and ".." are
    // kept.
    listing.names.append(entry->d_name, length + 1);
  }
  closedir(dir);
  return true;
}

bool documents_folder(std::string& path) {
  std::string found;
  if (!environment_value("XDG_DOCUMENTS_DIR", found)) {
    if (!environment_value("HOME", found)) return false;
    strip_trailing_slashes(found);
    // A HOME of "/" would give "//Documents"; clearing it gives "/Documents".
    if (found == "/") found.clear();
    found += "/Documents";
  }
  strip_trailing_slashes(found);
  path = found;
  return true;
}

bool local_app_data_folder(std::string& path) {
  std::string found;
  // Only an absolute XDG_DATA_HOME counts; a relative one is ignored.
  if (!environment_value("XDG_DATA_HOME", found) || found[0] != '/') {
    if (!environment_value("HOME", found)) return false;
    strip_trailing_slashes(found);
    if (found == "/") found.clear();
    found += "/.local/share";
  }
  strip_trailing_slashes(found);
  if (!is_folder(found)) make_folder_with_parents(found, 0700);
  path = found;
  return true;
}

bool set_created_file_mode(const char* name, const char* like_name) {
  if (!name || !*name) return false;
  mode_t mode = 0;
  struct stat like;
  if (like_name && *like_name && stat(like_name, &like) == 0 && S_ISREG(like.st_mode)) {
    mode = like.st_mode & 0777;
  } else {
    // The umask can only be read by setting it; the main thread alone makes
    // files, so putting it straight back is safe.
    const mode_t mask = umask(022);
    umask(mask);
    mode = 0666 & ~mask;
  }
  return chmod(name, mode) == 0;
}

}  // namespace platform
