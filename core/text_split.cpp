/*
 * Splits a text into tokens at the bytes of a delimiter set, filling a string array. The text is
 * first copied into a long-lived private buffer, so it can be an element of the array being
 * emptied. A second long-lived buffer builds each token before push_token adds it. Both buffers
 * are made on first use and released by the exit hook.
 */
#include "core/text_split.h"

#include <cstring>

#include "core/exit_release.h"

namespace {

struct SplitBuffers {
  EngineString text;   // private copy: the text may be one of the tokens
  EngineString token;  // each token is built here before it is pushed
};

// Kept between calls so that splitting many lines reuses two buffers.
SplitBuffers& split_buffers() {
  static SplitBuffers* buffers = [] {
    register_exit_release([] {
      string_release(split_buffers().text);
      string_release(split_buffers().token);
    });
    return new SplitBuffers();
  }();
  return *buffers;
}

// Every token is written into the one shared buffer and then pushed. For n of 0, the buffer is
// emptied without reserving, and a terminator is written only where it already has storage.
void push_token(EngineArray& tokens, EngineString& token, const char* bytes, uint32_t n) {
  if (n == 0) {
    if (token.capacity != 0) token.data[0] = 0;
    token.length = 0;
  } else {
    string_reserve(token, n, false);
    std::memcpy(token.data, bytes, n);
    token.data[n] = 0;
    token.length = static_cast<int32_t>(n);
  }
  array_push<EngineString>(tokens, token);
}

}  // namespace

int32_t split_string(const EngineString& text, EngineArray& tokens, const EngineString& delimiters,
                     int32_t skip_empty) {
  SplitBuffers& buffers = split_buffers();
  string_assign(buffers.text, text);
  array_redim<EngineString>(tokens, 0, 0, 0, 0);

  bool member[256] = {};
  // The table is indexed by unsigned byte and stops at the set's first zero byte, so the zero byte
  // is never a delimiter.
  for (const unsigned char* d = reinterpret_cast<const unsigned char*>(delimiters.data); *d; ++d) member[*d] = true;

  const char* copy = buffers.text.data;
  const uint32_t end = static_cast<uint32_t>(string_text_length(buffers.text));
  uint32_t p = 0;
  while (p < end) {
    if (skip_empty) {
      while (p < end && member[static_cast<unsigned char>(copy[p])]) ++p;
    }
    uint32_t d = p;
    while (d < end && !member[static_cast<unsigned char>(copy[d])]) ++d;
    if (d < end) {
      // With skip_empty 0, "a,,b" gives "a", "" and "b". With it set, the leading skip has already
      // removed runs of delimiters, so d == p only at a delimiter that is never reached.
      if (d > p || !skip_empty) push_token(tokens, buffers.token, copy + p, d - p);
      p = d + 1;
    } else {
      // A trailing delimiter leaves p == end here, so "a," gives only "a".
      if (p < end) push_token(tokens, buffers.token, copy + p, end - p);
      break;
    }
  }
  return array_bounds(tokens, 0);
}
