/*
 * Checks the platform layer's file-name lookups against real files in a fresh temporary folder.
 * The first test asks for names in another letter case and expects path_kind and
 * resolve_existing_name to find each file and give back its on-disk spelling. The second test
 * expects file_identity to give one device and inode pair for every route to one regular file, and
 * to fail for a folder or a missing name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// A folder far larger than one read of its entries: a name in another letter
// case is found wherever its entry falls, and the bytewise smallest of
// several matches wins.
TEST(FileNames, AnotherLetterCaseIsFoundInALargeFolder) {
  // A random suffix keeps separate runs from sharing one folder.
  const fs::path root = fs::temp_directory_path() / ("kvx-names-" + std::to_string(std::random_device()()));
  const fs::path folder = root / "Media";
  fs::create_directories(folder);
  char name[64];
  // %04d numbers the files 0000 to 2999, so 3000 entries in all.
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(name, sizeof name, "picture-%04d-of-the-large-folder.png", i);
    std::ofstream(folder / name) << i;
  }
  // These two names differ only in letter case. "Zebra.PNG" is expected to win because 'Z' (0x5A)
  // sorts bytewise before 'z' (0x7A).
  std::ofstream(folder / "Zebra.PNG") << "upper";
  std::ofstream(folder / "zebra.png") << "lower";
  // These are the first, a middle and the last of the numbered files.
  for (int i : {0, 1234, 2999}) {
    std::snprintf(name, sizeof name, "/MEDIA/Picture-%04d-OF-the-large-folder.PNG", i);
    const std::string asked = root.string() + name;
    EXPECT_EQ(platform::path_kind(asked.c_str()), platform::PathKind::FILE) << asked;
    std::string resolved;
    ASSERT_TRUE(platform::resolve_existing_name(asked.c_str(), resolved)) << asked;
    // The resolved path keeps the stored case of both the folder and the file.
    std::snprintf(name, sizeof name, "/Media/picture-%04d-of-the-large-folder.png", i);
    EXPECT_EQ(resolved, root.string() + name);
  }
  std::string resolved;
  ASSERT_TRUE(platform::resolve_existing_name((root.string() + "/media/ZEBRA.png").c_str(), resolved));
  EXPECT_EQ(resolved, (folder / "Zebra.PNG").string());
  // No file numbered 3000 was created, so this name must be missing.
  EXPECT_EQ(platform::path_kind((root.string() + "/media/picture-3000-of-the-large-folder.png").c_str()),
            platform::PathKind::MISSING);
  // The error_code overload keeps a cleanup failure from throwing.
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

// Every name of one regular file gives its one identity; another file, a
// folder or nothing gives another or none.
TEST(FileNames, EveryNameOfAFileGivesItsIdentity) {
  const fs::path root = fs::temp_directory_path() / ("kvx-identity-" + std::to_string(std::random_device()()));
  fs::create_directories(root / "sub");
  std::ofstream(root / "model.vxm") << "one";
  // Same bytes as model.vxm, but a separate file, so it must have its own identity.
  std::ofstream(root / "other.vxm") << "one";
  fs::create_symlink(root / "model.vxm", root / "soft.vxm");
  fs::create_hard_link(root / "model.vxm", root / "hard.vxm");
  const std::string base = root.string() + "/";
  uint64_t device = 0, inode = 0;
  ASSERT_TRUE(platform::file_identity((base + "model.vxm").c_str(), device, inode));
  // Each name reaches model.vxm by another route: a "." component, upper case, a "..", the
  // symlink, the hard link, and a backslash separator.
  for (const char* name : {"./model.vxm", "MODEL.VXM", "sub/../model.vxm", "soft.vxm", "hard.vxm", ".\\model.vxm"}) {
    uint64_t d = 0, i = 0;
    ASSERT_TRUE(platform::file_identity((base + name).c_str(), d, i)) << name;
    EXPECT_TRUE(d == device && i == inode) << name;
  }
  uint64_t d = 0, i = 0;
  ASSERT_TRUE(platform::file_identity((base + "other.vxm").c_str(), d, i));
  EXPECT_FALSE(d == device && i == inode);
  EXPECT_FALSE(platform::file_identity((base + "sub").c_str(), d, i));
  EXPECT_FALSE(platform::file_identity((base + "missing.vxm").c_str(), d, i));
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace
