// A minimal HTTP/1.0 GET client: one resource from a web server, its body
// stored in a file, a text buffer or both. It runs on the calling thread and
// parses nothing of the response but the blank line that ends the header,
// the stated length, which tells a whole reply from a cut one and where the
// reply ends, and the chunked transfer coding, which it takes apart (no
// status, no redirects).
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

// The reasons a failed reply leaves in the error word, each the engine's
// own: a reply whose framing the client refuses (or that outgrows what it
// reads) is ended by the client itself; one the server ended by its orderly
// close before it was whole was shut down; a reset keeps the reset's number,
// and a time-out the wait's. A file that cannot be written is the argument
// that was not valid: no socket refused anything.
constexpr int32_t HTTP_REFUSED_REPLY_ERROR = platform::SOCKET_ERROR_CONNECTION_ABORTED;
constexpr int32_t HTTP_CUT_REPLY_ERROR = platform::SOCKET_ERROR_SHUT_DOWN;
constexpr int32_t HTTP_RESET_REPLY_ERROR = platform::SOCKET_ERROR_CONNECTION_RESET;
constexpr int32_t HTTP_SLOW_REPLY_ERROR = platform::SOCKET_ERROR_WAIT_TIMED_OUT;
constexpr int32_t HTTP_FILE_ERROR = platform::SOCKET_ERROR_INVALID;

// The refusal's log line: "<command>: cannot download "http://host:port/path"
// [to "file"]: <cause> (error N: text)", the error word N set when nothing
// else set it.
constexpr const char* HTTP_FILE_COMMAND = "http_get_file";
constexpr const char* HTTP_TEXT_COMMAND = "http_get_text";
constexpr const char* HTTP_REFUSED_REQUEST = "not a host name and path the client sends";
constexpr const char* HTTP_LONG_FILE_NAME = "a file name of 1024 bytes or more";
constexpr const char* HTTP_NO_SOCKETS = "the sockets cannot be started";
constexpr const char* HTTP_HOST_NOT_FOUND = "the host name is not found";
constexpr const char* HTTP_NOT_CONNECTED = "the server cannot be reached";
constexpr const char* HTTP_NOT_SENT = "the request cannot be sent";
constexpr const char* HTTP_NOT_RECEIVED = "the reply cannot be received";
constexpr const char* HTTP_SILENT = "no byte of the reply came within the time-out";
constexpr const char* HTTP_TOO_SLOW = "the reply came slower than 1 KiB a second over three time-outs";
constexpr const char* HTTP_CUT_REPLY = "the reply is cut short";
constexpr const char* HTTP_REFUSED_REPLY = "the reply's framing is refused";
// The header fields read, matched ignoring case.
constexpr char HTTP_LENGTH_FIELD[] = "content-length";
constexpr char HTTP_CODING_FIELD[] = "transfer-encoding";
constexpr char HTTP_CHUNKED_CODING[] = "chunked";
// Bytes of a header line kept to read it; a longer line of either field
// above is one the client cannot read.
constexpr int32_t HTTP_LINE_KEPT = 128;
// What a reply may spend on its framing, however fast or slow it comes: a
// header line, the whole header, a chunk's size line (its extension
// included) and the trailer past these fail the reply.
constexpr int32_t HTTP_HEADER_LINE_LIMIT = 16 << 10;
constexpr int32_t HTTP_HEADER_LIMIT = 256 << 10;
constexpr int32_t HTTP_CHUNK_LINE_LIMIT = 4 << 10;
constexpr int32_t HTTP_TRAILER_LIMIT = 64 << 10;
// After the connect, which the time-out bounds, the reply has no deadline of
// its own: a steady download of any length is read whole. It fails when no
// byte comes for the time-out, and when fewer than HTTP_LEAST_BYTES_PER_SECOND
// a second come over a span of HTTP_RATE_SPAN_TIMEOUTS time-outs (each span
// counted afresh from the end of the last, the first from the request's
// send), so a server that trickles a byte now and then cannot hold the GET
// for ever. Both are judged when a receive finds nothing waiting: bytes that
// wait while the client itself is held up (a slow write) are no silence.
constexpr int64_t HTTP_LEAST_BYTES_PER_SECOND = 1024;
constexpr int64_t HTTP_RATE_SPAN_TIMEOUTS = 3;
// A body past this (1 PiB), stated as a length or by the chunks' sizes, is
// none a download takes: it fails as soon as it is stated.
constexpr int64_t HTTP_BODY_REACH = int64_t{1} << 50;
// Without a file, the body's bytes read (its framing included) stop at
// this many for each byte of the text, plus the slack: a reply whose
// framing outgrows them fails.
constexpr int64_t HTTP_TEXT_READ_PER_BYTE = 8;
constexpr int64_t HTTP_TEXT_READ_SLACK = 64 << 10;

