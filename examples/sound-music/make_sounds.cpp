// Writes the example's sounds into a folder: blip.wav (a short tone, the
// sound effect) and tune.wav (four notes over two seconds, the music). Both
// are 16-bit mono WAV files written by hand, so this program needs no
// library.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

constexpr uint32_t RATE = 22050;

void put_le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A note of the frequency, fading out over its length.
void add_note(std::vector<int16_t>& samples, double frequency, double seconds, double loudness) {
  const uint32_t n = static_cast<uint32_t>(RATE * seconds);
  for (uint32_t i = 0; i < n; ++i) {
    const double fade = 1.0 - static_cast<double>(i) / n;
    samples.push_back(static_cast<int16_t>(std::sin(2 * 3.14159265358979 * frequency * i / RATE) * fade * loudness));
  }
}

bool write_wav(const std::filesystem::path& path, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F'};
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  put_le(wav, 36 + data_bytes, 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(wav, 16, 4);
  put_le(wav, 1, 2);  // PCM
  put_le(wav, 1, 2);  // mono
  put_le(wav, RATE, 4);
  put_le(wav, RATE * 2, 4);  // bytes a second
  put_le(wav, 2, 2);         // bytes a frame
  put_le(wav, 16, 2);        // bits a sample
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  put_le(wav, data_bytes, 4);
  for (int16_t s : samples) put_le(wav, static_cast<uint16_t>(s), 2);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool ok = std::fwrite(wav.data(), 1, wav.size(), file) == wav.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_sounds FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::vector<int16_t> blip;
  add_note(blip, 1320, 0.08, 14000);
  std::vector<int16_t> tune;
  for (double frequency : {262.0, 330.0, 392.0, 523.0}) add_note(tune, frequency, 0.5, 8000);  // C E G C
  return write_wav(folder / "blip.wav", blip) && write_wav(folder / "tune.wav", tune) ? 0 : 1;
}
