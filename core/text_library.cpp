/*
 * Text utilities on the engine's strings: substrings, trimming and scanning by byte sets, ASCII
 * case changes, forward and backward search, replacement, character codes, number text lengths and
 * hexadecimal text. Every search rests on find_bytes, a skip-table search over raw bytes. The
 * Operand pair lets each search take either an EngineString or zero-terminated text, and
 * string_replace calls find_bytes directly. Results are built by reserving their exact size first,
 * and a length of zero or below counts as empty. char_string reuses one process-wide one-character
 * string, whose storage is released at exit through register_exit_release.
 */
#include "core/text_library.h"

#include <cstring>
#include <new>

#include "core/ascii_case.h"
#include "core/exit_release.h"
#include "core/number_text.h"

namespace {

// n bytes copied into a new string; the bytes may hold zeros, which the
// length then counts.
EngineString string_from_bytes(const char* bytes, uint32_t n) {
  EngineString s;
  // Zero bytes give a default string without reserving storage.
  if (n == 0) return s;
  string_reserve(s, n, false);
  std::memcpy(s.data, bytes, n);
  s.data[n] = 0;
  s.length = static_cast<int32_t>(n);
  return s;
}

// A negative length counts as zero bytes.
uint32_t string_bytes(const EngineString& s) { return s.length > 0 ? static_cast<uint32_t>(s.length) : 0; }

// Membership indexed by byte value 0 to 255, so each set test is one table lookup.
struct ByteSet {
  bool member[256];
};

ByteSet make_set(const char* set) {
  // Zero-initialised, so a null or empty set holds no byte; the zero byte is never a member,
  // because the loop stops there.
  ByteSet table{};
  if (set) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(set); *p; ++p) table.member[*p] = true;
  }
  return table;
}

bool has_members(const char* set) { return set && set[0]; }

// A text operand of the searches: its bytes and their count.
struct Operand {
  const char* bytes;
  uint32_t length;
};

Operand operand(const EngineString& s) { return {s.data, string_bytes(s)}; }
Operand operand(const char* text) { return {text, cstr_length(text)}; }

// Returns an index into the whole text: the offset counts from start, so "abcabc" searched for "c"
// from 3 gives 3 + 2 = 5. A start at or past the end, and any start on an empty text, gives -1.
int32_t find_from(Operand text, Operand what, int32_t start) {
  // A negative start must not read before the text: search from 0.
  if (start < 0) start = 0;
  const uint32_t from = static_cast<uint32_t>(start);
  if (from >= text.length) return -1;
  const int32_t offset = find_bytes(text.bytes + from, text.length - from, what.bytes, what.length);
  return offset < 0 ? -1 : start + offset;
}

// Finds the last occurrence that begins at or before start by scanning forward and keeping each
// match; a match may run past start. A negative start means the whole text, whose last possible
// beginning is the text length minus the sought length.
int32_t find_last_from(Operand text, Operand what, int32_t start) {
  if (what.length == 0 || text.bytes == nullptr) return -1;
  int64_t limit = start;
  if (limit < 0) {
    limit = static_cast<int64_t>(text.length) - what.length;
    if (limit < 0) return -1;
  }
  int32_t last = -1;
  uint32_t p = 0;
  while (p < text.length) {
    const int32_t offset = find_bytes(text.bytes + p, text.length - p, what.bytes, what.length);
    if (offset < 0) break;
    const uint32_t q = p + static_cast<uint32_t>(offset);
    if (q > limit) break;
    last = static_cast<int32_t>(q);
    // Resumes one byte past each match, so overlapping matches count: "aaaa" searched for "aa"
    // gives 2 with start -1 and 1 with start 1.
    p = q + 1;
  }
  return last;
}

// The one-character string of char_string, kept between calls to reuse
// its storage.
EngineString& one_character_string() {
  // Built once, on first use. The callback runs only at exit and releases the string's storage;
  // the object itself is never deleted, so the pointer stays usable after that.
  static EngineString* text = [] {
    register_exit_release([] { string_release(one_character_string()); });
    return new EngineString("x");
  }();
  return *text;
}

}  // namespace

