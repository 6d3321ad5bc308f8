/*
 * Tests the text library's byte-string helpers: substrings, trimming, ASCII case mapping, byte and
 * string search, replacement, set scans, character codes, number text lengths and hex. Most tests
 * run tables of cases and compare results as std::string built from the stored length, so zero
 * bytes and bytes above 127 count like any other. Functions that return a new string are also
 * checked to leave their source unchanged.
 */
#include "core/text_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "core/exit_release.h"

namespace {

// Copies exactly length bytes, so embedded zero bytes take part in comparisons.
std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

EngineString make(const std::string& bytes) {
  EngineString s;
  for (char c : bytes) string_append_char(s, static_cast<unsigned char>(c));
  return s;
}

TEST(TextMid, Table) {
  struct Case {
    const char* s;
    int32_t start;
    int32_t count;
    const char* expected;
  };
  // A negative count means the rest (2, -1 gives "cdef"), and a start below 0 or at the end gives
  // "". A long count is cut at the end: 3 with INT32_MAX gives "def", so start plus count must not
  // wrap.
  const Case cases[] = {
      {"abcdef", 2, 3, "cde"},       {"abcdef", 4, 10, "ef"},       {"abcdef", 2, -1, "cdef"},
      {"abcdef", 6, 1, ""},          {"abcdef", -1, 3, ""},         {"abcdef", 0, 0, ""},
      {"abcdef", 0, -5, "abcdef"},   {"abcdef", 5, 1, "f"},         {"", 0, 5, ""},
      {"abcdef", 3, INT32_MAX, "def"}, {"abcdef", INT32_MAX, 5, ""}, {"abcdef", INT32_MIN, INT32_MIN, ""},
  };
  for (const Case& c : cases) {
    const EngineString s(c.s);
    EXPECT_EQ(text(string_mid(s, c.start, c.count)), c.expected) << c.s << " " << c.start << " " << c.count;
    EXPECT_EQ(text(s), c.s);
  }
}

TEST(TextMid, EmptyResultOwnsNoBufferAndZeroBytesAreKept) {
  // Start 5 lies past "abc"; the empty result points at the shared empty text, not at a buffer of
  // its own.
  EXPECT_EQ(string_mid(EngineString("abc"), 5, 1).data, shared_empty_text);
  const EngineString s = make(std::string("a\0b", 3));
  const EngineString mid = string_mid(s, 1, 2);
  EXPECT_EQ(mid.length, 2);
  EXPECT_EQ(text(mid), std::string("\0b", 2));
}

TEST(TextTrim, Table) {
  struct Case {
    const char* s;
    const char* set;
    const char* left;
    const char* right;
  };
  // An empty or null set trims nothing, order and repeats in the set do not matter, and 0xE9
  // matches as a plain byte.
  const Case cases[] = {
      {"  ", " ", "", ""},
      {"xxabx", "x", "abx", "xxab"},
      {"xxabx", "", "xxabx", "xxabx"},
      {"xxabx", nullptr, "xxabx", "xxabx"},
      {"abc", "xyz", "abc", "abc"},
      {" \t a b \t ", "\t ", "a b \t ", " \t a b"},
      {"xyyxabyx", "yxxy", "abyx", "xyyxab"},
      {"", " ", "", ""},
      {"\xE9\xE9z\xE9", "\xE9", "z\xE9", "\xE9\xE9z"},
  };
  for (const Case& c : cases) {
    const EngineString s(c.s);
    EXPECT_EQ(text(string_trim_left(s, c.set)), c.left) << c.s;
    EXPECT_EQ(text(string_trim_right(s, c.set)), c.right) << c.s;
  }
}

TEST(TextTrim, ZeroByteIsNeverAMember) {
  // Without the table the set's terminator would count as a member.
  const EngineString s = make(std::string("\0a\0", 3));
  EXPECT_EQ(string_trim_left(s, "a").length, 3);
  EXPECT_EQ(string_trim_right(s, "a").length, 3);
}

TEST(TextCase, OnlyAsciiLettersChange) {
  std::string all;
  // Starts at 1 because the text passes through c_str(), where a zero byte would end it.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string upper = all, lower = all;
  // Bytes above 127 fall outside both letter ranges whether char is signed or not, so only ASCII
  // letters shift by 32.
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;

  const EngineString s(all.c_str());
  EXPECT_EQ(text(string_upper_copy(s)), upper);
  EXPECT_EQ(text(string_lower_copy(s)), lower);
  EXPECT_EQ(text(s), all);

  EngineString in_place(all.c_str());
  string_to_upper(in_place);
  EXPECT_EQ(text(in_place), upper);
  string_to_lower(in_place);
  EXPECT_EQ(text(in_place), lower);
}

TEST(TextCase, MapsEveryByteOfTheLengthAndLeavesEmptyAlone) {
  EngineString s = make(std::string("a\0b", 3));
  string_to_upper(s);
  EXPECT_EQ(text(s), std::string("A\0B", 3));
  EngineString empty;
  // Mapping an empty string must not write to the shared empty text it points at.
  string_to_upper(empty);
  EXPECT_EQ(empty.data, shared_empty_text);
  EXPECT_EQ(shared_empty_text[0], 0);
}

TEST(TextFindBytes, EdgeCases) {
  struct Case {
    const char* haystack;
    const char* needle;
    int32_t expected;
  };
  // An empty needle gives -1, unlike std::string::find. Cases such as "aab" in "aaaab" (2) and
  // "issip" in "mississippi" (4) need the search to restart correctly after a partial match.
  const Case cases[] = {
      {"abc", "", -1},       {"", "a", -1},        {"ab", "abc", -1},     {"abc", "abc", 0},
      {"abc", "abd", -1},    {"abcabc", "cab", 2}, {"aaaab", "aab", 2},   {"xyzxyzxy", "zxy", 2},
      {"abcd", "d", 3},      {"abcd", "a", 0},     {"abababc", "abc", 4}, {"\xFF\x80\xFF", "\x80\xFF", 1},
      {"mississippi", "issip", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_bytes(c.haystack, std::strlen(c.haystack), c.needle, std::strlen(c.needle)), c.expected)
        << c.haystack << " / " << c.needle;
  }
  EXPECT_EQ(find_bytes(nullptr, 3, "a", 1), -1);
  EXPECT_EQ(find_bytes("abc", 3, nullptr, 1), -1);
  EXPECT_EQ(find_bytes("a\0b\0c", 5, "\0c", 2), 3);
}

TEST(TextFindBytes, AgreesWithPlainSearchOnRandomTexts) {
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    // One to three letters make repeated partial matches common; the fixed seed makes every run
    // draw the same texts.
    const int alphabet = 1 + static_cast<int>(random() % 3);
    std::string haystack(random() % 40, 'a');
    // The needle is never empty, because there this function and std::string::find would disagree.
    std::string needle(1 + random() % 5, 'a');
    for (char& c : haystack) c = static_cast<char>('a' + random() % alphabet);
    for (char& c : needle) c = static_cast<char>('a' + random() % alphabet);
    const size_t plain = haystack.find(needle);
    const int32_t expected = plain == std::string::npos ? -1 : static_cast<int32_t>(plain);
    ASSERT_EQ(find_bytes(haystack.data(), haystack.size(), needle.data(), needle.size()), expected)
        << haystack << " / " << needle;
  }
}

