// Writes the starter game's media into a folder: sprite.png (32 x 32, an
// orange square in a dark frame) and beep.wav (a short 16-bit mono tone).
// The PNG is written by hand, its picture stored uncompressed, so this
// program needs no library.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, as PNG stores lengths, sizes and checksums.
void put_be32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Low byte first, as zlib's block lengths and the WAV fields are stored; 0x1234 with bytes 2 gives
// 34 12.
void put_le(Bytes& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t crc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones only when the low bit is set, so the constant is folded in for
    // odd values alone, bit by bit without a table.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

void put_chunk(Bytes& png, const char* type, const Bytes& data) {
  put_be32(png, static_cast<uint32_t>(data.size()));
  // The checksum covers the type letters and the data, not the length.
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  put_be32(png, crc32(typed.data(), typed.size()));
}

// RGBA rows, each led by filter byte 0, as one stored (uncompressed)
// deflate block in a zlib stream.
Bytes png_of(const Bytes& rgba, uint32_t width, uint32_t height) {
  Bytes raw;
  for (uint32_t y = 0; y < height; ++y) {
    // For the 32 x 32 sprite: 32 x (1 + 128) = 4128 bytes, within the 65535 one stored block can
    // hold.
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + y * width * 4, rgba.begin() + (y + 1) * width * 4);
  }
  Bytes z = {0x78, 0x01, 0x01};
  put_le(z, static_cast<uint32_t>(raw.size()), 2);
  // The block length again, as its 16-bit one's complement.
  put_le(z, static_cast<uint32_t>(~raw.size()) & 0xFFFFu, 2);
  z.insert(z.end(), raw.begin(), raw.end());
  // Adler-32 of the uncompressed bytes, stored big-endian, ends the zlib stream.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(z, b << 16 | a);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", z);
  put_chunk(png, "IEND", Bytes());
  return png;
}

Bytes wav_beep() {
  constexpr uint32_t RATE = 22050;
  // A fifth of a second: 4410 samples, 8820 bytes.
  constexpr uint32_t SAMPLES = RATE / 5;
  Bytes samples;
  for (uint32_t i = 0; i < SAMPLES; ++i) {
    const double fade = 1.0 - static_cast<double>(i) / SAMPLES;
    const double v = std::sin(2 * 3.14159265358979 * 880 * i / RATE) * fade * 12000;
    // Through int32_t a negative sample keeps its two's complement bits; the low 2 bytes are the
    // 16-bit sample.
    put_le(samples, static_cast<uint32_t>(static_cast<int32_t>(v)), 2);
  }
  Bytes wav = {'R', 'I', 'F', 'F'};
  // The RIFF size counts what follows these 8 bytes: 36 header bytes plus the samples.
  put_le(wav, static_cast<uint32_t>(36 + samples.size()), 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_le(wav, 16, 4);
  put_le(wav, 1, 2);  // PCM
  put_le(wav, 1, 2);  // mono
  put_le(wav, RATE, 4);
  put_le(wav, RATE * 2, 4);
  put_le(wav, 2, 2);
  put_le(wav, 16, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  put_le(wav, static_cast<uint32_t>(samples.size()), 4);
  wav.insert(wav.end(), samples.begin(), samples.end());
  return wav;
}

bool write(const std::filesystem::path& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  // Kept so that the file is closed even after a short write.
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_media FOLDER\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  // The error_code form does not throw; a folder not made shows up as a failed write.
  std::filesystem::create_directories(folder, error);
  constexpr uint32_t SIZE = 32;
  Bytes rgba;
  for (uint32_t y = 0; y < SIZE; ++y) {
    for (uint32_t x = 0; x < SIZE; ++x) {
      const bool frame = x < 3 || y < 3 || x >= SIZE - 3 || y >= SIZE - 3;
      rgba.insert(rgba.end(), {uint8_t(frame ? 60 : 255), uint8_t(frame ? 30 : 160), 0, 255});
    }
  }
  // The && skips beep.wav when sprite.png fails; the exit code is then 1.
  return write(folder / "sprite.png", png_of(rgba, SIZE, SIZE)) && write(folder / "beep.wav", wav_beep()) ? 0 : 1;
}
