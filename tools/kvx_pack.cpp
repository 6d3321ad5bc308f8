// kvx_pack: writes a copy of an executable with a media pack of the given
// files at its end.
//
//   kvx_pack EXECUTABLE OUTPUT FILE...
//
// Each file becomes one entry named by its last path component. An
// executable that already ends with a pack (or with several, one after
// another) keeps only its program part: the new pack holds every old entry
// and the given files, a given file replacing an old entry of the same name,
// so repacking never hides files the game already had. The output is written
// under a temporary name next to it and renamed into place only when
// complete, so a failure never leaves a half-written output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "files/media_pack.h"
#include "platform/files.h"
#include "tools/kvx_pack_texts.h"

namespace {

// The system's reason for the last failed call, or ours when it left none.
std::string reason_or(int error_number, const char* otherwise) {
  return error_number != 0 ? std::string(std::strerror(error_number)) : std::string(otherwise);
}

bool read_whole_file(const char* name, std::vector<uint8_t>& bytes, std::string& reason) {
  errno = 0;
  platform::FileHandle file = platform::open_file_read(name);
  if (file == platform::NO_FILE) {
    reason = reason_or(errno, KVX_PACK_NOT_A_FILE_TEXT);
    return false;
  }
  errno = 0;
  const int64_t size = platform::file_size(file);
  bool ok = size >= 0 && size <= INT32_MAX;
  if (!ok) reason = size < 0 ? reason_or(errno, KVX_PACK_NOT_A_FILE_TEXT) : KVX_PACK_TOO_LARGE_TEXT;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    errno = 0;
    ok = size == 0 || platform::read_file(file, bytes.data(), static_cast<uint32_t>(size)) == size;
    if (!ok) reason = reason_or(errno, KVX_PACK_CUT_SHORT_TEXT);
  }
  platform::close_file(file);
  return ok;
}

std::string last_component(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(static_cast<uint8_t>(a[i])) != lower_ascii(static_cast<uint8_t>(b[i]))) return false;
  }
  return true;
}

// Cuts every pack off the end of bytes, last first, and puts their entries
// in kept; an entry of a later pack wins over one of the same name in an
// earlier pack, as it did when the engine read that later pack.
bool take_old_packs(std::vector<uint8_t>& bytes, std::vector<MediaPackSource>& kept, std::string& reason) {
  for (;;) {
    size_t program_size = 0;
    std::vector<MediaPackSource> entries;
    if (!split_media_pack(bytes.data(), bytes.size(), program_size, entries, reason)) return false;
    if (program_size == bytes.size()) return true;
    bytes.resize(program_size);
    std::vector<MediaPackSource> earlier;
    for (MediaPackSource& entry : entries) {
      bool shadowed = false;
      for (const MediaPackSource& later : kept) shadowed = shadowed || same_name(later.name, entry.name);
      if (!shadowed) earlier.push_back(std::move(entry));
    }
    // Directory order: the earlier pack's files first.
    for (MediaPackSource& entry : kept) earlier.push_back(std::move(entry));
    kept = std::move(earlier);
  }
}

// Writes bytes to a new temporary file beside output, then renames it over
// output. The temporary file is gone whatever happens.
bool write_beside_and_rename(const std::string& output, const std::string& executable,
                             const std::vector<uint8_t>& bytes, std::string& reason) {
  const std::string folder = folder_of(output);
  const std::string temp_name = "." + last_component(output) + KVX_PACK_TEMP_SUFFIX;
  std::string temp_path;
  errno = 0;
  platform::FileHandle file = platform::create_unique_file(folder, temp_name, temp_name, "", temp_path);
  if (file == platform::NO_FILE) {
    reason = reason_or(errno, "no temporary file could be made beside it");
    return false;
  }
  errno = 0;
  bool ok = bytes.empty() ||
            platform::write_file(file, bytes.data(), static_cast<uint32_t>(bytes.size())) ==
                static_cast<int32_t>(bytes.size());
  if (!ok) reason = reason_or(errno, "the disk took only part of it");
  platform::close_file(file);
  if (ok) {
    errno = 0;
    ok = platform::copy_permissions(executable.c_str(), temp_path.c_str());
    if (!ok) reason = reason_or(errno, "its permissions could not be set");
  }
  if (ok) {
    errno = 0;
    ok = platform::rename_path(temp_path.c_str(), output.c_str());
    if (!ok) reason = reason_or(errno, "the finished copy could not be renamed to it");
  }
  if (!ok) platform::delete_file(temp_path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs(KVX_PACK_USAGE_TEXT, stderr);
    return KVX_PACK_EXIT_USAGE;
  }
  const std::string executable = argv[1];
  const std::string output = argv[2];

  std::vector<uint8_t> pack;
  std::string reason;
  if (!read_whole_file(executable.c_str(), pack, reason)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_READ_TEXT, executable.c_str(), reason.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  std::vector<MediaPackSource> old_entries;
  if (!take_old_packs(pack, old_entries, reason)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_REPACK_TEXT, executable.c_str(), reason.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  std::vector<MediaPackSource> given;
  for (int i = 3; i < argc; ++i) {
    MediaPackSource source;
    source.name = last_component(argv[i]);
    if (!read_whole_file(argv[i], source.bytes, reason)) {
      std::fprintf(stderr, KVX_PACK_CANNOT_READ_TEXT, argv[i], reason.c_str());
      return KVX_PACK_EXIT_FAILED;
    }
    given.push_back(std::move(source));
  }
  // The old entries no given file replaces, then the given files (two of one
  // name among them stay a duplicate, which the pack refuses).
  std::vector<MediaPackSource> sources;
  for (MediaPackSource& entry : old_entries) {
    bool replaced = false;
    for (const MediaPackSource& source : given) replaced = replaced || same_name(source.name, entry.name);
    if (!replaced) sources.push_back(std::move(entry));
  }
  for (MediaPackSource& source : given) sources.push_back(std::move(source));
  std::string error;
  if (!append_media_pack(pack, sources, error)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_PACK_TEXT, error.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  if (!write_beside_and_rename(output, executable, pack, reason)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_WRITE_TEXT, output.c_str(), reason.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  return 0;
}
