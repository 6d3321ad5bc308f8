#include "files/directory_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "files/file_system_commands.h"
#include "platform/folders.h"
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

// Many names that tie ignoring case, differ only in case, hold bytes above
// ASCII, and are prefixes of each other at many lengths: the listing keeps
// exactly the order the engine's string sort gives them, including which of
// two tied names comes first.
TEST_F(DirectoryListing, ManyNamesComeInTheOrderOfTheEngineStringSort) {
  const char alphabet[] = {'a', 'A', 'b', 'B', '.', '_', '\xC3', '\xA9', '\xFF', 'Z'};
  const uint32_t stem_lengths[] = {0, 1, 7, 8, 11, 12, 13, 16, 20};
  std::set<std::string> made;
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 4000; ++i) {
    // A stem of one letter pair in either case, then a short tail.
    std::string name;
    const uint32_t stem = stem_lengths[next(sizeof stem_lengths / sizeof stem_lengths[0])];
    for (uint32_t k = 0; k < stem; ++k) name += static_cast<char>((k % 2 == 0 ? 'a' : 'b') - (next(2) == 0 ? 0 : 32));
    const uint32_t tail = next(4);
    for (uint32_t k = 0; k < tail; ++k) name += alphabet[next(sizeof alphabet)];
    if (name.empty() || name == "." || name == ".." || !made.insert(name).second) continue;
    if (i % 10 == 0) {
      fs::create_directory(name);
    } else {
      write_bytes(name, "x");
    }
  }

  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::list_folder(".", entries));
  std::vector<EngineString> folders;
  std::vector<EngineString> files;
  for (const platform::FolderEntry& entry : entries) (entry.is_folder ? folders : files).emplace_back(entry.name.c_str());
  ASSERT_GT(folders.size(), 200u);
  ASSERT_GT(files.size(), 2000u);
  Names expected;
  for (std::vector<EngineString>* part : {&folders, &files}) {
    sort_strings(part->data(), part->data() + part->size() - 1, compare_names_nocase);
    for (const EngineString& name : *part) expected.emplace_back(name.data);
  }

  EXPECT_EQ(list_directory(EngineString("*.*"), names), files.size() + 65536.0 * folders.size());
  EXPECT_EQ(listed(), expected);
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
