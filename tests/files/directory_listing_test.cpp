#include "files/directory_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using scratch::write_bytes;

class DirectoryListing : public scratch::ScratchFolder {
 protected:
  void TearDown() override {
    array_release<EngineString>(names);
    scratch::ScratchFolder::TearDown();
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < names.size0; ++i) out.emplace_back(array_at<EngineString>(names, i)->data);
    return out;
  }
  EngineArray names{};
};

using Names = std::vector<std::string>;

TEST_F(DirectoryListing, FoldersFirstThenMatchingFilesEachSortedIgnoringCase) {
  fs::create_directory("b");
  fs::create_directory("A");
  for (const char* file : {"z.txt", "Y.TXT", "x.bmp", "README", "a.b.txt"}) write_bytes(file, "x");
  fs::create_directory_symlink("b", "link-to-b");
  fs::create_symlink("missing-target", "dangling");

  const struct {
    const char* pattern;
    Names expected;
    double result;
  } cases[] = {
      {"*.txt", {".", "..", "A", "b", "link-to-b", "a.b.txt", "Y.TXT", "z.txt"}, 3 + 65536.0 * 5},
      {"*.*", {".", "..", "A", "b", "link-to-b", "a.b.txt", "dangling", "README", "x.bmp", "Y.TXT", "z.txt"},
       6 + 65536.0 * 5},
      {"?.txt", {".", "..", "A", "b", "link-to-b", "Y.TXT", "z.txt"}, 2 + 65536.0 * 5},
      {"nothing", {".", "..", "A", "b", "link-to-b"}, 65536.0 * 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_directory(EngineString(c.pattern), names), c.result) << c.pattern;
    EXPECT_EQ(listed(), c.expected) << c.pattern;
  }
}

TEST_F(DirectoryListing, TheExampleFolder) {
  fs::create_directory("b");
  fs::create_directory("A");
  for (const char* file : {"z.txt", "Y.TXT", "x.bmp"}) write_bytes(file, "x");
  EXPECT_EQ(list_directory(EngineString("*.txt"), names), 262146.0);
  EXPECT_EQ(listed(), (Names{".", "..", "A", "b", "Y.TXT", "z.txt"}));
}

TEST_F(DirectoryListing, AFolderThatCannotBeReadGivesNothing) {
  write_bytes("one.txt", "x");
  ASSERT_EQ(list_directory(EngineString("*.*"), names), 1 + 65536.0 * 2);
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove("../gone");
  EXPECT_EQ(list_directory(EngineString("*.*"), names), 0.0);
  EXPECT_EQ(names.size0, 0);
  EXPECT_TRUE(listed().empty());
}

}  // namespace
