// Conversions between the engine's 8-bit text and URL encoding, UTF-8 and
// 16-bit wide text. The 8-bit codes 0 to 255 map one to one onto the first
// 256 code points; nothing here depends on the C locale.
#pragma once

#include "core/engine_string.h"

// Letters and digits are kept; every other byte becomes %xx in lower-case
// hex, a byte of 128 or more as its two-byte UTF-8 form, both bytes encoded.
EngineString string_url_encode(const EngineString& s);
// %xx gives its byte, '+' a blank, a '%' without two hex digits is dropped
// with the character after it; the result then goes through
// string_utf8_to_8bit.
EngineString string_url_decode(const EngineString& s);
// In place: two- and three-byte UTF-8 sequences become one byte (a blank
// when the code is above 255); stray bytes of 128 or more are dropped.
void string_utf8_to_8bit(EngineString& s);

// The byte a wide character becomes when it has no 8-bit code.
constexpr char WIDE_UNMAPPED_BYTE = ' ';

// s = the zero-terminated wide text as 8-bit text (null counts as empty).
void string_assign_wide(EngineString& s, const char16_t* wide);
// Constructor form: s starts empty, then as string_assign_wide.
void string_init_wide(EngineString& s, const char16_t* wide);
