/*
 * Exercises the free functions that combine EngineString, C strings and numbers. They cover
 * concatenation for every pair of operand kinds, in-place appends, byte comparisons, text against
 * numbers, three-way comparisons, conversion to numbers, truncation and conversion to a wide
 * buffer. Each comparison family is gathered into an OpTable of six function pointers in ALL_OPS
 * order. expected() computes the answer with the built-in operator, so one loop checks all six at
 * once. Number comparisons first read the text as a number and then compare numbers; float
 * operands are compared after widening to double.
 */
#include "core/string_operators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

// Copies exactly length bytes, so a length field that disagrees with the text shows up.
std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

EngineString S(const char* t) { return EngineString(t); }

// Makes every ordered comparison and == false and != true, which the number tests depend on.
const double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// Each case builds a result and checks its text. Float 0.1f shows as 0.1000000015, doubles 1e20
// and 0.05 show in exponent form (1.e+020, 5.e-002) while 1.0 shows as 1, and a null C string
// counts as empty.
TEST(StringConcatenation, EveryPairOfKinds) {
  const struct {
    std::function<EngineString()> make;
    const char* text;
  } cases[] = {
      {[] { return cstr_plus_cstr("ab", "cd"); }, "abcd"},
      {[] { return cstr_plus_string("ab", S("cd")); }, "abcd"},
      {[] { return cstr_plus_int("ab", 10); }, "ab10"},
      {[] { return cstr_plus_float("x", 0.5f); }, "x0.5"},
      {[] { return cstr_plus_double("x", 0.5); }, "x0.5"},
      {[] { return string_plus_cstr(S("s"), "t"); }, "st"},
      {[] { return string_plus_string(S("s"), S("t")); }, "st"},
      {[] { return string_plus_int(S("n"), -7); }, "n-7"},
      {[] { return string_plus_float(S("f"), 0.1f); }, "f0.1000000015"},
      {[] { return string_plus_double(S("s"), 1e20); }, "s1.e+020"},
      {[] { return int_plus_cstr(INT32_MIN, "!"); }, "-2147483648!"},
      {[] { return int_plus_string(42, S("")); }, "42"},
      {[] { return float_plus_cstr(3.3f, ""); }, "3.299999952"},
      {[] { return float_plus_string(0.1f, EngineString()); }, "0.1000000015"},
      {[] { return double_plus_cstr(1.0, ""); }, "1"},
      {[] { return double_plus_string(0.05, S("x")); }, "5.e-002x"},
      {[] { return cstr_plus_cstr(nullptr, "a"); }, "a"},
      {[] { return string_plus_cstr(S("a"), nullptr); }, "a"},
      {[] { return cstr_plus_int(nullptr, 0); }, "0"},
  };
  for (const auto& c : cases) {
    const EngineString result = c.make();
    EXPECT_EQ(text(result), c.text);
    // A zero byte must follow the last character so the buffer also works as a C string.
    EXPECT_EQ(result.data[result.length], 0) << c.text;
  }
}

// An empty result points at shared_empty_text with capacity 0 and owns no buffer. Adding a string
// to itself yields a new buffer and leaves the operand unchanged.
TEST(StringConcatenation, EmptyOperandsOwnNoBufferAndOperandsStay) {
  for (const EngineString& empty : {cstr_plus_string("", EngineString()), cstr_plus_cstr(nullptr, nullptr),
                                    string_plus_string(EngineString(), EngineString())}) {
    EXPECT_EQ(empty.data, shared_empty_text);
    EXPECT_EQ(empty.capacity, 0u);
    EXPECT_EQ(empty.length, 0);
  }
  const EngineString left("left");
  const EngineString twice = string_plus_string(left, left);
  EXPECT_EQ(text(twice), "leftleft");
  EXPECT_EQ(text(left), "left");
  EXPECT_NE(twice.data, left.data);
}

// Each append returns its left operand, so calls can chain. Numbers format as in concatenation:
// 10, 0.1f and 0.05 add "10", "0.1000000015" and "5.e-002". An empty string grows from the shared
// empty text.
TEST(StringAppend, NumbersGoBehindAndTheLeftStringIsReturned) {
  EngineString s("n=");
  EXPECT_EQ(&string_append_int(s, 10), &s);
  EXPECT_EQ(&string_append_float(s, 0.1f), &s);
  EXPECT_EQ(&string_append_double(s, 0.05), &s);
  EXPECT_EQ(text(s), "n=100.10000000155.e-002");
  EngineString empty;
  string_append_int(empty, -3);
  EXPECT_EQ(text(empty), "-3");
}

