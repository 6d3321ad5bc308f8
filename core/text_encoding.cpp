/*
 * Converts between the engine's 8-bit strings and percent-encoded URL text, UTF-8 and 16-bit wide
 * text. Encoding counts the exact output size in a first pass and fills the result in a second.
 * Decoding reserves the input's length, since no step lengthens the text, then folds the UTF-8 it
 * produced back to single bytes with string_utf8_to_8bit, so decoding an encoded string gives back
 * its bytes. The functions that read a string treat a length of zero or below as empty.
 */
#include "core/text_encoding.h"

#include <cstring>
#include <new>

namespace {

// Digits indexed by a nibble value 0 to 15.
const char LOWER_HEX[] = "0123456789abcdef";

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Value of a hexadecimal digit of either case, or -1.
int32_t hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes '%' and the byte's two hex digits, high nibble first, and returns the position after
// them; 32 gives %20.
char* put_percent(char* out, unsigned char byte) {
  out[0] = '%';
  out[1] = LOWER_HEX[byte >> 4];
  out[2] = LOWER_HEX[byte & 15];
  return out + 3;
}

uint32_t byte_count(const EngineString& s) { return s.length > 0 ? static_cast<uint32_t>(s.length) : 0; }

}  // namespace

EngineString string_url_encode(const EngineString& s) {
  const uint32_t n = byte_count(s);
  EngineString result;
  if (n == 0) return result;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data);
  uint64_t size = 0;
  // First pass: a letter or digit costs 1 byte, any other byte below 128 costs 3 (%xx), and a byte
  // of 128 or more costs 6 (two %xx), so "a b" needs 5.
  for (uint32_t i = 0; i < n; ++i) size += is_ascii_alnum(in[i]) ? 1 : (in[i] < 128 ? 3 : 6);
  if (size > INT32_MAX - 16) throw std::bad_alloc();  // no string can hold it
  string_reserve(result, static_cast<uint32_t>(size), false);
  char* out = result.data;
  for (uint32_t i = 0; i < n; ++i) {
    const unsigned char c = in[i];
    if (is_ascii_alnum(c)) {
      *out++ = static_cast<char>(c);
    } else if (c < 128) {
      out = put_percent(out, c);
    } else {
      // A byte of 128 or more becomes the two-byte UTF-8 form of the same code point: lead 0xC2
      // for 128 to 191, 0xC3 for 192 to 255, then 128 plus the low six bits; 233 gives %c3%a9.
      out = put_percent(out, c < 192 ? 0xC2 : 0xC3);
      out = put_percent(out, static_cast<unsigned char>(128 + (c & 63)));
    }
  }
  *out = 0;
  result.length = static_cast<int32_t>(size);
  return result;
}

EngineString string_url_decode(const EngineString& s) {
  const uint32_t n = byte_count(s);
  EngineString result;
  if (n == 0) return result;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(s.data);
  // Decoding never lengthens the text.
  string_reserve(result, n, false);
  char* out = result.data;
  uint32_t i = 0;
  while (i < n) {
    const unsigned char c = in[i];
    if (c == '%') {
      // A '%' near the end reads nothing past n; a missing digit counts as invalid.
      const int32_t high = i + 1 < n ? hex_value(in[i + 1]) : -1;
      const int32_t low = i + 2 < n ? hex_value(in[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        *out++ = static_cast<char>(high * 16 + low);
        i += 3;
      } else {
        // An invalid escape drops the '%' and the one byte after it, so "a%zzb" gives "azb"; a
        // trailing '%' just ends the loop.
        i += 2;
      }
    } else {
      *out++ = c == '+' ? ' ' : static_cast<char>(c);
      i += 1;
    }
  }
  *out = 0;
  result.length = static_cast<int32_t>(out - result.data);
  // This undoes the encoder's two-byte form: %c3%a9 becomes the single byte 233.
  string_utf8_to_8bit(result);
  return result;
}

void string_utf8_to_8bit(EngineString& s) {
  const uint32_t n = byte_count(s);
  if (n == 0) return;
  unsigned char* text = reinterpret_cast<unsigned char*>(s.data);
  uint32_t out = 0;
  uint32_t i = 0;
  // Compacts in place: out never passes i, so each write lands on a byte that has already been
  // read.
  while (i < n) {
    const unsigned char c = text[i];
    if (c < 128) {
      text[out++] = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < n) {
      // Continuation bytes are masked but not checked; C3 A9 gives 3*64+41 = 233, while C4 80
      // gives 256 and so a blank.
      const uint32_t code = (c & 31u) * 64 + (text[i + 1] & 63u);
      text[out++] = code < 256 ? static_cast<unsigned char>(code) : ' ';
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < n) {
      // E2 82 AC gives 8364, a blank; only an overlong form below 256 keeps its byte.
      const uint32_t code = (c & 15u) * 4096 + (text[i + 1] & 63u) * 64 + (text[i + 2] & 63u);
      text[out++] = code < 256 ? static_cast<unsigned char>(code) : ' ';
      i += 3;
    } else {
      // A stray continuation byte, a four-byte lead, or a lead whose sequence runs past the end is
      // dropped one byte at a time.
      i += 1;
    }
  }
  text[out] = 0;
  s.length = static_cast<int32_t>(out);
}

void string_assign_wide(EngineString& s, const char16_t* wide) {
  uint64_t count = 0;
  if (wide) {
    while (wide[count] != 0) ++count;
  }
  if (count > INT32_MAX - 16) throw std::bad_alloc();  // no string can hold it
  const uint32_t n = static_cast<uint32_t>(count);
  // A null or empty wide text leaves s empty; the zero is written only when s has storage for it.
  if (n == 0) {
    if (s.capacity > 0) s.data[0] = 0;
    s.length = 0;
    return;
  }
  string_reserve(s, n, false);
  for (uint32_t i = 0; i < n; ++i) {
    const char16_t c = wide[i];
    // Each 16-bit unit is mapped on its own, so a surrogate pair becomes two WIDE_UNMAPPED_BYTE
    // bytes.
    s.data[i] = c < 256 ? static_cast<char>(c) : WIDE_UNMAPPED_BYTE;
  }
  s.data[n] = 0;
  s.length = static_cast<int32_t>(n);
}

void string_init_wide(EngineString& s, const char16_t* wide) {
  string_release(s);
  string_assign_wide(s, wide);
}
