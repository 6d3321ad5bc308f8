// A download onto an existing file keeps what the user keeps: a file of
// another owner or of several names is rewritten in place, as `curl -o`
// does, keeping its owner, group, mode and other names; a user writes a
// file of its own in a folder it may not write; a name replaced or gone
// while the download runs ends as the result says.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "files/engine_log.h"
#include "files/write_refusal.h"
#include "net/http_client.h"
#include "net/socket_layer.h"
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

// A server that sends the header and half the body, then does what another
// process might do to the download's name, then sends the rest: the change
// falls inside the GET, after its file was begun and before it is put at
// the name.
class ServerChangingTheName {
 public:
  ServerChangingTheName(std::string body, std::function<void()> change)
      : body_(std::move(body)), change_(std::move(change)) {
    listener_ = tcp_listen(0);
    port_ = net_test::bound_port(listener_);
    thread_ = std::thread([this] { run(); });
  }
  ~ServerChangingTheName() { thread_.join(); }
  uint16_t port() const { return port_; }

 private:
  void send_all(int32_t connection, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      const int32_t n = socket_send(connection, bytes.data() + at, static_cast<int32_t>(bytes.size() - at));
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  void run() {
    // Polls for the client's connection and request: these limits only catch a hang.
    int32_t connection = -1;
    for (int i = 0; i < 5000 && connection < 0; ++i) {
      connection = tcp_accept(listener_, nullptr);
      if (connection < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    socket_close(listener_);
    if (connection < 0) return;
    std::string request;
    char buffer[1024];
    for (int i = 0; i < 5000 && request.find("\r\n\r\n") == std::string::npos; ++i) {
      const int32_t n = socket_receive(connection, buffer, sizeof buffer, false);
      if (n > 0) request.append(buffer, static_cast<size_t>(n));
      if (n == -2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (n == 0 || n == -1) break;
    }
    send_all(connection, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n" +
                             body_.substr(0, body_.size() / 2));
    change_();
    send_all(connection, body_.substr(body_.size() / 2));
    socket_close(connection);
  }

  std::string body_;
  std::function<void()> change_;
  int32_t listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

TEST_F(HttpDownloadOntoFiles, ANameReplacedOrGoneDuringTheDownloadEndsAsTheResultSays) {
  std::string body(1000000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  const fs::path inner = folder_ / "inner";
  const fs::path file = inner / "dl.bin";
  const fs::path other = inner / "other.txt";
  const struct {
    const char* what;
    bool second_name;       // the old file has a second name (rewritten in place, were it still there)
    bool folder_goes;       // the folder goes meanwhile, else the name is replaced by `other`
  } rows[] = {{"replaced", false, false}, {"replaced, two names", true, false}, {"folder removed", false, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::create_directories(inner);
    std::ofstream(file, std::ios::binary) << "the old download";
    if (row.second_name) fs::create_hard_link(file, folder_ / "second.bin");
    std::ofstream(other, std::ios::binary) << "the other file, 24 bytes";
    int32_t result = -1;
    {
      ServerChangingTheName server(body, [&] {
        std::error_code ignored;
        if (row.folder_goes) {
          fs::remove_all(inner, ignored);
        } else {
          fs::rename(other, file, ignored);
        }
      });
      result = http_get_file(EngineString("127.0.0.1"), EngineString("/dl.bin"), server.port(),
                             EngineString(file.c_str()), 10000);
    }
    if (row.folder_goes) {
      EXPECT_EQ(result, 0);
      EXPECT_FALSE(fs::exists(inner));
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(read_back(file) == body) << read_back(file).size() << " bytes";
      EXPECT_EQ(std::distance(fs::directory_iterator(inner), fs::directory_iterator()), 1);
    }
    if (row.second_name) {
      EXPECT_EQ(read_back(folder_ / "second.bin"), "the old download");
    }
    std::error_code ignored;
    fs::remove_all(inner, ignored);
    fs::remove(folder_ / "second.bin", ignored);
  }
}

}  // namespace
