// The engine string: the one text type of the game language and the engine.
#pragma once
#include <cstdint>

// One shared empty buffer; strings without storage point at it. It is in
// writable storage but nothing ever writes to it or frees it.
extern char shared_empty_text[16];

struct EngineString {
  char* data;         // never null; data[length] is 0
  uint32_t capacity;  // bytes owned; 0 while data is shared_empty_text
  int32_t length;     // bytes before the terminating zero

  EngineString() noexcept : data(shared_empty_text), capacity(0), length(0) {}
  EngineString(const char* text);  // NOLINT: texts convert as in the language
  EngineString(const EngineString& other);
  EngineString(EngineString&& other) noexcept;
  EngineString& operator=(const EngineString& other);
  EngineString& operator=(EngineString&& other) noexcept;
  ~EngineString();

  const char* c_str() const { return data; }
};

// Every init operation replaces the string's text, releasing its old buffer.
void string_init_empty(EngineString& s);
void string_init_copy(EngineString& s, const EngineString& source);
void string_init_cstr(EngineString& s, const char* text);
void string_init_int(EngineString& s, int32_t value);
void string_init_float(EngineString& s, float value);
void string_init_double(EngineString& s, double value);
void string_release(EngineString& s);
EngineString& string_assign(EngineString& s, const EngineString& source);
void string_assign_cstr(EngineString& s, const char* text);
void string_assign_cstr_exact(EngineString& s, const char* text);
void string_reserve(EngineString& s, uint32_t n, bool keep);
char* string_buffer(EngineString& s, uint32_t n);
void string_sync_length(EngineString& s);
int32_t string_text_length(const EngineString& s);
void string_append_char(EngineString& s, int32_t code);
EngineString& string_append_cstr(EngineString& s, const char* text);
EngineString& string_append(EngineString& s, const EngineString& other);
int32_t string_equal(const EngineString& a, const EngineString& b);
void string_strip_control(EngineString& s);
void* copy_bytes(void* destination, const void* source, uint32_t n);
EngineString format_number(double width, double decimals, double value);

// Length of a zero-terminated text; a null text counts as empty.
uint32_t cstr_length(const char* text);
