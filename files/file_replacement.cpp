#include "files/file_replacement.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "files/testing/seam_hooks.h"
#include "platform/files.h"

namespace {

ReplacementStepSeam step_seam = nullptr;

void step(ReplacementStep reached, int64_t bytes) {
  if (step_seam != nullptr) step_seam(reached, bytes);
}

void report_rewritten(void*, int64_t done) { step(ReplacementStep::REWRITTEN, done); }

std::string base_name(const std::string& target) {
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

// The name of a file of the replacement beside a file of that base name:
// base + suffix, the base cut at a character's start where the whole would
// pass a folder entry's limit with the numbers the name may be given.
std::string beside_name(const std::string& base, const char* suffix) {
  constexpr size_t ENTRY_LIMIT = 255;
  constexpr size_t NUMBER_ROOM = 5;  // "1000_"
  const size_t room = ENTRY_LIMIT - NUMBER_ROOM - std::char_traits<char>::length(suffix);
  size_t keep = std::min(base.size(), room);
  while (keep > 0 && keep < base.size() && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  return base.substr(0, keep) + suffix;
}

// Nothing, a link, or a file the caller may write and does not hold open.
bool replaceable(const platform::NameState& state) {
  if (state.holds == platform::NameHolds::OTHER) return false;
  return state.holds != platform::NameHolds::FILE || (state.writable && !state.open_here);
}

// The old bytes' file kept after a rewrite that could not put them back:
// named where it was made, beside the target (an older one of its own
// replaced) or in the temporary folder (beside those of other folders'
// files of that name, numbered).
void keep_old_bytes(platform::FileHandle old_bytes, const std::string& old_path, const std::string& made_in,
                    const std::string& folder, const std::string& target) {
  // Made as a new file is, it would let others read what may be a private
  // file's bytes.
  if (!old_path.empty() || !platform::make_file_private(old_bytes)) return;
  const std::string name = made_in + beside_name(base_name(target), STORE_OLD_SUFFIX);
  if (made_in == folder) {
    platform::link_replacement_file(old_bytes, name, true);
    return;
  }
  constexpr int NAMES = 100;
  for (int k = 0; k < NAMES; ++k) {
    if (platform::link_replacement_file(old_bytes, k == 0 ? name : name + std::to_string(k), false)) return;
  }
}

// The new bytes written over the existing file, under its lock. The old
// bytes they cover are copied aside first; when any step fails they are put
// back and the old size restored.
bool rewrite_in_place(FileReplacement& replacement) {
  platform::FileHandle target = platform::NO_FILE;
  if (platform::open_file_in_place(replacement.target.c_str(), target) != platform::InPlaceOpen::OPENED) return false;
  if (!platform::lock_file(target, false)) {
    step(ReplacementStep::LOCK_BUSY, replacement.written);
    if (!platform::lock_file(target, true)) {
      platform::close_file(target);
      return false;
    }
  }
  const int64_t new_size = platform::file_size(replacement.file);
  const int64_t old_size = platform::file_size(target);
  const int64_t covered = std::min(new_size, old_size);
  // Replaced while this writer waited: the name no longer leads to it.
  bool ready = new_size >= 0 && old_size >= 0 && platform::name_leads_to(replacement.target, target);
  std::string old_path;
  std::string made_in = replacement.folder;
  platform::FileHandle old_bytes = platform::NO_FILE;
  if (ready && covered > 0) {
    const std::string stem = beside_name(base_name(replacement.target), STORE_OLD_SUFFIX);
    old_bytes = platform::create_replacement_file(made_in, stem, old_path);
    if (old_bytes == platform::NO_FILE) {
      made_in = platform::temp_folder();
      old_bytes = platform::create_replacement_file(made_in, stem, old_path);
    }
    ready = old_bytes != platform::NO_FILE && platform::set_file_size(old_bytes, covered) &&
            platform::overwrite_file(target, old_bytes, covered, nullptr, nullptr);
  }
  bool written = false;
  bool keep_old = false;
  if (ready) {
    step(ReplacementStep::PLACING, replacement.written);
    // The name is checked before the cut (bytes past the new size are not in
    // the old bytes' copy), under the folder's lock, so that no writer of
    // the engine renames over it in between.
    written = platform::overwrite_file(replacement.file, target, new_size, report_rewritten, nullptr);
    if (written) {
      const int32_t lock = platform::lock_folder(replacement.folder, true);
      written = platform::name_leads_to(replacement.target, target) && platform::set_file_size(target, new_size);
      platform::unlock_folder(lock);
    }
    if (!written) {
      const bool restored = (covered == 0 || platform::overwrite_file(old_bytes, target, covered, nullptr, nullptr)) &&
                            platform::set_file_size(target, old_size);
      if (!restored && old_bytes != platform::NO_FILE) {
        keep_old_bytes(old_bytes, old_path, made_in, replacement.folder, replacement.target);
        keep_old = true;
      }
    }
  }
  platform::close_file(old_bytes);
  if (!old_path.empty() && !keep_old) platform::delete_exact_file(old_path);
  platform::close_file(target);
  return written;
}

// The new file renamed over the name, unnamed ones named beside it first:
// under the folder's lock the one name, a file a killed writer left there
// replaced; without the lock, or where what is there cannot be removed (a
// folder, another user's file in a shared folder), a name no other writer
// has.
bool rename_into_place(FileReplacement& replacement, bool locked) {
  constexpr int OTHER_NAMES = 100;
  for (int k = 0; replacement.sibling.empty(); ++k) {
    if (k == OTHER_NAMES) return false;
    const std::string named = replacement.folder + beside_name(base_name(replacement.target), STORE_SIBLING_SUFFIX) +
                              (k == 0 ? "" : std::to_string(k));
    if (platform::link_replacement_file(replacement.file, named, locked && k == 0)) replacement.sibling = named;
  }
  platform::close_file(replacement.file);
  replacement.file = platform::NO_FILE;
  step(ReplacementStep::PLACING, replacement.written);
  if (!platform::rename_path(replacement.sibling.c_str(), replacement.target.c_str())) return false;
  replacement.sibling.clear();
  return true;
}

// Under the folder's lock, so that writers of the engine name their new
// files one at a time: the name is looked at again (another process may
// have put something else there meanwhile) and the new file made its
// stand-in; where it cannot be, the file is rewritten in place.
bool place_beside(FileReplacement& replacement) {
  int32_t lock = platform::lock_folder(replacement.folder, false);
  if (lock < 0) {
    step(ReplacementStep::LOCK_BUSY, replacement.written);
    lock = platform::lock_folder(replacement.folder, true);
  }
  const platform::NameState state = platform::name_state(replacement.target.c_str());
  bool placed = false;
  if (replaceable(state)) {
    if (state.holds == platform::NameHolds::FILE && !platform::stand_in_for(replacement.file, replacement.target)) {
      platform::unlock_folder(lock);
      return rewrite_in_place(replacement);
    }
    if (state.holds != platform::NameHolds::FILE && !replacement.sibling.empty()) {
      platform::give_new_file_mode(replacement.file);
    }
    placed = rename_into_place(replacement, lock > 0);
  }
  platform::unlock_folder(lock);
  return placed;
}

}  // namespace

ReplacementStepSeam& files_seam_hooks::replacement_step = step_seam;

bool begin_file_replacement(const char* name, FileReplacement& replacement) {
  replacement = FileReplacement();
  std::string target;
  if (!platform::resolve_existing_name(name, target) && !platform::os_name(name, target)) return false;
  // A folder at the name stays, empty or not: removed first, it would be
  // lost when the save then fails.
  if (platform::path_kind(target.c_str()) == platform::PathKind::FOLDER) return false;
  const platform::NameState state = platform::name_state(target.c_str());
  if (!replaceable(state)) return false;
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string stem = beside_name(base_name(target), STORE_SIBLING_SUFFIX);
  std::string sibling;
  platform::FileHandle file = platform::create_replacement_file(folder, stem, sibling);
  const bool beside = file != platform::NO_FILE;
  // In a folder the caller may not write only an existing file can be
  // written, in place; its new bytes wait in the temporary folder.
  if (!beside && state.holds == platform::NameHolds::FILE) {
    file = platform::create_replacement_file(platform::temp_folder(), stem, sibling);
  }
  if (file == platform::NO_FILE) return false;
  replacement.target = target;
  replacement.folder = folder;
  replacement.sibling = sibling;
  replacement.file = file;
  replacement.beside = beside;
  return true;
}

bool file_replacement_write(FileReplacement& replacement, const void* bytes, uint32_t n) {
  if (replacement.failed || replacement.file == platform::NO_FILE) return false;
  if (n > static_cast<uint32_t>(INT32_MAX) ||
      (n > 0 && platform::write_file(replacement.file, bytes, n) != static_cast<int32_t>(n))) {
    replacement.failed = true;
    return false;
  }
  replacement.written += n;
  step(ReplacementStep::WRITTEN, replacement.written);
  return true;
}

bool file_replacement_skip(FileReplacement& replacement, uint32_t n) {
  if (replacement.failed || replacement.file == platform::NO_FILE) return false;
  int64_t at = 0;
  if (!platform::seek_file(replacement.file, n, platform::SeekFrom::CURRENT, at)) {
    replacement.failed = true;
    return false;
  }
  replacement.written += n;
  step(ReplacementStep::WRITTEN, replacement.written);
  return true;
}

bool finish_file_replacement(FileReplacement& replacement, bool keep) {
  if (replacement.file == platform::NO_FILE) return false;
  bool placed = false;
  if (keep && !replacement.failed) placed = replacement.beside ? place_beside(replacement) : rewrite_in_place(replacement);
  platform::close_file(replacement.file);
  replacement.file = platform::NO_FILE;
  if (!replacement.sibling.empty()) platform::delete_exact_file(replacement.sibling);
  replacement.sibling.clear();
  // Old bytes an earlier rewrite could not put back are out of date now
  // (that name exactly: a user's file of it in other letters stays).
  if (placed) {
    const std::string old_bytes = replacement.folder + beside_name(base_name(replacement.target), STORE_OLD_SUFFIX);
    if (platform::path_kind(old_bytes.c_str()) == platform::PathKind::FILE) platform::delete_exact_file(old_bytes);
  }
  return placed;
}

bool replace_file_bytes(const char* name, const std::string& bytes) {
  FileReplacement replacement;
  if (!begin_file_replacement(name, replacement)) return false;
  const bool fits = bytes.size() <= INT32_MAX;
  if (fits) file_replacement_write(replacement, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return finish_file_replacement(replacement, fits);
}
