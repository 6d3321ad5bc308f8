// A download onto an existing file rewrites it in place, as `curl -o` does:
// the file keeps its owner, group, mode and other names, and a user writes
// a file of its own in a folder it may not write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "net/http_client.h"
#include "net_test_support.h"
#include "support/unprivileged_child.h"

namespace {

namespace fs = std::filesystem;
using net_test::ScriptedServer;

std::string read_back(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class HttpDownloadOntoFiles : public net_test::SocketLayerTest {
 protected:
  void SetUp() override {
    SocketLayerTest::SetUp();
    folder_ = fs::temp_directory_path() / ("kvx-http-onto-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    SocketLayerTest::TearDown();
  }
  fs::path folder_;
};

int32_t download(const fs::path& file) {
  ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\nnew bytes", 0}});
  const int32_t result = http_get_file(EngineString("127.0.0.1"), EngineString("/a"), server.port(),
                                       EngineString(file.c_str()), 2000);
  server.finish();
  return result;
}

TEST_F(HttpDownloadOntoFiles, AnExistingFileKeepsItsOwnerModeAndLinks) {
  const fs::path file = folder_ / "user.bin";
  std::ofstream(file, std::ios::binary) << "old";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(file.c_str(), 54311, 54312), 0);
  }
  fs::create_hard_link(file, folder_ / "second.bin");
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  ASSERT_EQ(download(file), 1);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(read_back(file), "new bytes");
  EXPECT_EQ(read_back(folder_ / "second.bin"), "new bytes");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

TEST_F(HttpDownloadOntoFiles, AUserDownloadsOntoItsFileInAFolderItMayNotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const fs::path file = folder_ / "own.bin";
  std::ofstream(file, std::ios::binary) << "old";
  ASSERT_EQ(chown(file.c_str(), test_support::UNPRIVILEGED_ID, test_support::UNPRIVILEGED_ID), 0);
  // The server is the child's own: threads do not cross the fork.
  test_support::expect_as_an_unprivileged_user([&] { return download(file) == 1; });
  EXPECT_EQ(read_back(file), "new bytes");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

}  // namespace
