#include "files/directory_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "files/file_system_commands.h"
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

// Names that tie ignoring case, differ only in case, hold bytes above
// ASCII and are prefixes of each other at many lengths, after a shared
// prefix (in either case) or none.
std::set<std::string> awkward_names(const std::string& prefix) {
  const char alphabet[] = {'a', 'A', 'b', 'B', '.', '_', '\xC3', '\xA9', '\xFF', 'Z'};
  const uint32_t stem_lengths[] = {0, 1, 7, 8, 11, 12, 13, 16, 20};
  std::set<std::string> made;
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 4000; ++i) {
    std::string name;
    for (char c : prefix) name += next(2) == 0 ? c : static_cast<char>(upper_ascii(c));
    // A stem of one letter pair in either case, then a short tail.
    const uint32_t stem = stem_lengths[next(sizeof stem_lengths / sizeof stem_lengths[0])];
    for (uint32_t k = 0; k < stem; ++k) name += static_cast<char>((k % 2 == 0 ? 'a' : 'b') - (next(2) == 0 ? 0 : 32));
    const uint32_t tail = next(4);
    for (uint32_t k = 0; k < tail; ++k) name += alphabet[next(sizeof alphabet)];
    if (!name.empty() && name != "." && name != "..") made.insert(name);
  }
  return made;
}

// The listing's order, made another way: by bytes, then kept in that order
// where the names are equal ignoring case.
Names in_listing_order(Names names) {
  std::sort(names.begin(), names.end());
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return compare_names_nocase(EngineString(a.c_str()), EngineString(b.c_str())) < 0;
  });
  return names;
}

// The same names in any order the system gives them come out in one order:
// ignoring case, and names equal but for case by their bytes, upper case
// first. Made in sorted order they come back from a memory file system
// newest first, the order a sort with a poor pivot is slowest on (where
// there is none to write at /dev/shm, the disk's order alone is tried).
TEST_F(DirectoryListing, ManyNamesComeInOrderIgnoringCaseThenByTheirBytes) {
  std::vector<fs::path> places = {root()};
  std::error_code error;
  const fs::path memory_folder = fs::path("/dev/shm") / root().filename();
  if (fs::create_directory(memory_folder, error)) places.push_back(memory_folder);
  // Gone however the test ends, as the scratch folder is.
  struct Remove {
    const fs::path& folder;
    ~Remove() {
      std::error_code ignored;
      fs::current_path(fs::temp_directory_path(), ignored);
      fs::remove_all(folder, ignored);
    }
  } remove_memory_folder{memory_folder};
  for (const char* prefix : {"", "shot-2026-12-17_"}) {
    const std::set<std::string> made = awkward_names(prefix);
    for (const fs::path& place : places) {
      fs::current_path(place);
      int i = 0;
      Names folders = {".", ".."};
      Names files;
      for (const std::string& name : made) {
        if (++i % 10 == 0) {
          fs::create_directory(name);
          folders.push_back(name);
        } else {
          write_bytes(name, "x");
          files.push_back(name);
        }
      }
      ASSERT_GT(folders.size(), 200u);
      ASSERT_GT(files.size(), 2000u);
      Names expected = in_listing_order(folders);
      for (const std::string& name : in_listing_order(files)) expected.push_back(name);

      EXPECT_EQ(list_directory(EngineString("*.*"), names), files.size() + 65536.0 * folders.size()) << place;
      EXPECT_EQ(listed(), expected) << "prefix \"" << prefix << "\" in " << place;
      for (const std::string& name : made) fs::remove(name);
    }
  }
  fs::current_path(root());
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
