// Replacing a file against other processes: a writer killed at each step,
// two writers onto one name, a name replaced during a rewrite, a program
// running from the file, what a rename keeps of the file it replaces, and
// the log line of a copy that failed.
#include "files/file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "files/file_system_commands.h"
#include "files/write_refusal.h"
#include "scratch_folder.h"
#include "support/unprivileged_child.h"

namespace {

using scratch::read_bytes;
using scratch::write_bytes;
namespace fs = std::filesystem;

constexpr size_t FILE_BYTES = size_t{8} << 20;
// Only catches a hang: every wait below is for a child's report or end.
constexpr int HANG_LIMIT_MS = 60000;

// What a child stops at, and the pipes it reports and waits on.
ReplacementStep stop_step = ReplacementStep::WRITTEN;
int64_t stop_bytes = 0;
bool report_lock_busy = false;
int report_fd = -1;
int wait_fd = -1;

void stop_there(ReplacementStep step, int64_t bytes) {
  if (report_lock_busy && step == ReplacementStep::LOCK_BUSY) {
    (void)!write(report_fd, "L", 1);
    return;
  }
  if (step != stop_step || bytes < stop_bytes || wait_fd < 0) return;
  (void)!write(report_fd, "S", 1);
  char go = 0;
  (void)!read(wait_fd, &go, 1);  // the parent's word, or a kill
  wait_fd = -1;                  // once
}

// A child copying source onto target, stopping as told.
struct Child {
  pid_t pid = -1;
  int reports = -1;  // the child's reports; its end when it ends
  int go = -1;       // a byte here lets it go on
};

Child start_copy(const std::string& source, const std::string& target, ReplacementStep step, int64_t bytes,
                 bool busy_too) {
  int report[2], wait[2];
  if (pipe(report) != 0 || pipe(wait) != 0) return Child();
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    close(wait[1]);
    stop_step = step;
    stop_bytes = bytes;
    report_lock_busy = busy_too;
    report_fd = report[1];
    wait_fd = wait[0];
    set_replacement_step_seam(stop_there);
    copy_file(EngineString(source.c_str()), EngineString(target.c_str()));
    _exit(last_error.error_code == 0 ? 0 : 1);
  }
  close(report[1]);
  close(wait[0]);
  return Child{pid, report[0], wait[1]};
}

// The child's next report: 'S' stopped, 'L' waiting for a lock, 0 ended.
char next_report(const Child& child) {
  pollfd p{child.reports, POLLIN, 0};
  if (poll(&p, 1, HANG_LIMIT_MS) != 1) return '?';
  char c = 0;
  return read(child.reports, &c, 1) == 1 ? c : 0;
}

// The child's exit code; -1 killed.
int end_of(Child& child) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.reports);
  close(child.go);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the scratch folder's file system has unnamed files; without
