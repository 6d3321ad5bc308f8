/*
 * Implements the engine string, which holds either its own heap buffer or, with capacity 0, a
 * pointer to shared_empty_text. The init operations other than string_init_empty build the new
 * text in a local string and swap fields with it, so the local's destructor frees the old buffer.
 * string_reserve rounds buffers up in steps of 16, and grown_length turns any text longer than
 * INT32_MAX into std::bad_alloc before memory is touched. format_number formats into one
 * long-lived string whose buffer is released by a registered exit step.
 */
#include "core/engine_string.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "core/exit_release.h"
#include "core/number_text.h"
#include "core/numeric.h"

// Zeroed, so data[0] reads as the terminator for every string pointing here; owns_buffer keeps it
// from ever being freed or written.
alignas(16) char shared_empty_text[16] = {};

namespace {

// False for null and for the shared buffer; release, reserve and assign test it before deleting or
// writing a terminator.
bool owns_buffer(const EngineString& s) { return s.data != nullptr && s.data != shared_empty_text; }

// Swaps only the three fields, never the text. Paired with a local string, it hands the old buffer
// to that local's destructor.
void swap_fields(EngineString& a, EngineString& b) {
  std::swap(a.data, b.data);
  std::swap(a.capacity, b.capacity);
  std::swap(a.length, b.length);
}

// The length of a text of `length` + `extra` bytes. A text too long for the
// signed 32-bit length cannot be held: that is an allocation failure, never a
// wrapped length.
uint32_t grown_length(int32_t length, uint64_t extra) {
  // A negative length counts as 0. For example, length 10 with extra 5 gives 15, while INT32_MAX
  // with extra 1 throws.
  const uint64_t total = static_cast<uint64_t>(length > 0 ? length : 0) + extra;
  if (total > static_cast<uint64_t>(INT32_MAX)) throw std::bad_alloc();
  return static_cast<uint32_t>(total);
}

// Builds a string from n bytes of text into an empty string.
void fill_from(EngineString& s, const char* text, uint32_t n) {
  // A count of 0 leaves the string on the shared buffer with length 0.
  if (n == 0) return;
  n = grown_length(0, n);
  string_reserve(s, n, false);
  std::memcpy(s.data, text, n);
  s.data[n] = 0;
  s.length = static_cast<int32_t>(n);
}

}  // namespace

uint32_t cstr_length(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text)) : 0; }

// Delegating to the default constructor first gives fill_from the empty state it expects.
EngineString::EngineString(const char* text) : EngineString() { fill_from(*this, text, cstr_length(text)); }

EngineString::EngineString(const EngineString& other) : EngineString() {
  // A source of length 0 or less copies nothing.
  fill_from(*this, other.data, other.length > 0 ? static_cast<uint32_t>(other.length) : 0);
}

// The moved-from string ends up with the default's shared empty state.
EngineString::EngineString(EngineString&& other) noexcept : EngineString() { swap_fields(*this, other); }

EngineString& EngineString::operator=(const EngineString& other) { return string_assign(*this, other); }

EngineString& EngineString::operator=(EngineString&& other) noexcept {
  if (this != &other) {
    // old takes this string's buffer, this takes other's, and other takes old's empty shared
    // state. The original buffer is freed when old goes out of scope.
    EngineString old;
    swap_fields(old, *this);
    swap_fields(*this, other);
  }
  return *this;
}

EngineString::~EngineString() { string_release(*this); }

void string_init_empty(EngineString& s) { string_release(s); }

void string_init_copy(EngineString& s, const EngineString& source) {
  if (&s == &source) return;
  EngineString built(source);
  swap_fields(s, built);
}

void string_init_cstr(EngineString& s, const char* text) {
  EngineString built(text);
  swap_fields(s, built);
}

void string_init_int(EngineString& s, int32_t value) {
  EngineString built;
  // A request of 15 allocates 32 bytes, following string_reserve's rounding. The length is then
  // found from the terminator.
  string_reserve(built, 15, false);
  write_int_text(built.data, value);
  string_sync_length(built);
  swap_fields(s, built);
}

