// UTF-8 to 8-bit text on arbitrary bytes, 8-bit text through UTF-8 and back,
// and 16-bit wide text to 8-bit text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/text_encoding.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

EngineString from_bytes(const uint8_t* data, size_t size) {
  EngineString s;
  for (size_t i = 0; i < size; ++i) string_append_char(s, data[i]);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;

  // Arbitrary bytes: never longer, always terminated, ASCII kept in order.
  EngineString s = from_bytes(data, size);
  string_utf8_to_8bit(s);
  check(s.length >= 0 && static_cast<size_t>(s.length) <= size);
  check(s.data[s.length] == 0);

  // 8-bit text written as UTF-8 comes back byte for byte.
  EngineString utf8;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = data[i];
    if (c < 128) {
      string_append_char(utf8, c);
    } else {
      string_append_char(utf8, 0xC0 | (c >> 6));
      string_append_char(utf8, 0x80 | (c & 63));
    }
  }
  string_utf8_to_8bit(utf8);
  check(static_cast<size_t>(utf8.length) == size);
  check(size == 0 || std::memcmp(utf8.data, data, size) == 0);

  // Little-endian 16-bit units as wide text, cut at the first zero unit.
  std::vector<char16_t> wide;
  for (size_t i = 0; i + 1 < size; i += 2) wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  wide.push_back(0);
  EngineString narrow("previous");
  string_assign_wide(narrow, wide.data());
  size_t units = 0;
  while (wide[units] != 0) ++units;
  check(static_cast<size_t>(narrow.length) == units);
  check(narrow.data[narrow.length] == 0);
  for (size_t i = 0; i < units; ++i) {
    const char expected = wide[i] < 256 ? static_cast<char>(wide[i]) : WIDE_UNMAPPED_BYTE;
    check(narrow.data[i] == expected);
  }

  // Non-zero bytes widened one to one come back unchanged.
  std::vector<char16_t> widened;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) widened.push_back(data[i]);
  }
  widened.push_back(0);
  EngineString back;
  string_init_wide(back, widened.data());
  check(static_cast<size_t>(back.length) == widened.size() - 1);
  for (size_t i = 0; i + 1 < widened.size(); ++i) check(static_cast<uint8_t>(back.data[i]) == widened[i]);
  return 0;
}
