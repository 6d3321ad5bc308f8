// The language's text commands: substrings, trimming, case, search and
// replace, character codes and hexadecimal text. Positions are 0-based byte
// offsets. Every operation returning a string returns a new one and leaves
// its arguments alone, except the in-place case mappings.
//
// Character sets are zero-terminated texts whose bytes are the members; a
// null or empty set has no members and the zero byte is never a member.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// Substrings, trimming and case.
EngineString string_mid(const EngineString& s, int32_t start, int32_t count);
EngineString string_trim_left(const EngineString& s, const char* set);
EngineString string_trim_right(const EngineString& s, const char* set);
// In place; only the ASCII letters change.
void string_to_upper(EngineString& s);
void string_to_lower(EngineString& s);
EngineString string_upper_copy(const EngineString& s);
EngineString string_lower_copy(const EngineString& s);

// Offset of the first occurrence of the needle in the haystack, or -1.
int32_t find_bytes(const void* haystack, uint32_t haystack_length, const void* needle, uint32_t needle_length);

// First occurrence of what at or after start, or -1. A start below 0
// searches from the beginning. An empty what is never found.
int32_t string_find(const EngineString& text, const EngineString& what, int32_t start);
int32_t string_find(const EngineString& text, const char* what, int32_t start);
int32_t string_find(const char* text, const EngineString& what, int32_t start);
int32_t string_find(const char* text, const char* what, int32_t start);

// Last occurrence of what beginning at or before start, or -1; a start below
// 0 means from the end.
int32_t string_find_last(const EngineString& text, const EngineString& what, int32_t start);
int32_t string_find_last(const EngineString& text, const char* what, int32_t start);
int32_t string_find_last(const char* text, const EngineString& what, int32_t start);
int32_t string_find_last(const char* text, const char* what, int32_t start);

// Every occurrence of find replaced, left to right; inserted text is never
// searched again.
EngineString string_replace(const EngineString& s, const EngineString& find, const EngineString& replacement);

// The first byte of text that is (or is not) a member of set, or null.
const char* find_first_in_set(const char* text, const char* set);
const char* find_first_not_in_set(const char* text, const char* set);

// Characters and numbers.
int32_t char_code(const EngineString& s);
int32_t char_code_at(const EngineString& s, int32_t position);
// Length is always 1, also for a code whose low byte is 0.
EngineString char_string(int32_t code);
int32_t number_text_length(double value);
int32_t int_text_length(int32_t value);

// Two hexadecimal digits per byte, high nibble first.
EngineString hex_encode(const void* bytes, int32_t count, int32_t upper_case);
// High value x 16 + low value; a character that is no hexadecimal digit
// counts as its own signed code.
int32_t hex_pair_value(char high, char low);
