#include "net/http_client.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/ascii_case.h"
#include "files/clock.h"
#include "files/engine_log.h"
#include "files/file_replacement.h"
#include "files/memory_blocks.h"
#include "files/write_refusal.h"
#include "net/socket_layer.h"
#include "platform/clock.h"

namespace {

bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// The engine string's text has no NUL before its length.
bool whole_text(const EngineString& s) { return string_text_length(s) == s.length; }

int64_t now_ms() { return platform::monotonic_us() / 1000; }

// Where the body goes.
struct BodyTargets {
  FileReplacement* file;  // null: none
  char* text;         // null: none
  int32_t room;       // bytes left in text, its NUL included
  int32_t written;    // bytes of text used
};

// False when the file would not take the bytes.
bool deliver(BodyTargets& targets, const uint8_t* bytes, int32_t n) {
  if (n <= 0) return true;
  if (targets.file != nullptr &&
      !file_replacement_write(*targets.file, bytes, static_cast<uint32_t>(n))) {
    return false;
  }
  if (targets.text != nullptr && targets.room > 1) {
    int32_t share = n < targets.room - 1 ? n : targets.room - 1;
    // Copied as text: a NUL in the data ends the copy, the rest of the
    // share is NULs.
    char* out = targets.text + targets.written;
    int32_t i = 0;
    for (; i < share && bytes[i] != 0; ++i) out[i] = static_cast<char>(bytes[i]);
    for (; i < share; ++i) out[i] = 0;
    targets.written += share;
    targets.room -= share;
    targets.text[targets.written] = 0;
  }
  return true;
}

// Releases the layer once, keeping the error word as it was.
void release_keeping_error() {
  int32_t reason = socket_last_error();
  socket_layer_release();
  socket_set_last_error(reason);
}

// One log line for a GET that failed, naming what it fetched, where to and
// why; the error word is set to reason when nothing set it.
// "http_get_file: cannot download "http://host:port/path" to "file": cause (error N: text)"
void log_refusal(const char* host, size_t host_length, const char* path, size_t path_length, uint16_t port,
                 const char* file, const char* cause, int32_t reason) {
  if (socket_last_error() == 0) socket_set_last_error(reason);
  const int32_t word = socket_last_error();
  try {
    std::string line = file != nullptr ? HTTP_FILE_COMMAND : HTTP_TEXT_COMMAND;
    line += ": cannot download \"http://";
    line += log_name(host, host_length) + ":" + std::to_string(port == 0 ? HTTP_DEFAULT_PORT : port);
    line += log_name(path, path_length) + "\"";
    if (file != nullptr) line += " to \"" + log_name(file) + "\"";
    line += ": ";
    line += cause;
    line += " (error " + std::to_string(word);
    const char* message = socket_error_message(word);
    if (message != nullptr) {
      std::string text = message;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
      line += ": " + text;
    }
    line += ")\n";
    append_error_log(line.c_str());
  } catch (const std::bad_alloc&) {
  }
}

size_t text_length(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

}  // namespace

namespace {

enum HeaderField : int32_t { FIELD_NONE = 0, FIELD_LENGTH = 1, FIELD_CODING = 2 };

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text from..to equals the lower-case name, ignoring case.
bool names_equal(const char* from, const char* to, const char* name) {
  const size_t size = std::strlen(name);
  if (static_cast<size_t>(to - from) != size) return false;
  for (size_t i = 0; i < size; ++i) {
    if (lower_ascii(from[i]) != name[i]) return false;
  }
  return true;
}

// A length value: digits, or a list of the same digits ("10, 10"), blanks
// around each; -1 for anything else. Too large to count: INT64_MAX.
int64_t length_value(const char* from, const char* to) {
  int64_t agreed = -1;
  const char* c = from;
  for (;;) {
    while (c < to && is_blank(*c)) ++c;
    if (c == to || *c < '0' || *c > '9') return -1;
    int64_t value = 0;
    for (; c < to && *c >= '0' && *c <= '9'; ++c) {
      const int64_t digit = *c - '0';
      value = value > (INT64_MAX - digit) / 10 ? INT64_MAX : value * 10 + digit;
    }
    while (c < to && is_blank(*c)) ++c;
    if (agreed >= 0 && value != agreed) return -1;
    agreed = value;
    if (c == to) return agreed;
    if (*c != ',') return -1;
    ++c;
  }
}

// The end of a header line (not the blank one): a field it holds counts,
// and the next line starts afresh.
void end_header_line(HttpHeaderScan& scan) {
  const bool whole = scan.line_size <= HTTP_LINE_KEPT;
  const char* line = scan.line;
  const char* end = line + (whole ? scan.line_size : HTTP_LINE_KEPT);
  scan.line_size = 0;
  if (is_blank(line[0])) {
    // A folded line goes on with the field before it: not a value this
    // client reads.
    if (scan.last_field == FIELD_LENGTH) scan.length_bad = true;
    if (scan.last_field == FIELD_CODING) scan.coding_bad = true;
    return;
  }
  scan.last_field = FIELD_NONE;
  const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(end - line)));
  if (colon == nullptr) return;
  const char* name_end = colon;
  while (name_end > line && is_blank(name_end[-1])) --name_end;
  // A blank before the colon is no form of the field, and a value cut off
  // is none that can be read.
  const bool malformed = name_end != colon || !whole;
  const char* value = colon + 1;
  if (names_equal(line, name_end, HTTP_LENGTH_FIELD)) {
    scan.last_field = FIELD_LENGTH;
    const int64_t length = malformed ? -1 : length_value(value, end);
    if (length < 0 || (scan.length >= 0 && scan.length != length)) {
      scan.length_bad = true;
    } else {
      scan.length = length;
    }
  } else if (names_equal(line, name_end, HTTP_CODING_FIELD)) {
    scan.last_field = FIELD_CODING;
    while (value < end && is_blank(*value)) ++value;
    const char* value_end = end;
    while (value_end > value && is_blank(value_end[-1])) --value_end;
    if (malformed || scan.chunked || !names_equal(value, value_end, HTTP_CHUNKED_CODING)) {
      scan.coding_bad = true;
    } else {
      scan.chunked = true;
    }
  }
}

}  // namespace

