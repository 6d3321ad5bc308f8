// Writes the packed game's media into a folder: beep.wav (0.2 s of a 16-bit
// mono tone), tune.ogg (the first page of an Ogg stream: what the content
// check sends to FFmpeg, which the game never reaches without it) and
// tune.mid (four notes) and clip.mp4 (the start of an MP4 file's first box,
// for the same reason as the Ogg page).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put_le(Bytes& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes beep_wav() {
  constexpr uint32_t RATE = 22050;
  Bytes samples;
  for (uint32_t i = 0; i < RATE / 5; ++i) {
    const double value = 12000.0 * std::sin(2.0 * 3.14159265358979 * 880.0 * i / RATE);
    put_le(samples, static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFFFu, 2);
  }
  Bytes wav = {'R', 'I', 'F', 'F'};
  put_le(wav, static_cast<uint32_t>(36 + samples.size()), 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(wav, 16, 4);
  put_le(wav, 1, 2);
  put_le(wav, 1, 2);
  put_le(wav, RATE, 4);
  put_le(wav, RATE * 2, 4);
  put_le(wav, 2, 2);
  put_le(wav, 16, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  put_le(wav, static_cast<uint32_t>(samples.size()), 4);
  wav.insert(wav.end(), samples.begin(), samples.end());
  return wav;
}

Bytes ogg_page() {
  Bytes ogg = {'O', 'g', 'g', 'S', 0, 2};
  ogg.resize(64, 0);
  return ogg;
}

Bytes four_notes_mid() {
  Bytes events;
  for (uint8_t i = 0; i < 4; ++i) {
    events.insert(events.end(), {0x00, 0x90, static_cast<uint8_t>(60 + i), 100, 0x60, 0x80, static_cast<uint8_t>(60 + i), 0});
  }
  events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
  Bytes mid = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
  for (int shift = 24; shift >= 0; shift -= 8) mid.push_back(static_cast<uint8_t>(events.size() >> shift));
  mid.insert(mid.end(), events.begin(), events.end());
  return mid;
}

bool write(const std::filesystem::path& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.string().c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: packed_game_media FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  if (!write(folder / "beep.wav", beep_wav()) || !write(folder / "tune.ogg", ogg_page()) ||
      !write(folder / "tune.mid", four_notes_mid()) ||
      !write(folder / "clip.mp4", {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'})) {
    std::fprintf(stderr, "packed_game_media: cannot write into %s\n", folder.string().c_str());
    return 1;
  }
  return 0;
}
