// The HTTP header scan fed arbitrary bytes in arbitrary pieces: wherever the
// pieces fall, the body must start at the same byte, and the stated length
// and coding be the same, as in one whole scan; the body kept never runs
// past the length. A chunked body is taken apart alike in any pieces, into
// no more bytes than it had, and never past a reach.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/http_client.h"

namespace {

// Body start in the whole response, or -1.
int64_t whole_scan(HttpHeaderScan& scan, const uint8_t* bytes, size_t n) {
  return http_scan_header(scan, bytes, static_cast<int32_t>(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte says how many of the next bytes are piece lengths.
  size_t splits = data[0] % 16;
  if (size < 1 + splits) return 0;
  const uint8_t* lengths = data + 1;
  const uint8_t* response = data + 1 + splits;
  size_t n = size - 1 - splits;
  if (n > 1 << 20) return 0;

  HttpHeaderScan whole;
  int64_t expected = whole_scan(whole, response, n);
  if (whole.length < -1) __builtin_trap();

  HttpHeaderScan scan;
  int64_t found = -1;
  size_t offset = 0;
  size_t piece = 0;
  while (offset < n) {
    size_t length = splits == 0 ? n : static_cast<size_t>(lengths[piece % splits] % 64) + 1;
    ++piece;
    if (length > n - offset) length = n - offset;
    bool done_before = scan.done;
    int32_t at = http_scan_header(scan, response + offset, static_cast<int32_t>(length));
    if (done_before && at != 0) __builtin_trap();
    if (!done_before && at >= 0) {
      if (at > static_cast<int32_t>(length) || !scan.done) __builtin_trap();
      found = static_cast<int64_t>(offset) + at;
    }
    if (!done_before && at < 0 && scan.done) __builtin_trap();
    offset += length;
  }
  if (found != expected) __builtin_trap();
  if (scan.length != whole.length || scan.length_bad != whole.length_bad || scan.chunked != whole.chunked ||
      scan.coding_bad != whole.coding_bad) {
    __builtin_trap();
  }
  if (scan.bad != whole.bad) __builtin_trap();
  if (http_reply_refused(whole) != (whole.bad || (whole.done && (whole.length_bad || whole.coding_bad)))) {
    __builtin_trap();
  }
  // Nothing bad ends a header, and no framing passes its limits unrefused.
  if (whole.bad && whole.done) __builtin_trap();
  if (!whole.bad && expected < 0 && n > static_cast<size_t>(HTTP_HEADER_LIMIT)) __builtin_trap();
  // A body of the stated length is whole exactly when the header ended.
  const bool usable = !whole.length_bad && !whole.coding_bad && !whole.chunked;
  if (whole.done && usable &&
      http_reply_whole(whole, whole.length < 0 ? 0 : whole.length) != true) {
    __builtin_trap();
  }
  if (whole.length > 0 && http_reply_whole(whole, whole.length - 1)) __builtin_trap();
  if (!usable && http_reply_whole(whole, INT64_MAX)) __builtin_trap();
  // The body after the header, taken in the same pieces: never a byte past
  // the stated length, and the length met exactly when it is all there.
  if (expected >= 0) {
    int64_t body = 0;
    bool met = http_length_met(whole, 0);
    for (size_t at = static_cast<size_t>(expected); at < n && !met;) {
      const int32_t piece = static_cast<int32_t>(std::min<size_t>(n - at, 1 + at % 97));
      const int32_t share = http_body_share(whole, body, piece);
      if (share < 0 || share > piece) __builtin_trap();
      if (share < piece && !(whole.length >= 0 && !whole.length_bad && !whole.chunked)) __builtin_trap();
      body += share;
      met = http_length_met(whole, body);
      at += static_cast<size_t>(piece);
    }
    if (whole.length >= 0 && usable) {
      if (body > whole.length) __builtin_trap();
      if (met != (body == whole.length)) __builtin_trap();
    } else if (met) {
      __builtin_trap();
    }
    // The body as chunks, whole and in the same pieces as the header.
    const size_t body_size = n - static_cast<size_t>(expected);
    std::vector<uint8_t> once(response + expected, response + n);
    HttpChunkScan one;
    const int32_t kept = http_unchunk(one, once.data(), static_cast<int32_t>(body_size));
    if (kept < 0 || static_cast<size_t>(kept) > body_size || (one.done && one.bad)) __builtin_trap();
    std::vector<uint8_t> pieces;
    HttpChunkScan many;
    piece = 0;
    for (size_t at = 0; at < body_size;) {
      size_t length = splits == 0 ? body_size : static_cast<size_t>(lengths[piece % splits] % 64) + 1;
      ++piece;
      if (length > body_size - at) length = body_size - at;
      std::vector<uint8_t> part(response + expected + at, response + expected + at + length);
      const int32_t got = http_unchunk(many, part.data(), static_cast<int32_t>(length));
      if (got < 0 || static_cast<size_t>(got) > length) __builtin_trap();
      pieces.insert(pieces.end(), part.begin(), part.begin() + got);
      at += length;
    }
    if (static_cast<int32_t>(pieces.size()) != kept || many.done != one.done || many.bad != one.bad ||
        (kept > 0 && std::memcmp(pieces.data(), once.data(), static_cast<size_t>(kept)) != 0)) {
      __builtin_trap();
    }
    // With a reach, never a byte past it, and what is kept begins the same.
    std::vector<uint8_t> reached(response + expected, response + n);
    HttpChunkScan bounded;
    bounded.reach = kept / 2;
    const int32_t within = http_unchunk(bounded, reached.data(), static_cast<int32_t>(body_size));
    if (within < 0 || within > bounded.reach || within > kept ||
        (within > 0 && std::memcmp(reached.data(), once.data(), static_cast<size_t>(within)) != 0) ||
        (kept > 1 && !one.bad && !bounded.bad)) {
      __builtin_trap();
    }
  }
  return 0;
}
