#include "files/file_replacement.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "files/testing/seam_hooks.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace {

ReplacementRewriteSeam rewrite_seam = nullptr;

// A new file named after the target with suffix: in the target's folder,
// else (when elsewhere will do) in the temporary folder.
platform::FileHandle create_beside(const std::string& target, const char* suffix, bool elsewhere_too,
                                   std::string& path) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = (slash == std::string::npos ? target : target.substr(slash + 1)) + suffix;
  platform::FileHandle file = platform::create_unique_file(folder, name, name, "", path);
  if (file == platform::NO_FILE && elsewhere_too) {
    file = platform::create_unique_file(platform::temp_folder(), name, name, "", path);
  }
  return file;
}

// The first n bytes of from written over the first n of to.
bool copy_start(platform::FileHandle from, platform::FileHandle to, int64_t n) {
  int64_t at = 0;
  if (!platform::seek_file(from, 0, platform::SeekFrom::START, at) ||
      !platform::seek_file(to, 0, platform::SeekFrom::START, at)) {
    return false;
  }
  std::vector<uint8_t> block(REPLACEMENT_COPY_BLOCK);
  for (int64_t done = 0; done < n;) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(n - done, REPLACEMENT_COPY_BLOCK));
    if (platform::read_file(from, block.data(), static_cast<uint32_t>(want)) != want ||
        platform::write_file(to, block.data(), static_cast<uint32_t>(want)) != want) {
      return false;
    }
    done += want;
  }
  return true;
}

// The new bytes written over the existing file. The old bytes they cover
// are copied aside first; when the rewrite fails they are put back and the
// old size restored.
bool rewrite_in_place(FileReplacement& replacement) {
  const int64_t new_size = platform::file_size(replacement.file);
  const int64_t old_size = platform::file_size(replacement.in_place);
  if (new_size < 0 || old_size < 0) return false;
  const int64_t covered = std::min(new_size, old_size);
  std::string old_path;
  platform::FileHandle old_bytes = platform::NO_FILE;
  if (covered > 0) {
    old_bytes = create_beside(replacement.target, STORE_OLD_SUFFIX, true, old_path);
    if (old_bytes == platform::NO_FILE) return false;
    if (!copy_start(replacement.in_place, old_bytes, covered)) {
      platform::close_file(old_bytes);
      platform::delete_file(old_path.c_str());
      return false;
    }
  }
  if (rewrite_seam != nullptr) rewrite_seam();
  const bool written = copy_start(replacement.file, replacement.in_place, new_size) &&
                       platform::set_file_size(replacement.in_place, new_size);
  bool keep_old_copy = false;
  if (!written) {
    const bool restored = (covered == 0 || copy_start(old_bytes, replacement.in_place, covered)) &&
                          platform::set_file_size(replacement.in_place, old_size);
    keep_old_copy = !restored;
  }
  if (old_bytes != platform::NO_FILE) {
    platform::close_file(old_bytes);
    if (!keep_old_copy) platform::delete_file(old_path.c_str());
  }
  return written;
}

}  // namespace

ReplacementRewriteSeam& files_seam_hooks::replacement_rewrite = rewrite_seam;

bool begin_file_replacement(const char* name, FileReplacement& replacement) {
  replacement = FileReplacement();
  std::string target;
  if (!platform::resolve_existing_name(name, target) && !platform::os_name(name, target)) return false;
  // A folder at the name stays, empty or not: removed first, it would be
  // lost when the save then fails.
  if (platform::path_kind(target.c_str()) == platform::PathKind::FOLDER) return false;
  platform::FileHandle existing = platform::NO_FILE;
  const platform::InPlaceOpen found = platform::open_file_in_place(target.c_str(), existing);
  if (found == platform::InPlaceOpen::REFUSED) return false;
  // Renamed over the name: a link to a device or a FIFO stays.
  if (found == platform::InPlaceOpen::NONE && !platform::is_replaceable_file(target.c_str())) return false;
  const bool in_place = found == platform::InPlaceOpen::OPENED;
  std::string sibling;
  // A rename needs the sibling in the same folder; a rewrite in place can
  // take it from anywhere.
  const platform::FileHandle file = create_beside(target, STORE_SIBLING_SUFFIX, in_place, sibling);
  if (file == platform::NO_FILE) {
    platform::close_file(existing);
    return false;
  }
  replacement.target = target;
  replacement.sibling = sibling;
  replacement.file = file;
  replacement.in_place = existing;
  return true;
}

bool file_replacement_write(FileReplacement& replacement, const void* bytes, uint32_t n) {
  if (replacement.failed || replacement.file == platform::NO_FILE) return false;
  if (n > static_cast<uint32_t>(INT32_MAX) ||
      (n > 0 && platform::write_file(replacement.file, bytes, n) != static_cast<int32_t>(n))) {
    replacement.failed = true;
    return false;
  }
  return true;
}

bool file_replacement_skip(FileReplacement& replacement, uint32_t n) {
  if (replacement.failed || replacement.file == platform::NO_FILE) return false;
  int64_t at = 0;
  if (!platform::seek_file(replacement.file, n, platform::SeekFrom::CURRENT, at)) {
    replacement.failed = true;
    return false;
  }
  return true;
}

bool finish_file_replacement(FileReplacement& replacement, bool keep) {
  if (replacement.file == platform::NO_FILE) return false;
  bool replaced = keep && !replacement.failed;
  if (replacement.in_place != platform::NO_FILE) {
    if (replaced) replaced = rewrite_in_place(replacement);
    platform::close_file(replacement.in_place);
    replacement.in_place = platform::NO_FILE;
    platform::close_file(replacement.file);
    replacement.file = platform::NO_FILE;
    platform::delete_file(replacement.sibling.c_str());
    return replaced;
  }
  platform::close_file(replacement.file);
  replacement.file = platform::NO_FILE;
  if (replaced) {
    platform::set_created_file_mode(replacement.sibling.c_str(), replacement.target.c_str());
    replaced = platform::rename_path(replacement.sibling.c_str(), replacement.target.c_str());
  }
  if (!replaced) platform::delete_file(replacement.sibling.c_str());
  return replaced;
}

bool replace_file_bytes(const char* name, const std::string& bytes) {
  FileReplacement replacement;
  if (!begin_file_replacement(name, replacement)) return false;
  const bool fits = bytes.size() <= INT32_MAX;
  if (fits) file_replacement_write(replacement, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return finish_file_replacement(replacement, fits);
}
