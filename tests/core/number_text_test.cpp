/*
 * Tests the fixed-buffer writers for reals and 32-bit ints and the two text readers. Reals get ten
 * significant digits: fixed form when the unrounded decimal exponent lies from -1 to 9, exponent
 * form otherwise, with trailing zeros cut and ties rounded away from zero. reference_text restates
 * that rule through snprintf for randomized comparison. The readers take only a leading decimal
 * prefix, and text_to_int saturates at the int32 limits.
 */
#include "core/number_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// The helpers check that the returned length matches strlen, so the writer's count and its
// terminator agree.
std::string real_text(double value) {
  char buffer[REAL_TEXT_CAPACITY];
  const int32_t length = write_real_text(buffer, value);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer)) << buffer;
  return buffer;
}

std::string int_text(int32_t value) {
  char buffer[INT_TEXT_CAPACITY];
  const int32_t length = write_int_text(buffer, value);
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer)) << buffer;
  return buffer;
}

struct RealCase {
  double value;
  const char* text;
};

TEST(RealText, RuleTable) {
  // 1/3 shows ten significant digits. 1e10 has exponent 10, just past fixed form, so it prints as
  // 1.e+010 with the dot kept and three exponent digits. 0.05 has exponent -2 and also leaves
  // fixed form.
  const RealCase cases[] = {
      {0, "0"},
      {1, "1"},
      {100, "100"},
      {-1, "-1"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {100.5, "100.5"},
      {1.0 / 3.0, "0.3333333333"},
      {2.0 / 3.0, "0.6666666667"},
      {123456789, "123456789"},
      {9999999999.0, "9999999999"},
      {1e10, "1.e+010"},
      {12345678901.0, "1.23456789e+010"},
      {1e20, "1.e+020"},
      {0.05, "5.e-002"},
      {0.001, "1.e-003"},
      {-0.000123, "-1.23e-004"},
      {static_cast<double>(0.1f), "0.1000000015"},
      {static_cast<double>(3.3f), "3.299999952"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.text;
}

TEST(RealText, NotationFollowsTheUnroundedExponent) {
  // Fixed form gets 9 - e decimals: 0.99999999996 has e = -1, so ten decimals round it to
  // 1.0000000000, and cutting the zeros and the dot leaves 1.
  const RealCase cases[] = {
      {0.1, "0.1"},
      {0.09999999999, "9.999999999e-002"},
      // Rounds up to 0.1, but the unrounded value is below it: exponent form.
      {0.099999999996, "1.e-001"},
      // Rounds up to 10^10, but the unrounded value is below it: fixed form
      // with no decimals.
      {9999999999.5, "10000000000"},
      {9999999999.4, "9999999999"},
      {0.99999999996, "1"},
      {9.99999999996e20, "1.e+021"},
      {9.9999999999e-6, "1.e-005"},
      {1e22, "1.e+022"},
      {1e23, "1.e+023"},
      {1e-5, "1.e-005"},
      {123.456, "123.456"},
      {-100, "-100"},
      {DBL_MAX, "1.797693135e+308"},
      {-DBL_MIN, "-2.225073859e-308"},
      {std::numeric_limits<double>::denorm_min(), "4.940656458e-324"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.text;
}

TEST(RealText, ExactTiesRoundAwayFromZero) {
  const RealCase cases[] = {
      // 1025/1024 = 1.0009765625 exactly: the tenth digit is even, so this
      // also tells away-from-zero from half-to-even.
      {1.0009765625, "1.000976563"},
      {-1.0009765625, "-1.000976563"},
      {12345678905.0, "1.234567891e+010"},
      {1234567890.5, "1234567891"},
      {99999999995.0, "1.e+011"},
      // The neighbours of a tie round to their own side.
      {std::nextafter(1.0009765625, 0.0), "1.000976562"},
      {std::nextafter(1.0009765625, 2.0), "1.000976563"},
      // Within 1e-25 of a tie, without being one: 7.8324345684999999999999997e39
      // and 9.0814135245000000000000004e39.
      {std::ldexp(6478838024153339.0, 80), "7.832434568e+039"},
      {std::ldexp(7511969202043260.0, 80), "9.081413525e+039"},
  };
  for (const RealCase& c : cases) EXPECT_EQ(real_text(c.value), c.text) << c.text;
}

TEST(RealText, NonFiniteAndNegativeZero) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(real_text(inf), REAL_TEXT_INFINITY);
  EXPECT_EQ(real_text(-inf), REAL_TEXT_NEGATIVE_INFINITY);
  EXPECT_EQ(real_text(std::nan("")), REAL_TEXT_NAN);
  // Neither a NaN's sign bit nor that of zero is printed.
  EXPECT_EQ(real_text(-std::nan("")), REAL_TEXT_NAN);
  EXPECT_EQ(real_text(-0.0), "0");
}

TEST(RealText, ReadsBackWithinTenDigits) {
  std::mt19937_64 random(12345);
  std::uniform_real_distribution<double> exponent(-320.0, 308.0);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int32_t i = 0; i < 20000; ++i) {
    double value = mantissa(random) * std::pow(10.0, std::floor(exponent(random)));
    if (i % 2) value = -value;
    // These values are skipped because ten-digit rounding can exceed DBL_MAX: DBL_MAX prints as
    // 1.797693135e+308, which would read back as infinity, as 1e400 does below.
    if (!std::isfinite(value) || std::fabs(value) > 1.7976931340e308) continue;
    const std::string text = real_text(value);
    ASSERT_LT(text.size(), static_cast<size_t>(REAL_TEXT_CAPACITY));
    const double back = text_to_double(text.c_str());
    // Ten significant digits leave at most half a unit in the tenth digit, inside the relative
    // bound of 1e-9.
    ASSERT_LE(std::fabs(back - value), 1e-9 * std::fabs(value)) << text;
  }
}

// An independent layout of the rule from the C library's own rounding
// (half to even, so it is only asked about values that are no exact ties).
std::string reference_text(double value) {
  const double magnitude = std::fabs(value);
  char exact[1100];
  // With 800 digits the exact value is printed in full, so e is the exponent before any rounding
  // to ten digits.
  std::snprintf(exact, sizeof exact, "%.800e", magnitude);
  const int32_t e = std::atoi(std::strchr(exact, 'e') + 1);
  char text[128];
  // Both branches give ten significant digits: 123.456 has e = 2 and asks for seven decimals.
  if (e >= -1 && e <= 9) {
    std::snprintf(text, sizeof text, "%.*f", 9 - e, magnitude);
  } else {
    std::snprintf(text, sizeof text, "%.9e", magnitude);
  }
  std::string out = text;
  std::string exponent;
  const size_t e_at = out.find('e');
  if (e_at != std::string::npos) {
    const int32_t rounded_e = std::atoi(out.c_str() + e_at + 1);
    char tail[16];
    // The C library's exponent is rewritten as a sign and at least three digits, e-5 becoming
    // e-005.
    std::snprintf(tail, sizeof tail, "e%c%03d", rounded_e < 0 ? '-' : '+', rounded_e < 0 ? -rounded_e : rounded_e);
    exponent = tail;
    out.erase(e_at);
  }
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    // Trailing zeros go in both forms, but the bare dot is dropped only in fixed form, so
    // 1.000000000e+10 ends as 1.e+010.
    if (out.back() == '.' && exponent.empty()) out.pop_back();
  }
  return (value < 0 ? "-" : "") + out + exponent;
}

TEST(RealText, AgreesWithAReferenceLayout) {
  std::mt19937_64 random(777);
  std::uniform_real_distribution<double> fixed_range(-1.0, 10.0);
  for (int32_t i = 0; i < 20000; ++i) {
    double value;
    if (i % 2) {
      value = std::pow(10.0, fixed_range(random));  // the fixed-notation range
    } else {
      // Raw 64-bit patterns reach every exponent, subnormals included; non-finite values and zeros
      // are left to the other tests.
      const uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);  // every exponent
      if (!std::isfinite(value) || value == 0) continue;
    }
    // Hexfloat output makes a failure name the exact double.
    ASSERT_EQ(real_text(value), reference_text(value)) << std::hexfloat << value;
  }
}

TEST(IntText, DecimalWithSign) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, "0"}, {7, "7"}, {-1, "-1"}, {1000000, "1000000"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const auto& c : cases) EXPECT_EQ(int_text(c.value), c.text);
}

