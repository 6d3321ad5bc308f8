// A minimal HTTP/1.0 GET client: one resource from a web server, its body
// stored in a file, a text buffer or both. It runs on the calling thread and
// parses nothing of the response but the blank line that ends the header and
// the stated length, which tells a whole reply from a cut one and where the
// reply ends (no status, no chunks, no redirects).
#pragma once
#include <cstdint>
#include <string>

#include "core/engine_string.h"
#include "platform/sockets.h"

constexpr uint16_t HTTP_DEFAULT_PORT = 80;
constexpr const char* HTTP_USER_AGENT = "Korvex";
// The request: start, path, version, host, agent, the user agent, end.
constexpr const char* HTTP_REQUEST_START = "GET ";
constexpr const char* HTTP_REQUEST_VERSION = " HTTP/1.0\r\nHost:";
constexpr const char* HTTP_REQUEST_AGENT = "\r\nAccept: */*\r\nUser-Agent: ";
constexpr const char* HTTP_REQUEST_END = "\r\n\r\n";
constexpr int32_t HTTP_RECEIVE_CHUNK = 1023;
constexpr int32_t HTTP_IDLE_SLEEP_MS = 5;
// File names of this many bytes or more cannot be created.
constexpr uint32_t HTTP_FILE_NAME_LIMIT = 1024;

// A reply that ends before its header does, or before the length it states,
// fails with the number a reset gives: the socket layer reads a close and a
// reset alike, and either cut the reply short.
constexpr int32_t HTTP_CUT_REPLY_ERROR = platform::SOCKET_ERROR_CONNECTION_RESET;
// The header line that states the body's length, matched ignoring case.
constexpr char HTTP_LENGTH_FIELD[] = "content-length:";

// The scan of the header: CRs are ignored, a LF counts, any other byte
// starts the count again; two LFs in a row end the header. A line
// "Content-Length:" followed by digits (spaces or tabs around them) states
// the body's length (one too large to count is one no body reaches); a
// value of any other form is passed over. Everything carries over from one
// piece of the response to the next.
struct HttpHeaderScan {
  int32_t line_ends = 0;
  bool done = false;
  int64_t length = -1;           // the stated length, -1 for none
  bool lengths_differ = false;   // two lines stated different lengths
  // The current line: bytes of HTTP_LENGTH_FIELD matched so far (-1 when
  // the line is another one), then its value.
  int32_t field_at = 0;
  bool value_digits = false;
  bool value_ended = false;      // a space after the digits
  bool value_bad = false;
  int64_t value = 0;
};

// Scans n bytes; returns the offset of the first body byte within them (n
// when the header ended on the last byte), or -1 while the header goes on.
// Once done, every byte is body: 0.
int32_t http_scan_header(HttpHeaderScan& scan, const uint8_t* bytes, int32_t n);
// True when a reply whose header scan this is, and of which body_bytes of
// body came, ended whole: its header ended and the body is at least as long
// as it said (lengths that differ can never be met).
bool http_reply_whole(const HttpHeaderScan& scan, int64_t body_bytes);
// How many of n body bytes that follow body_bytes of body belong to the
// reply: all of them without a usable stated length, else no more than
// the stated length leaves.
int32_t http_body_share(const HttpHeaderScan& scan, int64_t body_bytes, int32_t n);
// True once a usable stated length has come whole: the reply ends there.
bool http_length_met(const HttpHeaderScan& scan, int64_t body_bytes);

// False, before anything else happens, for a host or path that holds a CR,
// LF, NUL or space, a path not beginning with "/", or a host with anything
// but letters, digits, '.' and '-' (or an empty host).
bool http_request_allowed(const char* host, const char* path);
// The request's bytes.
std::string http_build_request(const char* host, const char* path);

// Fetches host:port path (port 0 means 80). file (or null) receives the body
// as it is; text (or null) receives at most text_size - 1 bytes of it as
// text, NUL-terminated (text_size counts the NUL). timeout_ms bounds the
// connect and any silence of the server while reading (0 or less, or above
// 30000, means 30000). True when the whole response was read: the header
// ended and the length it stated came (bytes past it are not stored, and
// the read stops there, however the server then ends the connection), or,
// without a stated length, the server closed the connection after the
// header's end (a reset is a failure). The socket layer's count is what it
// was before;
// after a failure once connected its error word keeps the reason. The body
// is written beside the file and renamed over it only when the download
// succeeds, so a failure leaves the old file as it was (a folder at the
// name is refused before anything else happens); the text is then empty. Without a file, a text filled by a piece after the header's ends
// the read there, with success. A "mem://" name is refused before anything
// happens.
bool http_get(const char* host, const char* path, uint16_t port, const char* file, char* text,
              int32_t text_size, int32_t timeout_ms);

// The commands: 1 or 0; and the body's first max_length characters, "" on
// failure (a max_length below 0 counts as 0).
int32_t http_get_file(const EngineString& host, const EngineString& path, int32_t port,
                      const EngineString& file, int32_t timeout_ms);
EngineString http_get_text(const EngineString& host, const EngineString& path, int32_t port,
                           int32_t max_length, int32_t timeout_ms);
