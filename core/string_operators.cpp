/*
 * Implements the language's string operators: joining a text with a text or a number, and
 * comparing a text with a text or a number. A join builds a new string from the left operand and
 * appends the right one. Text-to-text comparisons order bytes with strcmp, and a null C string
 * counts as empty. Text-to-number comparisons read the text with text_to_int or text_to_double and
 * then compare the numbers. Every comparison gives 1 or 0.
 */
#include "core/string_operators.h"

#include <cstring>

#include "core/number_text.h"

namespace {

// A null C string compares as "". The EngineString overload passes data on unchanged.
const char* text_of(const char* text) { return text ? text : ""; }
const char* text_of(const EngineString& s) { return s.data; }

// Only the sign is used. strcmp orders bytes as unsigned values, so "10" orders before "9", "ab"
// before "abc", and a byte above 127 after every ASCII byte.
int32_t compare_texts(const char* a, const char* b) { return std::strcmp(a, b); }

// The language's truth value: 1 for true, 0 for false.
int32_t flag(bool value) { return value ? 1 : 0; }

// Reads the longest numeric prefix after white space, and a text with no number reads 0. So "12px"
// compares equal to 12 and "abc" to 0, and a null data pointer counts as empty.
double read_real(const char* text) { return text_to_double(text); }
double read_real(const EngineString& s) { return text_to_double(s.data); }
// Reading stops at the first non-digit, so "12.7" reads 12. Beyond the 32-bit range the value
// saturates, so "99999999999" reads 2147483647.
int32_t read_int(const char* text) { return text_to_int(text); }
int32_t read_int(const EngineString& s) { return text_to_int(s.data); }

}  // namespace

// Every join starts from a copy of the left operand and appends the right one, so neither operand
// changes. The variants differ only in how each operand becomes text.
EngineString cstr_plus_cstr(const char* left, const char* right) {
  EngineString result(left);
  string_append_cstr(result, right);
  return result;
}

EngineString cstr_plus_string(const char* left, const EngineString& right) {
  EngineString result(left);
  string_append(result, right);
  return result;
}

EngineString cstr_plus_int(const char* left, int32_t right) {
  EngineString result(left);
  string_append_int(result, right);
  return result;
}

// The float reaches string_append_float as a float, not widened to double, so its text follows
// string_init_float.
EngineString cstr_plus_float(const char* left, float right) {
  EngineString result(left);
  string_append_float(result, right);
  return result;
}

EngineString cstr_plus_double(const char* left, double right) {
  EngineString result(left);
  string_append_double(result, right);
  return result;
}

EngineString string_plus_cstr(const EngineString& left, const char* right) {
  EngineString result(left);
  string_append_cstr(result, right);
  return result;
}

EngineString string_plus_string(const EngineString& left, const EngineString& right) {
  EngineString result(left);
  string_append(result, right);
  return result;
}

EngineString string_plus_int(const EngineString& left, int32_t right) {
  EngineString result(left);
  string_append_int(result, right);
  return result;
}

EngineString string_plus_float(const EngineString& left, float right) {
  EngineString result(left);
  string_append_float(result, right);
  return result;
}

EngineString string_plus_double(const EngineString& left, double right) {
  EngineString result(left);
  string_append_double(result, right);
  return result;
}

// With a number on the left, the result starts as the number's text from string_init_int, and the
// right text is appended.
EngineString int_plus_cstr(int32_t left, const char* right) {
  EngineString result;
  string_init_int(result, left);
  string_append_cstr(result, right);
  return result;
}

EngineString int_plus_string(int32_t left, const EngineString& right) {
  EngineString result;
  string_init_int(result, left);
  string_append(result, right);
  return result;
}

EngineString float_plus_cstr(float left, const char* right) {
  EngineString result;
  string_init_float(result, left);
  string_append_cstr(result, right);
  return result;
}

EngineString float_plus_string(float left, const EngineString& right) {
  EngineString result;
  string_init_float(result, left);
  string_append(result, right);
  return result;
}

EngineString double_plus_cstr(double left, const char* right) {
  EngineString result;
  string_init_double(result, left);
  string_append_cstr(result, right);
  return result;
}

EngineString double_plus_string(double left, const EngineString& right) {
  EngineString result;
  string_init_double(result, left);
  string_append(result, right);
  return result;
}
// The number's text is built in a temporary and appended. s itself is returned, so appends can be
// chained.
EngineString& string_append_int(EngineString& s, int32_t number) {
  EngineString text;
  string_init_int(text, number);
  return string_append(s, text);
}