void string_init_float(EngineString& s, float value) { string_init_double(s, static_cast<double>(value)); }

void string_init_double(EngineString& s, double value) {
  EngineString built;
  // A request of 63 allocates 80 bytes.
  string_reserve(built, 63, false);
  write_real_text(built.data, value);
  string_sync_length(built);
  swap_fields(s, built);
}

// Ends in the default empty state, so a released string stays usable, and a second release frees
// nothing.
void string_release(EngineString& s) {
  if (owns_buffer(s)) delete[] s.data;
  s.data = shared_empty_text;
  s.capacity = 0;
  s.length = 0;
}

EngineString& string_assign(EngineString& s, const EngineString& source) {
  // Covers self-assignment and two strings that both point at the shared empty text.
  if (s.data == source.data) return s;
  // An empty source keeps s's buffer and only empties it; a string on the shared buffer is never
  // written.
  if (source.length <= 0) {
    if (owns_buffer(s)) s.data[0] = 0;
    s.length = 0;
    return s;
  }
  const uint32_t n = static_cast<uint32_t>(source.length);
  // No allocation happens when s already holds n bytes plus the terminator.
  string_reserve(s, n, false);
  std::memcpy(s.data, source.data, n);
  s.data[n] = 0;
  s.length = source.length;
  return s;
}

void string_assign_cstr(EngineString& s, const char* text) {
  EngineString built(text);
  swap_fields(s, built);
}

// Unlike string_reserve, this allocates exactly n+1 bytes, for example 6 bytes for a 5-character
// text.
void string_assign_cstr_exact(EngineString& s, const char* text) {
  const uint32_t n = cstr_length(text);
  if (n == 0) {
    string_release(s);
    return;
  }
  EngineString built;
  built.data = new char[n + 1];
  built.capacity = n + 1;
  std::memcpy(built.data, text, n);
  built.data[n] = 0;
  built.length = static_cast<int32_t>(n);
  swap_fields(s, built);
}

void string_reserve(EngineString& s, uint32_t n, bool keep) {
  if (n == 0 || s.capacity >= static_cast<uint64_t>(n) + 1) return;
  // Yields the smallest multiple of 16 strictly above n+1: n=10 gives 16, and n=15 gives 32.
  const uint64_t wanted = ((static_cast<uint64_t>(n) + 1) & ~uint64_t{15}) + 16;
  // The capacity field is 32 bits wide; a larger buffer cannot be described.
  if (wanted > UINT32_MAX) throw std::bad_alloc();
  const uint32_t capacity = static_cast<uint32_t>(wanted);
  char* buffer = new char[capacity];
  // Keeping copies only length bytes and re-terminates them. Otherwise the first four bytes are
  // zeroed so the buffer reads as empty.
  if (keep && s.length > 0) {
    std::memcpy(buffer, s.data, static_cast<uint32_t>(s.length));
    buffer[s.length] = 0;
  } else {
    std::memset(buffer, 0, 4);
  }
  if (owns_buffer(s)) delete[] s.data;
  s.data = buffer;
  s.capacity = capacity;
}

// Returns room for n bytes plus a terminator with the text kept; a writer such as format_number
// then calls string_sync_length.
char* string_buffer(EngineString& s, uint32_t n) {
  string_reserve(s, n, true);
  return s.data;
}

// Takes the length from the first zero within capacity. If there is none, the last byte becomes 0
// and the length is capacity-1. A string at capacity 0 or starting with 0 gets length 0.
void string_sync_length(EngineString& s) {
  s.length = 0;
  if (s.capacity == 0 || s.data[0] == 0) return;
  const void* zero = std::memchr(s.data, 0, s.capacity);
  if (!zero) {
    s.data[s.capacity - 1] = 0;
    s.length = static_cast<int32_t>(s.capacity - 1);
    return;
  }
  s.length = static_cast<int32_t>(static_cast<const char*>(zero) - s.data);
}