// Zero-based. A negative count means to the end; a start outside the text or a count of 0 gives an
// empty string. A count past the end is clipped: length 5, start 2, count 10 gives 3 bytes. start
// + n is computed in 64 bits, so it cannot overflow.
EngineString string_mid(const EngineString& s, int32_t start, int32_t count) {
  const int64_t length = s.length;
  int64_t n = count < 0 ? length : count;
  if (start < 0 || start >= length || n <= 0) return EngineString();
  if (start + n > length) n = length - start;
  return string_from_bytes(s.data + start, static_cast<uint32_t>(n));
}

EngineString string_trim_left(const EngineString& s, const char* set) {
  // A null or empty set trims nothing.
  if (!has_members(set)) return EngineString(s);
  const ByteSet table = make_set(set);
  const uint32_t n = string_bytes(s);
  uint32_t first = 0;
  while (first < n && table.member[static_cast<unsigned char>(s.data[first])]) ++first;
  // When no byte is trimmed, the result is a copy; when every byte is trimmed, n - first is 0 and
  // the result is empty.
  if (first == 0) return EngineString(s);
  return string_from_bytes(s.data + first, n - first);
}

EngineString string_trim_right(const EngineString& s, const char* set) {
  if (!has_members(set)) return EngineString(s);
  const ByteSet table = make_set(set);
  const uint32_t n = string_bytes(s);
  uint32_t end = n;
  while (end > 0 && table.member[static_cast<unsigned char>(s.data[end - 1])]) --end;
  if (end == n) return EngineString(s);
  return string_from_bytes(s.data, end);
}

void string_to_upper(EngineString& s) {
  // Runs over the stored length, so bytes after an embedded zero are changed as well.
  for (int32_t i = 0; i < s.length; ++i) s.data[i] = upper_ascii(s.data[i]);
}

void string_to_lower(EngineString& s) {
  for (int32_t i = 0; i < s.length; ++i) s.data[i] = lower_ascii(s.data[i]);
}

EngineString string_upper_copy(const EngineString& s) {
  EngineString copy(s);
  string_to_upper(copy);
  return copy;
}

EngineString string_lower_copy(const EngineString& s) {
  EngineString copy(s);
  string_to_lower(copy);
  return copy;
}

int32_t find_bytes(const void* haystack, uint32_t haystack_length, const void* needle, uint32_t needle_length) {
  if (needle_length == 0 || haystack == nullptr || needle == nullptr) return -1;
  if (haystack_length == 0 || needle_length > haystack_length) return -1;
  const unsigned char* h = static_cast<const unsigned char*>(haystack);
  const unsigned char* k = static_cast<const unsigned char*>(needle);
  const uint32_t n = needle_length;
  // A needle as long as the haystack can match only at 0.
  if (n == haystack_length) return std::memcmp(h, k, n) == 0 ? 0 : -1;

  // Shift table: a byte that is not in the needle shifts by the full length n, and each needle
  // byte but the last shifts by the distance from its last such position to the end; for "abcab"
  // this gives a 1, b 3, c 2, any other byte 5.
  uint32_t skip[256];
  for (uint32_t& entry : skip) entry = n;
  for (uint32_t i = 0; i + 1 < n; ++i) skip[k[i]] = n - 1 - i;

  const unsigned char last = k[n - 1];
  uint32_t window = 0;
  // Every shift is between 1 and n, and the loop runs only while window + n fits in the haystack,
  // so window never passes the end and the subtraction cannot wrap.
  while (haystack_length - window >= n) {
    const unsigned char under = h[window + n - 1];
    // The other n - 1 bytes are compared, right to left, only when the window's last byte matches.
    if (under == last) {
      uint32_t i = n - 1;
      while (i > 0 && h[window + i - 1] == k[i - 1]) --i;
      if (i == 0) return static_cast<int32_t>(window);
    }
    // The shift comes from the haystack byte under the needle's last position, whether or not the
    // compare matched.
    window += skip[under];
  }
  return -1;
}

