#include "net/http_client.h"

#include <cstdint>
#include <cstring>

#include "core/ascii_case.h"
#include "files/clock.h"
#include "files/file_replacement.h"
#include "files/memory_blocks.h"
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

}  // namespace

namespace {

constexpr int32_t LENGTH_FIELD_SIZE = static_cast<int32_t>(sizeof HTTP_LENGTH_FIELD - 1);

// One byte of a header line (neither CR nor LF) for the length field.
void scan_length_byte(HttpHeaderScan& scan, uint8_t b) {
  if (scan.field_at < 0 || scan.value_bad) return;
  if (scan.field_at < LENGTH_FIELD_SIZE) {
    scan.field_at = lower_ascii(b) == HTTP_LENGTH_FIELD[scan.field_at] ? scan.field_at + 1 : -1;
    return;
  }
  if (b == ' ' || b == '\t') {
    scan.value_ended = scan.value_digits;
  } else if (b >= '0' && b <= '9' && !scan.value_ended) {
    // A length past what a count can hold is one no body reaches.
    const int64_t digit = b - '0';
    scan.value = scan.value > (INT64_MAX - digit) / 10 ? INT64_MAX : scan.value * 10 + digit;
    scan.value_digits = true;
  } else {
    scan.value_bad = true;
  }
}

// The end of a header line: a length it stated counts, and the next line
// starts afresh.
void end_header_line(HttpHeaderScan& scan) {
  if (scan.field_at == LENGTH_FIELD_SIZE && scan.value_digits && !scan.value_bad) {
    if (scan.length < 0) {
      scan.length = scan.value;
    } else if (scan.length != scan.value) {
      scan.lengths_differ = true;
    }
  }
  scan.field_at = 0;
  scan.value_digits = false;
  scan.value_ended = false;
  scan.value_bad = false;
  scan.value = 0;
}

}  // namespace

int32_t http_scan_header(HttpHeaderScan& scan, const uint8_t* bytes, int32_t n) {
  if (scan.done) return 0;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t b = bytes[i];
    if (b == '\r') continue;
    if (b != '\n') {
      scan.line_ends = 0;
      scan_length_byte(scan, b);
      continue;
    }
    end_header_line(scan);
    if (++scan.line_ends == 2) {
      scan.done = true;
      return i + 1;
    }
  }
  return -1;
}

bool http_reply_whole(const HttpHeaderScan& scan, int64_t body_bytes) {
  return scan.done && !scan.lengths_differ && body_bytes >= scan.length;
}

int32_t http_body_share(const HttpHeaderScan& scan, int64_t body_bytes, int32_t n) {
  if (n <= 0) return 0;
  if (!scan.done || scan.lengths_differ || scan.length < 0) return n;
  const int64_t left = scan.length - body_bytes;
  if (left <= 0) return 0;
  return left < n ? static_cast<int32_t>(left) : n;
}

bool http_length_met(const HttpHeaderScan& scan, int64_t body_bytes) {
  return scan.done && !scan.lengths_differ && scan.length >= 0 && body_bytes >= scan.length;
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
  if (!http_request_allowed(host, path)) return false;
  if (port == 0) port = HTTP_DEFAULT_PORT;
  FileReplacement replacement;
  if (file != nullptr) {
    if (has_memory_file_prefix(file)) return false;
    if (std::strlen(file) >= HTTP_FILE_NAME_LIMIT) return false;
    if (!begin_file_replacement(file, replacement)) return false;
  }
  BodyTargets targets{file != nullptr ? &replacement : nullptr, text_size > 0 ? text : nullptr,
                      text_size, 0};
  if (targets.text != nullptr) targets.text[0] = 0;

  if (socket_layer_acquire() == 0) {
    finish_file_replacement(replacement, false);
    return false;
  }
  NetAddress address = resolve_address(host, port);
  if (address.ip == 0 && address.port == 0) {
    release_keeping_error();
    finish_file_replacement(replacement, false);
    return false;
  }
  if (timeout_ms <= 0 || timeout_ms > CONNECT_TIMEOUT_MAX_MS) timeout_ms = CONNECT_TIMEOUT_MAX_MS;
  int32_t slot = tcp_connect(address, timeout_ms);
  if (slot < 0) {
    release_keeping_error();
    finish_file_replacement(replacement, false);
    return false;
  }
  socket_set_blocking(slot, false);

  bool ok = false;
  std::string request = http_build_request(host, path);
  if (socket_send(slot, request.data(), static_cast<int32_t>(request.size())) > 0) {
    uint8_t buffer[HTTP_RECEIVE_CHUNK + 1];
    HttpHeaderScan scan;
    int64_t body_bytes = 0;
    int64_t last_byte_ms = now_ms();
    for (;;) {
      int32_t n = socket_receive(slot, buffer, HTTP_RECEIVE_CHUNK, false);
      if (n == -2) {
        // A server that keeps the connection open in silence fails the
        // download after the connect time-out.
        if (now_ms() - last_byte_ms >= timeout_ms) {
          socket_set_last_error(platform::SOCKET_ERROR_WAIT_TIMED_OUT);
          break;
        }
        sleep_ms(HTTP_IDLE_SLEEP_MS);
        continue;
      }
      if (n == 0) {
        // The layer reads a reset as a close; this thread's own error tells
        // them apart (the shared word may be the network worker's).
        if (platform::socket_error() == platform::SOCKET_ERROR_CONNECTION_RESET ||
            !http_reply_whole(scan, body_bytes)) {
          socket_set_last_error(HTTP_CUT_REPLY_ERROR);
          break;
        }
        ok = true;
        break;
      }
      if (n < 0) break;
      last_byte_ms = now_ms();
      bool header_seen_before = scan.done;
      int32_t body = http_scan_header(scan, buffer, n);
      if (body < 0) continue;
      // Bytes past the stated length are no part of this reply.
      const int32_t share = http_body_share(scan, body_bytes, n - body);
      body_bytes += share;
      if (!deliver(targets, buffer + body, share)) break;
      // The stated length has come: the reply is whole, whatever the server
      // does with the connection afterwards.
      if (http_length_met(scan, body_bytes)) {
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
    return false;
  }
  // The reason survives the close and the release.
  int32_t reason = socket_last_error();
  socket_close(slot);
  socket_layer_release();
  socket_set_last_error(reason);
  // Nothing of a failed download reaches its targets.
  finish_file_replacement(replacement, false);
  if (targets.text != nullptr) targets.text[0] = 0;
  return false;
}

int32_t http_get_file(const EngineString& host, const EngineString& path, int32_t port,
                      const EngineString& file, int32_t timeout_ms) {
  if (!whole_text(host) || !whole_text(path)) return 0;
  uint16_t p = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
  return http_get(host.data, path.data, p, file.data, nullptr, 0, timeout_ms) ? 1 : 0;
}

EngineString http_get_text(const EngineString& host, const EngineString& path, int32_t port,
                           int32_t max_length, int32_t timeout_ms) {
  if (!whole_text(host) || !whole_text(path)) return EngineString();
  if (max_length < 0) max_length = 0;
  if (max_length > INT32_MAX - 2) max_length = INT32_MAX - 2;
  uint16_t p = static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu);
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