// them a replacement's new bytes have a name from the start, which a kill
// leaves and the next write removes.
bool has_unnamed_files() {
  const int fd = open(".", O_TMPFILE | O_RDWR, 0600);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

class FileReplacementTest : public scratch::ScratchWithLog {};

// Killed at each step, a copy leaves the old file whole, or the new one
// whole, and at most the new file's own name beside it, which the next
// write of the name removes. The one exception, stated: a kill during a
// rewrite in place (a file of two names) leaves it part new, part old.
TEST_F(FileReplacementTest, AWriterKilledAtEachStepLeavesTheOldFileWholeAndNothingTheNextWriteKeeps) {
  const std::string old_bytes(FILE_BYTES, 'o'), new_bytes(FILE_BYTES, 'n');
  write_bytes("new.bin", new_bytes);
  const struct {
    bool second_name;
    ReplacementStep step;
    int64_t bytes;
    bool named_beside;  // the kill leaves target.bin + STORE_SIBLING_SUFFIX
  } rows[] = {
      {false, ReplacementStep::WRITTEN, FILE_BYTES / 2, false},
      {false, ReplacementStep::PLACING, 0, true},
      {true, ReplacementStep::WRITTEN, FILE_BYTES / 2, false},
      {true, ReplacementStep::PLACING, 0, false},
      {true, ReplacementStep::REWRITTEN, 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "second name " << row.second_name << ", step " << static_cast<int>(row.step));
    fs::remove("second.bin");
    write_bytes("target.bin", old_bytes);
    if (row.second_name) fs::create_hard_link("target.bin", "second.bin");
    const std::vector<std::string> before = entries();
    Child child = start_copy("new.bin", "target.bin", row.step, row.bytes, false);
    ASSERT_EQ(next_report(child), 'S');
    kill(child.pid, SIGKILL);
    EXPECT_EQ(end_of(child), -1);
    std::vector<std::string> left = before;
    if (row.named_beside) left.push_back(std::string("target.bin") + STORE_SIBLING_SUFFIX);
    std::sort(left.begin(), left.end());
    if (has_unnamed_files()) {
      EXPECT_EQ(entries(), left);
    }
    const std::string now = read_bytes("target.bin");
    if (row.step == ReplacementStep::REWRITTEN) {
      // The pieces written so far are new, the rest old.
      const size_t cut = now.find('o');
      ASSERT_NE(cut, std::string::npos);
      EXPECT_GT(cut, 0u);
      EXPECT_EQ(now, new_bytes.substr(0, cut) + old_bytes.substr(cut));
    } else {
      EXPECT_EQ(now, old_bytes);
    }
    copy_file(EngineString("new.bin"), EngineString("target.bin"));
    EXPECT_EQ(last_error.error_code, 0);
    EXPECT_EQ(read_bytes("target.bin"), new_bytes);
    EXPECT_EQ(entries(), before);
  }
}

// Two processes copy onto one name, the first stopped as its bytes reach the
// name (just before its rename; in place, after its first piece) until the
// second has finished or waits for it: the file is one copy whole, both
// succeed.
TEST_F(FileReplacementTest, TwoWriterProcessesOntoOneNameNeverTearIt) {
  const std::string a(2 * FILE_BYTES, 'a'), b(2 * FILE_BYTES, 'b');
  write_bytes("a.bin", a);
  write_bytes("b.bin", b);
  const struct {
    bool second_name;
    ReplacementStep first_stops_at;
  } rows[] = {{false, ReplacementStep::PLACING}, {true, ReplacementStep::REWRITTEN}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "second name " << row.second_name);
    // Named from the start, a new file is made under the folder's lock,
    // which the first holds: the second cannot tell it waits.
    if (!row.second_name && !has_unnamed_files()) continue;
    fs::remove("second.bin");
    write_bytes("target.bin", std::string(2 * FILE_BYTES, 'o'));
    if (row.second_name) fs::create_hard_link("target.bin", "second.bin");
    const std::vector<std::string> before = entries();
    Child first = start_copy("a.bin", "target.bin", row.first_stops_at, 0, false);
    ASSERT_EQ(next_report(first), 'S');
    Child second = start_copy("b.bin", "target.bin", ReplacementStep::WRITTEN, INT64_MAX, true);
    const char seen = next_report(second);
    EXPECT_TRUE(seen == 'L' || seen == 0) << seen;
    ASSERT_EQ(write(first.go, "g", 1), 1);
    EXPECT_EQ(end_of(first), 0);
    EXPECT_EQ(end_of(second), 0);
    const std::string now = read_bytes("target.bin");
    EXPECT_TRUE(now == a || now == b) << std::count(now.begin(), now.end(), 'a') << " a's, "
                                      << std::count(now.begin(), now.end(), 'b') << " b's";
    if (row.second_name) {
      EXPECT_EQ(read_bytes("second.bin"), now);
    }
    EXPECT_EQ(entries(), before);
  }
}

// A name replaced while its file is rewritten in place: the write fails, the
// other file stays at the name and the rewritten one gets its old bytes back.
std::string other_name;
void replace_the_name(ReplacementStep step, int64_t) {
  if (step == ReplacementStep::PLACING) std::rename(other_name.c_str(), "target.bin");
}

