// URL encoding and decoding: decoding never lengthens a text, encoding
// writes only letters, digits and %xx, and every text survives a round trip.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/text_encoding.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The terminator must sit just after the length, and a non-empty result must have room for it; an
// empty string is exempt from the capacity check.
void check_terminated(const EngineString& s) {
  check(s.length >= 0);
  check(s.data[s.length] == 0);
  check(s.length == 0 || s.capacity > static_cast<uint32_t>(s.length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  EngineString input;
  // Built byte by byte so zero bytes and bytes above 127 are kept and the length equals size.
  for (size_t i = 0; i < size; ++i) string_append_char(input, data[i]);

  const EngineString decoded = string_url_decode(input);
  check_terminated(decoded);
  check(decoded.length <= input.length);

  const EngineString encoded = string_url_encode(input);
  check_terminated(encoded);
  for (int32_t i = 0; i < encoded.length;) {
    if (encoded.data[i] == '%') {
      // A percent sign must be followed by two lowercase hex digits inside the text: "%2" at the
      // very end fails because i + 2 is not below the length.
      check(i + 2 < encoded.length && is_lower_hex(encoded.data[i + 1]) && is_lower_hex(encoded.data[i + 2]));
      i += 3;
    } else {
      check(is_alnum(encoded.data[i]));
      i += 1;
    }
  }

  const EngineString round_trip = string_url_decode(encoded);
  // Length plus memcmp rather than a string compare, so zero bytes inside the input are checked
  // too.
  check(round_trip.length == input.length);
  check(std::memcmp(round_trip.data, input.data, static_cast<size_t>(input.length)) == 0);

  // Text that has already been decoded, whatever the input held, must also survive encoding and
  // decoding.
  const EngineString again = string_url_decode(string_url_encode(decoded));
  check(again.length == decoded.length);
  check(std::memcmp(again.data, decoded.data, static_cast<size_t>(decoded.length)) == 0);
  return 0;
}