EngineString& string_append_float(EngineString& s, float number) {
  EngineString text;
  string_init_float(text, number);
  return string_append(s, text);
}

EngineString& string_append_double(EngineString& s, double number) {
  EngineString text;
  string_init_double(text, number);
  return string_append(s, text);
}

// Texts are equal only when they match byte for byte, with no case folding or trimming. So "Abc"
// differs from "abc" and "1" from "1.0", and a null C string equals only "".
int32_t cstr_eq_cstr(const char* left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) == 0);
}
int32_t cstr_eq_string(const char* left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) == 0);
}
int32_t string_eq_cstr(const EngineString& left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) == 0);
}
// Not-equal is the exact negation of equal for every pair, null included.
int32_t cstr_ne_cstr(const char* left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) != 0);
}
int32_t cstr_ne_string(const char* left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) != 0);
}
int32_t string_ne_cstr(const EngineString& left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) != 0);
}
int32_t string_ne_string(const EngineString& left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) != 0);
}
// Texts are ordered by the first differing byte, and a prefix comes before any longer text: "abc"
// < "abd" gives 1, "ab" < "abc" gives 1, and "b" < "abc" gives 0.
int32_t cstr_lt_cstr(const char* left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) < 0);
}
int32_t cstr_lt_string(const char* left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) < 0);
}
int32_t string_lt_cstr(const EngineString& left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) < 0);
}
int32_t string_lt_string(const EngineString& left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) < 0);
}
int32_t cstr_gt_cstr(const char* left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) > 0);
}
int32_t cstr_gt_string(const char* left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) > 0);
}
int32_t string_gt_cstr(const EngineString& left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) > 0);
}
int32_t string_gt_string(const EngineString& left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) > 0);
}
// Less-or-equal also holds for equal texts, so "" <= null gives 1.
int32_t cstr_le_cstr(const char* left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) <= 0);
}
int32_t cstr_le_string(const char* left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) <= 0);
}
int32_t string_le_cstr(const EngineString& left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) <= 0);
}
int32_t string_le_string(const EngineString& left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) <= 0);
}
int32_t cstr_ge_cstr(const char* left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) >= 0);
}
int32_t cstr_ge_string(const char* left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) >= 0);
}
int32_t string_ge_cstr(const EngineString& left, const char* right) {
  return flag(compare_texts(text_of(left), text_of(right)) >= 0);
}
int32_t string_ge_string(const EngineString& left, const EngineString& right) {
  return flag(compare_texts(text_of(left), text_of(right)) >= 0);
}

