// A packed game plays where FFmpeg's libraries and the synthesizer are
// missing: it reaches its first frame, mixes its WAV sound to its end, and
// its Ogg and MIDI tunes and its video fail with error 3 and one log line
// each, naming the library (scripts/run-without-media-libraries runs and checks it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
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
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kvx-packed-game-hidden-" + std::to_string(std::random_device()()));
  const std::string command = std::string("'") + KVX_RUN_WITHOUT_MEDIA_LIBRARIES + "' '" + KVX_PACKED_GAME + "' '" +
                              folder.string() + "' > '" + folder.string() + ".txt' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  const std::string said = text_of(folder.string() + ".txt");
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << said;
  EXPECT_EQ(WEXITSTATUS(status), 0) << said;
  EXPECT_EQ(text_of(folder / "out.txt"),
            "sound loaded 0\nsound channel 256 playing 1\nogg error 3\nmidi error 3\nvideo 3\nsound ended yes\nexit\n");
  std::filesystem::remove_all(folder);
  std::filesystem::remove(folder.string() + ".txt");
}

// Runs the packed game in a mount namespace with the system's soundfont
// folder hidden and `soundfonts` as SDL_SOUNDFONTS; false where no
// namespace can be made.
bool run_without_system_soundfonts(const std::filesystem::path& folder, const std::string& soundfonts) {
  const std::string command = "unshare -rm true 2>/dev/null && cd '" + folder.string() + "' && mkdir -p none && " +
                              "TMPDIR='" + folder.string() + "' SDL_SOUNDFONTS='" + soundfonts +
                              "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy unshare -rm sh -c " +
                              "'mount --bind none /usr/share/sounds/sf2 && exec \"$0\" > out.txt 2> err.txt' '" +
                              KVX_PACKED_GAME + "'";
  return std::system(command.c_str()) == 0;
}

// The synthesizer takes the first soundfont found, from the paths of
// SDL_SOUNDFONTS (':' or ';' between them) before the system's; where none
// is found, MIDI fails with error 3 and the log names every path looked for.
TEST(PackedGame, MidiTakesTheFirstSoundfontFoundOrNamesEachLookedFor) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kvx-sf-" + std::to_string(std::random_device()() % 1000000));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path system_font = std::filesystem::canonical("/usr/share/sounds/sf2/default-GM.sf2");
  std::filesystem::copy_file(system_font, folder / "own.sf2");
  // Short names: the log keeps the first 240 bytes of a cause.
  const std::string nowhere = (folder / "none.sf2").string();
  if (!run_without_system_soundfonts(folder, nowhere + ";" + (folder / "own.sf2").string())) {
    GTEST_SKIP() << "no mount namespace here (unshare -rm)";
  }
  EXPECT_NE(text_of(folder / "out.txt").find("midi error 0\n"), std::string::npos) << text_of(folder / "out.txt");
  std::filesystem::remove(folder / "ErrorLog.txt");
  ASSERT_TRUE(run_without_system_soundfonts(folder, nowhere + ":" + nowhere + "2"));
  EXPECT_NE(text_of(folder / "out.txt").find("midi error 3\n"), std::string::npos) << text_of(folder / "out.txt");
  // Then the synthesizer library's own default, whatever its build names.
  const std::string tried = "\"tune.mid\": not a format the readers take (music: no soundfont found (looked for " + nowhere +
                            ", " + nowhere + "2, /usr/share/sounds/sf2/FluidR3_GM.sf2, /";
  const std::string log = text_of(folder / "ErrorLog.txt");
  const size_t line = log.find("\"tune.mid\"");
  ASSERT_NE(line, std::string::npos) << log;
  const std::string said = log.substr(line, log.find('\n', line) - line);
  EXPECT_EQ(said.substr(0, tried.size()), tried);
  EXPECT_EQ(said.substr(said.size() - 2), "))");
  std::filesystem::remove_all(folder);
}

}  // namespace
