// Text to number on arbitrary bytes, checked against the C library where the
// syntaxes agree, and the real-to-text round trip on the first eight bytes
// read as a double.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/number_text.h"

namespace {

void fail_if(bool broken) {
  if (broken) std::abort();
}

// strtod also reads hexadecimal, infinities and not-a-number; without those
// letters both read the same decimal prefix.
bool decimal_only(const std::string& text) { return text.find_first_of("xXiInN") == std::string::npos; }

void check_text(const std::string& text) {
  const double real = text_to_double(text.c_str());
  if (decimal_only(text)) {
    const double reference = std::strtod(text.c_str(), nullptr);
    fail_if(std::memcmp(&real, &reference, sizeof real) != 0);
  } else {
    fail_if(std::isnan(real));
  }
  const int32_t integer = text_to_int(text.c_str());
  int64_t reference = std::strtoll(text.c_str(), nullptr, 10);
  if (reference > INT32_MAX) reference = INT32_MAX;
  if (reference < INT32_MIN) reference = INT32_MIN;
  fail_if(integer != reference);
}

void check_real(double value) {
  char buffer[REAL_TEXT_CAPACITY + 16];
  std::memset(buffer, 0x55, sizeof buffer);
  const int32_t length = write_real_text(buffer, value);
  fail_if(length < 1 || length >= REAL_TEXT_CAPACITY);
  fail_if(std::strlen(buffer) != static_cast<size_t>(length));
  for (size_t i = REAL_TEXT_CAPACITY; i < sizeof buffer; ++i) fail_if(buffer[i] != 0x55);
  if (!std::isfinite(value)) return;
  const double back = text_to_double(buffer);
  if (std::isinf(back)) {
    // Ten digits of the largest doubles round past the largest double.
    fail_if(std::fabs(value) < 1.797693134e308);
    return;
  }
  fail_if(std::fabs(back - value) > 1e-9 * std::fabs(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_text(std::string(reinterpret_cast<const char*>(data), size));
  if (size >= 8) {
    uint64_t bits = 0;
    for (int32_t i = 7; i >= 0; --i) bits = (bits << 8) | data[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    check_real(value);
  }
  return 0;
}
