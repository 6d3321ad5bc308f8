// Writers that replace a whole file, against files the caller does not own:
// a file the caller may not write itself (mode 444 for an unprivileged user)
// is kept, mode and all, and the write fails as a failed write does; a file
// it may write is rewritten in place, as `cp` onto it does, keeping its
// owner, group, mode, ACL and links, also in a folder it may not write; a
// symbolic link is replaced, and the file it names left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "files/file_channel.h"
#include "files/file_replacement.h"
#include "files/file_system_commands.h"
#include "files/ini_store.h"
#include "files/line_store.h"
#include "scratch_folder.h"
#include "support/unprivileged_child.h"

namespace {

using scratch::read_bytes;
using scratch::write_bytes;
namespace fs = std::filesystem;

struct Writer {
  const char* what;
  // Writes at the name; false when the writer says it failed (the stores
  // say nothing: true).
  bool (*write)(const char* name);
  bool tells;
};

const Writer WRITERS[] = {
    {"copy_file",
     [](const char* name) {
       copy_file(EngineString("source.txt"), EngineString(name));
       return last_error.error_code == 0;
     },
     true},
    {"INI write-back",
     [](const char* name) {
       ini_open(EngineString(name));
       ini_set(EngineString("Old"), EngineString("key"), EngineString("new"));
       ini_open(EngineString(""));
       return true;
     },
     false},
    {"line store write-back",
     [](const char* name) {
       line_file_put(name, 0, EngineString("new"));
       line_file_switch(line_file_store(), nullptr);
       return true;
     },
     false},
    {"channel opened for writing",
     [](const char* name) {
       FileChannel channel;
       const bool written = file_channel_open_write(channel, name) && file_channel_write(channel, "new", 3);
       file_channel_close(channel);
       return written;
     },
     true},
};

constexpr size_t WRITER_COUNT = sizeof WRITERS / sizeof WRITERS[0];

// The writers that replace a file whole through the shared replacement
// (the channel deletes and creates anew, as the original platform's did),
// and the replacement itself, as models and pictures use it.
const Writer REPLACING_WRITERS[] = {
    WRITERS[0],
    WRITERS[1],
    WRITERS[2],
    {"replace_file_bytes", [](const char* name) { return replace_file_bytes(name, "replaced bytes"); }, true},
};
constexpr size_t REPLACING_WRITER_COUNT = sizeof REPLACING_WRITERS / sizeof REPLACING_WRITERS[0];

std::string target_name(size_t k) { return "target-" + std::to_string(k) + ".txt"; }

struct stat status_of(const std::string& name) {
  struct stat st {};
  EXPECT_EQ(lstat(name.c_str(), &st), 0) << name;
  return st;
}

// An access ACL: the owner, the named user and the mask read and write, the
// group and others read (the kernel's xattr form, version 2).
std::string acl_letting_write(uint32_t user) {
  std::string acl;
  auto put = [&acl](uint32_t value, int width) {
    for (int i = 0; i < width; ++i) acl += static_cast<char>(value >> (8 * i));
  };
  put(2, 4);
  const struct {
    uint16_t tag, perm;
    uint32_t id;
  } entries[] = {{0x01, 6, UINT32_MAX}, {0x02, 6, user}, {0x04, 4, UINT32_MAX}, {0x10, 6, UINT32_MAX}, {0x20, 4, UINT32_MAX}};
  for (const auto& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return acl;
}

std::string acl_of(const std::string& name) {
  char buffer[256];
  const ssize_t n = getxattr(name.c_str(), "system.posix_acl_access", buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

std::string locked_name(size_t k) { return "locked-" + std::to_string(k) + ".txt"; }
std::string open_name(size_t k) { return "open-" + std::to_string(k) + ".txt"; }

std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ReadOnlyTargets : public scratch::ScratchFolder {};

TEST_F(ReadOnlyTargets, AFileTheCallerMayNotWriteIsKeptAndOneBesideItReplaced) {
  // The unprivileged user may make files in the folder: only the mode of the
  // file itself is in the way.
  fs::permissions(root(), fs::perms::all);
  write_bytes("source.txt", "copied bytes");
  const std::string old_bytes = "[Old]\r\nkey=old\r\n";
  for (size_t k = 0; k < WRITER_COUNT; ++k) {
    write_bytes(locked_name(k), old_bytes);
    fs::permissions(locked_name(k), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    write_bytes(open_name(k), old_bytes);
    fs::permissions(open_name(k), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  }
  const std::vector<std::string> before = entries();
  test_support::expect_as_an_unprivileged_user([] {
    bool as_expected = true;
    for (size_t k = 0; k < WRITER_COUNT; ++k) {
      const Writer& w = WRITERS[k];
      const bool locked_written = w.write(locked_name(k).c_str());
      const bool open_written = w.write(open_name(k).c_str());
      if (w.tells && (locked_written || !open_written)) as_expected = false;
    }
    return as_expected;
  });
  for (size_t k = 0; k < WRITER_COUNT; ++k) {
    SCOPED_TRACE(WRITERS[k].what);
    EXPECT_EQ(read_bytes(locked_name(k)), old_bytes);
    EXPECT_EQ(fs::status(locked_name(k)).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_NE(read_bytes(open_name(k)), old_bytes);
  }
  EXPECT_EQ(entries(), before);  // nothing left beside them
}

// Root writing onto a user's files, with a second name each: the files
// keep their owner, group, mode and inode, and both names show the bytes.
TEST_F(ReadOnlyTargets, WritersRewriteAnExistingFileKeepingItsOwnerModeAndLinks) {
  write_bytes("source.txt", "copied bytes");
  const std::string old_bytes = "[Old]\r\nkey=old\r\n";
  constexpr uid_t OWNER = 54311;
  constexpr gid_t GROUP = 54312;
  const bool as_root = geteuid() == 0;
  for (size_t k = 0; k < REPLACING_WRITER_COUNT; ++k) {
    write_bytes(target_name(k), old_bytes);
    fs::permissions(target_name(k), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    if (as_root) {
      ASSERT_EQ(chown(target_name(k).c_str(), OWNER, GROUP), 0);
    }
    fs::create_hard_link(target_name(k), "second-" + target_name(k));
  }
  const std::vector<std::string> before = entries();
  for (size_t k = 0; k < REPLACING_WRITER_COUNT; ++k) {
    const Writer& w = REPLACING_WRITERS[k];
    SCOPED_TRACE(w.what);
    const struct stat old_status = status_of(target_name(k));
    EXPECT_TRUE(w.write(target_name(k).c_str()));
    const struct stat status = status_of(target_name(k));
    EXPECT_NE(read_bytes(target_name(k)), old_bytes);
    EXPECT_EQ(read_bytes("second-" + target_name(k)), read_bytes(target_name(k)));
    EXPECT_EQ(status.st_ino, old_status.st_ino);
    EXPECT_EQ(status.st_nlink, 2u);
    EXPECT_EQ(status.st_uid, old_status.st_uid);
    EXPECT_EQ(status.st_gid, old_status.st_gid);
    EXPECT_EQ(status.st_mode, old_status.st_mode);
    if (as_root) {
      EXPECT_EQ(status.st_uid, OWNER);
    }
  }
  EXPECT_EQ(entries(), before);  // nothing left beside them
}

// Another user writes files it may write, in a folder it may not: one of
// its own, and one of root's that an ACL lets it write. Both are written,
// the ACL kept, nothing left in the folder.
TEST_F(ReadOnlyTargets, AnotherUserWritesItsFilesInAFolderItMayNotWriteKeepingTheirACL) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  write_bytes("source.txt", "copied bytes");
  const std::string old_bytes = "[Old]\r\nkey=old\r\n";
  const std::string acl = acl_letting_write(test_support::UNPRIVILEGED_ID);
  for (size_t k = 0; k < REPLACING_WRITER_COUNT; ++k) {
    write_bytes("own-" + target_name(k), old_bytes);
    ASSERT_EQ(chown(("own-" + target_name(k)).c_str(), test_support::UNPRIVILEGED_ID, test_support::UNPRIVILEGED_ID), 0);
    write_bytes("acl-" + target_name(k), old_bytes);
    ASSERT_EQ(setxattr(("acl-" + target_name(k)).c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0), 0);
  }
  const std::vector<std::string> before = entries();
  test_support::expect_as_an_unprivileged_user([] {
    bool written = true;
    for (size_t k = 0; k < REPLACING_WRITER_COUNT; ++k) {
      written = REPLACING_WRITERS[k].write(("own-" + target_name(k)).c_str()) && written;
      written = REPLACING_WRITERS[k].write(("acl-" + target_name(k)).c_str()) && written;
    }
    return written;
  });
  for (size_t k = 0; k < REPLACING_WRITER_COUNT; ++k) {
    SCOPED_TRACE(REPLACING_WRITERS[k].what);
    EXPECT_NE(read_bytes("own-" + target_name(k)), old_bytes);
    EXPECT_NE(read_bytes("acl-" + target_name(k)), old_bytes);
    EXPECT_EQ(acl_of("acl-" + target_name(k)), acl);
    EXPECT_EQ(status_of("acl-" + target_name(k)).st_uid, 0u);
    EXPECT_EQ(status_of("own-" + target_name(k)).st_uid, test_support::UNPRIVILEGED_ID);
  }
  EXPECT_EQ(entries(), before);
}

// A link to a file the writer may not write is replaced by the new file;
// the file it named keeps its bytes.
TEST_F(ReadOnlyTargets, ALinkToAFileTheCallerMayNotWriteIsReplacedAndItsFileKept) {
  fs::permissions(root(), fs::perms::all);
  write_bytes("source.txt", "copied bytes");
  const std::string old_bytes = "[Old]\r\nkey=old\r\n";
  write_bytes("locked.txt", old_bytes);
  fs::permissions("locked.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (size_t k = 0; k < REPLACING_WRITER_COUNT; ++k) fs::create_symlink("locked.txt", "link-" + target_name(k));
  test_support::expect_as_an_unprivileged_user([] {
    bool written = true;
    for (size_t k = 0; k < REPLACING_WRITER_COUNT; ++k) {
      written = REPLACING_WRITERS[k].write(("link-" + target_name(k)).c_str()) && written;
    }
    return written;
  });
  for (size_t k = 0; k < REPLACING_WRITER_COUNT; ++k) {
    SCOPED_TRACE(REPLACING_WRITERS[k].what);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("link-" + target_name(k))));
    EXPECT_NE(read_bytes("link-" + target_name(k)), old_bytes);
  }
  EXPECT_EQ(read_bytes("locked.txt"), old_bytes);
}

}  // namespace