// A text beside an integer is compared as the integer it reads as, never as text. So "007", " 7"
// and "7 apples" all equal 7, while "" and "x" equal 0.
int32_t cstr_eq_int(const char* text, int32_t number) { return flag(read_int(text) == number); }
int32_t cstr_ne_int(const char* text, int32_t number) { return flag(read_int(text) != number); }
int32_t cstr_lt_int(const char* text, int32_t number) { return flag(read_int(text) < number); }
int32_t cstr_gt_int(const char* text, int32_t number) { return flag(read_int(text) > number); }
int32_t cstr_le_int(const char* text, int32_t number) { return flag(read_int(text) <= number); }
int32_t cstr_ge_int(const char* text, int32_t number) { return flag(read_int(text) >= number); }
// Only the operand order changes, so int_lt_cstr(3, "5") gives the same as cstr_gt_int("5", 3).
int32_t int_eq_cstr(int32_t number, const char* text) { return flag(number == read_int(text)); }
int32_t int_ne_cstr(int32_t number, const char* text) { return flag(number != read_int(text)); }
int32_t int_lt_cstr(int32_t number, const char* text) { return flag(number < read_int(text)); }
int32_t int_gt_cstr(int32_t number, const char* text) { return flag(number > read_int(text)); }
int32_t int_le_cstr(int32_t number, const char* text) { return flag(number <= read_int(text)); }
int32_t int_ge_cstr(int32_t number, const char* text) { return flag(number >= read_int(text)); }
int32_t string_eq_int(const EngineString& text, int32_t number) { return flag(read_int(text) == number); }
int32_t string_ne_int(const EngineString& text, int32_t number) { return flag(read_int(text) != number); }
int32_t string_lt_int(const EngineString& text, int32_t number) { return flag(read_int(text) < number); }
int32_t string_gt_int(const EngineString& text, int32_t number) { return flag(read_int(text) > number); }
int32_t string_le_int(const EngineString& text, int32_t number) { return flag(read_int(text) <= number); }
int32_t string_ge_int(const EngineString& text, int32_t number) { return flag(read_int(text) >= number); }
int32_t int_eq_string(int32_t number, const EngineString& text) { return flag(number == read_int(text)); }
int32_t int_ne_string(int32_t number, const EngineString& text) { return flag(number != read_int(text)); }
int32_t int_lt_string(int32_t number, const EngineString& text) { return flag(number < read_int(text)); }
int32_t int_gt_string(int32_t number, const EngineString& text) { return flag(number > read_int(text)); }
int32_t int_le_string(int32_t number, const EngineString& text) { return flag(number <= read_int(text)); }
int32_t int_ge_string(int32_t number, const EngineString& text) { return flag(number >= read_int(text)); }
// The float widens to double exactly, and the text is read as a double. "0.1" reads the double
// nearest 0.1, while 0.1f widens to 0.100000001490116..., so cstr_eq_float("0.1", 0.1f) gives 0.
// The texts "inf" and "nan" both read 0.
int32_t cstr_eq_float(const char* text, float number) { return flag(read_real(text) == static_cast<double>(number)); }
int32_t cstr_ne_float(const char* text, float number) { return flag(read_real(text) != static_cast<double>(number)); }
int32_t cstr_lt_float(const char* text, float number) { return flag(read_real(text) < static_cast<double>(number)); }
int32_t cstr_gt_float(const char* text, float number) { return flag(read_real(text) > static_cast<double>(number)); }
int32_t cstr_le_float(const char* text, float number) { return flag(read_real(text) <= static_cast<double>(number)); }
int32_t cstr_ge_float(const char* text, float number) { return flag(read_real(text) >= static_cast<double>(number)); }
// A NaN operand makes every comparison give 0 except not-equal, which gives 1.
int32_t float_eq_cstr(float number, const char* text) { return flag(static_cast<double>(number) == read_real(text)); }
int32_t float_ne_cstr(float number, const char* text) { return flag(static_cast<double>(number) != read_real(text)); }
int32_t float_lt_cstr(float number, const char* text) { return flag(static_cast<double>(number) < read_real(text)); }
int32_t float_gt_cstr(float number, const char* text) { return flag(static_cast<double>(number) > read_real(text)); }
int32_t float_le_cstr(float number, const char* text) { return flag(static_cast<double>(number) <= read_real(text)); }
int32_t float_ge_cstr(float number, const char* text) { return flag(static_cast<double>(number) >= read_real(text)); }
int32_t string_eq_float(const EngineString& text, float number) {
  return flag(read_real(text) == static_cast<double>(number));
}
int32_t string_ne_float(const EngineString& text, float number) {
  return flag(read_real(text) != static_cast<double>(number));
}
int32_t string_lt_float(const EngineString& text, float number) {
  return flag(read_real(text) < static_cast<double>(number));
}
int32_t string_gt_float(const EngineString& text, float number) {
  return flag(read_real(text) > static_cast<double>(number));
}
int32_t string_le_float(const EngineString& text, float number) {
  return flag(read_real(text) <= static_cast<double>(number));
}
int32_t string_ge_float(const EngineString& text, float number) {
  return flag(read_real(text) >= static_cast<double>(number));
}
int32_t float_eq_string(float number, const EngineString& text) {
  return flag(static_cast<double>(number) == read_real(text));
}
int32_t float_ne_string(float number, const EngineString& text) {
  return flag(static_cast<double>(number) != read_real(text));
}
int32_t float_lt_string(float number, const EngineString& text) {
  return flag(static_cast<double>(number) < read_real(text));
}
int32_t float_gt_string(float number, const EngineString& text) {
  return flag(static_cast<double>(number) > read_real(text));
}
int32_t float_le_string(float number, const EngineString& text) {
  return flag(static_cast<double>(number) <= read_real(text));
}
int32_t float_ge_string(float number, const EngineString& text) {
  return flag(static_cast<double>(number) >= read_real(text));
}
// The text's value is compared directly, so "1e3" equals 1000.0. "inf" reads 0 and never equals an
// infinity, but "1e999" overflows to positive infinity and equals it.
int32_t cstr_eq_double(const char* text, double number) { return flag(read_real(text) == number); }
int32_t cstr_ne_double(const char* text, double number) { return flag(read_real(text) != number); }
int32_t cstr_lt_double(const char* text, double number) { return flag(read_real(text) < number); }
int32_t cstr_gt_double(const char* text, double number) { return flag(read_real(text) > number); }
int32_t cstr_le_double(const char* text, double number) { return flag(read_real(text) <= number); }
int32_t cstr_ge_double(const char* text, double number) { return flag(read_real(text) >= number); }
int32_t double_eq_cstr(double number, const char* text) { return flag(number == read_real(text)); }
int32_t double_ne_cstr(double number, const char* text) { return flag(number != read_real(text)); }
int32_t double_lt_cstr(double number, const char* text) { return flag(number < read_real(text)); }
int32_t double_gt_cstr(double number, const char* text) { return flag(number > read_real(text)); }
int32_t double_le_cstr(double number, const char* text) { return flag(number <= read_real(text)); }
int32_t double_ge_cstr(double number, const char* text) { return flag(number >= read_real(text)); }
int32_t string_eq_double(const EngineString& text, double number) { return flag(read_real(text) == number); }
int32_t string_ne_double(const EngineString& text, double number) { return flag(read_real(text) != number); }
int32_t string_lt_double(const EngineString& text, double number) { return flag(read_real(text) < number); }
int32_t string_gt_double(const EngineString& text, double number) { return flag(read_real(text) > number); }
int32_t string_le_double(const EngineString& text, double number) { return flag(read_real(text) <= number); }
int32_t string_ge_double(const EngineString& text, double number) { return flag(read_real(text) >= number); }
int32_t double_eq_string(double number, const EngineString& text) { return flag(number == read_real(text)); }
int32_t double_ne_string(double number, const EngineString& text) { return flag(number != read_real(text)); }
int32_t double_lt_string(double number, const EngineString& text) { return flag(number < read_real(text)); }
int32_t double_gt_string(double number, const EngineString& text) { return flag(number > read_real(text)); }
int32_t double_le_string(double number, const EngineString& text) { return flag(number <= read_real(text)); }
int32_t double_ge_string(double number, const EngineString& text) { return flag(number >= read_real(text)); }

