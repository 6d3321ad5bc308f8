// Every refused GET writes one engine-log line naming what it fetched, the
// file it was for and the cause, and leaves a reason in the error word.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "files/engine_log.h"
#include "net/http_client.h"
#include "net/socket_layer.h"
#include "net_test_support.h"
#include "platform/environment.h"
#include "platform/sockets.h"

namespace {

namespace fs = std::filesystem;
using net_test::ReplyEnd;
using net_test::ReplyServer;

// The engine log goes to a folder of the test's own.
class HttpRefusal : public net_test::SocketLayerTest {
 protected:
  // Points TMPDIR at a fresh folder with a random name, so the engine log lands where log() reads
  // it and no earlier test's lines are seen. had_tmpdir_ records whether TMPDIR was set at all, so
  // TearDown knows what to put back.
  void SetUp() override {
    SocketLayerTest::SetUp();
    had_tmpdir_ = platform::get_environment("TMPDIR", old_tmpdir_);
    folder_ = fs::temp_directory_path() / ("kvx-http-refusal-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    platform::set_environment("TMPDIR", folder_.c_str());
  }
  void TearDown() override {
    // Puts back the earlier TMPDIR, or an empty value when there was none, before the folder and
    // its log are removed.
    platform::set_environment("TMPDIR", had_tmpdir_ ? old_tmpdir_.c_str() : "");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    SocketLayerTest::TearDown();
  }
  // Returns the whole ErrorLog.txt, or an empty string when no line was written and the file does
  // not exist; the error-page check relies on that empty result.
  std::string log() const {
    std::ifstream in(folder_ / "ErrorLog.txt", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  fs::path folder_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

// Opens a listener on a free port, reads its number and closes it, so nothing listens there when
// the client connects. Cases that are refused before connecting still need a port to fill %p in
// their expected line.
uint16_t refusing_port() {
  const int32_t probe = tcp_listen(0);
  const uint16_t port = net_test::bound_port(probe);
  socket_close(probe);
  return port;
}

TEST_F(HttpRefusal, EveryRefusalLogsItsTargetAndCauseAndSetsTheErrorWord) {
  const std::string cut_reply = "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc";
  // Each case expects a refused call whose log line starts with `line` and whose error word is
  // `error`. Cases end at different points: some stop before the error's text, so only the start
  // of the line is compared.
  struct Case {
    const char* label;
    const char* host;
    const char* path;
    std::string file;      // "" : http_get_text
    std::string reply;     // served by a ReplyServer; "": no server, the port refuses
    std::string line;      // the log line's start, %p for the port
    int32_t error;
    ReplyEnd end = ReplyEnd::CLOSE;
  };
  const std::string folder = folder_.string();
  const Case cases[] = {
      {"path without a slash", "127.0.0.1", "a.txt", "", "",
       "http_get_text: cannot download \"http://127.0.0.1:%pa.txt\": not a host name and path the client sends (error 10022",
       platform::SOCKET_ERROR_INVALID},
      {"host with a line feed", "127.0.0.1\n", "/", folder + "/x", "",
       "http_get_file: cannot download \"http://127.0.0.1\\n:%p/\" to \"" + folder +
           "/x\": not a host name and path the client sends (error 10022",
       platform::SOCKET_ERROR_INVALID},
      {"memory file", "127.0.0.1", "/a", "mem://a", "",
       "http_get_file: cannot download \"http://127.0.0.1:%p/a\" to \"mem://a\": a memory-file name, which is never "
       "written (error 10022",
       platform::SOCKET_ERROR_INVALID},
      {"folder missing", "127.0.0.1", "/a", folder + "/none/a.txt", "",
       "http_get_file: cannot download \"http://127.0.0.1:%p/a\" to \"" + folder +
           "/none/a.txt\": its folder does not exist (error 10022: An argument was not valid)",
       HTTP_FILE_ERROR},
      {"folder at the name", "127.0.0.1", "/a", folder, "",
       "http_get_file: cannot download \"http://127.0.0.1:%p/a\" to \"" + folder +
           "\": a folder is at the name (error 10022: An argument was not valid)",
       HTTP_FILE_ERROR},
      {"connection refused", "127.0.0.1", "/a", folder + "/a.txt", "",
       "http_get_file: cannot download \"http://127.0.0.1:%p/a\" to \"" + folder +
           "/a.txt\": the server cannot be reached (error 10061",
       platform::SOCKET_ERROR_CONNECTION_REFUSED},
      {"reply cut short", "127.0.0.1", "/a", "", cut_reply,
       "http_get_text: cannot download \"http://127.0.0.1:%p/a\": the reply is cut short (error 10058: The socket has "
       "been shut down)",
       HTTP_CUT_REPLY_ERROR},
      {"reply reset", "127.0.0.1", "/a", "", cut_reply,
       "http_get_text: cannot download \"http://127.0.0.1:%p/a\": the reply is cut short (error 10054: The connection "
       "was reset by the peer)",
       HTTP_RESET_REPLY_ERROR, ReplyEnd::RESET},
      {"framing refused", "127.0.0.1", "/a", "", "HTTP/1.0 200 OK\r\nContent-Length: x\r\n\r\nabc",
       "http_get_text: cannot download \"http://127.0.0.1:%p/a\": the reply's framing is refused (error 10053: The "
       "connection was aborted on this machine)",
       HTTP_REFUSED_REPLY_ERROR},
      {"silent", "127.0.0.1", "/a", "", cut_reply,
       "http_get_text: cannot download \"http://127.0.0.1:%p/a\": no byte of the reply came within the time-out "
       "(error 10060: The peer did not answer in time)",
       HTTP_SLOW_REPLY_ERROR, ReplyEnd::HOLD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The log is emptied before each case, so the one-newline count below sees only this case's
    // line.
    fs::remove(folder_ / "ErrorLog.txt");
    std::unique_ptr<ReplyServer> server;
    // Cases with a reply replace the refusing port with their server's port.
    uint16_t port = refusing_port();
    if (!c.reply.empty()) {
      server = std::make_unique<ReplyServer>(c.reply, c.end);
      port = server->port();
    }
    // A reason an earlier call left is not this refusal's.
    socket_set_last_error(SOCKET_ERROR_TABLE_FULL);
    // The HOLD server sends a cut reply and then waits, so that case lasts until the client's
    // time-out. 300 ms keeps it short; the other cases get 2000 ms.
    const int32_t timeout_ms = c.end == ReplyEnd::HOLD ? 300 : 2000;
    if (c.file.empty()) {
      // A refused text download comes back with length 0.
      EXPECT_EQ(http_get_text(EngineString(c.host), EngineString(c.path), port, 10, timeout_ms).length, 0);
    } else {
      EXPECT_EQ(http_get_file(EngineString(c.host), EngineString(c.path), port, EngineString(c.file.c_str()),
                              timeout_ms),
                0);
    }
    // Joins the server thread before the error word and the log are read.
    if (server) server->finish();
    EXPECT_EQ(socket_last_error(), c.error);
    std::string line = c.line;
    line.replace(line.find("%p"), 2, std::to_string(port));
    const std::string written = log();
    EXPECT_EQ(written.substr(0, line.size()), line) << written;
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    // Only SetUp's reference remains, so the client released whatever references it took.
    EXPECT_EQ(socket_layer_reference_count(), 1);
  }
}

// A server that trickles a byte now and then beats the silence and fails on
// the rate, from the start or after a burst: each span is judged on its own
// bytes.
TEST_F(HttpRefusal, ATrickleFailsOnTheRate) {
  const std::string header = "HTTP/1.0 200 OK\r\n\r\n";
  // Two starts: the header alone, or the header followed by 64 << 10 = 65536 bytes of 'f'. Each is
  // followed by one "b" every 20 ms. With a 200 ms time-out, no silence is long enough to trip the
  // time-out, so the failure must come from the rate.
  for (const std::string& start : {header, header + std::string(64 << 10, 'f')}) {
    SCOPED_TRACE(start.size());
    fs::remove(folder_ / "ErrorLog.txt");
    net_test::EndlessServer server(start, "b", 20);
    EXPECT_EQ(http_get_text(EngineString("127.0.0.1"), EngineString("/t"), server.port(), 100000, 200).length, 0);
    server.finish();
    // True only if the server saw the client close or reset, not if the server ran out its own
    // caps.
    EXPECT_TRUE(server.client_ended());
    EXPECT_EQ(socket_last_error(), HTTP_SLOW_REPLY_ERROR);
    const std::string line = "http_get_text: cannot download \"http://127.0.0.1:" + std::to_string(server.port()) +
                             "/t\": " + HTTP_TOO_SLOW + " (error 10060";
    EXPECT_EQ(log().substr(0, line.size()), line) << log();
  }
}

TEST_F(HttpRefusal, AnUnknownHostNamesItselfAndAnErrorPageIsNoRefusal) {
  // The resolver seam answers only dotted numbers and "localhost", so this name fails with
  // HOST_NOT_FOUND. Port 0 appears as 80 in the logged address.
  EXPECT_EQ(http_get_text(EngineString("no-such-host.invalid"), EngineString("/"), 0, 10, 500).length, 0);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_HOST_NOT_FOUND);
  const std::string line =
      "http_get_text: cannot download \"http://no-such-host.invalid:80/\": the host name is not found (error 11001";
  EXPECT_EQ(log().substr(0, line.size()), line);
  fs::remove(folder_ / "ErrorLog.txt");
  // The client stores an error page's body: a download, not a refusal.
  ReplyServer server("HTTP/1.0 404 Not Found\r\n\r\ngone", ReplyEnd::CLOSE);
  // A 404 still returns its body, "gone", and writes nothing to the log.
  EXPECT_EQ(std::string(http_get_text(EngineString("127.0.0.1"), EngineString("/"), server.port(), 10, 2000).data),
            "gone");
  server.finish();
  EXPECT_EQ(log(), "");
}

}  // namespace
