// Helpers of the file-channel, media-pack and codec tests: a scratch folder
// that also serves as the temporary folder, whole-file reads and writes, and
// packs built by the same library call as the pack tool.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "files/media_pack.h"
#include "platform/environment.h"

namespace files_test {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A fresh folder, also made $TMPDIR, removed afterwards.
class Scratch {
 public:
  Scratch() {
    root_ = fs::temp_directory_path() / ("kvx-files-" + std::to_string(std::random_device()()));
    fs::create_directories(root_);
    had_tmpdir_ = platform::get_environment("TMPDIR", old_tmpdir_);
    platform::set_environment("TMPDIR", root_.c_str());
  }
  ~Scratch() {
    platform::set_environment("TMPDIR", had_tmpdir_ ? old_tmpdir_.c_str() : "");
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& root() const { return root_; }
  std::string path(const std::string& name) const { return (root_ / name).string(); }

 private:
  fs::path root_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

// A stand-in executable followed by a pack of the given files.
inline std::string make_pack(const std::vector<MediaPackSource>& sources,
                             const std::string& head = "\x7f" "ELF stand-in executable") {
  std::vector<uint8_t> pack(head.begin(), head.end());
  std::string error;
  EXPECT_TRUE(append_media_pack(pack, sources, error)) << error;
  return std::string(pack.begin(), pack.end());
}

}  // namespace files_test