TEST(TextToDouble, DecimalPrefixOnly) {
  const double inf = std::numeric_limits<double>::infinity();
  // 9007199254740993 is 2^53 + 1, halfway between 2^53 and 2^53 + 2, and round-half-to-even gives
  // 2^53. C whitespace is skipped, but byte 0xA0 is not. An exponent without digits is ignored,
  // hex, inf and nan forms yield 0, overflow gives a signed infinity and underflow gives 0.
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0.1", 0.1},
      {"0.30000000000000004", 0.30000000000000004},
      {"9007199254740993", 9007199254740992.0},
      {" -1.5e3xyz", -1500},
      {"\t\n\v\f\r 7", 7},
      {"+2.5", 2.5},
      {".5", 0.5},
      {"5.", 5},
      {"00012.5000", 12.5},
      {"2E3", 2000},
      {"1e-2", 0.01},
      {"1e", 1},
      {"1e+", 1},
      {"1d5", 1},
      {"1,5", 1},
      {"12abc", 12},
      {"0x10", 0},
      {"-0x1p4", 0},
      {"inf", 0},
      {"-inf", 0},
      {"infinity", 0},
      {"nan", 0},
      {"NAN(1)", 0},
      {".", 0},
      {"-", 0},
      {".e5", 0},
      {"+ 5", 0},
      {"\xA0"
       "5",
       0},
      {"", 0},
      {"1e400", inf},
      {"-1e400", -inf},
      {"1e-400", 0},
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
  };
  for (const auto& c : cases) EXPECT_EQ(text_to_double(c.text), c.value) << c.text;
  EXPECT_EQ(text_to_double(nullptr), 0.0);
}

