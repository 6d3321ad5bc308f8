// The language's operators on strings: concatenation, in-place append and
// comparisons, for every mix of string, zero-terminated text and number, one
// function for each pair of operand kinds, named by them. A null text counts
// as empty. Numbers become text by write_int_text and write_real_text; texts
// become numbers by text_to_int and text_to_double, so a text that holds no
// number compares as 0 and a float operand is widened to double exactly.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// Concatenation: a new string holding the left text, then the right.
EngineString cstr_plus_cstr(const char* left, const char* right);
EngineString cstr_plus_string(const char* left, const EngineString& right);
EngineString cstr_plus_int(const char* left, int32_t right);
EngineString cstr_plus_float(const char* left, float right);
EngineString cstr_plus_double(const char* left, double right);
EngineString string_plus_cstr(const EngineString& left, const char* right);
EngineString string_plus_string(const EngineString& left, const EngineString& right);
EngineString string_plus_int(const EngineString& left, int32_t right);
EngineString string_plus_float(const EngineString& left, float right);
EngineString string_plus_double(const EngineString& left, double right);
EngineString int_plus_cstr(int32_t left, const char* right);
EngineString int_plus_string(int32_t left, const EngineString& right);
EngineString float_plus_cstr(float left, const char* right);
EngineString float_plus_string(float left, const EngineString& right);
EngineString double_plus_cstr(double left, const char* right);
EngineString double_plus_string(double left, const EngineString& right);

// In-place append (+=): the number's text goes behind the string's text;
// returns s. string_append_cstr and string_append are in engine_string.h.
EngineString& string_append_int(EngineString& s, int32_t number);
EngineString& string_append_float(EngineString& s, float number);
EngineString& string_append_double(EngineString& s, double number);

// Comparison of two texts, 1 or 0: bytewise on unsigned bytes up to the first
// zero byte, case-sensitive, a prefix sorting first; the stored length is not
// used. string == string is string_equal (engine_string.h), which is.
int32_t cstr_eq_cstr(const char* left, const char* right);
int32_t cstr_eq_string(const char* left, const EngineString& right);
int32_t string_eq_cstr(const EngineString& left, const char* right);
int32_t cstr_ne_cstr(const char* left, const char* right);
int32_t cstr_ne_string(const char* left, const EngineString& right);
int32_t string_ne_cstr(const EngineString& left, const char* right);
int32_t string_ne_string(const EngineString& left, const EngineString& right);
int32_t cstr_lt_cstr(const char* left, const char* right);
int32_t cstr_lt_string(const char* left, const EngineString& right);
int32_t string_lt_cstr(const EngineString& left, const char* right);
int32_t string_lt_string(const EngineString& left, const EngineString& right);
int32_t cstr_gt_cstr(const char* left, const char* right);
int32_t cstr_gt_string(const char* left, const EngineString& right);
int32_t string_gt_cstr(const EngineString& left, const char* right);
int32_t string_gt_string(const EngineString& left, const EngineString& right);
int32_t cstr_le_cstr(const char* left, const char* right);
int32_t cstr_le_string(const char* left, const EngineString& right);
int32_t string_le_cstr(const EngineString& left, const char* right);
int32_t string_le_string(const EngineString& left, const EngineString& right);
int32_t cstr_ge_cstr(const char* left, const char* right);
int32_t cstr_ge_string(const char* left, const EngineString& right);
int32_t string_ge_cstr(const EngineString& left, const char* right);
int32_t string_ge_string(const EngineString& left, const EngineString& right);

