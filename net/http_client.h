// A minimal HTTP/1.0 GET client: one resource from a web server, its body
// stored in a file, a text buffer or both. It runs on the calling thread and
// parses nothing of the response but the blank line that ends the header
// (no status, no content length, no chunks, no redirects).
#pragma once
#include <cstdint>
#include <string>

#include "core/engine_string.h"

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

// The scan for the end of the header: CRs are ignored, a LF counts, any
// other byte starts the count again; two LFs in a row end the header. The
// count carries over from one piece of the response to the next.
struct HttpHeaderScan {
  int32_t line_ends = 0;
  bool done = false;
};

// Scans n bytes; returns the offset of the first body byte within them (n
// when the header ended on the last byte), or -1 while the header goes on.
// Once done, every byte is body: 0.
int32_t http_scan_header(HttpHeaderScan& scan, const uint8_t* bytes, int32_t n);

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
// 30000, means 30000). True when the response was read to the end. The
// socket layer's count is what it was before; after a failure once
// connected its error word keeps the reason. A file created stays, possibly
// partly written; a "mem://" name is refused before anything happens.
bool http_get(const char* host, const char* path, uint16_t port, const char* file, char* text,
              int32_t text_size, int32_t timeout_ms);

// The commands: 1 or 0; and the body's first max_length characters, "" on
// failure (a max_length below 0 counts as 0).
int32_t http_get_file(const EngineString& host, const EngineString& path, int32_t port,
                      const EngineString& file, int32_t timeout_ms);
EngineString http_get_text(const EngineString& host, const EngineString& path, int32_t port,
                           int32_t max_length, int32_t timeout_ms);
