// Mode-1 unpacking: a 32-bit unpacked size and an LZO1X stream.
#include <cstddef>
#include <cstdint>

#include "files/packed_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static auto codec = make_packed_codec(PACKED_CODEC_MODE_LZO1X);
  int32_t n = packed_codec_unpack(*codec, data, static_cast<int32_t>(size));
  if (n > 0) {
    volatile uint8_t last = codec->output[n - 1];
    (void)last;
  }
  return 0;
}