TEST(TextToDouble, LongTextsAreRoundedCorrectly) {
  const std::string ones_after_zeros = "1." + std::string(200, '0') + "1";
  EXPECT_EQ(text_to_double(ones_after_zeros.c_str()), 1.0);
  const std::string big = "1" + std::string(300, '0') + "junk";
  EXPECT_EQ(text_to_double(big.c_str()), 1e300);
  // Just above the tie between 1 and its successor: the last digit decides.
  const std::string above_tie = "1.00000000000000011102230246251565404236316680908203125" + std::string(150, '0') + "1";
  // A reader that stopped before the final 1 would see an exact tie and round to even, giving 1.0
  // instead of the successor.
  EXPECT_EQ(text_to_double(above_tie.c_str()), std::nextafter(1.0, 2.0));
}

TEST(TextToInt, AtoiRuleWithSaturation) {
  // Parsing stops at the first non-digit, so 3.9 and 1e3 keep only their integer prefix;
  // out-of-range values saturate, and leading zeros do not count toward overflow.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"3.9", 3},
      {" -42abc", -42},
      {"+7", 7},
      {"\t\n 12", 12},
      {"0000000000000000000042", 42},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999", INT32_MAX},
      {"-99999999999999999999999", INT32_MIN},
      {"1e3", 1},
      {"0x10", 0},
      {"- 5", 0},
      {"abc", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(text_to_int(c.text), c.value) << c.text;
  EXPECT_EQ(text_to_int(nullptr), 0);
}

}  // namespace
