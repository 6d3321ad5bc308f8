// ASCII letter case, the only case mapping of the engine: the platform
// runtime stays in its default locale, so no other byte changes.
#pragma once

// For char, unsigned char and uint8_t alike, so callers that compare or
// order bytes as unsigned keep doing so.
template <typename C>
constexpr C lower_ascii(C c) {
  return c >= 'A' && c <= 'Z' ? static_cast<C>(c - 'A' + 'a') : c;
}
template <typename C>
constexpr C upper_ascii(C c) {
  return c >= 'a' && c <= 'z' ? static_cast<C>(c - 'a' + 'A') : c;
}
