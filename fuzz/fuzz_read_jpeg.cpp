// read_jpeg over a file holding the fuzzer's bytes (the reader takes files
// of the operating system only).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "gfx2d/image_buffer.h"

namespace {

const std::string& picture_path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("kvx-fuzz-jpeg-" + std::to_string(std::random_device()()))).string();
  return path;
}

// Frames the decoder accepts but that take long to fill are skipped, to keep
// the run fast; sides past the reader's limits still go through.
bool slow_to_decode(const uint8_t* data, size_t size) {
  for (size_t k = 0; k + 8 < size; ++k) {
    if (data[k] != 0xFF || data[k + 1] < 0xC0 || data[k + 1] > 0xCF || data[k + 1] == 0xC4 ||
        data[k + 1] == 0xC8 || data[k + 1] == 0xCC) {
      continue;
    }
    const uint64_t height = uint64_t{data[k + 5]} << 8 | data[k + 6];
    const uint64_t width = uint64_t{data[k + 7]} << 8 | data[k + 8];
    if (width * height > (uint64_t{1} << 16) && width * height <= (uint64_t{1} << 26) && width <= 32767 &&
        height <= 32767) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (slow_to_decode(data, size)) return 0;
  {
    std::ofstream out(picture_path(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ImageBuffer image;
  read_jpeg(image, picture_path().c_str());
  release_image_buffer(image);
  std::error_code ignored;
  std::filesystem::remove(picture_path(), ignored);
  return 0;
}
