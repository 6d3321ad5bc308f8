/*
 * Tests URL encoding and decoding, UTF-8 to 8-bit conversion and wide-text assignment for
 * EngineString. Encoding treats each byte as a code from 0 to 255, writes codes from 0x80 up as
 * two UTF-8 bytes, and escapes everything but letters and digits in lower-case hex. Decoding
 * reverses this, turns '+' into a space and writes codes above 255 as a space. make() builds
 * inputs byte by byte, so zero and high bytes are kept.
 */
#include "core/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

EngineString make(const std::string& bytes) {
  EngineString s;
  for (char c : bytes) string_append_char(s, static_cast<unsigned char>(c));
  return s;
}

TEST(TextUrl, EncodeTable) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"a b/c", "a%20b%2fc"},
      {"AZaz09", "AZaz09"},
      {"\xE9", "%c3%a9"},
      {"\xA0", "%c2%a0"},
      {"\x80\xBF\xC0\xFF", "%c2%80%c2%bf%c3%80%c3%bf"},
      {"+%-_.~", "%2b%25%2d%5f%2e%7e"},
      {std::string("\0\x7F", 2), "%00%7f"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text(string_url_encode(make(c.in))), c.out) << c.out;
}

// A '%' without two hex digits after it is dropped together with at most one following character
// ("100%zz" gives "100z"). An incomplete or stray UTF-8 byte after decoding is dropped.
TEST(TextUrl, DecodeTable) {
  struct Case {
    const char* in;
    std::string out;
  };
  const Case cases[] = {
      {"a%41+b", "aA b"},
      {"100%zz", "100z"},
      {"%c3%a9", "\xE9"},
      {"%C3%A9", "\xE9"},
      {"%e2%82%ac", " "},
      {"a%2Fb", "a/b"},
      {"%", ""},
      {"ab%", "ab"},
      {"ab%4", "ab"},
      {"%4g1", "g1"},
      {"%%41", "41"},
      {"++", "  "},
      {"%00x", std::string("\0x", 2)},
      {"%c3", ""},
      {"%80abc", "abc"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(text(string_url_decode(EngineString(c.in))), c.out) << c.in;
}

// Every byte 0 to 255 encodes to letters, digits and '%' only, and decodes back unchanged.
TEST(TextUrl, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  const EngineString s = make(all);
  const EngineString encoded = string_url_encode(s);
  for (int32_t i = 0; i < encoded.length; ++i) {
    const char c = encoded.data[i];
    ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%') << i;
  }
  EXPECT_EQ(text(string_url_decode(encoded)), all);
}

// Decodes in place and keeps the zero after the last byte. Codes 0 to 255 become one byte, and
// codes above 255 become a space. Stray continuation bytes, four-byte leads with their tails, 0xFE
// and 0xFF, and sequences cut by the end are dropped.
TEST(TextUtf8, ToEightBitTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xE9t\xE9"},
      {"\xC2\xA0", "\xA0"},
      {"\xE2\x82\xAC", " "},                  // a code above 255
      {"\xC5\x93", " "},                      // two bytes, above 255
      {"\xE0\x83\xA9", "\xE9"},               // three bytes, below 256
      {"\xC1\x81", "A"},                      // overlong forms keep their code
      {"\xC3" "A", "\xC1"},                   // only the low six bits count
      {"\x80\xBF" "a", "a"},                  // continuation bytes alone
      {"a\xF0\x9F\x98\x80" "b", "ab"},        // four-byte lead and its tail dropped
      {"a\xC3", "a"},                         // cut by the end
      {"a\xE2\x82", "a"},                     // cut by the end
      {"\xE2\x82" "a", " "},                  // any two bytes follow a three-byte lead
      {"\xFF\xFE", ""},
      {std::string("\0\xC3\xA9", 3), std::string("\0\xE9", 2)},
      {"", ""},
  };
  for (const Case& c : cases) {
    EngineString s = make(c.in);
    string_utf8_to_8bit(s);
    EXPECT_EQ(text(s), c.out) << c.in;
    EXPECT_EQ(s.data[s.length], 0);
  }
}

// Wide characters 0 to 255 map to the byte of the same value, and anything above maps to
// WIDE_UNMAPPED_BYTE. Assigning empty text keeps the buffer, while init from nullptr leaves the
// shared empty text.
TEST(TextWide, AssignAndInit) {
  const char16_t latin[] = {u'h', 0xE9, 0xFF, 0x80, u'!', 0};
  EngineString s;
  string_assign_wide(s, latin);
  EXPECT_EQ(text(s), "h\xE9\xFF\x80!");

  const char16_t wide[] = {u'a', 0x20AC, 0x100, u'b', 0};
  string_init_wide(s, wide);
  EXPECT_EQ(text(s), std::string("a") + WIDE_UNMAPPED_BYTE + WIDE_UNMAPPED_BYTE + "b");

  // Emptying keeps the buffer, as assignment of an empty text does.
  const uint32_t capacity = s.capacity;
  string_assign_wide(s, u"");
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(s.capacity, capacity);
  EXPECT_EQ(s.data[0], 0);

  EngineString from_null("old");
  string_init_wide(from_null, nullptr);
  EXPECT_EQ(from_null.data, shared_empty_text);
  EXPECT_EQ(from_null.length, 0);
}

// Codes 1 to 255 must come out as the same 255 byte values; zero is left out because it ends the
// wide text.
TEST(TextWide, AllEightBitCodesMapOneToOne) {
  char16_t wide[256];
  for (int c = 1; c < 256; ++c) wide[c - 1] = static_cast<char16_t>(c);
  wide[255] = 0;
  EngineString s;
  string_init_wide(s, wide);
  ASSERT_EQ(s.length, 255);
  for (int c = 1; c < 256; ++c) EXPECT_EQ(static_cast<unsigned char>(s.data[c - 1]), c);
}

}  // namespace