// Gives strcmp's own value, not clamped to -1, 0 or 1, so callers may test only its sign. A null
// right text counts as empty.
int32_t string_compare_cstr(const EngineString& s, const char* text) { return compare_texts(s.data, text_of(text)); }

// Gives -1, 0 or 1 for the text's value against *number, which must point to a value. A NaN
// *number makes both tests fail, so the result is 0, as for equal values.
int32_t string_compare_number(const EngineString& s, const double* number) {
  const double value = read_real(s);
  if (value < *number) return -1;
  if (value > *number) return 1;
  return 0;
}

// Example: "12" against 5 gives 1, "abc" against 0 gives 0, and "-3" against 0 gives -1.
int32_t string_compare_int(const EngineString& s, const int32_t* number) {
  const int32_t value = read_int(s);
  if (value < *number) return -1;
  if (value > *number) return 1;
  return 0;
}

// The text is read as the comparisons read it, so a text that equals a number under the operators
// converts to that number.
double string_to_double(const EngineString& s) { return read_real(s); }

int32_t string_to_int(const EngineString& s) { return read_int(s); }

// A negative n, or an n at or past the length, leaves s unchanged. Otherwise a zero byte at n ends
// the text: "abcde" with n = 3 becomes "abc", and n = 0 gives "".
void string_truncate(EngineString& s, int32_t n) {
  if (n < 0 || n >= s.length) return;
  s.data[n] = 0;
  s.length = n;
}

// Each byte widens as an unsigned value, so bytes 128 to 255 become code units 128 to 255, with no
// UTF-8 decoding. At most WIDE_BUFFER_CHARACTERS - 1 characters are copied, and longer texts are
// cut. Every call returns the same buffer, so the next call overwrites it.
const char16_t* string_to_wide(const EngineString& s) {
  // Plain static storage: nothing to create or release.
  static char16_t wide[WIDE_BUFFER_CHARACTERS];
  int32_t i = 0;
  for (; i < WIDE_BUFFER_CHARACTERS - 1 && s.data[i] != 0; ++i)
    wide[i] = static_cast<char16_t>(static_cast<unsigned char>(s.data[i]));
  // i is the number of characters copied, so the terminator always lands inside the buffer.
  wide[i] = 0;
  return wide;
}
