// The game language's assertion and end commands.
#pragma once
#include <cstdint>

// The debugger text of a failed assertion: this, the value, a line feed.
constexpr const char* ASSERTION_TEXT = "Assertion: Value = ";
constexpr const char* ASSERTION_FAILED_CAUSE = "an assertion failed: its value is 0";

// Ends the program with error 21 when value is 0, after telling the debugger.
void assert_value(int32_t value);
// Ends the program with error 0.
void end_with_success();
// Both return only while the program is already ending.