enum class Op { EQ, NE, LT, GT, LE, GE };
const Op ALL_OPS[] = {Op::EQ, Op::NE, Op::LT, Op::GT, Op::LE, Op::GE};

template <typename T>
int32_t expected(Op op, T a, T b) {
  switch (op) {
    case Op::EQ:
      return a == b;
    case Op::NE:
      return a != b;
    case Op::LT:
      return a < b;
    case Op::GT:
      return a > b;
    case Op::LE:
      return a <= b;
    case Op::GE:
      return a >= b;
  }
  return -1;
}

// The functions of one pair of kinds, in the order of ALL_OPS.
template <typename Fn>
using OpTable = Fn[6];

// Bytes compare as unsigned values up to the first zero. So 'B' < 'a' by code, 'z' < 0xC8 because
// 0xC8 counts as 200, 0x7F < 0x80, and a prefix sorts first. Each pair is also run with its
// operands swapped and the sign negated.
TEST(TextComparison, BytewiseUnsignedUpToTheZero) {
  using CC = int32_t (*)(const char*, const char*);
  using CS = int32_t (*)(const char*, const EngineString&);
  using SC = int32_t (*)(const EngineString&, const char*);
  using SS = int32_t (*)(const EngineString&, const EngineString&);
  const OpTable<CC> cc = {cstr_eq_cstr, cstr_ne_cstr, cstr_lt_cstr, cstr_gt_cstr, cstr_le_cstr, cstr_ge_cstr};
  const OpTable<CS> cs = {cstr_eq_string, cstr_ne_string, cstr_lt_string,
                          cstr_gt_string, cstr_le_string, cstr_ge_string};
  const OpTable<SC> sc = {string_eq_cstr, string_ne_cstr, string_lt_cstr,
                          string_gt_cstr, string_le_cstr, string_ge_cstr};
  const OpTable<SS> ss = {string_equal,     string_ne_string, string_lt_string,
                          string_gt_string, string_le_string, string_ge_string};
  // Pairs in sorted order (sign -1) or equal (sign 0); each is also tried
  // the other way round.
  const struct {
    const char* a;
    const char* b;
    int32_t sign;
  } pairs[] = {
      {"abc", "abd", -1},   {"ab", "abc", -1}, {"B", "a", -1},    {"z", "\xC8", -1},
      {"\x7F", "\x80", -1}, {"", "a", -1},     {"abc", "abc", 0}, {"", "", 0},
  };
  for (const auto& p : pairs) {
    for (int32_t flip = 0; flip < 2; ++flip) {
      const char* a = flip ? p.b : p.a;
      const char* b = flip ? p.a : p.b;
      const int32_t sign = flip ? -p.sign : p.sign;
      const EngineString sa(a);
      const EngineString sb(b);
      for (int32_t i = 0; i < 6; ++i) {
        // Turns the sign into each operator's answer: sign -1 gives 1 under LT and NE and 0 under
        // GE.
        const int32_t want = expected(ALL_OPS[i], sign, 0);
        SCOPED_TRACE(testing::Message() << "'" << a << "' vs '" << b << "' op " << i);
        EXPECT_EQ(cc[i](a, b), want);
        EXPECT_EQ(cs[i](a, sb), want);
        EXPECT_EQ(sc[i](sa, b), want);
        EXPECT_EQ(ss[i](sa, sb), want);
      }
      // string_compare_cstr is checked only for the sign of its result.
      EXPECT_EQ(string_compare_cstr(sa, b) < 0, sign < 0);
      EXPECT_EQ(string_compare_cstr(sa, b) > 0, sign > 0);
    }
  }
}

