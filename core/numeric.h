// Conversions between the language's numbers.
#pragma once
#include <cstdint>

// The one way a real becomes a 32-bit integer: truncated toward zero;
// NaN and values outside the range give INT32_MIN, as 32-bit x86 did.
inline int32_t truncate_to_int32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}
