/*
 * Exercises the EngineString free functions through GoogleTest: the growth rule of string_reserve,
 * the shared empty buffer, appends and assignments whose source overlaps the destination, and
 * number formatting. Each test builds its own strings. Pointer comparisons against earlier data or
 * shared_empty_text show whether a call made a new buffer or kept the old one.
 */
#include "core/engine_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Builds the compared string from data and the stored length, not from the terminator, so a test
// sees what length claims even where the two disagree.
std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

TEST(EngineStringReserve, CapacityRule) {
  struct Case {
    uint32_t n;
    uint32_t capacity;
  };
  // Every pair fits the smallest multiple of 16 above n + 1: n = 14 needs 15 bytes and gets 16,
  // while n = 15 needs 16 and gets 32.
  const Case cases[] = {{1, 16}, {14, 16}, {15, 32}, {16, 32}, {63, 80}, {128, 144}};
  for (const Case& c : cases) {
    EngineString s;
    string_reserve(s, c.n, false);
    EXPECT_EQ(s.capacity, c.capacity) << c.n;
  }
}

TEST(EngineStringReserve, ZeroAndExactFitDoNothing) {
  EngineString s;
  string_reserve(s, 0, true);
  EXPECT_EQ(s.data, shared_empty_text);
  string_reserve(s, 15, false);  // capacity 32
  char* before = s.data;
  // Thirty-one characters plus the terminator exactly fill 32 bytes, so the buffer stays; 32
  // crosses it and, by the same rule, gets 48.
  string_reserve(s, 31, true);
  EXPECT_EQ(s.data, before);
  string_reserve(s, 32, true);
  EXPECT_EQ(s.capacity, 48u);
}

TEST(EngineStringReserve, KeepOffLeavesLengthButEmptiesText) {
  EngineString s("hello");
  // With keep false the old text is not carried over: length still reads 5 while the first byte is
  // the terminator.
  string_reserve(s, 40, false);
  EXPECT_EQ(s.length, 5);
  EXPECT_EQ(s.data[0], 0);
}

TEST(EngineString, EmptySourcesShareTheEmptyBuffer) {
  EngineString from_empty(EngineString{});
  EngineString from_null(static_cast<const char*>(nullptr));
  EngineString from_blank("");
  for (const EngineString* s : {&from_empty, &from_null, &from_blank}) {
    EXPECT_EQ(s->data, shared_empty_text);
    EXPECT_EQ(s->capacity, 0u);
  }
}

TEST(EngineString, AssignEmptyKeepsBufferAndSelfAssignChangesNothing) {
  EngineString s("some text");
  const uint32_t capacity = s.capacity;
  char* buffer = s.data;
  string_assign(s, s);
  EXPECT_EQ(text(s), "some text");
  string_assign(s, EngineString{});
  EXPECT_EQ(s.data, buffer);
  EXPECT_EQ(s.capacity, capacity);
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(s.data[0], 0);
}

TEST(EngineString, AppendToItselfAndFromOwnBuffer) {
  EngineString s("abcdefghijklmno");  // capacity 16, full
  // Thirty characters cannot fit, so the append grows the buffer while reading from it, and the
  // result must still hold the text twice.
  string_append(s, s);
  EXPECT_EQ(text(s), "abcdefghijklmnoabcdefghijklmno");
  EngineString t("0123456789abcde");
  string_append_cstr(t, t.data + 10);  // forces a reserve that moves the buffer
  EXPECT_EQ(text(t), "0123456789abcdeabcde");
}

TEST(EngineString, AppendCharKeepsLowByte) {
  EngineString s("x");
  // 321 is 256 + 65, so only the low byte, 65 or 'A', is stored.
  string_append_char(s, 321);
  EXPECT_EQ(text(s), "xA");
  string_append_char(s, 0);
  EXPECT_EQ(s.length, 3);
  EXPECT_STREQ(s.data, "xA");
}

