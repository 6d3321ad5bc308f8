// The WAV reader, through load_sound: each fixture loads (with the buffer
// format it gives) or fails with error 3.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "files/engine_log.h"
#include "files/load_report.h"
#include "shell/wav_reader.h"
#include "support/allocation_budget.h"
#include "tests/shell/sound_fake_mixer.h"

namespace {

using namespace sound_test;

std::vector<uint8_t> bytes_of(uint32_t n, uint8_t value = 0x80) { return std::vector<uint8_t>(n, value); }

WavSpec spec16_stereo() {
  WavSpec spec;
  spec.channels = 2;
  spec.bits = 16;
  spec.block_align = 4;
  return spec;
}

struct WavCase {
  const char* name;
  std::vector<uint8_t> file;
  bool on_disk;
  bool loads;
  int32_t channels, bits, block_align;
  uint32_t bytes;  // sample bytes handed to the buffer
  const char* word = nullptr;  // what the failure line names, when checked
};

std::vector<WavCase> wav_cases() {
  std::vector<WavCase> cases;
  cases.push_back({"minimal 8-bit mono", simple_wav(WavSpec{}, bytes_of(20)), false, true, 1, 8, 1, 20});
  cases.push_back({"16-bit stereo", simple_wav(spec16_stereo(), bytes_of(24)), false, true, 2, 16, 4, 24});
  {
    std::vector<uint8_t> file = riff_header();
    put_format(file, WavSpec{});
    put_id(file, "LIST");
    put_u32(file, 5);
    for (int i = 0; i < 6; ++i) file.push_back('x');  // five bytes and the pad byte
    put_data(file, 10, bytes_of(10));
    cases.push_back({"odd LIST chunk before data", file, false, true, 1, 8, 1, 10});
  }
  {
    WavSpec spec;
    spec.format_size = 18;
    cases.push_back({"fmt of 18 bytes", simple_wav(spec, bytes_of(8)), false, true, 1, 8, 1, 8});
    spec.format_size = 17;
    cases.push_back({"fmt of 17 bytes and its pad", simple_wav(spec, bytes_of(8)), false, true, 1, 8, 1, 8});
  }
  {
    std::vector<uint8_t> file = riff_header();
    put_data(file, 8, bytes_of(8));
    put_format(file, WavSpec{});
    cases.push_back({"data before fmt", file, false, false, 0, 0, 0, 0});
  }
  {
    std::vector<uint8_t> file = riff_header();
    put_format(file, WavSpec{});
    cases.push_back({"no data chunk", file, false, false, 0, 0, 0, 0});
  }
  {
    WavSpec spec;
    spec.channels = 6;
    spec.bits = 16;
    spec.block_align = 12;
    cases.push_back({"6 channels", simple_wav(spec, bytes_of(24)), false, false, 0, 0, 0, 0, "6 channels"});
    spec.channels = 1;
    spec.block_align = 0;
    cases.push_back({"block align 0", simple_wav(spec, bytes_of(24)), false, false, 0, 0, 0, 0,
                     "(WAV: block align 0 for 1 channel of 16 bits)"});
    // Each refusal names the file's own channel count.
    spec.channels = 0;
    cases.push_back({"0 channels", simple_wav(spec, bytes_of(24)), false, false, 0, 0, 0, 0, "(WAV: 0 channels)"});
    spec.block_align = 2;
    cases.push_back({"0 channels in mono blocks", simple_wav(spec, bytes_of(24)), false, true, 1, 16, 2, 24});
    spec.channels = 6;
    spec.block_align = 6;
    cases.push_back({"6 channels in blocks of 6", simple_wav(spec, bytes_of(24)), false, false, 0, 0, 0, 0,
                     "(WAV: block align 6 for 6 channels of 16 bits)"});
    spec.channels = 2;
    spec.block_align = 2;
    cases.push_back({"stereo in mono blocks", simple_wav(spec, bytes_of(24)), false, false, 0, 0, 0, 0,
                     "(WAV: block align 2 for 2 channels of 16 bits)"});
    spec.channels = 1;
    spec.bits = 24;
    spec.block_align = 3;
    cases.push_back({"24 bits", simple_wav(spec, bytes_of(24)), false, false, 0, 0, 0, 0, "not of 8 or 16 bits"});
    // The header `sox in.wav -e unsigned -b 8 out.wav remix 1 2 3` writes:
    // extensible PCM, three 8-bit channels, no channel mask.
    std::vector<uint8_t> file = riff_header();
    WavSpec three;
    three.tag = 0xFFFE;
    three.channels = 3;
    three.block_align = 3;
    three.format_size = 40;
    put_format(file, three);
    file.resize(file.size() - 24);
    put_u16(file, 22);
    put_u16(file, 8);
    put_u32(file, 0);
    file.insert(file.end(), WAV_PCM_SUBFORMAT, WAV_PCM_SUBFORMAT + 16);
    put_data(file, 24, bytes_of(24));
    cases.push_back({"3 channels of 8 bits, extensible", file, false, false, 0, 0, 0, 0, "3 channels"});
  }
  {
    std::vector<uint8_t> file = riff_header();
    put_format(file, WavSpec{});
    put_data(file, 100, bytes_of(40));
    cases.push_back({"short memory block", file, false, true, 1, 8, 1, 40});
    cases.push_back({"short disk file", file, true, true, 1, 8, 1, 40});
  }
  {
    std::vector<uint8_t> file = riff_header();
    put_format(file, WavSpec{});
    put_data(file, 0x10000000, bytes_of(40));
    cases.push_back({"data size 0x10000000 over 40 bytes", file, false, true, 1, 8, 1, 40});
  }
  {
    // Written to a pipe: both sizes are placeholders, and the samples end
    // inside a frame.
    std::vector<uint8_t> file = riff_header();
    file[4] = file[5] = file[6] = file[7] = 0xFF;
    put_format(file, spec16_stereo());
    put_data(file, 0xFFFFFFFFu, bytes_of(22));
    cases.push_back({"streamed sizes 0xFFFFFFFF", file, false, true, 2, 16, 4, 20});
    cases.push_back({"streamed sizes 0xFFFFFFFF on disk", file, true, true, 2, 16, 4, 20});
  }
  {
    std::vector<uint8_t> file = riff_header();
    put_format(file, spec16_stereo());
    put_data(file, 25, bytes_of(24));
    cases.push_back({"data size one past the file", file, true, true, 2, 16, 4, 24});
  }
  {
    std::vector<uint8_t> file = simple_wav(spec16_stereo(), bytes_of(24));
    put_u32(file, 0);  // a trailing half chunk header
    for (const uint32_t riff_size : {0xFFFFFFFFu, 8u, 0x7FFFFFFFu}) {
      for (int32_t i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riff_size >> (8 * i));
      cases.push_back({"a RIFF size that is wrong", file, true, true, 2, 16, 4, 24});
    }
  }
  {
    std::vector<uint8_t> file = simple_wav(WavSpec{}, bytes_of(8));
    file.resize(30);  // inside the "fmt " chunk
    cases.push_back({"cut header", file, false, false, 0, 0, 0, 0});
    cases.push_back({"cut header on disk", file, true, false, 0, 0, 0, 0});
  }
  {
    std::vector<uint8_t> file = riff_header();
    put_format(file, WavSpec{});
    put_id(file, "junk");
    put_u32(file, 0xFFFFFFF0u);  // a skip far past the end
    cases.push_back({"huge chunk to skip", file, false, false, 0, 0, 0, 0});
  }
  {
    std::vector<uint8_t> file = simple_wav(WavSpec{}, bytes_of(8));
    file[8] = 'X';
    cases.push_back({"not WAVE", file, false, false, 0, 0, 0, 0});
  }
  return cases;
}

// The PCM sub-format of an extensible "fmt " chunk, and the float one.
constexpr uint8_t PCM_GUID[16] = {0x01, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
constexpr uint8_t FLOAT_GUID[16] = {0x03, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
// PCM samples of another family (ambisonic B-format): the same leading code,
// another tail.
constexpr uint8_t AMBISONIC_PCM_GUID[16] = {0x01, 0, 0, 0, 0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1, 0xCA, 0, 0, 0};

// A 16-bit stereo sound whose "fmt " chunk has the tag 0xFFFE, the
// extension size, valid bits, channel mask and sub-format of the extension;
// a null sub-format leaves the chunk at its first 16 bytes.
std::vector<uint8_t> extensible_wav(const uint8_t* guid, uint16_t extension_size = 22) {
  WavSpec spec = spec16_stereo();
  spec.tag = 0xFFFE;
  std::vector<uint8_t> file = riff_header();
  if (guid == nullptr) {
    put_format(file, spec);
  } else {
    spec.format_size = 40;
    put_format(file, spec);
    file.resize(file.size() - 24);  // the zeros put_format wrote past 16 bytes
    put_u16(file, extension_size);
    put_u16(file, 16);  // valid bits
    put_u32(file, 3);   // front left and right
    file.insert(file.end(), guid, guid + 16);
  }
  put_data(file, 16, bytes_of(16));
  return file;
}

struct TagCase {
  const char* name;
  std::vector<uint8_t> file;
  bool loads;
};

std::vector<TagCase> tag_cases() {
  std::vector<TagCase> cases;
  WavSpec spec = spec16_stereo();
  cases.push_back({"PCM (1)", simple_wav(spec, bytes_of(16)), true});
  spec.tag = 3;
  cases.push_back({"float (3)", simple_wav(spec, bytes_of(16)), false});
  spec.tag = 0x11;
  cases.push_back({"IMA ADPCM (0x11)", simple_wav(spec, bytes_of(16)), false});
  // A-law and mu-law as a common converter writes them: 8-bit mono, a
  // "fmt " of 18 bytes.
  WavSpec law;
  law.format_size = 18;
  law.tag = 6;
  cases.push_back({"A-law (6)", simple_wav(law, bytes_of(16)), false});
  law.tag = 7;
  cases.push_back({"mu-law (7)", simple_wav(law, bytes_of(16)), false});
  cases.push_back({"extensible, PCM", extensible_wav(PCM_GUID), true});
  cases.push_back({"extensible, float", extensible_wav(FLOAT_GUID), false});
  cases.push_back({"extensible without its extension", extensible_wav(nullptr), false});
  cases.push_back({"extensible, extension size 0", extensible_wav(PCM_GUID, 0), false});
  cases.push_back({"extensible, PCM of another family", extensible_wav(AMBISONIC_PCM_GUID), false});
  {
    // A 16-byte "fmt " tagged extensible, then a chunk whose bytes would
    // read as the PCM extension were the reader to run past the "fmt ".
    WavSpec spec = spec16_stereo();
    spec.tag = 0xFFFE;
    std::vector<uint8_t> file = riff_header();
    put_format(file, spec);
    put_id(file, "junk");
    put_u32(file, 16);
    file.insert(file.end(), PCM_GUID, PCM_GUID + 16);
    put_data(file, 16, bytes_of(16));
    cases.push_back({"extensible, a 16-byte fmt before a chunk like its extension", file, false});
  }
  return cases;
}

class SoundWavTest : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    start();
    folder_ = std::filesystem::temp_directory_path() /
              ("kvx_sound_wav_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
    const char* tmp = std::getenv("TMPDIR");
    had_tmpdir_ = tmp != nullptr;
    if (had_tmpdir_) old_tmpdir_ = tmp;
    setenv("TMPDIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(folder_);
    SoundFixture::TearDown();
  }
  // The last line the engine log holds.
  static std::string last_logged_line() {
    std::ifstream in(error_log_path(), std::ios::binary);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last;
  }
  std::filesystem::path folder_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

TEST_F(SoundWavTest, FixtureTable) {
  int32_t index = 0;
  for (const WavCase& c : wav_cases()) {
    SCOPED_TRACE(c.name);
    int32_t error = 0;
    if (c.on_disk) {
      const std::string path = (folder_ / ("sound" + std::to_string(index) + ".wav")).string();
      FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      std::fwrite(c.file.data(), 1, c.file.size(), out);
      std::fclose(out);
      load_sound(EngineString(path.c_str()), static_cast<uint32_t>(index), 1);
      error = last_error.error_code;
    } else {
      error = load(c.file, static_cast<uint32_t>(index), 1);
    }
    if (!c.loads) {
      EXPECT_EQ(error, ERROR_NO_SUCH_FILE);
      if (c.word != nullptr) {
        const std::string line = last_logged_line();
        EXPECT_NE(line.find(c.word), std::string::npos) << line;
      }
      EXPECT_EQ(slot(index).copy_count, 0);
      EXPECT_EQ(slot(index).buffers[0], 0u);
    } else {
      EXPECT_EQ(error, 0);
      EXPECT_EQ(slot(index).copy_count, 1);
      if (error != 0 || slot(index).copy_count != 1) {
        ++index;
        continue;
      }
      const FakeBuffer& buffer = buffer_of(index, 0);
      EXPECT_EQ(buffer.format.channels, c.channels);
      EXPECT_EQ(buffer.format.bits, c.bits);
      EXPECT_EQ(buffer.format.block_align, c.block_align);
      EXPECT_EQ(buffer.format.rate, 22050);
      EXPECT_EQ(buffer.bytes, c.bytes);
      EXPECT_TRUE(buffer.level_control);
    }
    ++index;
  }
}

// Samples are taken unchanged as PCM, so any other coding fails to load
// rather than playing as noise.
TEST_F(SoundWavTest, OnlyPcmFormatTagsLoad) {
  int32_t index = 0;
  for (const TagCase& c : tag_cases()) {
    SCOPED_TRACE(c.name);
    const int32_t error = load(c.file, static_cast<uint32_t>(index), 1);
    if (c.loads) {
      ASSERT_EQ(error, 0);
      ASSERT_EQ(slot(index).copy_count, 1);
      const FakeBuffer& buffer = buffer_of(index, 0);
      EXPECT_EQ(buffer.format.channels, 2);
      EXPECT_EQ(buffer.format.bits, 16);
      EXPECT_EQ(buffer.format.block_align, 4);
      EXPECT_EQ(buffer.bytes, 16u);
    } else {
      EXPECT_EQ(error, ERROR_NO_SUCH_FILE);
      EXPECT_EQ(slot(index).copy_count, 0);
    }
    ++index;
  }
}

// Samples that memory cannot hold fail the load as too large, said so in
// its line, and the program goes on: the same file loads once memory is back.
TEST_F(SoundWavTest, SamplesMemoryCannotHoldFailAsTooLarge) {
  const std::vector<uint8_t> file = constant_wav16(1000, 1 << 18);  // 512 KiB of samples
  const std::string path = (folder_ / "long.wav").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  {
    test_support::LargeAllocationRefusal refusal(1 << 18);
    load_sound(EngineString(path.c_str()), 0, 1);
    EXPECT_TRUE(refusal.refused());
  }
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  EXPECT_EQ(last_logged_line(), std::string(LOAD_SOUND_COMMAND) + ": cannot load \"" + path + "\": " +
                                    LOAD_CAUSE_TOO_LARGE_TEXT + " (" + LOAD_READER_WAV + ": " + LOAD_MEMORY_WORD +
                                    ")");
  EXPECT_EQ(slot(0).copy_count, 0);
  EXPECT_EQ(slot(0).buffers[0], 0u);
  load_sound(EngineString(path.c_str()), 0, 1);
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(slot(0).copy_count, 1);
}

}  // namespace
