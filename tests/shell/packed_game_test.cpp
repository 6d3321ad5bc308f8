// A packed game plays where FFmpeg's libraries and the synthesizer are
// missing: it reaches its first frame, mixes its WAV sound to its end, and
// its Ogg and MIDI tunes fail with error 3 and one log line each, naming
// the library (scripts/run-without-media-libraries runs and checks it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string text_of(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(PackedGame, PlaysWithoutFfmpegOrTheSynthesizer) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kvx-packed-game-hidden";
  const std::string command = std::string("'") + KVX_RUN_WITHOUT_MEDIA_LIBRARIES + "' '" + KVX_PACKED_GAME + "' '" +
                              folder.string() + "' > '" + folder.string() + ".txt' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  const std::string said = text_of(folder.string() + ".txt");
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << said;
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_EQ(text_of(folder / "out.txt"),
            "sound loaded 0\nsound channel 256 playing 1\nogg error 3\nmidi error 3\nsound ended yes\nexit\n");
  std::filesystem::remove_all(folder);
  std::filesystem::remove(folder.string() + ".txt");
}

}  // namespace
