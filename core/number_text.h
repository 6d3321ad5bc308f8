// The number-to-text and text-to-number rules used wherever a number meets a
// text. Nothing here depends on the C locale.
#pragma once
#include <cstdint>
#include <string>

// Room that write_int_text and write_real_text may fill, zero byte included.
constexpr int32_t INT_TEXT_CAPACITY = 12;
constexpr int32_t REAL_TEXT_CAPACITY = 80;

// Texts of the reals that are no finite numbers (text_to_double reads all
// three as 0).
constexpr const char* REAL_TEXT_INFINITY = "inf";
constexpr const char* REAL_TEXT_NEGATIVE_INFINITY = "-inf";
constexpr const char* REAL_TEXT_NAN = "nan";

// Decimal text of an integer: a "-" when negative, no leading zeros. Writes
// at most INT_TEXT_CAPACITY bytes; returns the length of the text.
int32_t write_int_text(char* buffer, int32_t value);

// A real with 10 significant digits: fixed notation with 9 - e decimals when
// the exponent e of the unrounded value is -1 to 9, otherwise one digit, a
// point, nine digits and a signed three-digit exponent; trailing zeros of the
// fraction dropped, then a trailing point dropped (a point before the e
// stays): 100.5, 0.3333333333, 1.e+020, 5.e-002, -1.23e-004. Exact ties
// round away from zero. -0 gives "0". Writes at most REAL_TEXT_CAPACITY
// bytes; returns the length of the text.
int32_t write_real_text(char* buffer, double value);

// Leading white space, then the longest prefix of the form: optional sign,
// digits with an optional fraction (at least one digit in all), optional
// exponent (e or E, optional sign, digits). Correctly rounded; overflow
// gives an infinity. No number (also hexadecimal, "inf", "nan") gives 0; a
// null text counts as empty.
double text_to_double(const char* text);

// Leading white space, optional sign, decimal digits; the rest is ignored
// and no digits give 0. Values beyond the 32-bit range saturate at
// INT32_MAX or INT32_MIN.
int32_t text_to_int(const char* text);

// An integer for a reader of the log, its digits grouped by threes with
// commas: "67,108,864".
std::string grouped_digits(int64_t value);