int32_t http_scan_header(HttpHeaderScan& scan, const uint8_t* bytes, int32_t n) {
  if (scan.done) return 0;
  for (int32_t i = 0; i < n && !scan.bad; ++i) {
    uint8_t b = bytes[i];
    // Framing that outgrows its limits is refused where it passes them.
    if (++scan.header_bytes > HTTP_HEADER_LIMIT) {
      scan.bad = true;
      break;
    }
    if (b != '\n' && ++scan.line_bytes > HTTP_HEADER_LINE_LIMIT) {
      scan.bad = true;
      break;
    }
    if (b == '\r') {
      scan.cr_pending = true;
      continue;
    }
    // A CR inside a line: readers differ on where such a line ends.
    if (scan.cr_pending && b != '\n') {
      scan.bad = true;
      break;
    }
    scan.cr_pending = false;
    if (b != '\n') {
      scan.line_ends = 0;
      if (scan.line_size < HTTP_LINE_KEPT) scan.line[scan.line_size] = static_cast<char>(b);
      if (scan.line_size <= HTTP_LINE_KEPT) ++scan.line_size;
      continue;
    }
    scan.line_bytes = 0;
    if (scan.line_size > 0) end_header_line(scan);
    if (++scan.line_ends == 2) {
      scan.done = true;
      return i + 1;
    }
  }
  return -1;
}

bool http_reply_refused(const HttpHeaderScan& scan) {
  return scan.bad || (scan.done && (scan.length_bad || scan.coding_bad));
}

bool http_reply_whole(const HttpHeaderScan& scan, int64_t body_bytes) {
  return scan.done && !http_reply_refused(scan) && !scan.chunked && body_bytes >= scan.length;
}