// Comparison of a text with a number, 1 or 0; the left operand is the left
// side (int_lt_string(n, s) is n < s). Reals compare by IEEE rules: with a
// not-a-number only ne is true. An integer compares with the text read as an
// integer (a fraction is ignored).
int32_t cstr_eq_int(const char* text, int32_t number);
int32_t cstr_ne_int(const char* text, int32_t number);
int32_t cstr_lt_int(const char* text, int32_t number);
int32_t cstr_gt_int(const char* text, int32_t number);
int32_t cstr_le_int(const char* text, int32_t number);
int32_t cstr_ge_int(const char* text, int32_t number);
int32_t int_eq_cstr(int32_t number, const char* text);
int32_t int_ne_cstr(int32_t number, const char* text);
int32_t int_lt_cstr(int32_t number, const char* text);
int32_t int_gt_cstr(int32_t number, const char* text);
int32_t int_le_cstr(int32_t number, const char* text);
int32_t int_ge_cstr(int32_t number, const char* text);
int32_t string_eq_int(const EngineString& text, int32_t number);
int32_t string_ne_int(const EngineString& text, int32_t number);
int32_t string_lt_int(const EngineString& text, int32_t number);
int32_t string_gt_int(const EngineString& text, int32_t number);
int32_t string_le_int(const EngineString& text, int32_t number);
int32_t string_ge_int(const EngineString& text, int32_t number);
int32_t int_eq_string(int32_t number, const EngineString& text);
int32_t int_ne_string(int32_t number, const EngineString& text);
int32_t int_lt_string(int32_t number, const EngineString& text);
int32_t int_gt_string(int32_t number, const EngineString& text);
int32_t int_le_string(int32_t number, const EngineString& text);
int32_t int_ge_string(int32_t number, const EngineString& text);
int32_t cstr_eq_float(const char* text, float number);
int32_t cstr_ne_float(const char* text, float number);
int32_t cstr_lt_float(const char* text, float number);
int32_t cstr_gt_float(const char* text, float number);
int32_t cstr_le_float(const char* text, float number);
int32_t cstr_ge_float(const char* text, float number);
int32_t float_eq_cstr(float number, const char* text);
int32_t float_ne_cstr(float number, const char* text);
int32_t float_lt_cstr(float number, const char* text);
int32_t float_gt_cstr(float number, const char* text);
int32_t float_le_cstr(float number, const char* text);
int32_t float_ge_cstr(float number, const char* text);
int32_t string_eq_float(const EngineString& text, float number);
int32_t string_ne_float(const EngineString& text, float number);
int32_t string_lt_float(const EngineString& text, float number);
int32_t string_gt_float(const EngineString& text, float number);
int32_t string_le_float(const EngineString& text, float number);
int32_t string_ge_float(const EngineString& text, float number);
int32_t float_eq_string(float number, const EngineString& text);
int32_t float_ne_string(float number, const EngineString& text);
int32_t float_lt_string(float number, const EngineString& text);
int32_t float_gt_string(float number, const EngineString& text);
int32_t float_le_string(float number, const EngineString& text);
int32_t float_ge_string(float number, const EngineString& text);
int32_t cstr_eq_double(const char* text, double number);
int32_t cstr_ne_double(const char* text, double number);
int32_t cstr_lt_double(const char* text, double number);
int32_t cstr_gt_double(const char* text, double number);
int32_t cstr_le_double(const char* text, double number);
int32_t cstr_ge_double(const char* text, double number);
int32_t double_eq_cstr(double number, const char* text);
int32_t double_ne_cstr(double number, const char* text);
int32_t double_lt_cstr(double number, const char* text);
int32_t double_gt_cstr(double number, const char* text);
int32_t double_le_cstr(double number, const char* text);
int32_t double_ge_cstr(double number, const char* text);
int32_t string_eq_double(const EngineString& text, double number);
int32_t string_ne_double(const EngineString& text, double number);
int32_t string_lt_double(const EngineString& text, double number);
int32_t string_gt_double(const EngineString& text, double number);
int32_t string_le_double(const EngineString& text, double number);
int32_t string_ge_double(const EngineString& text, double number);
int32_t double_eq_string(double number, const EngineString& text);
int32_t double_ne_string(double number, const EngineString& text);
int32_t double_lt_string(double number, const EngineString& text);
int32_t double_gt_string(double number, const EngineString& text);
int32_t double_le_string(double number, const EngineString& text);
int32_t double_ge_string(double number, const EngineString& text);

// Three-way comparisons. string_compare_cstr gives the bytewise comparison
// as is (negative when s sorts first). The others give -1, 0 or 1 for the
// number read from s against *number (0 also when either is not a number);
// number must not be null.
int32_t string_compare_cstr(const EngineString& s, const char* text);
int32_t string_compare_number(const EngineString& s, const double* number);
int32_t string_compare_int(const EngineString& s, const int32_t* number);

// s's text read as a number.
double string_to_double(const EngineString& s);
int32_t string_to_int(const EngineString& s);

// When 0 <= n < length: a zero byte at n and length = n; otherwise nothing.
void string_truncate(EngineString& s, int32_t n);

// Wide characters of the one process-wide buffer, including the zero.
constexpr int32_t WIDE_BUFFER_CHARACTERS = 512;
// s's text, byte by byte (each byte the wide character of the same value),
// into the process-wide buffer, which each call overwrites; a text longer
// than 511 bytes is cut after 511. Main thread only.
const char16_t* string_to_wide(const EngineString& s);