// The four mixes of EngineString and zero-terminated text share find_from through Operand.
int32_t string_find(const EngineString& text, const EngineString& what, int32_t start) {
  return find_from(operand(text), operand(what), start);
}
int32_t string_find(const EngineString& text, const char* what, int32_t start) {
  return find_from(operand(text), operand(what), start);
}
int32_t string_find(const char* text, const EngineString& what, int32_t start) {
  return find_from(operand(text), operand(what), start);
}
int32_t string_find(const char* text, const char* what, int32_t start) {
  return find_from(operand(text), operand(what), start);
}

// The four mixes share find_last_from in the same way.
int32_t string_find_last(const EngineString& text, const EngineString& what, int32_t start) {
  return find_last_from(operand(text), operand(what), start);
}
int32_t string_find_last(const EngineString& text, const char* what, int32_t start) {
  return find_last_from(operand(text), operand(what), start);
}
int32_t string_find_last(const char* text, const EngineString& what, int32_t start) {
  return find_last_from(operand(text), operand(what), start);
}
int32_t string_find_last(const char* text, const char* what, int32_t start) {
  return find_last_from(operand(text), operand(what), start);
}

EngineString string_replace(const EngineString& s, const EngineString& find, const EngineString& replacement) {
  const uint32_t n = string_bytes(s);
  const uint32_t find_length = string_bytes(find);
  const uint32_t with_length = string_bytes(replacement);
  // An empty search text replaces nothing.
  if (find_length == 0) return EngineString(s);

  if (find_length == with_length) {
    // Equal lengths are overwritten in place in one copy.
    EngineString result(s);
    uint32_t a = 0;
    while (a < n) {
      // Searching the copy equals searching s, because bytes from a onward are not yet
      // overwritten; each search resumes after the last replacement, so matches never overlap.
      const int32_t offset = find_bytes(result.data + a, n - a, find.data, find_length);
      if (offset < 0) break;
      const uint32_t p = a + static_cast<uint32_t>(offset);
      std::memcpy(result.data + p, replacement.data, with_length);
      a = p + with_length;
    }
    return result;
  }

  // Text behind each replacement is the untouched rest of s, so the
  // occurrences are those of s itself, found after each previous one; the
  // result is counted first and then built in one buffer.
  uint64_t occurrences = 0;
  // First pass: counts occurrences that do not overlap, from left to right.
  for (uint32_t a = 0; a < n;) {
    const int32_t offset = find_bytes(s.data + a, n - a, find.data, find_length);
    if (offset < 0) break;
    ++occurrences;
    a += static_cast<uint32_t>(offset) + find_length;
  }
  if (occurrences == 0) return EngineString(s);
  // Each occurrence changes the length by with_length - find_length: "aXbXc" with X replaced by YY
  // gives 5 + 2*1 = 7 bytes, "aYYbYYc".
  const int64_t total = static_cast<int64_t>(n) + static_cast<int64_t>(occurrences) * (int64_t{with_length} - find_length);
  if (total > INT32_MAX - 16) throw std::bad_alloc();  // no string can hold it
  EngineString result;
  // Removing everything, as "XX" with X replaced by an empty text, gives an empty string without
  // storage.
  if (total == 0) return result;
  string_reserve(result, static_cast<uint32_t>(total), false);
  char* out = result.data;
  uint32_t a = 0;
  // Second pass: finds the same occurrences in the same order as the first, so out stays within
  // the reserved total.
  while (a < n) {
    const int32_t offset = find_bytes(s.data + a, n - a, find.data, find_length);
    if (offset < 0) break;
    std::memcpy(out, s.data + a, static_cast<uint32_t>(offset));
    out += offset;
    if (with_length) std::memcpy(out, replacement.data, with_length);
    out += with_length;
    a += static_cast<uint32_t>(offset) + find_length;
  }
  // Copies the bytes after the last occurrence.
  if (a < n) {
    std::memcpy(out, s.data + a, n - a);
    out += n - a;
  }
  *out = 0;
  result.length = static_cast<int32_t>(out - result.data);
  return result;
}

