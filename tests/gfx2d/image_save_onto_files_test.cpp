// A picture saved onto an existing file rewrites it in place, as `cp` onto
// it does: the file keeps its owner, group, mode and other names, and a
// user writes a file of its own in a folder it may not write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "gfx2d/image_writers.h"
#include "picture_fixtures.h"
#include "support/unprivileged_child.h"

namespace {

using namespace picture_testing;

// Reads the whole file as raw bytes.
Bytes read_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ImageSaveOntoFiles : public PictureFolder {
 protected:
  void TearDown() override { release_image_buffer(image_); }
  ImageBuffer image_;
};

TEST_F(ImageSaveOntoFiles, AnExistingFileKeepsItsOwnerModeAndLinks) {
  make_image(image_, 2, 2, {{9, 9, 9, 255}, {1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}});
  // 1000 bytes of 0x55, content no saved picture here can have.
  const Bytes old_bytes(1000, 0x55);
  const bool as_root = geteuid() == 0;
  for (const char* name : {"user.bmp", "user.png", "user.jpg"}) {
    SCOPED_TRACE(name);
    const fs::path file = root() / name;
    const fs::path second = root() / (std::string("second-") + name);
    write_file(name, old_bytes);
    // Mode 0640 and, under root, a foreign owner and group. A save that replaced the file would
    // reset these.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    if (as_root) {
      ASSERT_EQ(chown(file.c_str(), 54311, 54312), 0);
    }
    // The second name must see the new bytes and the inode must stay the same, which shows the
    // file was written in place.
    fs::create_hard_link(file, second);
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    ASSERT_TRUE(save_image(file.c_str(), image_));
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(read_back(file), old_bytes);
    EXPECT_EQ(read_back(second), read_back(file));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
}

TEST_F(ImageSaveOntoFiles, AUserSavesOntoItsFileInAFolderItMayNotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  make_image(image_, 1, 1, {{9, 9, 9, 255}});
  // Mode 0755: the unprivileged user may enter and read the folder but may not create files in it.
  fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  const Bytes old_bytes(1000, 0x55);
  const char* const names[] = {"own.bmp", "own.png", "own.jpg"};
  for (const char* name : names) {
    write_file(name, old_bytes);
    ASSERT_EQ(chown((root() / name).c_str(), test_support::UNPRIVILEGED_ID, test_support::UNPRIVILEGED_ID), 0);
  }
  test_support::expect_as_an_unprivileged_user([&] {
    bool saved = true;
    // The save comes before && so every name is tried, even after a failure.
    for (const char* name : names) saved = save_image((root() / name).c_str(), image_) && saved;
    return saved;
  });
  for (const char* name : names) EXPECT_NE(read_back(root() / name), old_bytes) << name;
  // The folder still holds only the three files, so the saves left no extra file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root()), fs::directory_iterator()), 3);
}

}  // namespace