TEST(TextComparison, NullTextIsEmptyAndStoredLengthIsIgnored) {
  // A null C string is read as empty text, on either side.
  EXPECT_EQ(cstr_eq_cstr(nullptr, ""), 1);
  EXPECT_EQ(cstr_lt_string(nullptr, S("a")), 1);
  EXPECT_EQ(string_ge_cstr(EngineString(), nullptr), 1);
  EXPECT_EQ(string_compare_cstr(S("a"), nullptr) > 0, true);

  // The one-character string of code 0: length 1, empty text.
  EngineString zero_char;
  string_append_char(zero_char, 0);
  ASSERT_EQ(zero_char.length, 1);
  const EngineString empty;
  EXPECT_EQ(string_equal(zero_char, empty), 0);
  EXPECT_EQ(string_ne_string(zero_char, empty), 0);
  // The text of the code-0 string reads as empty against a C string.
  EXPECT_EQ(string_eq_cstr(zero_char, ""), 1);

  // Cutting the length field to 2 does not shorten the text, because comparison reads up to the
  // zero. So this string still equals "abc" and is greater than "ab".
  EngineString shorter("abc");
  shorter.length = 2;
  EXPECT_EQ(string_eq_cstr(shorter, "abc"), 1);
  EXPECT_EQ(string_lt_string(S("ab"), shorter), 1);
}

// The text read as a number (by the text-to-number rule) and the numbers to
// compare it with.
struct RealText {
  // value is the text read as a number: leading spaces are skipped, reading stops at the first
  // character that cannot continue the number, and text with no number reads as 0.
  const char* text;
  double value;
};
const RealText REAL_TEXTS[] = {{"5", 5}, {"abc", 0}, {" 42xyz", 42}, {"3.9", 3.9}, {"0.1", 0.1}, {"-1e3", -1000}};
// NaN must make every operator but != false, and every text is greater than negative infinity.
const double REAL_NUMBERS[] = {7, 3, 5, 0, 42, 3.9, 0.1, -1000, NOT_A_NUMBER, -std::numeric_limits<double>::infinity()};

// Every text, number and operator runs through eight families. The double functions compare with x
// as given; the float ones compare with x rounded to float and widened back, so the precision the
// float lost is part of the expected answer.
TEST(NumberComparison, TextAgainstReals) {
  using SD = int32_t (*)(const EngineString&, double);
  using DS = int32_t (*)(double, const EngineString&);
  using SF = int32_t (*)(const EngineString&, float);
  using FS = int32_t (*)(float, const EngineString&);
  using CD = int32_t (*)(const char*, double);
  using DC = int32_t (*)(double, const char*);
  using CF = int32_t (*)(const char*, float);
  using FC = int32_t (*)(float, const char*);
  const OpTable<SD> sd = {string_eq_double, string_ne_double, string_lt_double,
                          string_gt_double, string_le_double, string_ge_double};
  const OpTable<DS> ds = {double_eq_string, double_ne_string, double_lt_string,
                          double_gt_string, double_le_string, double_ge_string};
  const OpTable<SF> sf = {string_eq_float, string_ne_float, string_lt_float,
                          string_gt_float, string_le_float, string_ge_float};
  const OpTable<FS> fs = {float_eq_string, float_ne_string, float_lt_string,
                          float_gt_string, float_le_string, float_ge_string};
  const OpTable<CD> cd = {cstr_eq_double, cstr_ne_double, cstr_lt_double,
                          cstr_gt_double, cstr_le_double, cstr_ge_double};
  const OpTable<DC> dc = {double_eq_cstr, double_ne_cstr, double_lt_cstr,
                          double_gt_cstr, double_le_cstr, double_ge_cstr};
  const OpTable<CF> cf = {cstr_eq_float, cstr_ne_float, cstr_lt_float, cstr_gt_float, cstr_le_float, cstr_ge_float};
  const OpTable<FC> fc = {float_eq_cstr, float_ne_cstr, float_lt_cstr, float_gt_cstr, float_le_cstr, float_ge_cstr};
  for (const RealText& t : REAL_TEXTS) {
    const EngineString s(t.text);
    for (const double x : REAL_NUMBERS) {
      // Rounding first: 0.1 becomes 0.100000001490116..., so "0.1" no longer equals it.
      const float f = static_cast<float>(x);
      const double widened = static_cast<double>(f);
      for (int32_t i = 0; i < 6; ++i) {
        const Op op = ALL_OPS[i];
        SCOPED_TRACE(testing::Message() << "'" << t.text << "' vs " << x << " op " << i);
        EXPECT_EQ(sd[i](s, x), expected(op, t.value, x));
        EXPECT_EQ(cd[i](t.text, x), expected(op, t.value, x));
        EXPECT_EQ(ds[i](x, s), expected(op, x, t.value));
        EXPECT_EQ(dc[i](x, t.text), expected(op, x, t.value));
        EXPECT_EQ(sf[i](s, f), expected(op, t.value, widened));
        EXPECT_EQ(cf[i](t.text, f), expected(op, t.value, widened));
        EXPECT_EQ(fs[i](f, s), expected(op, widened, t.value));
        EXPECT_EQ(fc[i](f, t.text), expected(op, widened, t.value));
      }
    }
  }
}