TEST(TextFind, TableOverAllFourVariants) {
  struct Case {
    const char* text;
    const char* what;
    int32_t start;
    int32_t expected;
  };
  // Start is the first index a match may begin at, and the result is absolute: "bc" from 2 in
  // "abcabc" is 4. Any negative start acts as 0.
  const Case cases[] = {
      {"abcabc", "bc", 2, 4}, {"abc", "c", 3, -1},    {"abcabc", "bc", 0, 1}, {"abcabc", "bc", 5, -1},
      {"abc", "", 0, -1},     {"", "a", 0, -1},       {"abc", "abcd", 0, -1}, {"abcabc", "bc", -3, 1},
      {"abc", "a", INT32_MIN, 0}, {"abc", "c", INT32_MAX, -1}, {"aXbXc", "X", 2, 3},
  };
  for (const Case& c : cases) {
    const EngineString t(c.text), w(c.what);
    EXPECT_EQ(string_find(t, w, c.start), c.expected) << c.text << " " << c.what << " " << c.start;
    EXPECT_EQ(string_find(t, c.what, c.start), c.expected);
    EXPECT_EQ(string_find(c.text, w, c.start), c.expected);
    EXPECT_EQ(string_find(c.text, c.what, c.start), c.expected);
  }
  EXPECT_EQ(string_find(static_cast<const char*>(nullptr), "a", 0), -1);
  EXPECT_EQ(string_find("abc", static_cast<const char*>(nullptr), 0), -1);
}

