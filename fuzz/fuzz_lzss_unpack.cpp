// LZSS unpacking, damaged streams included; a round trip of the input must
// give it back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/packed_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static auto codec = make_packed_codec(0);
  packed_codec_unpack(*codec, data, static_cast<int32_t>(size));
  if (size >= 2) {
    static auto packer = make_packed_codec(0);
    int32_t packed = packed_codec_pack(*packer, data, static_cast<int32_t>(size));
    if (packed <= 0) std::abort();
    int32_t unpacked = packed_codec_unpack(*codec, packer->output.get(), packed);
    if (unpacked != static_cast<int32_t>(size) || std::memcmp(codec->output.get(), data, size) != 0) std::abort();
  }
  return 0;
}