const char* find_first_in_set(const char* text, const char* set) {
  if (!text) return nullptr;
  // Returns a pointer into text at the first byte that is in set, or null when there is none or
  // text is null; a null or empty set matches nothing.
  const ByteSet table = make_set(set);
  for (const char* p = text; *p; ++p) {
    if (table.member[static_cast<unsigned char>(*p)]) return p;
  }
  return nullptr;
}

const char* find_first_not_in_set(const char* text, const char* set) {
  if (!text) return nullptr;
  // With a null or empty set every byte is outside it, so the first byte is returned unless text
  // is empty.
  const ByteSet table = make_set(set);
  for (const char* p = text; *p; ++p) {
    if (!table.member[static_cast<unsigned char>(*p)]) return p;
  }
  return nullptr;
}

// The first byte as 0 to 255; an empty string gives 0, and so does a leading zero byte.
int32_t char_code(const EngineString& s) { return s.length > 0 ? static_cast<unsigned char>(s.data[0]) : 0; }

int32_t char_code_at(const EngineString& s, int32_t position) {
  // Zero-based; a position outside the stored length gives 0.
  if (position < 0 || position >= s.length) return 0;
  return static_cast<unsigned char>(s.data[position]);
}

EngineString char_string(int32_t code) {
  // Only the low 8 bits count: 321 gives byte 65.
  const char byte = static_cast<char>(code & 0xFF);
  EngineString& one = one_character_string();
  if (one.capacity < 2) {
    // Released at exit: answer without storing into the static again.
    EngineString result;
    string_append_char(result, code);
    return result;
  }
  // Capacity is at least 2 here, so the byte and its zero both fit in the shared storage.
  one.data[0] = byte;
  one.data[1] = 0;
  one.length = 1;
  return one;
}

int32_t number_text_length(double value) {
  char buffer[80];
  // Measures by writing the text into a local buffer and counting up to its zero.
  write_real_text(buffer, value);
  return static_cast<int32_t>(std::strlen(buffer));
}

int32_t int_text_length(int32_t value) {
  char buffer[16];
  write_int_text(buffer, value);
  return static_cast<int32_t>(std::strlen(buffer));
}

EngineString hex_encode(const void* bytes, int32_t count, int32_t upper_case) {
  static const char UPPER_DIGITS[] = "0123456789ABCDEF";
  static const char LOWER_DIGITS[] = "0123456789abcdef";
  EngineString result;
  if (count <= 0 || bytes == nullptr) return result;
  // This limit keeps 2 * count within a string's length.
  if (count > (INT32_MAX - 16) / 2) throw std::bad_alloc();  // no string can hold it
  // A nonzero upper_case selects upper-case digits; bytes 0x1F 0xA0 give "1fa0" or "1FA0".
  const char* digits = upper_case ? UPPER_DIGITS : LOWER_DIGITS;
  const uint32_t n = static_cast<uint32_t>(count);
  string_reserve(result, n * 2, false);
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  for (uint32_t i = 0; i < n; ++i) {
    result.data[2 * i] = digits[in[i] >> 4];
    result.data[2 * i + 1] = digits[in[i] & 15];
  }
  result.data[2 * n] = 0;
  result.length = static_cast<int32_t>(2 * n);
  return result;
}

namespace {
// A hex digit of either case gives 0 to 15; any other character gives its own value read as a
// signed byte, so 'g' gives 103 and byte 0xFF gives -1.
int32_t hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return static_cast<int8_t>(c);
}
}  // namespace

// Combined as high * 16 + low: "1f" gives 31 and "ff" gives 255; a non-hex character enters with
// the value that hex_digit_value gives it.
int32_t hex_pair_value(char high, char low) { return hex_digit_value(high) * 16 + hex_digit_value(low); }
