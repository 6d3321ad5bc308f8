// A fresh folder for one test, made current while the test runs; the old
// current folder comes back and the folder goes afterwards.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace scratch {

namespace fs = std::filesystem;

inline std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

inline void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    root_ = fs::temp_directory_path() / ("kvx-test-" + std::to_string(std::random_device()()));
    fs::create_directories(root_);
    fs::current_path(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path previous_;
  fs::path root_;
};

// As ScratchFolder, with TMPDIR (and so the engine log) inside it.
class ScratchWithLog : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    had_tmpdir_ = tmp != nullptr;
    if (tmp) old_tmpdir_ = tmp;
    fs::create_directory(root() / "tmp");
    setenv("TMPDIR", (root() / "tmp").c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    ScratchFolder::TearDown();
  }
  std::string log() const { return read_bytes(root() / "tmp" / "ErrorLog.txt"); }
  // Names in the folder (the tmp folder left out).
  std::vector<std::string> entries(const fs::path& folder = ".") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().filename() != "tmp") names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

}  // namespace scratch
