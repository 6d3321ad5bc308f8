// kvx_pack: appends a media pack of the given files to a copy of an
// executable.
//
//   kvx_pack EXECUTABLE OUTPUT FILE...
//
// Each file becomes one entry named by its last path component. The output is
// written under a temporary name next to it and renamed into place only when
// complete, so a failure never leaves a half-written output.
#include <cstdio>
#include <string>
#include <vector>

#include "files/media_pack.h"
#include "platform/files.h"
#include "tools/kvx_pack_texts.h"

namespace {


bool read_whole_file(const char* name, std::vector<uint8_t>& bytes) {
  platform::FileHandle file = platform::open_file_read(name);
  if (file == platform::NO_FILE) return false;
  int64_t size = platform::file_size(file);
  bool ok = size >= 0 && size <= INT32_MAX;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = size == 0 || platform::read_file(file, bytes.data(), static_cast<uint32_t>(size)) == size;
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
                             const std::vector<uint8_t>& bytes) {
  const std::string folder = folder_of(output);
  const std::string temp_name = "." + last_component(output) + KVX_PACK_TEMP_SUFFIX;
  std::string temp_path;
  platform::FileHandle file = platform::create_unique_file(folder, temp_name, temp_name, "", temp_path);
  if (file == platform::NO_FILE) return false;
  bool ok = bytes.empty() ||
            platform::write_file(file, bytes.data(), static_cast<uint32_t>(bytes.size())) ==
                static_cast<int32_t>(bytes.size());
  platform::close_file(file);
  ok = ok && platform::copy_permissions(executable.c_str(), temp_path.c_str());
  ok = ok && platform::rename_path(temp_path.c_str(), output.c_str());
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
  if (!read_whole_file(executable.c_str(), pack)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_READ_TEXT, executable.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  std::vector<MediaPackSource> sources;
  for (int i = 3; i < argc; ++i) {
    MediaPackSource source;
    source.name = last_component(argv[i]);
    if (!read_whole_file(argv[i], source.bytes)) {
      std::fprintf(stderr, KVX_PACK_CANNOT_READ_TEXT, argv[i]);
      return KVX_PACK_EXIT_FAILED;
    }
    sources.push_back(std::move(source));
  }
  std::string error;
  if (!append_media_pack(pack, sources, error)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_PACK_TEXT, error.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  if (!write_beside_and_rename(output, executable, pack)) {
    std::fprintf(stderr, KVX_PACK_CANNOT_WRITE_TEXT, output.c_str());
    return KVX_PACK_EXIT_FAILED;
  }
  return 0;
}
