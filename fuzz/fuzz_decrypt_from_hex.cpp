// Arbitrary key and text: decrypting must stay in bounds, and an encryption
// must read back to the text up to its first zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/engine_string.h"
#include "core/string_cipher.h"

namespace {

EngineString from_bytes(const uint8_t* bytes, size_t count) {
  EngineString s;
  string_reserve(s, static_cast<uint32_t>(count), false);
  if (count > 0) std::memcpy(s.data, bytes, count);
  s.data[count] = 0;
  s.length = static_cast<int32_t>(count);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const size_t key_length = data[0] % 64 < size - 1 ? data[0] % 64 : size - 1;
  const EngineString key = from_bytes(data + 1, key_length);
  const EngineString text = from_bytes(data + 1 + key_length, size - 1 - key_length);

  const EngineString plain = decrypt_from_hex(key, text);
  if (key.length == 0 && plain.length != 0) std::abort();
  if (plain.length > text.length / 2 + 7 || std::strlen(plain.data) != static_cast<size_t>(plain.length)) std::abort();

  const EngineString hex = encrypt_to_hex(key, text);
  const EngineString back = decrypt_from_hex(key, hex);
  const size_t expected = key.length == 0 ? 0 : std::strlen(text.data);
  if (static_cast<size_t>(back.length) != expected || std::memcmp(back.data, text.data, expected) != 0) std::abort();
  return 0;
}