TEST(EngineString, SyncLengthOnFullBufferCutsLastByte) {
  EngineString s;
  char* buffer = string_buffer(s, 15);
  // Every byte, the terminator's slot included, is overwritten, so sync_length finds no zero and
  // must cut the last byte to end the text.
  std::memset(buffer, 'z', s.capacity);
  string_sync_length(s);
  EXPECT_EQ(s.length, static_cast<int32_t>(s.capacity) - 1);
  EXPECT_EQ(s.data[s.capacity - 1], 0);
}

TEST(EngineString, EqualComparesStoredLengths) {
  EngineString a("abc");
  EngineString b("abc");
  EXPECT_EQ(string_equal(a, b), 1);
  b.length = 2;
  EXPECT_EQ(string_equal(a, b), 0);
  EXPECT_EQ(string_equal(EngineString{}, EngineString{}), 1);
}

TEST(EngineString, StripControl) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Carriage return, newline and tab are removed, but a byte of 0x80 and trailing spaces stay.
  const Case cases[] = {{"line\r\n", "line"}, {"\t\t", ""}, {"x\x80", "x\x80"}, {"a b ", "a b "}};
  for (const Case& c : cases) {
    EngineString s(c.in);
    string_strip_control(s);
    EXPECT_EQ(text(s), c.out) << c.in;
  }
}

TEST(EngineString, AssignExactAllocatesLengthPlusOne) {
  EngineString s("old text");
  string_assign_cstr_exact(s, "four");
  EXPECT_EQ(s.capacity, 5u);
  EXPECT_EQ(text(s), "four");
  string_assign_cstr_exact(s, "");
  EXPECT_EQ(s.data, shared_empty_text);
}

TEST(EngineString, AssignCstrFromOwnBuffer) {
  EngineString s("hello world");
  string_assign_cstr(s, s.data + 6);
  EXPECT_EQ(text(s), "world");
}

TEST(EngineString, CopiesAreDeep) {
  EngineString a("shared?");
  EngineString b(a);
  b.data[0] = 'S';
  EXPECT_EQ(text(a), "shared?");
  EngineString c;
  c = a;
  EXPECT_NE(c.data, a.data);
}

TEST(EngineString, IntegerTextFitsItsBuffer) {
  EngineString s;
  string_init_int(s, INT32_MIN);
  EXPECT_EQ(text(s), "-2147483648");
  EXPECT_EQ(s.capacity, 32u);
}

TEST(EngineString, RealTextFitsItsBuffer) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1"}, {1e20, "1.e+020"}, {0.05, "5.e-002"}, {0.1, "0.1"}, {-1.7976931348623157e308, "-1.797693135e+308"},
  };
  for (const auto& c : cases) {
    EngineString s;
    string_init_double(s, c.value);
    EXPECT_EQ(text(s), c.text);
    EXPECT_EQ(s.capacity, 80u) << c.text;
  }
  EngineString f("replaced");
  // The float is widened to double, so its exact binary value prints as 0.1000000015, replacing
  // the old text.
  string_init_float(f, 0.1f);
  EXPECT_EQ(text(f), "0.1000000015");
  EXPECT_EQ(f.capacity, 80u);
}

TEST(EngineStringReserve, CapacityBeyond32BitsIsAnAllocationFailure) {
  // The capacity would wrap to a small buffer that later writes overrun.
  for (const uint32_t n : {UINT32_MAX, UINT32_MAX - 15u}) {
    EngineString s("kept");
    EXPECT_THROW(string_reserve(s, n, true), std::bad_alloc) << n;
    EXPECT_EQ(text(s), "kept");
  }
}

TEST(FormatNumber, FixedWidthAndDecimals) {
  // 7.6 with no decimals rounds to 8 and is padded on the left to width 4; -1.5 gets three
  // decimals and two leading spaces.
  EXPECT_EQ(text(format_number(4, 0, 7.6)), "   8");
  EXPECT_EQ(text(format_number(8, 3, -1.5)), "  -1.500");
  EngineString wide = format_number(1000, 2, 1.0);
  EXPECT_EQ(wide.length, 143);
}

}  // namespace