// Counts up to the first zero, so the result can be shorter than length when the text holds zero
// bytes.
int32_t string_text_length(const EngineString& s) { return static_cast<int32_t>(std::strlen(s.data)); }

void string_append_char(EngineString& s, int32_t code) {
  // Only the low eight bits of code are stored: 321 stores 65.
  string_reserve(s, grown_length(s.length, 1), true);
  s.data[s.length] = static_cast<char>(code & 0xFF);
  s.length += 1;
  s.data[s.length] = 0;
}

EngineString& string_append_cstr(EngineString& s, const char* text) {
  const uint32_t n = cstr_length(text);
  if (n == 0) return s;
  // The text may lie in the string's own buffer, which a reserve replaces.
  const bool inside = owns_buffer(s) && text >= s.data && text < s.data + s.capacity;
  const size_t offset = inside ? static_cast<size_t>(text - s.data) : 0;
  string_reserve(s, grown_length(s.length, n), true);
  // memmove also covers a source that overlaps the bytes being written.
  if (inside) text = s.data + offset;
  std::memmove(s.data + s.length, text, n);
  s.length += static_cast<int32_t>(n);
  s.data[s.length] = 0;
  return s;
}

EngineString& string_append(EngineString& s, const EngineString& other) {
  if (other.length <= 0) return s;
  const uint32_t n = static_cast<uint32_t>(other.length);
  // For a string appended to itself, n was read before the reserve and the source is the new
  // buffer, so "ab" becomes "abab".
  const bool self = other.data == s.data;
  string_reserve(s, grown_length(s.length, n), true);
  std::memmove(s.data + s.length, self ? s.data : other.data, n);
  s.length += static_cast<int32_t>(n);
  s.data[s.length] = 0;
  return s;
}

int32_t string_equal(const EngineString& a, const EngineString& b) {
  // Compares all length bytes, zero bytes included, and returns 1 or 0; any two strings of length
  // 0 or less are equal.
  if (a.length != b.length) return 0;
  if (a.length <= 0) return 1;
  return std::memcmp(a.data, b.data, static_cast<size_t>(a.length)) == 0 ? 1 : 0;
}

void string_strip_control(EngineString& s) {
  // Bytes are read unsigned, so only codes below 32 are cut; for example, "ok" followed by CR LF
  // becomes "ok".
  while (s.length > 0 && static_cast<unsigned char>(s.data[s.length - 1]) < 32) {
    s.data[s.length - 1] = 0;
    s.length -= 1;
  }
}

void* copy_bytes(void* destination, const void* source, uint32_t n) {
  // With a count of 0 neither pointer is touched, so both may be null.
  if (n) std::memcpy(destination, source, n);
  return destination;
}

namespace {
// Created on first use and never deleted. Its buffer is released by an exit step registered once,
// and every format_number call reuses it.
EngineString& formatting_string() {
  static EngineString* text = [] {
    register_exit_release([] { string_release(formatting_string()); });
    return new EngineString();
  }();
  return *text;
}
}  // namespace

EngineString format_number(double width, double decimals, double value) {
  // Fields wider than the 143-byte buffer can only be cut, so the printf
  // width and precision are bounded before formatting.
  int32_t w = truncate_to_int32(width);
  int32_t d = truncate_to_int32(decimals);
  // A width of 500 becomes 200, negative decimals become 0, and a negative width stays, which
  // printf reads as left alignment.
  if (w > 200) w = 200;
  if (w < -200) w = -200;
  if (d > 200) d = 200;
  if (d < 0) d = 0;
  char format[32];
  // Width 8 with 2 decimals gives the format %8.2f.
  std::snprintf(format, sizeof format, "%%%d.%df", w, d);
  EngineString& out = formatting_string();
  char* buffer = string_buffer(out, 128);
  // Bounded by the 144-byte capacity that a request of 128 gets, so longer output is cut.
  std::snprintf(buffer, out.capacity, format, value);
  string_sync_length(out);
  // Returns a copy; the shared string keeps its buffer for the next call.
  return out;
}
