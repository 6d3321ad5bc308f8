// Video files: the fuzzer's bytes as a file, opened, its sound track
// enabled, pictures and sound read, rewound and read again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "platform/video.h"

namespace {

constexpr int32_t PICTURES_PER_PASS = 8;
constexpr uint32_t SOUND_FRAMES = 1024;

// The demuxer reads a named file, so the bytes go to a private one,
// removed when the fuzzer ends.
struct ScratchFile {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("kvx-fuzz-video-" + std::to_string(std::random_device()()));
  ~ScratchFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static ScratchFile scratch;
  {
    std::ofstream out(scratch.path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  platform::VideoFile* video = platform::open_video_file(scratch.path.c_str());
  if (video == nullptr) return 0;
  platform::enable_video_sound(*video);
  const size_t picture_bytes = static_cast<size_t>(platform::video_width(*video)) *
                               static_cast<size_t>(platform::video_height(*video)) * 4;
  static int16_t sound[SOUND_FRAMES * 2];
  volatile uint8_t seen = 0;
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t i = 0; i < PICTURES_PER_PASS; ++i) {
      platform::read_video_sound(*video, sound, SOUND_FRAMES);
      platform::VideoFrame frame{};
      if (!platform::next_video_frame(*video, frame)) break;
      // Both ends of the picture must be readable.
      seen = static_cast<uint8_t>(seen + frame.rgba[0] + frame.rgba[picture_bytes - 1]);
    }
    if (!platform::rewind_video_file(*video)) break;
  }
  (void)seen;
  platform::close_video_file(video);
  return 0;
}