TEST(TextFind, StringOperandUsesItsStoredLength) {
  // A string's bytes after a zero byte are searched; a text's are not.
  const EngineString t = make(std::string("a\0bc", 4));
  EXPECT_EQ(string_find(t, "bc", 0), 2);
  EXPECT_EQ(string_find(t.data, "bc", 0), -1);
}

TEST(TextFindLast, TableOverAllFourVariants) {
  struct Case {
    const char* text;
    const char* what;
    int32_t start;
    int32_t expected;
  };
  // Start is the last index a match may begin at, inclusive ("bc" from 3 is 1). A negative start
  // searches from the end, and a start past the end is cut back: "aa" in "aaaa" from 10 gives 2,
  // the last place a whole match fits.
  const Case cases[] = {
      {"abcabc", "bc", -1, 4}, {"abcabc", "bc", 3, 1},  {"abca", "a", 10, 3},   {"abc", "abcd", -1, -1},
      {"aaaa", "aa", 10, 2},   {"aaaa", "aa", -1, 2},   {"abcabc", "bc", 0, -1}, {"abcabc", "ab", 0, 0},
      {"abc", "", -1, -1},     {"", "a", -1, -1},       {"abcabc", "bc", 4, 4},  {"abc", "c", INT32_MIN, 2},
      {"abc", "c", INT32_MAX, 2},
  };
  for (const Case& c : cases) {
    const EngineString t(c.text), w(c.what);
    EXPECT_EQ(string_find_last(t, w, c.start), c.expected) << c.text << " " << c.what << " " << c.start;
    EXPECT_EQ(string_find_last(t, c.what, c.start), c.expected);
    EXPECT_EQ(string_find_last(c.text, w, c.start), c.expected);
    EXPECT_EQ(string_find_last(c.text, c.what, c.start), c.expected);
  }
}

TEST(TextReplace, Table) {
  struct Case {
    const char* s;
    const char* find;
    const char* with;
    const char* expected;
  };
  // Matches are replaced left to right without overlap, and inserted text is not searched again:
  // "abb" gives "xxab". In "tatata" the search resumes at 3, finds no "tat" in "ata", and gives
  // "Tata".
  const Case cases[] = {
      {"a-b-c", "-", "+", "a+b+c"},
      {"abb", "ab", "xxa", "xxab"},
      {"aaa", "aa", "b", "ba"},
      {"aaaa", "aa", "bb", "bbbb"},
      {"aaa", "aa", "aa", "aaa"},
      {"abc", "", "x", "abc"},
      {"abc", "b", "", "ac"},
      {"bbb", "b", "", ""},
      {"aaa", "a", "aa", "aaaaaa"},
      {"abab", "ab", "ba", "baba"},
      {"", "a", "b", ""},
      {"hello world", "o", "0", "hell0 w0rld"},
      {"a.b.c", ".", "::", "a::b::c"},
      {"xyz", "xyz", "", ""},
      {"xyz", "q", "long", "xyz"},
      {"tatata", "tat", "T", "Tata"},
  };
  for (const Case& c : cases) {
    const EngineString s(c.s);
    EXPECT_EQ(text(string_replace(s, EngineString(c.find), EngineString(c.with))), c.expected)
        << c.s << " " << c.find << " " << c.with;
    EXPECT_EQ(text(s), c.s);
  }
}

TEST(TextReplace, CountsZeroBytesInsideStrings) {
  const EngineString s = make(std::string("a\0a", 3));
  // All three operands count by length: each "a" of "a\0a" becomes "bc" around the kept zero byte,
  // five bytes in all.
  EXPECT_EQ(text(string_replace(s, EngineString("a"), EngineString("bc"))), std::string("bc\0bc", 5));
  EXPECT_EQ(text(string_replace(s, make(std::string("\0", 1)), EngineString("-"))), "a-a");
}

TEST(TextSets, FirstInAndNotIn) {
  const char* t = "  ab,c";
  // In "  ab,c" the first byte from ",b" is the 'b' at index 3.
  EXPECT_EQ(find_first_in_set(t, ",b"), t + 3);
  EXPECT_EQ(find_first_in_set(t, "xyz"), nullptr);
  EXPECT_EQ(find_first_in_set(t, ""), nullptr);
  EXPECT_EQ(find_first_in_set(nullptr, "a"), nullptr);
  EXPECT_EQ(find_first_not_in_set(t, " "), t + 2);
  EXPECT_EQ(find_first_not_in_set(t, " abc,"), nullptr);
  // With a null set no byte is a member, so the text's first byte is returned.
  EXPECT_EQ(find_first_not_in_set(t, nullptr), t);
  EXPECT_EQ(find_first_not_in_set("", "a"), nullptr);
}

