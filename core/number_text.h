// The number-to-text and text-to-number rules used wherever a number meets a
// text.
#pragma once
#include <cstdint>

// Decimal text of an integer into buffer (room for 12 bytes); returns the
// length written.
int write_int_text(char* buffer, int32_t value);
// A real with 10 significant digits in the engine's rule, into buffer (room
// for 80 bytes); returns the length written.
int write_real_text(char* buffer, double value);

// Text to number: optional blanks, sign, digits, fraction and exponent;
// anything else ends the number. No digits give 0.
double text_to_double(const char* text);
// Optional blanks, sign and decimal digits; no digits give 0.
int32_t text_to_int(const char* text);