TEST_F(FileReplacementTest, ANameReplacedDuringARewriteIsNotWritten) {
  write_bytes("target.bin", "old bytes");
  fs::create_hard_link("target.bin", "second.bin");
  write_bytes("other.bin", "the other file");
  other_name = "other.bin";
  set_replacement_step_seam(replace_the_name);
  EXPECT_FALSE(replace_file_bytes("target.bin", "new bytes, longer than the old"));
  set_replacement_step_seam(nullptr);
  EXPECT_EQ(read_bytes("target.bin"), "the other file");
  EXPECT_EQ(read_bytes("second.bin"), "old bytes");
  EXPECT_EQ(entries(), (std::vector<std::string>{"second.bin", "target.bin"}));
}

// A program running from the file is replaced by the rename, as `mv` does:
// the program runs on from its old bytes, the name holds the new ones, mode
// and all.
TEST_F(FileReplacementTest, AFileAProgramRunsFromIsReplaced) {
  fs::copy_file("/bin/sleep", "program");
  fs::permissions("program", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  const std::string program = read_bytes("program");
  int started[2];
  ASSERT_EQ(pipe2(started, O_CLOEXEC), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    execl("./program", "program", "600", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(started[1]);
  // The pipe ends as the exec closes it: the program is running.
  char ignored = 0;
  ASSERT_EQ(read(started[0], &ignored, 1), 0);
  close(started[0]);
  write_bytes("update.bin", program + "and an update");
  copy_file(EngineString("update.bin"), EngineString("program"));
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_TRUE(read_bytes("program") == program + "and an update");
  EXPECT_EQ(fs::status("program").permissions(), fs::perms::owner_all | fs::perms::group_read |
                                                     fs::perms::group_exec | fs::perms::others_read |
                                                     fs::perms::others_exec);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);  // still running
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
}

// The caller's own file of one link is replaced by a rename that keeps its
// mode, group, extended attributes and ACL; a new name gets the mode of a
// file made in the ordinary way.
TEST_F(FileReplacementTest, ARenameKeepsTheModeGroupAndAttributesOfTheFileItReplaces) {
  const mode_t mask = umask(022);
  umask(mask);
  // An access ACL (the kernel's form, version 2): the owner all, user 54311
  // and the mask read and write, the group and others read.
  std::string acl;
  const auto put = [&acl](uint32_t value, int width) {
    for (int i = 0; i < width; ++i) acl += static_cast<char>(value >> (8 * i));
  };
  put(2, 4);
  const uint32_t entries_of_acl[][3] = {{0x01, 7, UINT32_MAX}, {0x02, 6, 54311}, {0x04, 4, UINT32_MAX},
                                        {0x10, 6, UINT32_MAX}, {0x20, 4, UINT32_MAX}};
  for (const auto& e : entries_of_acl) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  const struct {
    const char* what;
    mode_t mode;
    bool attributes;
  } rows[] = {{"private", 0600, false}, {"program", 0750, false}, {"with attributes", 0640, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    write_bytes("target.bin", "old");
    ASSERT_EQ(chmod("target.bin", row.mode), 0);
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown("target.bin", static_cast<uid_t>(-1), 54312), 0);
    }
    bool with_attributes = false;
    if (row.attributes) {
      with_attributes = setxattr("target.bin", "user.kept", "value", 5, 0) == 0 &&
                        setxattr("target.bin", "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    }
    struct stat old_status {};
    ASSERT_EQ(stat("target.bin", &old_status), 0);
    ASSERT_TRUE(replace_file_bytes("target.bin", "new"));
    struct stat status {};
    ASSERT_EQ(stat("target.bin", &status), 0);
    EXPECT_EQ(read_bytes("target.bin"), "new");
    EXPECT_EQ(status.st_mode, old_status.st_mode);
    EXPECT_EQ(status.st_gid, old_status.st_gid);
    if (with_attributes) {
      char value[64];
      EXPECT_EQ(getxattr("target.bin", "user.kept", value, sizeof value), 5);
      const ssize_t n = getxattr("target.bin", "system.posix_acl_access", value, sizeof value);
      EXPECT_EQ(std::string(value, static_cast<size_t>(std::max<ssize_t>(n, 0))), acl);
    }
    fs::remove("target.bin");
  }
  ASSERT_TRUE(replace_file_bytes("new-name.bin", "new"));
  struct stat status {};
  ASSERT_EQ(stat("new-name.bin", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
  EXPECT_EQ(entries(), (std::vector<std::string>{"new-name.bin"}));
  // In a folder whose default ACL a new file takes, a file of none keeps
  // none, and a new name takes it.
  fs::create_directory("inherits");
  write_bytes("inherits/plain.bin", "old");
  ASSERT_EQ(chmod("inherits/plain.bin", 0640), 0);
  if (setxattr("inherits", "system.posix_acl_default", acl.data(), acl.size(), 0) == 0) {
    ASSERT_TRUE(replace_file_bytes("inherits/plain.bin", "new"));
    char value[64];
    EXPECT_LT(getxattr("inherits/plain.bin", "system.posix_acl_access", value, sizeof value), 0);
    ASSERT_EQ(stat("inherits/plain.bin", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    ASSERT_TRUE(replace_file_bytes("inherits/new.bin", "new"));
    EXPECT_GT(getxattr("inherits/new.bin", "system.posix_acl_access", value, sizeof value), 0);
  }
}

// A FIFO, or a link to a FIFO or a device, is never replaced, nor what the
// link leads to: refused before anything is made.
TEST_F(FileReplacementTest, AFifoOrALinkToAFifoOrADeviceStays) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  fs::create_symlink("pipe", "to-pipe");
  fs::create_symlink("/dev/null", "to-null");
  for (const char* name : {"pipe", "to-pipe", "to-null"}) {
    SCOPED_TRACE(name);
    FileReplacement replacement;
    EXPECT_FALSE(begin_file_replacement(name, replacement));
    EXPECT_FALSE(replace_file_bytes(name, "new"));
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status("pipe")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("to-pipe")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("to-null")));
  EXPECT_EQ(entries(), (std::vector<std::string>{"pipe", "to-null", "to-pipe"}));
}

// A sparse source copied onto an existing file whose bytes are all there
// leaves holes as `cp` does, renamed or rewritten in place; a source of no
// holes is copied whole, its zeros too.
TEST_F(FileReplacementTest, ACopyOntoAnExistingFileKeepsTheSourcesHoles) {
  constexpr off_t SIZE = off_t{64} << 20;
  {
    std::ofstream sparse("sparse.bin", std::ios::binary);
    sparse << "head";
  }
  fs::resize_file("sparse.bin", static_cast<uintmax_t>(SIZE));
  {
    std::fstream tail("sparse.bin", std::ios::binary | std::ios::in | std::ios::out);
    tail.seekp(SIZE - 4);
    tail << "tail";
  }
  const std::string expected = read_bytes("sparse.bin");
  struct stat source {};
  ASSERT_EQ(stat("sparse.bin", &source), 0);
  const blkcnt_t source_blocks = source.st_blocks;
  write_bytes("zeros.bin", std::string(1 << 20, '\0'));
  for (const bool second_name : {false, true}) {
    SCOPED_TRACE(testing::Message() << "second name " << second_name);
    fs::remove("second.bin");
    write_bytes("target.bin", std::string(static_cast<size_t>(SIZE), 'o'));
    if (second_name) fs::create_hard_link("target.bin", "second.bin");
    copy_file(EngineString("sparse.bin"), EngineString("target.bin"));
    EXPECT_EQ(last_error.error_code, 0);
    struct stat status {};
    ASSERT_EQ(stat("target.bin", &status), 0);
    EXPECT_EQ(status.st_size, SIZE);
    EXPECT_LE(status.st_blocks, source_blocks + 16) << status.st_blocks << " blocks";
    EXPECT_TRUE(read_bytes("target.bin") == expected);
    copy_file(EngineString("zeros.bin"), EngineString("target.bin"));
    ASSERT_EQ(stat("target.bin", &status), 0);
    EXPECT_GE(status.st_blocks * 512, off_t{1} << 20);
    EXPECT_EQ(read_bytes("target.bin"), std::string(1 << 20, '\0'));
  }
}

// The files a replacement removes are its own, at their exact names: a
// user's file whose name differs from them in letter case only stays.
TEST_F(FileReplacementTest, AFileOfTheReplacementsNamesInOtherLettersStays) {
  write_bytes("source.bin", "new bytes");
  const std::string old_name = std::string("TARGET.BIN") + STORE_OLD_SUFFIX;
  const std::string new_name = std::string("Target.Bin") + STORE_SIBLING_SUFFIX;
  for (const bool second_name : {false, true}) {
    SCOPED_TRACE(testing::Message() << "second name " << second_name);
    fs::remove("second.bin");
    write_bytes("target.bin", "old");
    if (second_name) fs::create_hard_link("target.bin", "second.bin");
    write_bytes(old_name, "the user's");
    write_bytes(new_name, "the user's too");
    copy_file(EngineString("source.bin"), EngineString("target.bin"));
    EXPECT_EQ(last_error.error_code, 0);
    EXPECT_EQ(read_bytes("target.bin"), "new bytes");
    EXPECT_EQ(read_bytes(old_name), "the user's");
    EXPECT_EQ(read_bytes(new_name), "the user's too");
  }
}

// What the engine cannot remove at a name's STORE_SIBLING_SUFFIX name (a
// folder; in a shared folder with the sticky bit, another user's file)
// stays, and the name is written all the same.
TEST_F(FileReplacementTest, WhatStaysAtTheNewBytesNameDoesNotStopTheWrite) {
  write_bytes("source.bin", "new bytes");
  fs::create_directory("shared");
  ASSERT_EQ(chmod("shared", 01777), 0);
  const std::string sibling = std::string(STORE_SIBLING_SUFFIX);
  fs::create_directory("shared/folder.bin" + sibling);
  // Only root's file is another user's to the unprivileged writer.
  const bool root = geteuid() == 0;
  if (root) write_bytes("shared/theirs.bin" + sibling, "another user's bytes");
  for (const char* name : {"shared/folder.bin", "shared/theirs.bin"}) {
    if (!root && std::string(name) == "shared/theirs.bin") continue;
    SCOPED_TRACE(name);
    test_support::expect_as_an_unprivileged_user([name] {
      copy_file(EngineString("source.bin"), EngineString(name));
      return last_error.error_code == 0 && read_bytes(name) == "new bytes";
    });
  }
  EXPECT_TRUE(fs::is_directory("shared/folder.bin" + sibling));
  std::vector<std::string> left{"folder.bin", "folder.bin" + sibling};
  if (root) {
    EXPECT_EQ(read_bytes("shared/theirs.bin" + sibling), "another user's bytes");
    left.insert(left.end(), {"theirs.bin", "theirs.bin" + sibling});
  }
  EXPECT_EQ(entries("shared"), left);
}

// From the first piece rewritten in place on, the file cannot grow past a
// byte: the rewrite fails, and so does putting the old bytes back.
rlimit file_size_before{};
void cap_file_size(ReplacementStep step, int64_t) {
  if (step != ReplacementStep::REWRITTEN || file_size_before.rlim_cur != 0) return;
  getrlimit(RLIMIT_FSIZE, &file_size_before);
  const rlimit one_byte{1, file_size_before.rlim_max};
  setrlimit(RLIMIT_FSIZE, &one_byte);
}

// A private file whose rewrite in place failed and whose old bytes could
// not be put back keeps them in a file as private as it, which the next
// write that succeeds removes.
TEST_F(FileReplacementTest, OldBytesThatCouldNotBePutBackStayPrivate) {
  const std::string old_bytes(3 * platform::REPLACEMENT_PIECE, 'o');
  write_bytes("target.bin", old_bytes);
  ASSERT_EQ(chmod("target.bin", 0600), 0);
  fs::create_hard_link("target.bin", "second.bin");
  write_bytes("new.bin", std::string(3 * platform::REPLACEMENT_PIECE, 'n'));
  const std::vector<std::string> before = entries();
  signal(SIGXFSZ, SIG_IGN);
  file_size_before = rlimit{};
  set_replacement_step_seam(cap_file_size);
  copy_file(EngineString("new.bin"), EngineString("target.bin"));
  set_replacement_step_seam(nullptr);
  setrlimit(RLIMIT_FSIZE, &file_size_before);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  const std::string kept = std::string("target.bin") + STORE_OLD_SUFFIX;
  EXPECT_EQ(read_bytes(kept), old_bytes);
  struct stat status {};
  ASSERT_EQ(stat(kept.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  copy_file(EngineString("new.bin"), EngineString("target.bin"));
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(entries(), before);
}

// A name as long as a folder entry allows, of one-byte or two-byte
// characters, is made, replaced by a rename and rewritten in place; a
// writer killed before its rename leaves a name the next write removes.
TEST_F(FileReplacementTest, ANameTooLongForItsSuffixIsStillReplaced) {
  std::string two_byte;
  while (two_byte.size() + 2 <= 255) two_byte += "\xc3\xa9";
  write_bytes("source.bin", "new bytes");
  for (const std::string& name : {std::string(255, 'n'), std::string(250, 'n'), two_byte}) {
    SCOPED_TRACE(name.size());
    const char* target = name.c_str();
    copy_file(EngineString("source.bin"), EngineString(target));
    EXPECT_EQ(last_error.error_code, 0);
    write_bytes(target, "old");
    copy_file(EngineString("source.bin"), EngineString(target));
    EXPECT_EQ(last_error.error_code, 0);
    EXPECT_EQ(read_bytes(target), "new bytes");
    fs::create_hard_link(name, "second.bin");
    write_bytes("other.bin", "other bytes");
    copy_file(EngineString("other.bin"), EngineString(target));
    EXPECT_EQ(last_error.error_code, 0);
    EXPECT_EQ(read_bytes("second.bin"), "other bytes");
    fs::remove("second.bin");
    const std::vector<std::string> before = entries();
    Child child = start_copy("source.bin", name, ReplacementStep::PLACING, 0, false);
    ASSERT_EQ(next_report(child), 'S');
    kill(child.pid, SIGKILL);
    EXPECT_EQ(end_of(child), -1);
    copy_file(EngineString("source.bin"), EngineString(target));
    EXPECT_EQ(last_error.error_code, 0);
    EXPECT_EQ(read_bytes(target), "new bytes");
    EXPECT_EQ(entries(), before);
    fs::remove(name);
    fs::remove("other.bin");
  }
}

// Each failed copy writes one line naming both files and its cause; a copy
// that succeeds writes none.
TEST_F(FileReplacementTest, AFailedCopyWritesItsLogLine) {
  write_bytes("source.txt", "bytes");
  fs::create_directory("folder");
  const struct {
    const char* source;
    const char* destination;
    const char* cause;  // null: the copy succeeds
  } rows[] = {
      {"missing.txt", "out.txt", COPY_NO_SOURCE},
      {"folder", "out.txt", COPY_SOURCE_UNREADABLE},
      {"source.txt", "folder", WRITE_REFUSAL_FOLDER},
      {"source.txt", "no-folder/out.txt", WRITE_REFUSAL_NO_FOLDER},
      {"source.txt", "mem://       5.       1", WRITE_REFUSAL_MEMORY_FILE},
      {"source.txt", "source.txt", COPY_ONTO_ITSELF},
      {"source.txt", "out\n.txt", nullptr},
  };
  std::string expected;
  for (const auto& row : rows) {
    copy_file(EngineString(row.source), EngineString(row.destination));
    EXPECT_EQ(last_error.error_code, row.cause != nullptr ? ERROR_NO_SUCH_FILE : 0) << row.source;
    if (row.cause != nullptr) {
      expected += std::string("copy_file: cannot copy \"") + row.source + "\" to \"" + row.destination + "\": " +
                  row.cause + "\n";
    }
  }
  EXPECT_EQ(log(), expected);
}

}  // namespace
