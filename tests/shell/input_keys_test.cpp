// The keyboard: the scan-code table, the key-state table and its focus rule,
// key_state's counted polls, the fallback without a keyboard device.
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"
#include "shell/present.h"

#include "tests/shell/input_fixture.h"

namespace input_test {
namespace {

// The keys the game and the engine's exit keys read, by scan code.
struct NamedKey {
  int32_t code;
  const char* name;
};
constexpr NamedKey GAME_KEYS[] = {
    {1, "Escape"},       {2, "1"},           {11, "0"},          {14, "Backspace"},  {15, "Tab"},
    {16, "Q"},           {21, "Y"},          {28, "Return"},     {29, "Left Ctrl"},  {30, "A"},
    {31, "S"},           {32, "D"},          {44, "Z"},          {42, "Left Shift"}, {54, "Right Shift"},
    {56, "Left Alt"},    {57, "Space"},      {59, "F1"},         {62, "F4"},         {68, "F10"},
    {87, "F11"},         {88, "F12"},        {156, "Keypad Enter"}, {157, "Right Ctrl"}, {184, "Right Alt"},
    {199, "Home"},       {200, "Up"},        {201, "PageUp"},    {203, "Left"},      {205, "Right"},
    {207, "End"},        {208, "Down"},      {209, "PageDown"},  {210, "Insert"},    {211, "Delete"},
    {71, "Keypad 7"},    {181, "Keypad /"},  {55, "Keypad *"},
    // The punctuation of the main block.
    {12, "-"},           {13, "="},          {26, "["},          {27, "]"},          {39, ";"},
    {40, "'"},           {41, "`"},          {43, "\\"},         {51, ","},          {52, "."},
    {53, "/"},
};

TEST(InputKeyTable, GameKeysNameTheirPlatformKeys) {
  for (const NamedKey& key : GAME_KEYS) {
    EXPECT_EQ(std::string(platform::key_name(key.code)), key.name) << "code " << key.code;
  }
  // Codes that name no key.
  for (int32_t code : {0, 84, 129, 255, 256, -1}) EXPECT_STREQ(platform::key_name(code), "") << code;
}

TEST(InputKeyTable, EveryMappedKeyMapsBack) {
  int32_t mapped = 0;
  for (int32_t code = 0; code < platform::KEY_CODE_COUNT; ++code) {
    const int32_t key = platform::platform_key_of_code(code);
    if (key == 0) continue;
    ++mapped;
    EXPECT_EQ(platform::code_of_platform_key(key), code) << code;
  }
  EXPECT_GT(mapped, 100);
}

TEST(InputKeyTable, NativeKeyEventsArriveAsScanCodes) {
  ASSERT_TRUE(platform::event_queue_init());
  platform::flush_native_events();
  platform::set_platform_event_source(true);
  for (const NamedKey& key : GAME_KEYS) {
    ASSERT_TRUE(platform::push_native_key(key.name, true, TEST_WINDOW)) << key.name;
    platform::Event event{};
    ASSERT_TRUE(platform::take_event(event));
    EXPECT_EQ(event.type, platform::EVENT_KEY_DOWN);
    EXPECT_EQ(event.scan_code, key.code) << key.name;
    EXPECT_EQ(event.window, TEST_WINDOW);
  }
  // The quit event is never reported; what follows it is.
  ASSERT_TRUE(platform::push_native_quit());
  ASSERT_TRUE(platform::push_native_key("Up", false, TEST_WINDOW));
  platform::Event event{};
  ASSERT_TRUE(platform::peek_event(event));
  EXPECT_EQ(event.type, platform::EVENT_KEY_UP);
  ASSERT_TRUE(platform::take_event(event));
  EXPECT_EQ(event.scan_code, 200);
  EXPECT_FALSE(platform::take_event(event));
}

using KeyStates = InputFixture;

TEST_F(KeyStates, TableIsCopiedOnlyWhileTheWindowHasTheFocus) {
  open_devices();
  key(30, true);
  poll_keyboard(input());
  EXPECT_EQ(input().key_states[30], 0x80);

  // Focus goes: the table keeps its last state, whatever happens meanwhile.
  focus(TEST_WINDOW, false);
  key(30, false);
  key(200, true);
  poll_keyboard(input());
  EXPECT_EQ(input().key_states[30], 0x80);
  EXPECT_EQ(input().key_states[200], 0);

  // Another window taking the focus changes nothing either.
  focus(OTHER_WINDOW);
  poll_keyboard(input());
  EXPECT_EQ(input().key_states[30], 0x80);

  focus(TEST_WINDOW);
  poll_keyboard(input());
  EXPECT_EQ(input().key_states[30], 0);
  EXPECT_EQ(input().key_states[200], 0x80);
}

TEST_F(KeyStates, InjectedAndNativeEventsBehaveAlike) {
  ASSERT_TRUE(platform::event_queue_init());
  platform::flush_native_events();
  platform::set_platform_event_source(true);
  open_devices();
  platform::Event injected = platform::make_event(platform::EVENT_KEY_DOWN, TEST_WINDOW);
  injected.scan_code = 210;
  platform::inject_event(injected);
  ASSERT_TRUE(platform::push_native_key("Delete", true, TEST_WINDOW));
  platform::Event event{};
  while (platform::take_event(event)) feed(event);
  poll_keyboard(input());
  EXPECT_EQ(input().key_states[210], 0x80);
  EXPECT_EQ(input().key_states[211], 0x80);
}

TEST_F(KeyStates, KeyStatePollsAgainAtThe129thQuery) {
  open_devices();
  input_refresh(input());
  key(1, true);  // not seen until the next poll
  for (int32_t query = 1; query <= 128; ++query) ASSERT_EQ(key_state(1), 0) << query;
  EXPECT_EQ(key_state(1), 1);  // the 129th polls first
  EXPECT_EQ(engine_globals.key_query_count, 0);

  key(1, false);
  for (int32_t query = 130; query <= 257; ++query) ASSERT_EQ(key_state(1), 1) << query;
  EXPECT_EQ(key_state(1), 0);  // the 258th

  // The frame's refresh starts the count again.
  key(1, true);
  for (int32_t query = 0; query < 50; ++query) key_state(2);
  input_refresh(input());
  EXPECT_EQ(engine_globals.key_query_count, 0);
  EXPECT_EQ(key_state(1), 1);
}

// A program that polls keys between frames (nothing pumps) still sees the
// key and focus events that wait in the queue, at key_state's next re-poll;
// the events stay queued for the pump, which applies them once.
TEST_F(KeyStates, RePollTakesInPendingKeyAndFocusEventsLeavingThemQueued) {
  ASSERT_TRUE(platform::event_queue_init());
  platform::flush_native_events();
  platform::set_platform_event_source(true);
  engine_globals.main_window = TEST_WINDOW;
  open_devices();
  key(210, true);
  key(211, true);
  input_refresh(input());
  ASSERT_EQ(key_state(210), 1);
  EXPECT_TRUE(platform::take_key_press(210));

  platform::Event up = platform::make_event(platform::EVENT_KEY_UP, TEST_WINDOW);
  up.scan_code = 210;
  platform::inject_event(up);
  ASSERT_TRUE(platform::push_native_key("Delete", false, TEST_WINDOW));
  ASSERT_TRUE(platform::push_native_key("A", true, TEST_WINDOW));
  for (int32_t query = 2; query <= 128; ++query) ASSERT_EQ(key_state(210), 1) << query;
  EXPECT_EQ(key_state(210), 0);  // the 129th re-polls
  EXPECT_EQ(key_state(211), 0);
  EXPECT_EQ(key_state(30), 1);
  EXPECT_EQ(main_window_focused(), 1);

  // Still queued, in order, for the pump; a press is counted once, by it.
  EXPECT_FALSE(platform::take_key_press(30));
  std::vector<int32_t> taken;
  platform::Event event{};
  while (platform::take_event(event)) {
    if (event.type == platform::EVENT_KEY_DOWN || event.type == platform::EVENT_KEY_UP) taken.push_back(event.scan_code);
    feed(event);
  }
  EXPECT_EQ(taken, (std::vector<int32_t>{210, 211, 30}));
  EXPECT_TRUE(platform::take_key_press(30));
  EXPECT_FALSE(platform::take_key_press(30));

  // A focus loss waiting in the queue is seen at the next re-poll, and the
  // table keeps the key that was down.
  key(210, true);
  input_refresh(input());
  ASSERT_TRUE(platform::push_native_window_event(platform::EVENT_FOCUS_LOST, TEST_WINDOW));
  for (int32_t query = 1; query <= 128; ++query) key_state(210);
  EXPECT_EQ(main_window_focused(), 1);
  EXPECT_EQ(key_state(210), 1);
  EXPECT_EQ(main_window_focused(), 0);
  platform::flush_native_events();
}

// A key pressed and let go between two frames is down for the next frame
// only, and the exit-key check sees it too.
TEST_F(KeyStates, ATapBetweenFramesIsDownForTheNextFrame) {
  open_devices();
  input_refresh(input());
  key(1, true);
  key(1, false);
  key(57, true);
  key(57, false);
  key(57, true);  // pressed again and held
  input_refresh(input());
  EXPECT_EQ(key_state(1), 1);
  EXPECT_TRUE(input_key_down(input(), 1));
  EXPECT_EQ(key_state(57), 1);
  input_refresh(input());
  EXPECT_EQ(key_state(1), 0);
  EXPECT_EQ(key_state(57), 1);
}

// A tap of Escape (down and up before any poll saw it) reaches every reader
// of the frame after it, whatever polled in between: the text prompt polls
// the keyboard before the frame's exit-key check does, and key_state polls
// again after 128 queries, also taking in the events still queued. The
// frame after that, it is gone.
TEST_F(KeyStates, ATapReachesEveryReaderOfTheFrameAfterIt) {
  ASSERT_TRUE(platform::event_queue_init());
  platform::flush_native_events();
  platform::set_platform_event_source(true);
  engine_globals.main_window = TEST_WINDOW;
  engine_globals.escape_ends_program = 1;
  open_devices();
  const auto re_poll = [] {
    for (int32_t query = 0; query <= KEY_QUERIES_PER_POLL; ++query) key_state(2);
  };
  const auto pump = [] {
    platform::Event event{};
    while (platform::take_event(event)) feed(event);
  };
  struct Case {
    const char* name;
    bool queued;  // the tap still waits in the queue for the pump
    std::function<void()> between;
  };
  const Case cases[] = {
      {"nothing polls", false, [] {}},
      {"the prompt's poll", false, [this] { poll_keyboard(input()); }},
      {"key_state's re-poll", false, re_poll},
      {"key_state's re-poll of the queue, then the pump", true,
       [&] {
         re_poll();
         pump();
       }},
      {"two re-polls and the prompt's poll", false,
       [&] {
         re_poll();
         poll_keyboard(input());
         re_poll();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input_refresh(input());
    if (c.queued) {
      ASSERT_TRUE(platform::push_native_key("Escape", true, TEST_WINDOW));
      ASSERT_TRUE(platform::push_native_key("Escape", false, TEST_WINDOW));
    } else {
      key(1, true);
      key(1, false);
    }
    c.between();
    input_refresh(input());  // the frame after the tap
    EXPECT_TRUE(exit_key_down());
    // Every reader of the frame, past key_state's re-polls.
    for (int32_t query = 0; query < 3 * KEY_QUERIES_PER_POLL; ++query) key_state(3);
    EXPECT_EQ(key_state(1), 1);
    EXPECT_TRUE(exit_key_down());
    input_refresh(input());
    EXPECT_EQ(key_state(1), 0);
    EXPECT_FALSE(exit_key_down());
  }
  platform::flush_native_events();
}

// The exit keys see every key pressed before the frame's refresh: a press a
// poll found down (so no tap is held for it) and let go before the refresh
// still reaches the exit check of the frame after it, and only that frame.
TEST_F(KeyStates, AnExitKeyPressAPollSawReachesTheNextFramesExitCheck) {
  engine_globals.escape_ends_program = 1;
  open_devices();
  const std::vector<int32_t> rows[] = {{1}, {EXIT_KEY_LEFT_ALT, EXIT_KEY_F4}};
  for (const std::vector<int32_t>& keys : rows) {
    SCOPED_TRACE(keys.size() == 1 ? "Escape" : "Alt+F4");
    input_refresh(input());
    for (const int32_t code : keys) key(code, true);
    poll_keyboard(input());
    for (const int32_t code : keys) key(code, false);
    input_refresh(input());
    EXPECT_TRUE(exit_key_down());
    input_refresh(input());
    EXPECT_FALSE(exit_key_down());
  }
}

// A tap key_state reported is held no more: the next poll finds the key up,
// so a loop that waits between frames for it to come up ends. Rows: a tap
// between frames (shown through the frame after it), a tap within one
// (held until a poll).
TEST_F(KeyStates, ATapKeyStateReportedIsUpAtTheNextPoll) {
  open_devices();
  const auto re_poll = [] {
    int32_t down = 0;
    for (int32_t query = 0; query <= KEY_QUERIES_PER_POLL; ++query) down = key_state(210);
    return down;
  };
  for (const bool between_frames : {true, false}) {
    SCOPED_TRACE(between_frames ? "between frames" : "within a frame");
    input_refresh(input());
    key(210, true);
    key(210, false);
    if (between_frames) input_refresh(input());
    // Read by the refresh's poll, or by a re-poll.
    EXPECT_EQ(between_frames ? key_state(210) : re_poll(), 1);
    EXPECT_EQ(re_poll(), 0);
  }
}

// A press that a re-poll between frames saw while its event waited is not
// seen a second time once the pump takes the event (the game waits for
// Insert to come up without presenting, and would add two tiles).
TEST_F(KeyStates, APressSeenWhileQueuedIsNotSeenAgainWhenPumped) {
  ASSERT_TRUE(platform::event_queue_init());
  platform::flush_native_events();
  platform::set_platform_event_source(true);
  engine_globals.main_window = TEST_WINDOW;
  open_devices();
  input_refresh(input());
  const auto re_poll = [] {
    int32_t down = 0;
    for (int32_t query = 0; query <= KEY_QUERIES_PER_POLL; ++query) down = key_state(210);
    return down;
  };
  ASSERT_TRUE(platform::push_native_key("Insert", true, TEST_WINDOW));
  EXPECT_EQ(re_poll(), 1);
  EXPECT_EQ(re_poll(), 1);  // still queued, still held
  ASSERT_TRUE(platform::push_native_key("Insert", false, TEST_WINDOW));
  EXPECT_EQ(re_poll(), 0);
  EXPECT_EQ(re_poll(), 0);
  platform::Event event{};
  while (platform::take_event(event)) feed(event);
  input_refresh(input());
  EXPECT_EQ(key_state(210), 0);

  // A tap that comes after the look is still seen.
  ASSERT_TRUE(platform::push_native_key("Insert", true, TEST_WINDOW));
  ASSERT_TRUE(platform::push_native_key("Insert", false, TEST_WINDOW));
  while (platform::take_event(event)) feed(event);
  input_refresh(input());
  EXPECT_EQ(key_state(210), 1);
  platform::flush_native_events();
}

TEST_F(KeyStates, OnlyTheLowEightBitsNameTheKey) {
  open_devices();
  key(1, true);
  key(129, true);  // no key has this code, but an event might carry it
  input_refresh(input());
  EXPECT_EQ(key_state(1), 1);
  EXPECT_EQ(key_state(257), 1);
  EXPECT_EQ(key_state(0xFFFFFF01u), 1);
  EXPECT_EQ(key_state(2), 0);
  // The exit-key test reads the same table without counting.
  const int32_t count = engine_globals.key_query_count;
  EXPECT_TRUE(input_key_down(input(), 1));
  EXPECT_FALSE(input_key_down(input(), 56));
  EXPECT_EQ(engine_globals.key_query_count, count);
}

TEST_F(KeyStates, WithoutAnInputObjectNothingIsDown) {
  engine_globals.input = nullptr;
  EXPECT_EQ(key_state(1), 0);
  EXPECT_EQ(typed_key().length, 0);
}

// The fallback: no keyboard device, keys read through the virtual-key map.
class KeyFallback : public InputFixture {
 protected:
  void SetUp() override {
    InputFixture::SetUp();
    platform::set_keyboard_device_seam([] { return false; });
    open_devices();
    ASSERT_EQ(input().keyboard_device.open, 0);
  }
};

TEST_F(KeyFallback, MapGivesTheGermanLayoutsVirtualKeys) {
  struct Entry {
    int32_t code;
    uint16_t virtual_key;
  };
  const Entry entries[] = {
      {0, 13},    {1, 27},    {2, 49},    {11, 48},   {14, 8},    {16, 81},   {21, 90},   {28, 13},
      {29, 17},   {30, 65},   {42, 16},   {44, 89},   {50, 77},   {54, 16},   {56, 18},   {57, 32},
      {58, 0},    {59, 112},  {68, 121},  {83, 110},  {84, 255},  {86, 226},  {88, 123},  {129, 255},
      {156, 13},  {157, 17},  {181, 111}, {184, 18},  {200, 38},  {210, 45},  {211, 46},  {221, 93},
      {222, 255}, {255, 255},
  };
  for (const Entry& entry : entries) EXPECT_EQ(input().key_map[entry.code], entry.virtual_key) << entry.code;
}

TEST_F(KeyFallback, KeysReadThroughTheirVirtualKeys) {
  key(21, true);  // the Z of a German keyboard
  EXPECT_EQ(key_state(21), 1);
  EXPECT_EQ(key_state(44), 0);
  key(21, false);
  EXPECT_EQ(key_state(21), 0);

  // Both Alt keys are one virtual key, so either answers for code 56.
  key(184, true);
  EXPECT_EQ(key_state(56), 1);
  key(184, false);

  // Code 58 maps to virtual key 0 and 129 to 255: never down.
  key(58, true);
  key(129, true);
  EXPECT_EQ(key_state(58), 0);
  EXPECT_EQ(key_state(129), 0);
}

TEST_F(KeyFallback, ATapBetweenQueriesReadsOnce) {
  key(200, true);
  key(200, false);
  EXPECT_EQ(key_state(200), 1);
  EXPECT_EQ(key_state(200), 0);
}

TEST_F(KeyFallback, PollFillsTheTableByVirtualKey) {
  key(30, true);
  poll_keyboard(input());
  EXPECT_EQ(input().key_states[65], 0x80);
  EXPECT_EQ(input().key_states[30], 0);
  // A tap between two polls is down for the first.
  key(30, false);
  key(31, true);
  key(31, false);
  poll_keyboard(input());
  EXPECT_EQ(input().key_states[65], 0);
  EXPECT_EQ(input().key_states[83], 0x80);
  poll_keyboard(input());
  EXPECT_EQ(input().key_states[83], 0);
}

TEST_F(KeyStates, WithoutTheInputSystemKeysUseTheMapAndNoControllerExists) {
  platform::set_input_system_seam([] { return false; });
  init_input_devices(input(), TEST_WINDOW, true);
  EXPECT_EQ(log(), INPUT_LOG_NO_INPUT);
  EXPECT_EQ(input().direct_input, 0);
  EXPECT_EQ(input().keyboard_device.open, 0);
  EXPECT_EQ(input().mouse_device.open, 0);
  EXPECT_EQ(input().joystick_count, 0);
  EXPECT_EQ(input().key_map[21], 90);
  JoystickState state{};
  state.x = 5;
  EXPECT_EQ(read_joystick(input(), state, 0), 0);
  EXPECT_EQ(state.x, 5);
  key(21, true);
  EXPECT_EQ(key_state(21), 1);
}

TEST_F(KeyStates, DevicesOpenedWithoutTheFocusLogTheKeyboard) {
  init_input_devices(input(), TEST_WINDOW, true);
  // The exclusive level cannot be set on a window the platform lacks, so
  // the mouse is not tried yet; the keyboard waits for the focus.
  EXPECT_EQ(log(), INPUT_LOG_KEYBOARD_NOT_ACQUIRED);
  EXPECT_EQ(input().keyboard_device.open, 1);
  EXPECT_EQ(input().mouse_device.open, 1);
  EXPECT_EQ(input().mouse_cooperative_level, MOUSE_LEVEL_EXCLUSIVE);
  EXPECT_EQ(input().cursor_visible, 0);
  for (int32_t code = 0; code < INPUT_KEY_COUNT; ++code) ASSERT_EQ(input().key_map[code], code);
  key(1, true);
  focus(TEST_WINDOW);
  poll_keyboard(input());
  EXPECT_EQ(input().key_states[1], 0x80);
}

TEST_F(KeyStates, ScanCodeToCharFollowsTheLayout) {
  // The layout comes with video (the offscreen driver's is the US one).
  if (!platform::video_init()) GTEST_SKIP() << "no video";
  open_devices();
  struct Entry {
    int32_t code;
    int8_t c;
  };
  const Entry entries[] = {
      {30, 'a'}, {2, '1'}, {57, ' '}, {71, '7'}, {55, '*'},  {14, 8},   {28, 10}, {156, 10}, {29, 0},
      {42, 0},   {54, 0},  {56, 0},   {58, 0},   {69, 0},    {221, 0},  {15, 0},  {1, 0},    {200, 0},
      {59, 0},   {129, 0}, {0, 0},
  };
  for (const Entry& entry : entries) EXPECT_EQ(scan_code_to_char(input(), entry.code), entry.c) << entry.code;
  key(42, true);
  poll_keyboard(input());
  EXPECT_EQ(scan_code_to_char(input(), 30), 'A');
  platform::video_quit();
}

}  // namespace
}  // namespace input_test