int32_t http_body_share(const HttpHeaderScan& scan, int64_t body_bytes, int32_t n) {
  if (n <= 0) return 0;
  if (!scan.done || scan.length_bad || scan.chunked || scan.length < 0) return n;
  const int64_t left = scan.length - body_bytes;
  if (left <= 0) return 0;
  return left < n ? static_cast<int32_t>(left) : n;
}

bool http_length_met(const HttpHeaderScan& scan, int64_t body_bytes) {
  return scan.done && !http_reply_refused(scan) && !scan.chunked && scan.length >= 0 &&
         body_bytes >= scan.length;
}

namespace {

enum ChunkState : int32_t {
  CHUNK_SIZE = 0,       // the size's digits
  CHUNK_SIZE_BLANKS,    // blanks after them
  CHUNK_SIZE_CR,        // a CR that ends the size line
  CHUNK_EXTENSION,      // after ';', to the line's end
  CHUNK_DATA,
  CHUNK_DATA_END,       // the line end after a chunk's bytes
  CHUNK_DATA_CR,
  CHUNK_TRAILER,        // trailer lines, to a blank one
};

// A size of more than this many digits is no chunk that can come.
constexpr int32_t CHUNK_SIZE_DIGITS = 15;

int32_t hex_value(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  const uint8_t lower = lower_ascii(b);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// The size line has ended: the chunk's bytes follow, or after a size of 0
// the trailer lines.
void size_line_ended(HttpChunkScan& scan) {
  scan.state = scan.left == 0 ? CHUNK_TRAILER : CHUNK_DATA;
  scan.line_bytes = false;
  scan.framing = 0;
}

// A chunk's bytes and their line end are through: a size line follows (its
// framing count was started afresh where the last size line ended; the
// chunk's bytes and their line end are not counted).
void chunk_ended(HttpChunkScan& scan) {
  scan.state = CHUNK_SIZE;
  scan.digits = 0;
  scan.line_bytes = false;
}

// Counts a byte of a size line or of the trailer against its limit.
bool framing_fits(HttpChunkScan& scan) {
  const int32_t limit = scan.state == CHUNK_TRAILER ? HTTP_TRAILER_LIMIT : HTTP_CHUNK_LINE_LIMIT;
  if (++scan.framing <= limit) return true;
  scan.bad = true;
  return false;
}

// A byte after the size's digits: blanks, then an extension or the line's
// end.
void after_size_byte(HttpChunkScan& scan, uint8_t b) {
  if (is_blank(static_cast<char>(b))) {
    scan.state = CHUNK_SIZE_BLANKS;
  } else if (b == ';') {
    scan.state = CHUNK_EXTENSION;
  } else if (b == '\r') {
    scan.state = CHUNK_SIZE_CR;
  } else if (b == '\n') {
    size_line_ended(scan);
  } else {
    scan.bad = true;
  }
}

}  // namespace

int32_t http_unchunk(HttpChunkScan& scan, uint8_t* bytes, int32_t n) {
  int32_t kept = 0;
  for (int32_t i = 0; i < n && !scan.done && !scan.bad; ++i) {
    const uint8_t b = bytes[i];
    if (scan.state != CHUNK_DATA && scan.state != CHUNK_DATA_END && scan.state != CHUNK_DATA_CR &&
        !framing_fits(scan)) {
      break;
    }
    switch (scan.state) {
      case CHUNK_SIZE:
        if (hex_value(b) >= 0) {
          if (scan.left != 0 || b != '0') ++scan.digits;
          if (scan.digits > CHUNK_SIZE_DIGITS) {
            scan.bad = true;
          } else {
            scan.taken -= scan.left;
            scan.left = scan.left * 16 + hex_value(b);
            // A chunk the reply cannot bring fails as soon as its size says so.
            if (scan.left > scan.reach - scan.taken) {
              scan.bad = true;
            } else {
              scan.taken += scan.left;
            }
          }
          scan.line_bytes = true;
        } else if (!scan.line_bytes) {
          scan.bad = true;  // a size line without digits
        } else {
          after_size_byte(scan, b);
        }
        break;
      case CHUNK_SIZE_BLANKS:
        after_size_byte(scan, b);
        break;
      case CHUNK_SIZE_CR:
        if (b == '\n') {
          size_line_ended(scan);
        } else {
          scan.bad = true;
        }
        break;
      case CHUNK_EXTENSION:
        if (b == '\r') {
          scan.state = CHUNK_SIZE_CR;
        } else if (b == '\n') {
          size_line_ended(scan);
        }
        break;
      case CHUNK_DATA: {
        // The chunk's bytes in one move.
        const int64_t available = n - i;
        const int32_t take = static_cast<int32_t>(scan.left < available ? scan.left : available);
        std::memmove(bytes + kept, bytes + i, static_cast<size_t>(take));
        kept += take;
        scan.left -= take;
        i += take - 1;
        if (scan.left == 0) scan.state = CHUNK_DATA_END;
        break;
      }
      case CHUNK_DATA_END:
        if (b == '\r') {
          scan.state = CHUNK_DATA_CR;
        } else if (b == '\n') {
          chunk_ended(scan);
        } else {
          scan.bad = true;
        }
        break;
      case CHUNK_DATA_CR:
        if (b == '\n') {
          chunk_ended(scan);
        } else {
          scan.bad = true;
        }
        break;
      case CHUNK_TRAILER:
        if (b == '\n') {
          if (!scan.line_bytes) scan.done = true;
          scan.line_bytes = false;
          scan.trailer_cr = false;
        } else if (b == '\r') {
          scan.trailer_cr = true;
        } else if (scan.trailer_cr) {
          scan.bad = true;  // a CR inside a trailer line
        } else {
          scan.line_bytes = true;
        }
        break;
      default:
        scan.bad = true;
    }
  }
  return kept;
}

bool http_request_allowed(const char* host, const char* path) {
  if (host == nullptr || path == nullptr || host[0] == 0 || path[0] != '/') return false;
  for (const char* c = host; *c != 0; ++c) {
    if (!is_host_character(*c)) return false;
  }
  for (const char* c = path; *c != 0; ++c) {
    if (*c == '\r' || *c == '\n' || *c == ' ') return false;
  }
  return true;
}

std::string http_build_request(const char* host, const char* path) {
  std::string request;
  request.reserve(std::strlen(host) + std::strlen(path) + 100);
  request += HTTP_REQUEST_START;
  request += path;
  request += HTTP_REQUEST_VERSION;
  request += host;
  request += HTTP_REQUEST_AGENT;
  request += HTTP_USER_AGENT;
  request += HTTP_REQUEST_END;
  return request;
}

bool http_get(const char* host, const char* path, uint16_t port, const char* file, char* text,
              int32_t text_size, int32_t timeout_ms) {
  const auto refuse = [&](const char* cause, int32_t reason) {
    log_refusal(host, text_length(host), path, text_length(path), port, file, cause, reason);
    return false;
  };
  // A refusal's own reason, not one an earlier call left.
  socket_set_last_error(0);
  if (!http_request_allowed(host, path)) return refuse(HTTP_REFUSED_REQUEST, platform::SOCKET_ERROR_INVALID);
  if (port == 0) port = HTTP_DEFAULT_PORT;
  FileReplacement replacement;
  if (file != nullptr) {
    if (has_memory_file_prefix(file)) return refuse(WRITE_REFUSAL_MEMORY_FILE, platform::SOCKET_ERROR_INVALID);
    if (std::strlen(file) >= HTTP_FILE_NAME_LIMIT) return refuse(HTTP_LONG_FILE_NAME, platform::SOCKET_ERROR_INVALID);
    if (!begin_file_replacement(file, replacement)) return refuse(file_write_refusal(file), HTTP_FILE_ERROR);
  }
  BodyTargets targets{file != nullptr ? &replacement : nullptr, text_size > 0 ? text : nullptr,
                      text_size, 0};
  if (targets.text != nullptr) targets.text[0] = 0;

  if (socket_layer_acquire() == 0) {
    finish_file_replacement(replacement, false);
    return refuse(HTTP_NO_SOCKETS, platform::SOCKET_ERROR_NOT_STARTED);
  }
  NetAddress address = resolve_address(host, port);
  if (address.ip == 0 && address.port == 0) {
    release_keeping_error();
    finish_file_replacement(replacement, false);
    return refuse(HTTP_HOST_NOT_FOUND, platform::SOCKET_ERROR_HOST_NOT_FOUND);
  }
  if (timeout_ms <= 0 || timeout_ms > CONNECT_TIMEOUT_MAX_MS) timeout_ms = CONNECT_TIMEOUT_MAX_MS;
  int32_t slot = tcp_connect(address, timeout_ms);
  if (slot < 0) {
    release_keeping_error();
    finish_file_replacement(replacement, false);
    return refuse(HTTP_NOT_CONNECTED, platform::SOCKET_ERROR_CONNECTION_REFUSED);
  }
  socket_set_blocking(slot, false);

  bool ok = false;
  const char* cause = HTTP_NOT_SENT;
  int32_t reason = HTTP_CUT_REPLY_ERROR;
  // A failure the client names itself: its cause and its number.
  const auto fail = [&](const char* why, int32_t number) {
    cause = why;
    socket_set_last_error(number);
  };
  std::string request = http_build_request(host, path);
  if (socket_send(slot, request.data(), static_cast<int32_t>(request.size())) > 0) {
    uint8_t buffer[HTTP_RECEIVE_CHUNK + 1];
    HttpHeaderScan scan;
    HttpChunkScan chunks;
    chunks.reach = HTTP_BODY_REACH;
    int64_t body_bytes = 0;
    // Without a file the read stops near what the text keeps.
    const bool text_alone = targets.file == nullptr && targets.text != nullptr;
    const int64_t text_read_limit = HTTP_TEXT_READ_PER_BYTE * text_size + HTTP_TEXT_READ_SLACK;
    int64_t body_read = 0;
    // The silence and the rate are measured from the request's send: the
    // connect had its own time-out.
    const int64_t span_ms = HTTP_RATE_SPAN_TIMEOUTS * timeout_ms;
    const int64_t span_bytes = std::max<int64_t>(1, HTTP_LEAST_BYTES_PER_SECOND * span_ms / 1000);
    int64_t last_byte_ms = now_ms();
    int64_t span_start_ms = last_byte_ms;
    int64_t span_read = 0;
    cause = HTTP_CUT_REPLY;
    for (;;) {
      // Both are judged when nothing waits, as of before the receive that
      // found nothing: while this thread is held up (a slow write, a loaded
      // machine) the bytes the server sends wait for it and are no silence.
      const int64_t now = now_ms();
      int32_t n = socket_receive(slot, buffer, HTTP_RECEIVE_CHUNK, false);
      if (n == -2) {
        if (now - last_byte_ms >= timeout_ms) {
          fail(HTTP_SILENT, HTTP_SLOW_REPLY_ERROR);
          break;
        }
        if (now - span_start_ms >= span_ms) {
          if (span_read < span_bytes) {
            fail(HTTP_TOO_SLOW, HTTP_SLOW_REPLY_ERROR);
            break;
          }
          span_start_ms = now;
          span_read = 0;
        }
        sleep_ms(HTTP_IDLE_SLEEP_MS);
        continue;
      }
      if (n == 0) {
        // The layer reads a reset as a close; this thread's own error tells
        // them apart (the shared word may be the network worker's).
        if (platform::socket_error() == platform::SOCKET_ERROR_CONNECTION_RESET) {
          socket_set_last_error(HTTP_RESET_REPLY_ERROR);
          break;
        }
        if (!http_reply_whole(scan, body_bytes)) {
          socket_set_last_error(HTTP_CUT_REPLY_ERROR);
          break;
        }
        ok = true;
        break;
      }
      if (n < 0) {
        cause = HTTP_NOT_RECEIVED;
        break;
      }
      last_byte_ms = now_ms();
      span_read += n;
      bool header_seen_before = scan.done;
      int32_t body = http_scan_header(scan, buffer, n);
      // A length past the reach fails as soon as the header states it.
      if (http_reply_refused(scan) || (body >= 0 && !scan.chunked && scan.length > HTTP_BODY_REACH)) {
        fail(HTTP_REFUSED_REPLY, HTTP_REFUSED_REPLY_ERROR);
        break;
      }
      if (body < 0) continue;
      body_read += n - body;
      if (text_alone && body_read > text_read_limit) {
        fail(HTTP_REFUSED_REPLY, HTTP_REFUSED_REPLY_ERROR);
        break;
      }
      // Only the chunks' own bytes are the body; bytes past the stated
      // length are no part of this reply.
      const int32_t share = scan.chunked ? http_unchunk(chunks, buffer + body, n - body)
                                         : http_body_share(scan, body_bytes, n - body);
      if (chunks.bad) {
        fail(HTTP_REFUSED_REPLY, HTTP_REFUSED_REPLY_ERROR);
        break;
      }
      body_bytes += share;
      if (!deliver(targets, buffer + body, share)) {
        cause = WRITE_REFUSAL_NOT_WRITTEN;
        reason = HTTP_FILE_ERROR;
        break;
      }
      // The stated length or the last chunk has come: the reply is whole,
      // whatever the server does with the connection afterwards.
      if (chunks.done || http_length_met(scan, body_bytes)) {
        ok = true;
        break;
      }
      // A text target alone that is full needs no more of the body; a file
      // reads on to the end.
      if (header_seen_before && targets.file == nullptr && targets.text != nullptr &&
          targets.room <= 1) {
        ok = true;
        break;
      }
    }
  }
  if (ok) {
    socket_close(slot);
    socket_layer_release();
    if (targets.file == nullptr || finish_file_replacement(replacement, true)) return true;
    if (targets.text != nullptr) targets.text[0] = 0;
    return refuse(file_write_refusal(file), HTTP_FILE_ERROR);
  }
  // The reason survives the close and the release.
  const int32_t word = socket_last_error();
  socket_close(slot);
  socket_layer_release();
  socket_set_last_error(word);
  // Nothing of a failed download reaches its targets.
  finish_file_replacement(replacement, false);
  if (targets.text != nullptr) targets.text[0] = 0;
  return refuse(cause, reason);
}

int32_t http_get_file(const EngineString& host, const EngineString& path, int32_t port,
                      const EngineString& file, int32_t timeout_ms) {
  uint16_t p = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
  if (!whole_text(host) || !whole_text(path)) {
    log_refusal(host.data, static_cast<size_t>(host.length), path.data, static_cast<size_t>(path.length), p,
                file.data != nullptr ? file.data : "", HTTP_REFUSED_REQUEST, platform::SOCKET_ERROR_INVALID);
    return 0;
  }
  return http_get(host.data, path.data, p, file.data, nullptr, 0, timeout_ms) ? 1 : 0;
}

EngineString http_get_text(const EngineString& host, const EngineString& path, int32_t port,
                           int32_t max_length, int32_t timeout_ms) {
  uint16_t p = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
  if (!whole_text(host) || !whole_text(path)) {
    log_refusal(host.data, static_cast<size_t>(host.length), path.data, static_cast<size_t>(path.length), p,
                nullptr, HTTP_REFUSED_REQUEST, platform::SOCKET_ERROR_INVALID);
    return EngineString();
  }
  if (max_length < 0) max_length = 0;
  if (max_length > INT32_MAX - 2) max_length = INT32_MAX - 2;
  EngineString result;
  // Room for max_length + 2 bytes; the body gets max_length of them.
  char* buffer = string_buffer(result, static_cast<uint32_t>(max_length) + 1u);
  buffer[0] = 0;
  if (!http_get(host.data, path.data, p, nullptr, buffer, max_length + 1, timeout_ms)) {
    return EngineString();
  }
  string_sync_length(result);
  return result;
}
