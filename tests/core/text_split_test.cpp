/*
 * Tests split_string, which fills an EngineArray of EngineStrings with the pieces of a text
 * between bytes of a delimiter set and returns their count. Each test owns its array through
 * Tokens, which releases it at scope end and reads the tokens back by stored length. Beyond the
 * token rules, the tests check that the array is emptied before filling and keeps its storage when
 * that suffices. They also check that it drops extra dimensions, accepts one of its own elements
 * as the text, grows past 200 tokens and still works after the exit release steps.
 */
#include "core/text_split.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/exit_release.h"

namespace {

// A string array that releases its storage when the test ends.
struct Tokens {
  EngineArray array{};
  ~Tokens() { array_release<EngineString>(array); }

  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < array.size0; ++i) {
      const EngineString* s = array_at<EngineString>(array, i);
      out.emplace_back(s->data, static_cast<size_t>(s->length));
    }
    return out;
  }
};

using Texts = std::vector<std::string>;

TEST(TextSplit, Table) {
  struct Case {
    const char* text;
    const char* delimiters;
    int32_t skip_empty;
    Texts tokens;
  };
  // Each byte of the delimiter text is its own delimiter, so ", " between "a" and "b" yields an
  // empty token. A trailing delimiter adds no final token (",,," gives three, not four), an empty
  // delimiter set keeps the text whole, and any nonzero skip_empty, such as 7, drops empties.
  const Case cases[] = {
      {"a,,b", ",", 0, {"a", "", "b"}},
      {",a,", ",", 0, {"", "a"}},
      {",a,,b,", ",", 1, {"a", "b"}},
      {"", ",", 0, {}},
      {"", ",", 1, {}},
      {",,,", ",", 1, {}},
      {",,,", ",", 0, {"", "", ""}},
      {"a b", "", 0, {"a b"}},
      {"one two\tthree", " \t", 0, {"one", "two", "three"}},
      {"k=v;x=y", "=;", 0, {"k", "v", "x", "y"}},
      {"abc", ",", 1, {"abc"}},
      {"a, b", ", ", 0, {"a", "", "b"}},
      {"a, b", ", ", 7, {"a", "b"}},
      {"\xE9|\xE8", "|", 0, {"\xE9", "\xE8"}},
  };
  for (const Case& c : cases) {
    Tokens tokens;
    const int32_t n = split_string(EngineString(c.text), tokens.array, EngineString(c.delimiters), c.skip_empty);
    EXPECT_EQ(n, static_cast<int32_t>(c.tokens.size())) << c.text;
    EXPECT_EQ(tokens.texts(), c.tokens) << c.text;
  }
}

TEST(TextSplit, EmptiesTheArrayFirstAndReusesItsStorage) {
  Tokens tokens;
  ASSERT_EQ(split_string(EngineString("a b c d"), tokens.array, EngineString(" "), 0), 4);
  const void* storage = tokens.array.data;
  EXPECT_EQ(split_string(EngineString("x"), tokens.array, EngineString(" "), 0), 1);
  EXPECT_EQ(tokens.texts(), Texts{"x"});
  // Shrinking from four tokens to one keeps the same storage block.
  EXPECT_EQ(tokens.array.data, storage);
  EXPECT_EQ(split_string(EngineString(""), tokens.array, EngineString(" "), 0), 0);
  EXPECT_EQ(tokens.array.size0, 0);
  EXPECT_EQ(tokens.array.total, 0);
}

TEST(TextSplit, EmptiesAMultiDimensionalArray) {
  Tokens tokens;
  array_dim<EngineString>(tokens.array, 3, 2, 0, 0);
  EXPECT_EQ(split_string(EngineString("p;q"), tokens.array, EngineString(";"), 0), 2);
  EXPECT_EQ(tokens.array.size1, 0);
  EXPECT_EQ(tokens.array.dims, 1);
  EXPECT_EQ(tokens.texts(), (Texts{"p", "q"}));
}

TEST(TextSplit, TextMayBeAnElementOfTheTokens) {
  Tokens tokens;
  ASSERT_EQ(split_string(EngineString("first|a-b-c"), tokens.array, EngineString("|"), 0), 2);
  const EngineString& element = *array_at<EngineString>(tokens.array, 1);
  // The text is element 1 of the very array being refilled, and the result still follows its value
  // at the call.
  EXPECT_EQ(split_string(element, tokens.array, EngineString("-"), 0), 3);
  EXPECT_EQ(tokens.texts(), (Texts{"a", "b", "c"}));
}

TEST(TextSplit, ManyTokensGrowTheArray) {
  std::string line;
  Texts expected;
  for (int i = 0; i < 200; ++i) {
    expected.push_back(std::to_string(i));
    line += std::to_string(i) + ",";
  }
  Tokens tokens;
  EXPECT_EQ(split_string(EngineString(line.c_str()), tokens.array, EngineString(","), 0), 200);
  EXPECT_EQ(tokens.texts(), expected);
}

TEST(TextSplit, BuffersStayUsableAfterExitRelease) {
  EXPECT_EXIT(
      {
        Tokens tokens;
        bool ok = split_string(EngineString("a b"), tokens.array, EngineString(" "), 0) == 2;
        run_exit_steps();
        ok = ok && split_string(EngineString("c d e"), tokens.array, EngineString(" "), 0) == 3;
        ok = ok && tokens.texts() == (Texts{"c", "d", "e"});
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
