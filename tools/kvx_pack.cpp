// kvx_pack: writes a copy of an executable with a media pack of the given
// files at its end.
//
//   kvx_pack EXECUTABLE OUTPUT FILE...
//   kvx_pack --list FILE
//
// Each file becomes one entry named by its last path component. An
// executable that already ends with a pack (or with several, one after
// another) keeps only its program part: the new pack holds every old entry
// and the given files, a given file replacing an old entry of the same name,
// so repacking never hides files the game already had. The output is written
// under a temporary name next to it and renamed into place only when
// complete, so a failure never leaves a half-written output. --list prints
// the entries of the pack the engine reads.
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "files/engine_log.h"
#include "files/media_pack.h"
#include "platform/files.h"
#include "tools/kvx_pack_texts.h"

namespace {

// The system's reason for the last failed call, or ours when it left none.
// A file's name in a message, escaped as the engine log shows names.
std::string shown(const std::string& name) { return log_name(name.data(), name.size()); }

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

// One line per entry of the pack the engine reads: name, size, stored size.
int list_pack(const char* name) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!read_whole_file(name, bytes, reason)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_READ_TEXT, shown(name).c_str(), reason.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  MediaPackContents contents;
  if (!read_media_packs(bytes.data(), bytes.size(), contents, reason)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_LIST_TEXT, shown(name).c_str(), reason.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  if (contents.packs.empty()) return 0;
  for (const MediaPackEntry& entry : contents.packs.back()) {
    std::printf(KVX_PACK_LIST_LINE_TEXT, shown(entry.name).c_str(), entry.size, entry.stored_size);
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : KVX_PACK_EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], KVX_PACK_LIST_OPTION) == 0) {
    if (argc != 3) {
      std::fputs(KVX_PACK_USAGE_TEXT, stderr);
      return KVX_PACK_EXIT_USAGE;
    }
    return list_pack(argv[2]);
  }
  if (argc < 3) {
    std::fputs(KVX_PACK_USAGE_TEXT, stderr);
    return KVX_PACK_EXIT_USAGE;
  }
  const std::string executable = argv[1];
  const std::string output = argv[2];

  std::vector<uint8_t> input;
  std::string reason;
  if (!read_whole_file(executable.c_str(), input, reason)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_READ_TEXT, shown(executable).c_str(), reason.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  MediaPackContents contents;
  if (!read_media_packs(input.data(), input.size(), contents, reason)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_REPACK_TEXT, shown(executable).c_str(), reason.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  std::vector<MediaPackSource> given;
  for (int i = 3; i < argc; ++i) {
    MediaPackSource source;
    source.name = last_component(argv[i]);
    if (!read_whole_file(argv[i], source.bytes, reason)) {
      std::fprintf(stderr, KVX_PACK_CANNOT_READ_TEXT, shown(argv[i]).c_str(), reason.c_str());
      return KVX_PACK_EXIT_FAILED;
    }
    given.push_back(std::move(source));
  }
  // Two given files of one name stay a duplicate, which the pack refuses.
  const std::vector<MediaPackSource> sources = repack_media_sources(input.data(), contents, std::move(given));
  std::vector<uint8_t> pack(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(contents.program_size));
  std::string error;
  if (!append_media_pack(pack, sources, error)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_PACK_TEXT, error.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  if (!write_beside_and_rename(output, executable, pack, reason)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_WRITE_TEXT, shown(output).c_str(), reason.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  return 0;
}
