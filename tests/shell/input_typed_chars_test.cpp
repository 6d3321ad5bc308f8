// Typed characters: what events type, what the queue keeps, what the game
// reads back.
#include <string>
#include <vector>

#include "tests/shell/input_fixture.h"

namespace input_test {
namespace {

using TypedChars = InputFixture;

std::string drain_typed_keys() {
  std::string all;
  for (;;) {
    const EngineString c = typed_key();
    if (c.length == 0) return all;
    all.append(c.c_str(), static_cast<size_t>(c.length));
  }
}

TEST_F(TypedChars, PushFiltersControlCharactersAndTurnsReturnIntoLineFeed) {
  struct Case {
    std::vector<uint8_t> pushed;
    std::string queued;
  };
  const Case cases[] = {
      {{'a', '\r', '\t', 27}, "a\n\t"},
      {{0, 1, 7, 8, 9, 10, 11, 13, 31, 32}, "\x08\t\n\n "},
      {{0xE9, 0xFF, 127}, "\xE9\xFF\x7F"},
  };
  for (const Case& c : cases) {
    for (uint8_t ch : c.pushed) push_typed_char(ch);
    EXPECT_EQ(drain_typed_keys(), c.queued);
  }
}

TEST_F(TypedChars, TheSeventeenthPendingCharacterIsDropped) {
  for (int32_t i = 0; i < 17; ++i) push_typed_char(static_cast<uint8_t>('a' + i));
  EXPECT_EQ(input().typed_chars.count, 16);
  EXPECT_EQ(drain_typed_keys(), "abcdefghijklmnop");
  push_typed_char('z');
  EXPECT_EQ(drain_typed_keys(), "z");
}

TEST_F(TypedChars, PopGivesLineFeedForAQueuedReturnAndZeroWhenEmpty) {
  EXPECT_EQ(pop_typed_char(input()), 0);
  EXPECT_EQ(pop_typed_char_flag(input()), 0);
  // A carriage return that reached the queue some other way reads as '\n'.
  append(input().typed_chars, static_cast<uint8_t>('\r'));
  append(input().typed_chars, static_cast<uint8_t>(0xE4));
  EXPECT_EQ(pop_typed_char(input()), '\n');
  EXPECT_EQ(pop_typed_char(input()), static_cast<int8_t>(0xE4));
  push_typed_char('x');
  EXPECT_EQ(pop_typed_char_flag(input()), 1);
  EXPECT_EQ(input().typed_chars.count, 0);
}

TEST_F(TypedChars, EventsTypeTheirCharacters) {
  struct KeyCase {
    int32_t code;
    std::string typed;
  };
  // Keys that give a character message of their own; all others type
  // through text events only.
  for (const KeyCase& c : {KeyCase{28, "\r"}, KeyCase{156, "\r"}, KeyCase{14, "\x08"}, KeyCase{15, "\t"},
                           KeyCase{1, "\x1B"}, KeyCase{30, ""}, KeyCase{200, ""}, KeyCase{42, ""}}) {
    platform::Event event = platform::make_event(platform::EVENT_KEY_DOWN, TEST_WINDOW);
    event.scan_code = c.code;
    uint8_t out[8];
    const int32_t n = typed_chars_of_event(event, out, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.typed) << c.code;
    event.type = platform::EVENT_KEY_UP;
    EXPECT_EQ(typed_chars_of_event(event, out, 8), 0);
  }

  struct TextCase {
    const char* utf8;
    std::string typed;
  };
  const TextCase texts[] = {
      {"a", "a"},
      {"\xC3\xA9", "\xE9"},                 // e acute fits
      {"\xC3\xBF", "\xFF"},                 // the last 8-bit character
      {"x\xE2\x82\xAC" "y", "xy"},          // the euro sign does not
      {"\xF0\x9F\x98\x80!", "!"},           // nor anything beyond 16 bits
      {"\xC3", ""},                         // a cut sequence
      {"\x80" "b\xC0\xA1", "b"},            // stray and overlong bytes
      {"\xE0\x80\xAF" "c", "c"},
  };
  for (const TextCase& t : texts) {
    platform::Event event = platform::make_event(platform::EVENT_TEXT, TEST_WINDOW);
    std::strncpy(event.text, t.utf8, platform::EVENT_TEXT_BYTES - 1);
    uint8_t out[platform::EVENT_TEXT_BYTES];
    const int32_t n = typed_chars_of_event(event, out, platform::EVENT_TEXT_BYTES);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), t.typed) << t.utf8;
  }
}

TEST_F(TypedChars, TypedKeyReadsWhatThePumpFed) {
  EXPECT_EQ(typed_key().length, 0);
  key(30, true);  // the key itself types nothing; its text event does
  text("a");
  key(30, false);
  key(28, true);  // Return
  key(1, true);   // Escape's character is dropped by the queue
  text("\xC3\xBC");
  const std::vector<std::string> expected = {"a", "\n", "\xFC", ""};
  for (const std::string& e : expected) {
    const EngineString c = typed_key();
    EXPECT_EQ(std::string(c.c_str(), static_cast<size_t>(c.length)), e);
  }
}

TEST_F(TypedChars, NativeTextEventsArriveIntact) {
  ASSERT_TRUE(platform::event_queue_init());
  platform::flush_native_events();
  platform::set_platform_event_source(true);
  ASSERT_TRUE(platform::push_native_text("\xC3\xA4x", TEST_WINDOW));
  platform::Event event{};
  ASSERT_TRUE(platform::take_event(event));
  EXPECT_EQ(event.type, platform::EVENT_TEXT);
  feed(event);
  EXPECT_EQ(drain_typed_keys(), "\xE4x");
}

TEST_F(TypedChars, WithoutAnInputObjectPushesAreDropped) {
  engine_globals.input = nullptr;
  push_typed_char('a');
  text("b");
  engine_globals.input = &input();
  EXPECT_EQ(input().typed_chars.count, 0);
}

}  // namespace
}  // namespace input_test
