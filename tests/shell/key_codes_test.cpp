// The named scan codes: each name's code is the platform key of that name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/input.h"
#include "shell/key_codes.h"

namespace {

// Walks every named scan code and checks it two ways against the platform layer. The platform's
// own name for the code must equal the expected text, and the code must map to a nonzero platform
// key. Any mismatch reports the numeric code.
TEST(KeyCodes, EachNameIsThePlatformKeyOfThatName) {
  // One table entry: a scan-code constant and the exact text the platform is expected to return
  // for it.
  struct Row {
    // Kept as uint32_t to hold the KEY_ constants as given; each use casts it to the int32_t that
    // the platform calls take.
    uint32_t code;
    // Compared by full string equality, so case and spacing must match exactly; the empty text for
    // the extra 102nd key expects key_name to give it an empty name.
    const char* platform_name;
  };
  // The platform gives the extra 102nd key no name of its own: it is
  // checked to be mapped at all.
  const Row rows[] = {
      {KEY_ESCAPE, "Escape"},
      {KEY_1, "1"},
      {KEY_2, "2"},
      {KEY_3, "3"},
      {KEY_4, "4"},
      {KEY_5, "5"},
      {KEY_6, "6"},
      {KEY_7, "7"},
      {KEY_8, "8"},
      {KEY_9, "9"},
      {KEY_0, "0"},
      {KEY_MINUS, "-"},
      {KEY_EQUALS, "="},
      {KEY_BACKSPACE, "Backspace"},
      {KEY_TAB, "Tab"},
      {KEY_Q, "Q"},
      {KEY_W, "W"},
      {KEY_E, "E"},
      {KEY_R, "R"},
      {KEY_T, "T"},
      {KEY_Y, "Y"},
      {KEY_U, "U"},
      {KEY_I, "I"},
      {KEY_O, "O"},
      {KEY_P, "P"},
      {KEY_LEFT_BRACKET, "["},
      {KEY_RIGHT_BRACKET, "]"},
      {KEY_RETURN, "Return"},
      {KEY_LEFT_CTRL, "Left Ctrl"},
      {KEY_A, "A"},
      {KEY_S, "S"},
      {KEY_D, "D"},
      {KEY_F, "F"},
      {KEY_G, "G"},
      {KEY_H, "H"},
      {KEY_J, "J"},
      {KEY_K, "K"},
      {KEY_L, "L"},
      {KEY_SEMICOLON, ";"},
      {KEY_APOSTROPHE, "'"},
      {KEY_GRAVE, "`"},
      {KEY_LEFT_SHIFT, "Left Shift"},
      {KEY_BACKSLASH, "\\"},
      {KEY_Z, "Z"},
      {KEY_X, "X"},
      {KEY_C, "C"},
      {KEY_V, "V"},
      {KEY_B, "B"},
      {KEY_N, "N"},
      {KEY_M, "M"},
      {KEY_COMMA, ","},
      {KEY_PERIOD, "."},
      {KEY_SLASH, "/"},
      {KEY_RIGHT_SHIFT, "Right Shift"},
      {KEY_NUMPAD_MULTIPLY, "Keypad *"},
      {KEY_LEFT_ALT, "Left Alt"},
      {KEY_SPACE, "Space"},
      {KEY_CAPS_LOCK, "CapsLock"},
      {KEY_F1, "F1"},
      {KEY_F2, "F2"},
      {KEY_F3, "F3"},
      {KEY_F4, "F4"},
      {KEY_F5, "F5"},
      {KEY_F6, "F6"},
      {KEY_F7, "F7"},
      {KEY_F8, "F8"},
      {KEY_F9, "F9"},
      {KEY_F10, "F10"},
      {KEY_NUM_LOCK, "Numlock"},
      {KEY_SCROLL_LOCK, "ScrollLock"},
      {KEY_NUMPAD_7, "Keypad 7"},
      {KEY_NUMPAD_8, "Keypad 8"},
      {KEY_NUMPAD_9, "Keypad 9"},
      {KEY_NUMPAD_MINUS, "Keypad -"},
      {KEY_NUMPAD_4, "Keypad 4"},
      {KEY_NUMPAD_5, "Keypad 5"},
      {KEY_NUMPAD_6, "Keypad 6"},
      {KEY_NUMPAD_PLUS, "Keypad +"},
      {KEY_NUMPAD_1, "Keypad 1"},
      {KEY_NUMPAD_2, "Keypad 2"},
      {KEY_NUMPAD_3, "Keypad 3"},
      {KEY_NUMPAD_0, "Keypad 0"},
      {KEY_NUMPAD_PERIOD, "Keypad ."},
      {KEY_EXTRA_102, ""},
      {KEY_F11, "F11"},
      {KEY_F12, "F12"},
      {KEY_F13, "F13"},
      {KEY_F14, "F14"},
      {KEY_F15, "F15"},
      {KEY_NUMPAD_EQUALS, "Keypad ="},
      {KEY_NUMPAD_ENTER, "Keypad Enter"},
      {KEY_RIGHT_CTRL, "Right Ctrl"},
      {KEY_NUMPAD_DIVIDE, "Keypad /"},
      {KEY_PRINT_SCREEN, "PrintScreen"},
      {KEY_RIGHT_ALT, "Right Alt"},
      {KEY_PAUSE, "Pause"},
      {KEY_HOME, "Home"},
      {KEY_UP, "Up"},
      {KEY_PAGE_UP, "PageUp"},
      {KEY_LEFT, "Left"},
      {KEY_RIGHT, "Right"},
      {KEY_END, "End"},
      {KEY_DOWN, "Down"},
      {KEY_PAGE_DOWN, "PageDown"},
      {KEY_INSERT, "Insert"},
      {KEY_DELETE, "Delete"},
      {KEY_LEFT_SYSTEM, "Left GUI"},
      {KEY_RIGHT_SYSTEM, "Right GUI"},
      {KEY_MENU, "Application"},
  };
  // Each row is checked with EXPECT rather than ASSERT, so one wrong name does not hide the rows
  // after it.
  for (const Row& row : rows) {
    // Wrapping the returned C string in std::string makes EXPECT_EQ compare text rather than
    // pointers, so key_name must return a non-null pointer even for the unnamed key.
    EXPECT_EQ(std::string(platform::key_name(static_cast<int32_t>(row.code))), row.platform_name) << row.code;
    // Zero counts as no platform key; for the extra 102nd key this is the check that matters,
    // since its name is empty.
    EXPECT_NE(platform::platform_key_of_code(static_cast<int32_t>(row.code)), 0) << row.code;
  }
}

}  // namespace