TEST(NumberComparison, ExamplesOfTheRule) {
  // "0.1" equals the double 0.1 but not 0.1f. Integer comparisons read "3.9" as 3, while double
  // ones keep 3.9. "0x10" reads as 0, and against NaN only != holds.
  EXPECT_EQ(cstr_eq_double("0.1", 0.1), 1);
  EXPECT_EQ(cstr_eq_float("0.1", 0.1f), 0);
  EXPECT_EQ(string_eq_int(S("abc"), 0), 1);
  EXPECT_EQ(string_eq_float(S("abc"), 0.0f), 1);
  EXPECT_EQ(string_eq_double(S("abc"), 0.0), 1);
  EXPECT_EQ(cstr_eq_int(" 42xyz", 42), 1);
  EXPECT_EQ(cstr_eq_int("3.9", 3), 1);
  EXPECT_EQ(cstr_eq_double("3.9", 3), 0);
  EXPECT_EQ(cstr_eq_double("0x10", 0), 1);
  EXPECT_EQ(int_lt_string(3, S("5")), 1);
  EXPECT_EQ(int_lt_string(7, S("5")), 0);
  EXPECT_EQ(string_ne_double(S("1"), NOT_A_NUMBER), 1);
  EXPECT_EQ(string_eq_double(S("1"), NOT_A_NUMBER) + string_lt_double(S("1"), NOT_A_NUMBER) +
                string_gt_double(S("1"), NOT_A_NUMBER) + string_le_double(S("1"), NOT_A_NUMBER) +
                string_ge_double(S("1"), NOT_A_NUMBER),
            0);
}

struct IntText {
  const char* text;
  int32_t value;
};
// Integer reading cuts "3.9" to 3 and holds "99999999999" at INT32_MAX.
const IntText INT_TEXTS[] = {
    {"5", 5}, {"abc", 0}, {" 42xyz", 42}, {"3.9", 3}, {"-2147483648", INT32_MIN}, {"99999999999", INT32_MAX}};
const int32_t INT_NUMBERS[] = {7, 3, 5, 0, 42, -1, INT32_MIN, INT32_MAX};

// Same scheme as the real-number test, with integers on the other side, including both ends of the
// int32_t range.
TEST(NumberComparison, TextAgainstIntegers) {
  using SI = int32_t (*)(const EngineString&, int32_t);
  using IS = int32_t (*)(int32_t, const EngineString&);
  using CI = int32_t (*)(const char*, int32_t);
  using IC = int32_t (*)(int32_t, const char*);
  const OpTable<SI> si = {string_eq_int, string_ne_int, string_lt_int, string_gt_int, string_le_int, string_ge_int};
  const OpTable<IS> is = {int_eq_string, int_ne_string, int_lt_string, int_gt_string, int_le_string, int_ge_string};
  const OpTable<CI> ci = {cstr_eq_int, cstr_ne_int, cstr_lt_int, cstr_gt_int, cstr_le_int, cstr_ge_int};
  const OpTable<IC> ic = {int_eq_cstr, int_ne_cstr, int_lt_cstr, int_gt_cstr, int_le_cstr, int_ge_cstr};
  for (const IntText& t : INT_TEXTS) {
    const EngineString s(t.text);
    for (const int32_t n : INT_NUMBERS) {
      for (int32_t i = 0; i < 6; ++i) {
        const Op op = ALL_OPS[i];
        SCOPED_TRACE(testing::Message() << "'" << t.text << "' vs " << n << " op " << i);
        EXPECT_EQ(si[i](s, n), expected(op, t.value, n));
        EXPECT_EQ(ci[i](t.text, n), expected(op, t.value, n));
        EXPECT_EQ(is[i](n, s), expected(op, n, t.value));
        EXPECT_EQ(ic[i](n, t.text), expected(op, n, t.value));
      }
    }
  }
}

