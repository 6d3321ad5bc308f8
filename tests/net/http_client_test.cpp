#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_layer.h"
#include "net_test_support.h"
#include "platform/clock.h"
#include "platform/sockets.h"
#include "support/unprivileged_child.h"

namespace {

namespace fs = std::filesystem;
using net_test::ReplyEnd;
using net_test::ReplyServer;
using net_test::ScriptedServer;
using net_test::ServerStep;
using Clock = std::chrono::steady_clock;

std::string text_of(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class HttpClient : public net_test::SocketLayerTest {
 protected:
  void SetUp() override {
    SocketLayerTest::SetUp();
    folder_ = fs::temp_directory_path() / ("kvx-http-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    SocketLayerTest::TearDown();
  }

  template <typename Server>
  EngineString get_text(const Server& server, int32_t max_length, const char* path = "/a.txt",
                        int32_t timeout_ms = 2000) {
    return http_get_text(EngineString("127.0.0.1"), EngineString(path), server.port(), max_length,
                         timeout_ms);
  }
  std::string file_path(const char* name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST(HttpHeaderScan, CountsLineFeedsIgnoringCarriageReturnsAcrossPieces) {
  struct Case {
    std::vector<std::string> pieces;
    int32_t piece_with_end;  // index of the piece in which the header ends
    int32_t body_offset;     // within that piece
  };
  const Case cases[] = {
      {{"HTTP/1.0 200 OK\r\n\r\nbody"}, 0, 19},
      {{"HTTP/1.0 200 OK\n\nbody"}, 0, 17},
      {{"HTTP/1.0 200 OK\r\n\r", "\nbody"}, 1, 1},
      {{"HTTP/1.0 200 OK\r\n", "\r\n"}, 1, 2},
      {{"A\r\r\r\n\r\r\n"}, 0, 8},
      {{"A\n", "x\n", "\n"}, 2, 1},
      {{"\n\nbody"}, 0, 2},
      {{"A\r\nB\r\n", "C"}, -1, 0},
  };
  for (const Case& c : cases) {
    HttpHeaderScan scan;
    int32_t end_piece = -1, offset = -1;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const std::string& p = c.pieces[i];
      int32_t at = http_scan_header(scan, reinterpret_cast<const uint8_t*>(p.data()),
                                    static_cast<int32_t>(p.size()));
      if (at >= 0 && end_piece < 0) {
        end_piece = static_cast<int32_t>(i);
        offset = at;
      }
    }
    EXPECT_EQ(end_piece, c.piece_with_end) << c.pieces[0];
    if (c.piece_with_end >= 0) {
      EXPECT_EQ(offset, c.body_offset) << c.pieces[0];
    }
  }
}

// The stated length in any letter case; a length field of any other form is
// bad, as are two lengths that differ; the coding is chunked once or bad.
TEST(HttpHeaderScan, ReadsTheLengthAndTheCodingAndMarksOtherFormsBad) {
  struct Case {
    std::string fields;  // between the status line and the blank line
    int64_t length;
    bool length_bad;
    bool chunked;
    bool coding_bad;
  };
  const std::string long_list = "Content-Length: 7" + std::string(HTTP_LINE_KEPT, ' ') + "\r\n";
  const Case cases[] = {
      {"Content-Length: 1000\r\n", 1000, false, false, false},
      {"content-LENGTH:\t 7 \t\n", 7, false, false, false},
      {"Content-Length:0\r\n", 0, false, false, false},
      {"Content-Length: 5\r\nContent-Length: 5\r\n", 5, false, false, false},
      {"Content-Length: 10, 10\r\n", 10, false, false, false},
      {"Content-Length: 10,10 , 10\r\n", 10, false, false, false},
      {"Content-Length: 99999999999999999999999\r\n", INT64_MAX, false, false, false},
      {"", -1, false, false, false},
      {"X-Content-Length: 5\r\n", -1, false, false, false},
      {"Content-Lengthy: 5\r\n", -1, false, false, false},
      {"Server: x\r\n y\r\n", -1, false, false, false},
      {"Content-Length: 5x\r\n", -1, true, false, false},
      {"Content-Length: 1 2\r\n", -1, true, false, false},
      {"Content-Length: -5\r\n", -1, true, false, false},
      {"Content-Length: +10\r\n", -1, true, false, false},
      {"Content-Length: 0x10\r\n", -1, true, false, false},
      {"Content-Length:\r\n", -1, true, false, false},
      {"Content-Length: 10,\r\n", -1, true, false, false},
      {"Content-Length: 10, 11\r\n", -1, true, false, false},
      {"Content-Length : 5\r\n", -1, true, false, false},
      {"Content-Length:\r\n 10\r\n", -1, true, false, false},
      {"Content-Length: 10\r\n\t0\r\n", 10, true, false, false},
      {"Content-Length: 5\r\nContent-Length: 6\r\n", 5, true, false, false},
      {long_list, -1, true, false, false},
      // A line of the bytes kept is read whole; one byte more is cut.
      {"Content-Length: 7" + std::string(HTTP_LINE_KEPT - 17, ' ') + "\r\n", 7, false, false, false},
      {"Content-Length: 7" + std::string(HTTP_LINE_KEPT - 16, ' ') + "\r\n", -1, true, false, false},
      {"Content-Length: ,0\r\n", -1, true, false, false},
      {"Content-Length: 0,,0\r\n", -1, true, false, false},
      {"Content-Length: , 5\r\n", -1, true, false, false},
      {"Transfer-Encoding: chunked\r\n", -1, false, true, false},
      {"transfer-encoding:  CHUNKED \r\nContent-Length: 3\r\n", 3, false, true, false},
      {"Transfer-Encoding: gzip\r\n", -1, false, false, true},
      {"Transfer-Encoding: gzip, chunked\r\n", -1, false, false, true},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", -1, false, true, true},
      {"Transfer-Encoding: identity\r\n", -1, false, false, true},
      {"Transfer-Encoding:\r\n chunked\r\n", -1, false, false, true},
      {"Transfer-Encoding : chunked\r\n", -1, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    const std::string header = "HTTP/1.0 200 OK\r\n" + c.fields + "\r\n";
    HttpHeaderScan scan;
    http_scan_header(scan, reinterpret_cast<const uint8_t*>(header.data()), static_cast<int32_t>(header.size()));
    EXPECT_TRUE(scan.done);
    EXPECT_EQ(scan.length, c.length);
    EXPECT_EQ(scan.length_bad, c.length_bad);
    EXPECT_EQ(scan.chunked, c.chunked);
    EXPECT_EQ(scan.coding_bad, c.coding_bad);
    EXPECT_EQ(http_reply_refused(scan), c.length_bad || c.coding_bad);
  }
  // Lines of the body are not the header's.
  const std::string after = "HTTP/1.0 200 OK\r\n\r\nContent-Length: x\r\n";
  HttpHeaderScan scan;
  http_scan_header(scan, reinterpret_cast<const uint8_t*>(after.data()), static_cast<int32_t>(after.size()));
  EXPECT_FALSE(http_reply_refused(scan));
}

// A CR inside a line, which readers end in different places, and framing
// past its limits make the header bad wherever the pieces fall; CRs before
// a line's LF are part of its end, and a header just at each limit is read.
TEST(HttpHeaderScan, RefusesACarriageReturnInsideALineAndFramingPastItsLimits) {
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  const std::string line_at_limit = "X: " + std::string(HTTP_HEADER_LINE_LIMIT - 4, 'a') + "\r\n";
  std::string header_at_limit = ok;
  while (header_at_limit.size() + 1000 < static_cast<size_t>(HTTP_HEADER_LIMIT) - 2) {
    header_at_limit += "X: " + std::string(995, 'h') + "\r\n";
  }
  header_at_limit += "X: " + std::string(HTTP_HEADER_LIMIT - 2 - header_at_limit.size() - 5, 'h') + "\r\n";
  const struct {
    const char* what;
    std::string header;  // the blank line that ends it included
    bool bad;
  } cases[] = {
      {"a CR inside the length", ok + "Content-Length: 1\r0\r\n\r\n", true},
      {"a CR inside the status line", "HTTP/1.0 200\rOK\r\n\r\n", true},
      {"a CR before a folded line", ok + "X: a\r b\r\n\r\n", true},
      {"a CR between the blank line's LFs", ok + "X: a\n\r\n", false},
      {"CRs before each LF", ok + "X: a\r\r\r\n\r\r\n", false},
      {"a line at the limit", ok + line_at_limit + "\r\n", false},
      {"a line past the limit", ok + "X: " + std::string(HTTP_HEADER_LINE_LIMIT - 3, 'a') + "\r\n\r\n", true},
      {"a header at the limit", header_at_limit + "\r\n", false},
      {"a header past the limit", header_at_limit + "X\r\n\r\n", true},
  };
  ASSERT_EQ(header_at_limit.size() + 2, static_cast<size_t>(HTTP_HEADER_LIMIT));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t piece : {c.header.size(), size_t{1}, size_t{7}}) {
      HttpHeaderScan scan;
      int32_t at = -1;
      for (size_t from = 0; from < c.header.size() && at < 0; from += piece) {
        const size_t n = std::min(piece, c.header.size() - from);
        at = http_scan_header(scan, reinterpret_cast<const uint8_t*>(c.header.data() + from), static_cast<int32_t>(n));
      }
      EXPECT_EQ(scan.bad, c.bad) << piece;
      EXPECT_EQ(scan.done, !c.bad) << piece;
      EXPECT_EQ(http_reply_refused(scan), c.bad) << piece;
    }
  }
}

// A chunked body, whole or in pieces of any size: the chunks' bytes and
// nothing of the framing, done at the blank line after the last chunk.
TEST(HttpChunkScan, TakesTheChunksApartInAnyPieces) {
  struct Case {
    const char* what;
    std::string body;
    std::string bytes;  // the chunks' own bytes
    bool done;
    bool bad;
  };
  const Case cases[] = {
      {"two chunks", "7\r\nHello, \r\n6\r\nworld!\r\n0\r\n\r\n", "Hello, world!", true, false},
      {"LF line ends", "5\nHello\n0\n\n", "Hello", true, false},
      {"letter case, leading zeros", "00000000000000000000A\r\n0123456789\r\n0\r\n\r\n", "0123456789", true, false},
      {"extensions and blanks", "5 ;name=value\r\nHello\r\n0;x\r\n\r\n", "Hello", true, false},
      {"trailers", "3\r\nabc\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\n", "abc", true, false},
      {"empty", "0\r\n\r\n", "", true, false},
      {"bytes past the end are left", "1\r\nz\r\n0\r\n\r\nmore", "z", true, false},
      {"cut in a chunk", "a\r\nabc", "abc", false, false},
      {"cut before the last chunk", "3\r\nabc\r\n", "abc", false, false},
      {"cut in the trailers", "0\r\nX: 1\r\n", "", false, false},
      {"no size", "\r\nabc\r\n0\r\n\r\n", "", false, true},
      {"a size that is no number", "+3\r\nabc\r\n0\r\n\r\n", "", false, true},
      {"a size with a tail", "3x\r\nabc\r\n0\r\n\r\n", "", false, true},
      {"a chunk longer than its size", "3\r\nabcd\r\n0\r\n\r\n", "abc", false, true},
      {"a CR without its LF", "3\r\rabc\r\n0\r\n\r\n", "", false, true},
      {"sixteen digits", "1000000000000000\r\nabc", "", false, true},
      {"fifteen digits", "fffffffffffffff\r\nabc", "abc", false, false},
      {"a CR inside an extension", "3;a\rb\r\nabc\r\n0\r\n\r\n", "", false, true},
      {"a CR inside a trailer", "0\r\nX: 1\r2\r\n\r\n", "", false, true},
      {"CRs before a trailer's LF", "0\r\nX: 1\r\r\n\r\n", "", true, false},
      {"a size line at the limit", "3;" + std::string(HTTP_CHUNK_LINE_LIMIT - 4, 'e') + "\r\nabc\r\n0\r\n\r\n", "abc",
       true, false},
      {"a size line past the limit", "3;" + std::string(HTTP_CHUNK_LINE_LIMIT - 3, 'e') + "\r\nabc\r\n0\r\n\r\n", "",
       false, true},
      {"a trailer at the limit", "0\r\nX: " + std::string(HTTP_TRAILER_LIMIT - 7, 't') + "\r\n\r\n", "", true, false},
      {"a trailer past the limit", "0\r\nX: " + std::string(HTTP_TRAILER_LIMIT - 6, 't') + "\r\n\r\n", "", false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t piece : {c.body.size() + 1, size_t{1}, size_t{2}, size_t{5}}) {
      SCOPED_TRACE(piece);
      HttpChunkScan scan;
      std::string out;
      for (size_t at = 0; at < c.body.size(); at += piece) {
        std::string bytes = c.body.substr(at, piece);
        const int32_t kept = http_unchunk(scan, reinterpret_cast<uint8_t*>(&bytes[0]),
                                          static_cast<int32_t>(bytes.size()));
        out.append(bytes, 0, static_cast<size_t>(kept));
      }
      EXPECT_EQ(out, c.bytes);
      EXPECT_EQ(scan.done, c.done);
      EXPECT_EQ(scan.bad, c.bad);
    }
  }
}

// A chunk that takes the body past what the reply can bring is bad as soon
// as its size line says so, before a byte of it; one that fits is taken.
TEST(HttpChunkScan, AChunkPastTheReachIsBadAtItsSize) {
  const struct {
    const char* what;
    std::string body;
    int64_t reach;
    std::string bytes;
    bool bad;
  } cases[] = {
      {"fifteen digits", "fffffffffffffff", int64_t{8} << 30, "", true},
      {"the reach exactly", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 5, "abcde", false},
      {"one byte past it over two chunks", "3\r\nabc\r\n3\r\ndef\r\n", 5, "abc", true},
      {"leading zeros", "000000000003\r\nabc\r\n", 3, "abc", false},
      // Each digit's size replaces the last: 0x10 counts 16, not 1 + 16.
      {"a size of two digits at the reach", "10\r\n" + std::string(16, 'x') + "\r\n", 16, std::string(16, 'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t piece : {c.body.size(), size_t{1}}) {
      HttpChunkScan scan;
      scan.reach = c.reach;
      std::string out;
      for (size_t at = 0; at < c.body.size(); at += piece) {
        std::string bytes = c.body.substr(at, piece);
        const int32_t kept = http_unchunk(scan, reinterpret_cast<uint8_t*>(&bytes[0]), static_cast<int32_t>(bytes.size()));
        out.append(bytes, 0, static_cast<size_t>(kept));
      }
      EXPECT_EQ(out, c.bytes);
      EXPECT_EQ(scan.bad, c.bad);
    }
  }
}

TEST_F(HttpClient, SendsExactlyTheFiveRequestLines) {
  ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\nok", 0}});
  EXPECT_EQ(text_of(get_text(server, 100)), "ok");
  server.finish();
  EXPECT_EQ(server.request(),
            "GET /a.txt HTTP/1.0\r\n"
            "Host:127.0.0.1\r\n"
            "Accept: */*\r\n"
            "User-Agent: Korvex\r\n"
            "\r\n");
  EXPECT_EQ(socket_layer_reference_count(), 1);
}

TEST_F(HttpClient, BodiesAfterTheHeaderHoweverItArrives) {
  struct Case {
    const char* what;
    std::vector<ServerStep> steps;
    std::string body;
  };
  const Case cases[] = {
      {"LF LF", {{"HTTP/1.0 200 OK\nServer: x\n\nhello", 0}}, "hello"},
      {"blank line split", {{"HTTP/1.0 200 OK\r\n\r", 60}, {"\nhello", 0}}, "hello"},
      {"CRs between LFs", {{"HTTP/1.0 200 OK\r\r\n\r\r\r\nhello", 0}}, "hello"},
      {"body in pieces", {{"HTTP/1.0 200 OK\r\n\r\nhel", 40}, {"lo ", 40}, {"world", 0}}, "hello world"},
      {"byte by byte", {{"H", 20}, {"\r", 20}, {"\n", 20}, {"\r", 20}, {"\n", 20}, {"b", 20}, {"y", 0}}, "by"},
      {"empty body", {{"HTTP/1.0 204 No Content\r\n\r\n", 0}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server(c.steps);
    EXPECT_EQ(text_of(get_text(server, 100)), c.body);
  }
}

// A reply is whole once the length it stated has come after the end of its
// header (the bytes past it are dropped, and what the server then does with
// the connection no longer matters), once a chunked body's last chunk has
// come (the chunks' bytes are the body), or, without either, when the server
// closed the connection after the header; a reset before that, a close short
// of it, or a length or coding that cannot be read fails the download, keeps
// the old file byte for byte and gives "", each with its own reason: the
// reset's, the orderly close's (the connection shut down), and the client's
// own end of a reply it refuses.
TEST_F(HttpClient, OnlyAWholeReplySucceedsAndAFailureKeepsTheOldFile) {
  struct Case {
    const char* what;
    std::string reply;
    ReplyEnd end;
    int32_t error;  // 0: whole
    std::string body;
    // False where the client stops reading first, so the server's sending
    // may fail.
    bool all_sent = true;
  };
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  const std::string stated = ok + "Content-Length: 1000\r\n\r\n";
  const std::string long_body(5000, 'b');
  const std::string twenty = "abcdefghijklmnopqrst";
  const std::string chunked_header = "Transfer-Encoding: chunked\r\n\r\n";
  const std::string chunked = "7\r\nHello, \r\n8\r\nchunked \r\n6;x=1\r\nworld!\r\n0\r\nX-Tail: 1\r\n\r\n";
  const std::string unchunked = "Hello, chunked world!";
  std::string many_chunks;
  for (int k = 0; k < 5; ++k) many_chunks += "3e8\r\n" + long_body.substr(0, 1000) + "\r\n";
  many_chunks += "0\r\n\r\n";
  const Case cases[] = {
      {"length met", ok + "Content-Length: 5\r\n\r\nhello", ReplyEnd::CLOSE, 0, "hello"},
      {"length met over many receives", ok + "Content-Length: 5000\r\n\r\n" + long_body,
       ReplyEnd::CLOSE, 0, long_body},
      {"no length, closed", ok + "Server: x\r\n\r\nhello", ReplyEnd::CLOSE, 0, "hello"},
      {"closed short of the length", stated + std::string(400, 'c'), ReplyEnd::CLOSE, HTTP_CUT_REPLY_ERROR, ""},
      {"closed one byte short", ok + "Content-Length: 5000\r\n\r\n" + long_body.substr(1),
       ReplyEnd::CLOSE, HTTP_CUT_REPLY_ERROR, ""},
      {"reset in the body", stated + std::string(400, 'r'), ReplyEnd::RESET, HTTP_RESET_REPLY_ERROR, ""},
      {"reset in the body, no length", ok + "\r\n" + std::string(400, 'r'), ReplyEnd::RESET, HTTP_RESET_REPLY_ERROR,
       ""},
      {"reset after the whole body", ok + "Content-Length: 5\r\n\r\nhello", ReplyEnd::RESET, 0,
       "hello"},
      {"held open after the whole body", ok + "Content-Length: 5\r\n\r\nhello", ReplyEnd::HOLD, 0,
       "hello"},
      {"held open after a body of 0", ok + "Content-Length: 0\r\n\r\n", ReplyEnd::HOLD, 0, ""},
      {"held open after many receives", ok + "Content-Length: 5000\r\n\r\n" + long_body,
       ReplyEnd::HOLD, 0, long_body},
      {"more than stated", ok + "Content-Length: 5\r\n\r\nhello world", ReplyEnd::CLOSE, 0,
       "hello"},
      {"a MiB past 10 stated bytes", ok + "Content-Length: 10\r\n\r\n" + std::string(1 << 20, 'm'),
       ReplyEnd::CLOSE, 0, std::string(10, 'm'), false},
      {"a MiB past 10 stated bytes, held open",
       ok + "Content-Length: 10\r\n\r\n" + std::string(1 << 20, 'h'), ReplyEnd::HOLD, 0,
       std::string(10, 'h'), false},
      {"a 404 past its length, held open", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone!",
       ReplyEnd::HOLD, 0, "gone"},
      {"reset after half a header", ok + "Content-Le", ReplyEnd::RESET, HTTP_RESET_REPLY_ERROR, ""},
      {"closed after half a header", ok + "Server: x\r\n", ReplyEnd::CLOSE, HTTP_CUT_REPLY_ERROR, ""},
      {"closed before a byte", "", ReplyEnd::CLOSE, HTTP_CUT_REPLY_ERROR, ""},
      {"lengths that differ", ok + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
       ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      {"lengths that differ, the larger first, the larger met",
       ok + "Content-Length: 10\r\nContent-Length: 5\r\n\r\nhelloworld", ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      // A length line that is no length: twenty bytes come and the server
      // closes, and none of them is taken.
      {"a length of +10", ok + "Content-Length: +10\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      {"a length of 10abc", ok + "Content-Length: 10abc\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      {"a length of 1 0", ok + "Content-Length: 1 0\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      {"a length of -1", ok + "Content-Length: -1\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      {"a length of 0x10", ok + "Content-Length: 0x10\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      {"an empty length", ok + "Content-Length:\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      {"a folded length", ok + "Content-Length:\r\n 10\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      {"a blank before the colon", ok + "Content-Length : 10\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR,
       ""},
      {"a length cut short: 100x", ok + "Content-Length: 100x\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR,
       ""},
      {"a list of one length repeated", ok + "Content-Length: 10, 10\r\n\r\n" + twenty, ReplyEnd::CLOSE,
       0, twenty.substr(0, 10)},
      // Chunked bodies are stored without their framing.
      {"chunked", ok + chunked_header + chunked, ReplyEnd::CLOSE, 0, unchunked},
      {"chunked with a length of its framing", ok + "Content-Length: " + std::to_string(chunked.size()) +
           "\r\n" + chunked_header + chunked, ReplyEnd::CLOSE, 0, unchunked},
      {"chunked, held open after the last chunk", ok + chunked_header + chunked, ReplyEnd::HOLD, 0,
       unchunked},
      {"chunked over many receives", ok + chunked_header + many_chunks, ReplyEnd::CLOSE, 0, long_body},
      {"chunked, closed before the last chunk", ok + chunked_header + "5\r\nhello\r\n", ReplyEnd::CLOSE,
       HTTP_CUT_REPLY_ERROR, ""},
      {"chunked, reset after the last chunk's size", ok + chunked_header + "5\r\nhello\r\n0\r\n",
       ReplyEnd::RESET, HTTP_RESET_REPLY_ERROR, ""},
      {"chunked, a bad size", ok + chunked_header + "5\r\nhello\r\nzz\r\nab\r\n0\r\n\r\n",
       ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      {"a coding not read", ok + "Transfer-Encoding: gzip\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      // Read as 10 by a reader that passes over the CR, as 1 by one that
      // ends the value there.
      {"a CR inside the length", ok + "Content-Length: 1\r0\r\n\r\n" + twenty, ReplyEnd::CLOSE, HTTP_REFUSED_REPLY_ERROR, ""},
      {"chunked twice", ok + "Transfer-Encoding: chunked\r\n" + chunked_header + chunked, ReplyEnd::CLOSE,
       HTTP_REFUSED_REPLY_ERROR, ""},
  };
  const char old_bytes[] = "old\0\xff bytes\r\n";
  const std::string old_file(old_bytes, sizeof old_bytes - 1);
  const std::string path = file_path("page.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::ofstream(path, std::ios::binary) << old_file;
      ReplyServer server(c.reply, c.end);
      socket_set_last_error(0);
      const bool whole = c.error == 0;
      EXPECT_EQ(http_get_file(EngineString("127.0.0.1"), EngineString("/page"), server.port(),
                              EngineString(path.c_str()), 2000),
                whole ? 1 : 0);
      server.finish();
      if (c.all_sent) {
        EXPECT_TRUE(server.served());
      }
      EXPECT_EQ(read_file(path), whole ? c.body : old_file);
      if (!whole) {
        EXPECT_EQ(socket_last_error(), c.error);
      }
      EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    }
    {
      ReplyServer server(c.reply, c.end);
      EXPECT_EQ(text_of(get_text(server, 10000)), c.body);
      if (c.error != 0) {
        EXPECT_EQ(socket_last_error(), c.error);
      }
    }
    {
      // The caller's own buffer: what came of a failed reply is wiped.
      ReplyServer server(c.reply, c.end);
      std::vector<char> text(10001, 'z');
      EXPECT_EQ(http_get("127.0.0.1", "/page", server.port(), nullptr, text.data(),
                         static_cast<int32_t>(text.size()), 2000),
                c.error == 0);
      EXPECT_EQ(std::string(text.data()), c.body);
    }
    EXPECT_EQ(socket_layer_reference_count(), 1);
  }
}

// A full text target ends the read early only when no file needs the rest.
TEST_F(HttpClient, AFileBesideAFullTextStillGetsTheWholeBody) {
  const std::string body(3000, 'x');
  ReplyServer server("HTTP/1.0 200 OK\r\n\r\n" + body, ReplyEnd::CLOSE);
  const std::string path = file_path("both.bin");
  char text[4] = {};
  EXPECT_TRUE(http_get("127.0.0.1", "/both", server.port(), path.c_str(), text, 4, 2000));
  EXPECT_STREQ(text, "xxx");
  EXPECT_EQ(read_file(path), body);
}

TEST_F(HttpClient, AnErrorPagesBodyIsStoredAndTheDownloadSucceeds) {
  ScriptedServer server({{"HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nnot here", 0}});
  std::string path = file_path("page.txt");
  EXPECT_EQ(http_get_file(EngineString("127.0.0.1"), EngineString("/missing"), server.port(),
                          EngineString(path.c_str()), 2000),
            1);
  EXPECT_EQ(read_file(path), "not here");
}

TEST_F(HttpClient, TextStopsAtMaxLengthAndAtANulWhileTheFileKeepsEveryByte) {
  {
    ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\nhello world", 0}});
    EXPECT_EQ(text_of(get_text(server, 5)), "hello");
  }
  {
    ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\nhello", 40}, {" world", 0}});
    EXPECT_EQ(text_of(get_text(server, 5)), "hello");
  }
  const std::string with_nul("ab\0cd", 5);
  {
    ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\n" + with_nul, 0}});
    EXPECT_EQ(text_of(get_text(server, 100)), "ab");
  }
  {
    ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\n" + with_nul, 0}});
    std::string path = file_path("nul.bin");
    EXPECT_EQ(http_get_file(EngineString("127.0.0.1"), EngineString("/n"), server.port(),
                            EngineString(path.c_str()), 2000),
              1);
    EXPECT_EQ(read_file(path), with_nul);
  }
  {
    ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\nabc", 0}});
    EXPECT_EQ(text_of(get_text(server, -3)), "");
  }
}

TEST_F(HttpClient, MemoryFileTargetsAreRefusedAndNothingIsCreated) {
  ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\nx", 0}});
  EXPECT_EQ(http_get_file(EngineString("127.0.0.1"), EngineString("/a"), server.port(),
                          EngineString("mem://       5.       1"), 2000),
            0);
  EXPECT_EQ(http_get_file(EngineString("127.0.0.1"), EngineString("/a"), server.port(),
                          EngineString("mem://anything"), 2000),
            0);
  EXPECT_FALSE(fs::exists("mem:"));
  EXPECT_EQ(socket_layer_reference_count(), 1);
  EXPECT_TRUE(fs::is_empty(folder_));
  // Too long a file name fails as one that cannot be created.
  std::string long_name = file_path(std::string(1100, 'f').c_str());
  EXPECT_EQ(http_get_file(EngineString("127.0.0.1"), EngineString("/a"), server.port(),
                          EngineString(long_name.c_str()), 2000),
            0);
  server.abandon();
  EXPECT_FALSE(server.accepted());
}

TEST_F(HttpClient, AFolderAtTheFileNameIsRefusedAndStays) {
  ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\nx", 0}});
  const std::string path = file_path("folder");
  fs::create_directory(path);
  EXPECT_EQ(http_get_file(EngineString("127.0.0.1"), EngineString("/a"), server.port(),
                          EngineString(path.c_str()), 2000),
            0);
  EXPECT_TRUE(fs::is_directory(path));
  server.abandon();
  EXPECT_FALSE(server.accepted());
  EXPECT_EQ(socket_layer_reference_count(), 1);
}

// As an unprivileged user a download never replaces a file of mode 444: it
// fails before anything is sent and the old file stays, mode and all; one
// beside it that the user may write is replaced.
TEST_F(HttpClient, ADownloadKeepsAFileTheUserMayNotWrite) {
  fs::permissions(folder_, fs::perms::all);  // the user may make files here
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const std::string locked = file_path("locked.bin");
  const std::string open = file_path("open.bin");
  std::ofstream(locked, std::ios::binary) << "old";
  fs::permissions(locked, read_only);
  std::ofstream(open, std::ios::binary) << "old";
  fs::permissions(open, fs::perms::all);
  test_support::expect_as_an_unprivileged_user([&] {
    // The server is the child's own: threads do not cross the fork.
    ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\nnew", 0}});
    const bool refused = http_get_file(EngineString("127.0.0.1"), EngineString("/a"), server.port(),
                                       EngineString(locked.c_str()), 2000) == 0;
    const bool untouched = !server.accepted();
    const bool replaced = http_get_file(EngineString("127.0.0.1"), EngineString("/a"), server.port(),
                                        EngineString(open.c_str()), 2000) == 1;
    server.finish();
    return refused && untouched && replaced;
  });
  EXPECT_EQ(read_file(locked), "old");
  EXPECT_EQ(fs::status(locked).permissions(), read_only);
  EXPECT_EQ(read_file(open), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST_F(HttpClient, FailuresBeforeTheRequestLeaveTheCountAsItWas) {
  // The resolver knows no such name; a port nobody listens on refuses.
  EXPECT_EQ(text_of(http_get_text(EngineString("no-such-host.invalid"), EngineString("/"), 0, 10, 500)),
            "");
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_HOST_NOT_FOUND);
  EXPECT_EQ(socket_layer_reference_count(), 1);
  int32_t probe = tcp_listen(0);
  uint16_t port = net_test::bound_port(probe);
  socket_close(probe);
  std::string path = file_path("refused.txt");
  EXPECT_EQ(http_get_file(EngineString("127.0.0.1"), EngineString("/"), port,
                          EngineString(path.c_str()), 500),
            0);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_CONNECTION_REFUSED);
  EXPECT_EQ(socket_layer_reference_count(), 1);
  EXPECT_TRUE(fs::is_empty(folder_));  // nothing at the name, nothing beside it
}

TEST_F(HttpClient, RequestsThatCouldSmuggleBytesAreRefusedBeforeAnythingHappens) {
  struct Case {
    std::string host;
    std::string path;
  };
  const Case cases[] = {
      {"127.0.0.1", "/a b"},
      {"127.0.0.1", "/a\r\nX-Evil: 1"},
      {"127.0.0.1", "/a\nb"},
      {"127.0.0.1", "a.txt"},
      {"127.0.0.1", ""},
      {"127.0.0.1", std::string("/a\0b", 4)},
      {"127.0.0.1 ", "/"},
      {"127.0.0.1\r\n", "/"},
      {"127.0.0.1:80", "/"},
      {"user@127.0.0.1", "/"},
      {"127.0.0.1/x", "/"},
      {std::string("127.0.0.1\0x", 11), "/"},
      {"", "/"},
  };
  ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\nx", 0}});
  std::string path = file_path("refused.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + c.path);
    EngineString host, route;
    string_buffer(host, static_cast<uint32_t>(c.host.size()));
    std::copy(c.host.begin(), c.host.end(), host.data);
    host.data[c.host.size()] = 0;
    host.length = static_cast<int32_t>(c.host.size());
    string_buffer(route, static_cast<uint32_t>(c.path.size()));
    std::copy(c.path.begin(), c.path.end(), route.data);
    route.data[c.path.size()] = 0;
    route.length = static_cast<int32_t>(c.path.size());
    EXPECT_EQ(http_get_file(host, route, server.port(), EngineString(path.c_str()), 500), 0);
    EXPECT_EQ(text_of(http_get_text(host, route, server.port(), 10, 500)), "");
    EXPECT_FALSE(fs::exists(path));
  }
  EXPECT_FALSE(http_get("127.0.0.1", nullptr, server.port(), nullptr, nullptr, 0, 500));
  EXPECT_FALSE(http_get(nullptr, "/", server.port(), nullptr, nullptr, 0, 500));
  server.abandon();
  EXPECT_FALSE(server.accepted());
  EXPECT_EQ(socket_layer_reference_count(), 1);
}

TEST_F(HttpClient, ASilentServerFailsTheDownloadAfterTheTimeOut) {
  ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\npartial", 0}}, false, 3000);
  auto start = Clock::now();
  EXPECT_EQ(text_of(get_text(server, 100, "/slow", 300)), "");
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(waited, 290);
  EXPECT_LT(waited, 2500);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_WAIT_TIMED_OUT);
  EXPECT_EQ(socket_layer_reference_count(), 1);
}

// A server that keeps sending never holds a GET for ever: slowly, each
// piece beating the silence, it fails on the rate once three time-outs have
// brought less than the floor; at full speed, framing that never ends fails
// at its limit, and a chunk or a stated length past the reach fails when it
// is stated. The client ends each connection itself, long before the
// server's caps (256 MiB, 8 s), and a failed download keeps the old file.
TEST_F(HttpClient, AServerThatKeepsSendingEndsTheGetWithinItsBounds) {
  using net_test::EndlessServer;
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  constexpr int32_t SLOW_MS = 40;
  constexpr int32_t TIMEOUT_MS = 200;
  const struct {
    const char* what;
    std::string start;
    std::string unit;
    int32_t pause_ms;
    int32_t error;
  } shapes[] = {
      {"slowly, in the header", ok + "X: ", "a", SLOW_MS, HTTP_SLOW_REPLY_ERROR},
      {"slowly, in a chunk's extension", chunked + "5;", "e", SLOW_MS, HTTP_SLOW_REPLY_ERROR},
      {"slowly, as chunks", chunked, "1\r\nc\r\n", SLOW_MS, HTTP_SLOW_REPLY_ERROR},
      {"slowly, as the body", ok + "\r\n", "b", SLOW_MS, HTTP_SLOW_REPLY_ERROR},
      {"one endless header line", ok + "X: ", std::string(4096, 'a'), 0, HTTP_REFUSED_REPLY_ERROR},
      {"endless header lines", ok, "X-Line: " + std::string(50, 'l') + "\r\n", 0, HTTP_REFUSED_REPLY_ERROR},
      {"an endless chunk extension", chunked + "5;", std::string(4096, 'e'), 0, HTTP_REFUSED_REPLY_ERROR},
      {"an endless trailer", chunked + "0\r\n", "X-Tail: " + std::string(50, 't') + "\r\n", 0,
       HTTP_REFUSED_REPLY_ERROR},
      {"a chunk of fifteen digits", chunked + "fffffffffffffff\r\n", std::string(4096, 'd'), 0,
       HTTP_REFUSED_REPLY_ERROR},
      {"a length past the reach", ok + "Content-Length: " + std::to_string(HTTP_BODY_REACH + 1) + "\r\n\r\n",
       std::string(4096, 'd'), 0, HTTP_REFUSED_REPLY_ERROR},
  };
  const std::string path = file_path("kept.bin");
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    {
      EndlessServer server(shape.start, shape.unit, shape.pause_ms);
      socket_set_last_error(0);
      EXPECT_EQ(text_of(get_text(server, 100, "/a.txt", TIMEOUT_MS)), "");
      EXPECT_EQ(socket_last_error(), shape.error);
      server.finish();
      EXPECT_TRUE(server.client_ended()) << server.sent() << " bytes sent";
    }
    {
      std::ofstream(path, std::ios::binary) << "old";
      EndlessServer server(shape.start, shape.unit, shape.pause_ms);
      socket_set_last_error(0);
      EXPECT_EQ(http_get_file(EngineString("127.0.0.1"), EngineString("/a"), server.port(), EngineString(path.c_str()),
                              TIMEOUT_MS),
                0);
      EXPECT_EQ(socket_last_error(), shape.error);
      server.finish();
      EXPECT_TRUE(server.client_ended()) << server.sent() << " bytes sent";
      EXPECT_EQ(read_file(path), "old");
      EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    }
    EXPECT_EQ(socket_layer_reference_count(), 1);
  }
}

// Without a file, what a GET reads stops near what its text keeps: chunks
// whose framing dwarfs their bytes fail once past it, where a stream of
// one-byte chunks (a server that sends each write as it comes) is read.
TEST_F(HttpClient, ATextAloneReadsNearWhatItKeeps) {
  using net_test::EndlessServer;
  const std::string chunked = "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  {
    EndlessServer server(chunked, "1;" + std::string(4000, 'e') + "\r\nx\r\n", 0);
    socket_set_last_error(0);
    EXPECT_EQ(text_of(get_text(server, 100)), "");
    EXPECT_EQ(socket_last_error(), HTTP_REFUSED_REPLY_ERROR);
    server.finish();
    EXPECT_TRUE(server.client_ended());
  }
  {
    EndlessServer server(chunked, "1\r\nx\r\n", 0);
    EXPECT_EQ(text_of(get_text(server, 5000)), std::string(5000, 'x'));
    server.finish();
    EXPECT_TRUE(server.client_ended());
  }
  {
    // Five characters of a body that comes in pieces of a KiB: what is in
    // flight when the text fills is far past eight bytes a character, and
    // within the slack.
    EndlessServer server("HTTP/1.0 200 OK\r\n\r\n", std::string(1000, 'y'), 0);
    EXPECT_EQ(text_of(get_text(server, 5)), "yyyyy");
    server.finish();
    EXPECT_TRUE(server.client_ended());
  }
}

// The time-out bounds the connect and the silence, not the download: a
// server that sends steadily for three times the time-out and more (past
// the first span the rate is judged over), with a stated length or to its
// close, gives the whole body to a file and to a text.
TEST_F(HttpClient, ASteadyDownloadLongerThanTheTimeOutIsReadWhole) {
  using net_test::EndlessServer;
  constexpr int32_t TIMEOUT_MS = 300;
  constexpr int32_t UNITS = 100;
  const std::string unit(1000, 'u');
  const std::string body = [&] {
    std::string all;
    for (int32_t i = 0; i < UNITS; ++i) all += unit;
    return all;
  }();
  const std::string ok = "HTTP/1.0 200 OK\r\n";
  for (const std::string& start : {ok + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n", ok + "\r\n"}) {
    SCOPED_TRACE(start);
    // A unit each 10 ms, the last at the cap, then the close.
    const int64_t cap = static_cast<int64_t>(start.size() + body.size());
    {
      const std::string path = file_path("steady.bin");
      EndlessServer server(start, unit, 10, cap);
      const auto begun = Clock::now();
      EXPECT_EQ(http_get_file(EngineString("127.0.0.1"), EngineString("/steady"), server.port(),
                              EngineString(path.c_str()), TIMEOUT_MS),
                1);
      server.finish();
      // The test shows what it claims.
      EXPECT_GT(Clock::now() - begun, std::chrono::milliseconds(HTTP_RATE_SPAN_TIMEOUTS * TIMEOUT_MS));
      EXPECT_EQ(read_file(path), body);
    }
    {
      EndlessServer server(start, unit, 10, cap);
      EXPECT_EQ(text_of(get_text(server, static_cast<int32_t>(body.size()), "/steady", TIMEOUT_MS)), body);
      server.finish();
    }
    EXPECT_EQ(socket_layer_reference_count(), 1);
  }
}

// The clock of the test below: it stands still while the client waits for
// the reply, and moves ten time-outs at once in the pause the client makes
// once the whole reply is there: the client is held up (a slow disk, a
// loaded machine) while the server has sent everything.
namespace held_up {
constexpr int32_t TIMEOUT_MS = 200;
std::atomic<int64_t> now_us{0};
std::atomic<bool> polled{false};
std::atomic<bool> sent{false};
std::atomic<bool> stalled{false};
int64_t clock() { return now_us.load(); }
void pause(uint32_t ms) {
  polled.store(true);
  // The deadline only catches a server that never sends.
  const auto give_up = Clock::now() + std::chrono::seconds(10);
  while (!sent.load() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int64_t step = stalled.exchange(true) ? int64_t{ms} * 1000 : int64_t{10} * TIMEOUT_MS * 1000;
  now_us.fetch_add(step);
}
}  // namespace held_up

// The silence and the rate are the server's: a client held up for ten
// time-outs while the whole reply waited for it reads it whole, to a file
// and to a text.
TEST_F(HttpClient, AClientHeldUpWhileTheReplyWaitsReadsItWhole) {
  const std::string body(3000, 'h');
  const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n" + body;
  for (const bool to_file : {true, false}) {
    SCOPED_TRACE(to_file ? "file" : "text");
    held_up::now_us.store(0);
    held_up::polled.store(false);
    held_up::sent.store(false);
    held_up::stalled.store(false);
    const platform::SocketHandle listener = platform::open_tcp_socket();
    uint32_t ip = 0;
    uint16_t port = 0;
    ASSERT_TRUE(listener != platform::NO_SOCKET && platform::bind_socket(listener, net_test::loopback_ip(), 0) &&
                platform::listen_on_socket(listener, 1) && platform::socket_local_address(listener, ip, port));
    // Accepts, reads the request, and sends the reply and closes once the
    // client has found nothing waiting.
    std::thread server([&] {
      const platform::SocketHandle connection = net_test::accept_request(listener, 5000);
      if (connection == platform::NO_SOCKET) return;
      const auto give_up = Clock::now() + std::chrono::seconds(10);
      while (!held_up::polled.load() && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      platform::send_on_socket(connection, reply.data(), static_cast<int32_t>(reply.size()));
      platform::close_socket(connection);
      held_up::sent.store(true);
    });
    platform::set_clock_seam(held_up::clock);
    platform::set_sleep_seam(held_up::pause);
    const std::string path = file_path("held.bin");
    std::vector<char> text(4000, 'z');
    const bool whole = to_file ? http_get("127.0.0.1", "/h", net_order16(port), path.c_str(), nullptr, 0,
                                          held_up::TIMEOUT_MS)
                               : http_get("127.0.0.1", "/h", net_order16(port), nullptr, text.data(),
                                          static_cast<int32_t>(text.size()), held_up::TIMEOUT_MS);
    platform::set_clock_seam(nullptr);
    platform::set_sleep_seam(nullptr);
    server.join();
    platform::close_socket(listener);
    EXPECT_TRUE(held_up::stalled.load());
    EXPECT_TRUE(whole) << socket_last_error();
    const std::string got = to_file ? read_file(path) : std::string(text.data());
    EXPECT_TRUE(got == body) << got.size() << " bytes";
  }
}

// Every name is this machine, so long names reach the request.
bool everything_is_loopback(const char*, uint32_t& ip) {
  ip = net_test::loopback_ip();
  platform::set_socket_error(0);
  return true;
}

TEST_F(HttpClient, LongHostsAndPathsAreSentWhole) {
  platform::set_resolver_seam(everything_is_loopback);
  for (size_t length : {967u, 1000u, 1023u, 1024u, 3000u}) {
    SCOPED_TRACE(length);
    const std::string host(length, 'h');
    const std::string path = "/" + std::string(length - 1, 'p');
    ScriptedServer server({{"HTTP/1.0 200 OK\r\n\r\nlong", 0}});
    EXPECT_EQ(text_of(http_get_text(EngineString(host.c_str()), EngineString(path.c_str()),
                                    server.port(), 10, 2000)),
              "long");
    server.finish();
    EXPECT_EQ(server.request(), "GET " + path + " HTTP/1.0\r\nHost:" + host +
                                    "\r\nAccept: */*\r\nUser-Agent: Korvex\r\n\r\n");
  }
}

}  // namespace

namespace {

// The longest wait a connect asked for, and a wait that says the time ran
// out: the connect fails at once, having shown the time-out it was given.
std::atomic<int32_t> longest_connect_wait{-1};
int32_t connect_wait_runs_out(platform::SocketHandle, int32_t events, int32_t timeout_ms) {
  if ((events & platform::SOCKET_WRITABLE) != 0 && timeout_ms > longest_connect_wait.load()) {
    longest_connect_wait.store(timeout_ms);
  }
  platform::set_socket_error(0);
  return 0;
}

// The caller's time-out bounds the connect; 0 and one past the most mean
// the most.
TEST_F(HttpClient, TheTimeOutBoundsTheConnect) {
  const int32_t listener = tcp_listen(0);
  const uint16_t port = net_test::bound_port(listener);
  for (const auto& [given, waited] : {std::pair<int32_t, int32_t>{250, 250}, {0, 30000}, {30001, 30000}}) {
    SCOPED_TRACE(given);
    longest_connect_wait.store(-1);
    platform::set_socket_wait_seam(connect_wait_runs_out);
    const int32_t result = http_get_file(EngineString("127.0.0.1"), EngineString("/a"), port,
                                         EngineString(file_path("c.bin").c_str()), given);
    platform::set_socket_wait_seam(nullptr);
    EXPECT_EQ(result, 0);
    // The wait is what is left of the time-out when it starts.
    EXPECT_LE(longest_connect_wait.load(), waited);
    EXPECT_GT(longest_connect_wait.load(), waited - 100);
    EXPECT_EQ(socket_last_error(), SOCKET_ERROR_TIMED_OUT);
  }
  socket_close(listener);
}

}  // namespace