// The scan of the header: CRs before a LF are ignored, a LF counts, any
// other byte starts the count again; two LFs in a row end the header. A CR
// followed by anything but CRs and a LF, a line of more than
// HTTP_HEADER_LINE_LIMIT bytes or a header of more than HTTP_HEADER_LIMIT
// makes the header bad: the reply fails there. A line
// "Content-Length:" with digits (spaces or tabs around them, or a list of
// the same number, "10, 10") states the body's length (one too large to
// count is one no body reaches); any other value of that field, a blank
// before its colon or a line folded onto it makes the length bad, as do two
// lines of different lengths. "Transfer-Encoding: chunked" once marks the
// body chunked; any other coding, or chunked twice, makes the coding bad.
// Everything carries over from one piece of the response to the next.
struct HttpHeaderScan {
  int32_t line_ends = 0;
  bool done = false;
  int64_t length = -1;       // the stated length, -1 for none
  bool length_bad = false;
  bool chunked = false;
  bool coding_bad = false;
  // The current line: its first bytes (CRs left out) and its whole size.
  char line[HTTP_LINE_KEPT] = {};
  int32_t line_size = 0;
  // Which field the last line that was not folded gave: 0 none, 1 the
  // length, 2 the coding.
  int32_t last_field = 0;
  int32_t line_bytes = 0;    // the current line's every byte, CRs included
  int32_t header_bytes = 0;  // the header's, up to the limit
  bool cr_pending = false;   // the last byte was a CR
  bool bad = false;
};

// Scans n bytes; returns the offset of the first body byte within them (n
// when the header ended on the last byte), or -1 while the header goes on.
// Once done, every byte is body: 0.
int32_t http_scan_header(HttpHeaderScan& scan, const uint8_t* bytes, int32_t n);
// True once the header is bad, or has ended with a length or coding that
// cannot be read: the reply fails.
bool http_reply_refused(const HttpHeaderScan& scan);
// True when a reply whose header scan this is, and of which body_bytes of
// body came, ended whole on a close: its header ended, was not refused, and
// the body is at least as long as it said. A chunked reply is whole only
// at its last chunk (see HttpChunkScan), never at a close.
bool http_reply_whole(const HttpHeaderScan& scan, int64_t body_bytes);
// How many of n body bytes that follow body_bytes of body belong to the
// reply: all of them without a usable stated length (or when chunked),
// else no more than the stated length leaves.
int32_t http_body_share(const HttpHeaderScan& scan, int64_t body_bytes, int32_t n);
// True once a usable stated length has come whole: the reply ends there.
bool http_length_met(const HttpHeaderScan& scan, int64_t body_bytes);

// A chunked body taken apart: hexadecimal size lines (an extension after
// ';' is passed over), each chunk's bytes followed by a line end, then a
// size of 0, trailer lines and a blank line. Line ends are CR LF or LF.
// Anything else, a size of more than 15 significant digits, a size line of
// more than HTTP_CHUNK_LINE_LIMIT bytes, a trailer of more than
// HTTP_TRAILER_LIMIT, a CR followed by anything but a LF, or a chunk that
// takes the body past reach is bad. It keeps no bytes of its own, so its
// memory is the same for any body.
struct HttpChunkScan {
  int32_t state = 0;
  int64_t left = 0;     // bytes of the current chunk still to come
  int32_t digits = 0;   // significant digits of the size so far
  bool line_bytes = false;  // the line so far has a size digit, or a trailer's byte
  bool done = false;
  bool bad = false;
  int64_t reach = INT64_MAX;  // the most bytes the chunks may hold together
  int64_t taken = 0;          // the chunks' bytes so far, the current one whole
  int32_t framing = 0;        // bytes of the current size line, or of the trailer
  bool trailer_cr = false;    // the trailer's last byte was a CR
};
// Takes n more bytes of the body: the chunks' own bytes move to the front
// of bytes, and their count is returned. Bytes after the last chunk's blank
// line, and anything once done or bad, are not taken.
int32_t http_unchunk(HttpChunkScan& scan, uint8_t* bytes, int32_t n);

// False, before anything else happens, for a host or path that holds a CR,
// LF, NUL or space, a path not beginning with "/", or a host with anything
// but letters, digits, '.' and '-' (or an empty host).
bool http_request_allowed(const char* host, const char* path);
// The request's bytes.
std::string http_build_request(const char* host, const char* path);

// Fetches host:port path (port 0 means 80). file (or null) receives the body
// as it is; text (or null) receives at most text_size - 1 bytes of it as
// text, NUL-terminated (text_size counts the NUL). timeout_ms (0 or less,
// or above 30000, means 30000) bounds the connect, then the silence and the
// rate of the reply (HTTP_LEAST_BYTES_PER_SECOND), never its length. True
// when the whole response was read: the header
// ended and the length it stated came (bytes past it are not stored, and
// the read stops there, however the server then ends the connection), a
// chunked body came to its last chunk (only the chunks' bytes are stored),
// or, without either, the server closed the connection after the header's
// end (a reset is a failure). A length or a transfer coding that cannot be
// read fails at the header's end, as does a stated length past
// HTTP_BODY_REACH, and framing past its limits
// fails where it passes them. The socket layer's count is what it
// was before; after a failure once connected its error word keeps the
// reason. The body is written beside the file and renamed over it only
// when the download succeeds, so a failure leaves the old file as it was (a
// folder at the name, or a file the caller may not write, is refused before
// anything else happens); the text is then empty. Without a file, a text
// filled by a piece after the header's ends the read there, with success,
// and a body whose framing takes more than HTTP_TEXT_READ_PER_BYTE bytes for
// each of the text's, plus HTTP_TEXT_READ_SLACK, fails. A
// "mem://" name is refused before anything happens.
bool http_get(const char* host, const char* path, uint16_t port, const char* file, char* text,
              int32_t text_size, int32_t timeout_ms);

// The commands: 1 or 0; and the body's first max_length characters, "" on
// failure (a max_length below 0 counts as 0).
int32_t http_get_file(const EngineString& host, const EngineString& path, int32_t port,
                      const EngineString& file, int32_t timeout_ms);
EngineString http_get_text(const EngineString& host, const EngineString& path, int32_t port,
                           int32_t max_length, int32_t timeout_ms);