// The number is passed by pointer, and the result is -1, 0 or 1 as the text is less, equal or
// greater. NaN gives 0, 5.0000001 is above "5", and "4.9" read as an integer is 4.
TEST(ThreeWayComparison, NumberAndInt) {
  const EngineString five("5");
  const struct {
    double x;
    int32_t result;
  } reals[] = {{7, -1}, {3, 1}, {5, 0}, {NOT_A_NUMBER, 0}, {5.0000001, -1}};
  for (const auto& c : reals) EXPECT_EQ(string_compare_number(five, &c.x), c.result) << c.x;
  const struct {
    int32_t n;
    int32_t result;
  } ints[] = {{7, -1}, {3, 1}, {5, 0}, {INT32_MIN, 1}};
  for (const auto& c : ints) EXPECT_EQ(string_compare_int(five, &c.n), c.result) << c.n;
  const int32_t four = 4;
  const int32_t zero = 0;
  EXPECT_EQ(string_compare_int(S("4.9"), &four), 0);
  EXPECT_EQ(string_compare_int(S("abc"), &zero), 0);
}

// Leading spaces are skipped and reading stops at the first character that cannot continue the
// number. So "0x1A" and empty text read as 0, and the int version cuts 2.5 to 2.
TEST(StringConversion, ToDoubleAndInt) {
  EXPECT_EQ(string_to_double(S("  2.5x")), 2.5);
  EXPECT_EQ(string_to_double(S("0x1A")), 0.0);
  EXPECT_EQ(string_to_double(EngineString()), 0.0);
  EXPECT_EQ(string_to_int(S("  2.5x")), 2);
  EXPECT_EQ(string_to_int(S("-17")), -17);
}

// Truncation acts only for 0 <= n < length; a negative n, or n at or past the length, leaves the
// string alone. Otherwise it writes a zero at n and keeps the buffer and capacity. On an empty
// string the shared empty text stays.
TEST(StringTruncate, OnlyInsideTheText) {
  for (const int32_t n : {-1, 5, 6, INT32_MAX}) {
    EngineString s("hello");
    string_truncate(s, n);
    EXPECT_EQ(text(s), "hello") << n;
  }
  EngineString s("hello");
  const uint32_t capacity = s.capacity;
  char* buffer = s.data;
  string_truncate(s, 2);
  EXPECT_EQ(text(s), "he");
  EXPECT_EQ(s.data[2], 0);
  string_truncate(s, 0);
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(s.data, buffer);
  EXPECT_EQ(s.data[0], 0);
  EXPECT_EQ(s.capacity, capacity);
  EngineString empty;
  string_truncate(empty, 0);
  EXPECT_EQ(empty.data, shared_empty_text);
}

// Reads the wide buffer up to its zero terminator.
std::u16string wide_text(const char16_t* wide) { return std::u16string(wide); }

// Each byte becomes a char16_t of the same value (0xE9 becomes U+00E9), and the conversion stops
// at a zero byte.
TEST(StringToWide, BytesKeepTheirValuesAndTheBufferBounds) {
  EXPECT_EQ(wide_text(string_to_wide(S("A\xE9\xFF"))), (std::u16string{u'A', 0xE9, 0xFF}));
  EXPECT_EQ(wide_text(string_to_wide(EngineString())), u"");
  // A zero byte ends the text, whatever the length field says.
  EngineString zero_inside("ab");
  string_append_char(zero_inside, 0);
  string_append_char(zero_inside, 'c');
  EXPECT_EQ(wide_text(string_to_wide(zero_inside)), u"ab");

  // Output is capped at WIDE_BUFFER_CHARACTERS - 1 characters plus the terminator. One character
  // under the cap fits whole, and three times the cap is cut to that limit.
  const std::string whole(WIDE_BUFFER_CHARACTERS - 1, 'w');
  EXPECT_EQ(wide_text(string_to_wide(S(whole.c_str()))).size(), whole.size());
  const std::string longer(3 * WIDE_BUFFER_CHARACTERS, 'x');
  const char16_t* cut = string_to_wide(S(longer.c_str()));
  EXPECT_EQ(wide_text(cut), std::u16string(WIDE_BUFFER_CHARACTERS - 1, u'x'));
  // Each call reuses the one buffer.
  EXPECT_EQ(string_to_wide(S("q")), cut);
  // Since the buffer is shared, the earlier pointer cut now reads the new text.
  EXPECT_EQ(wide_text(cut), u"q");
}

}  // namespace