TEST(TextChars, CodesAndOneCharacterStrings) {
  const EngineString s("a\xE9");
  // Codes are unsigned bytes, so 0xE9 is 233; an empty string or an index outside 0..length-1
  // gives 0.
  EXPECT_EQ(char_code(s), 97);
  EXPECT_EQ(char_code(EngineString()), 0);
  EXPECT_EQ(char_code(EngineString("\xFF")), 255);
  EXPECT_EQ(char_code_at(s, 1), 233);
  EXPECT_EQ(char_code_at(EngineString("abc"), 3), 0);
  EXPECT_EQ(char_code_at(EngineString("abc"), -1), 0);

  // Only the low eight bits of the code are kept: 321 is 256 + 65, giving "A", and -23 gives 233,
  // the byte 0xE9.
  const EngineString a = char_string(321);
  EXPECT_EQ(text(a), "A");
  const EngineString zero = char_string(0);
  EXPECT_EQ(zero.length, 1);
  EXPECT_EQ(zero.data[0], 0);
  EXPECT_EQ(string_equal(zero, EngineString()), 0);
  EXPECT_EQ(text(char_string(-23)), "\xE9");
  // Earlier results are copies, untouched by later calls.
  EXPECT_EQ(text(a), "A");
}

TEST(TextChars, OneCharacterStringStaysUsableAfterExitRelease) {
  // EXPECT_EXIT runs the block in a child process and requires exit code 0, so run_exit_steps runs
  // without ending this program.
  EXPECT_EXIT(
      {
        const bool before = text(char_string('q')) == "q";
        run_exit_steps();
        const EngineString after = char_string('r');
        std::exit(before && text(after) == "r" && after.length == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TextNumbers, TextLengths) {
  // The sign counts: INT32_MIN takes 11 characters, ten digits plus the minus.
  EXPECT_EQ(int_text_length(0), 1);
  EXPECT_EQ(int_text_length(-1), 2);
  EXPECT_EQ(int_text_length(123456), 6);
  EXPECT_EQ(int_text_length(INT32_MIN), 11);
  EXPECT_EQ(int_text_length(INT32_MAX), 10);
  struct Case {
    double value;
    int32_t length;
  };
  const Case cases[] = {{0.0, 1}, {-0.25, 5}, {1.0 / 3.0, 12}, {1e20, 7}, {0.05, 7}, {12345678901.0, 15}};
  for (const Case& c : cases) EXPECT_EQ(number_text_length(c.value), c.length) << c.value;
}

TEST(TextHex, EncodeAndPairValues) {
  const unsigned char bytes[] = {1, 171, 0, 255};
  // Only the first count bytes are encoded; a third argument of 0 gives lower case and any nonzero
  // value gives upper case.
  EXPECT_EQ(text(hex_encode(bytes, 2, 0)), "01ab");
  EXPECT_EQ(text(hex_encode(bytes, 4, 1)), "01AB00FF");
  EXPECT_EQ(text(hex_encode(bytes, 4, 7)), "01AB00FF");
  EXPECT_EQ(hex_encode(bytes, 0, 0).data, shared_empty_text);
  EXPECT_EQ(hex_encode(bytes, -3, 0).length, 0);
  EXPECT_EQ(hex_encode(nullptr, 4, 0).length, 0);

  struct Case {
    char high;
    char low;
    int32_t value;
  };
  // Hex digits of either case give their values ('A','9' is 10*16+9 = 169), while any other
  // character adds its own code. 'g','0' is 103*16 = 1648, and '\xFF','1' is -1*16+1 = -15 with
  // \xFF read as a signed char.
  const Case cases[] = {{'0', '0', 0},   {'f', 'F', 255},      {'A', '9', 169},
                        {'g', '0', 1648}, {'0', 'z', 122},      {'\xFF', '1', -15}};
  for (const Case& c : cases) EXPECT_EQ(hex_pair_value(c.high, c.low), c.value) << c.high << c.low;
}

}  // namespace
