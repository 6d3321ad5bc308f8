/*
 * Tests the platform process helpers: quoting and splitting command lines, the running process's
 * own command line, the debugger probe and output sink, the exit seam, and how the desktop opener
 * gets its arguments. Seams set through set_* functions let tests see calls without their real
 * effects. Each test that installs a seam passes nullptr afterwards to restore the real behaviour.
 * The fixture near the end runs the real opener path against a fake script placed first in PATH,
 * to show the path arrives as one argument with nothing expanded.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/spawn.h"

namespace {

// Passes a count and an array as main receives them; an empty vector gives count 0, which must
// yield an empty string.
std::string quote(std::vector<const char*> argv) {
  return platform::quote_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(QuoteCommandLine, QuotesTheProgramAlwaysAndArgumentsWithBlanksOrNothing) {
  struct Case {
    std::vector<const char*> argv;
    const char* expected;
  };
  // The program is quoted even without blanks. An argument is quoted only if it holds a blank or
  // tab or is empty. A quote inside is escaped with a backslash. Backslashes are doubled only
  // before a closing quote, as in "end slash\\". A null argument counts as empty.
  const Case cases[] = {
      {{}, ""},
      {{"/usr/games/zandoria"}, "\"/usr/games/zandoria\""},
      {{"/opt/my games/z"}, "\"/opt/my games/z\""},
      {{"z", "-level", "3"}, "\"z\" -level 3"},
      {{"z", "two words", "tab\there", ""}, "\"z\" \"two words\" \"tab\there\" \"\""},
      {{"z", "a\\b", "c:\\dir\\"}, "\"z\" a\\b c:\\dir\\"},
      {{"z", "say \"hi\""}, "\"z\" \"say \\\"hi\\\"\""},
      {{"z", "q\"uote"}, "\"z\" q\\\"uote"},
      {{"z", "end slash\\"}, "\"z\" \"end slash\\\\\""},
      {{"z", nullptr}, "\"z\" \"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.argv), c.expected);
}

TEST(QuoteCommandLine, SplittingTheTextGivesTheArgumentsBack) {
  const std::vector<const char*> argv = {
      "/games/z", "plain", "", "two words", "back\\slash", "end\\", "gap end\\\\", "a\\\"b", "\"", "\\\"\\", "\t",
  };
  // The list mixes trailing backslashes, a backslash before a quote, a lone quote and a tab, so
  // splitting must undo every escape rule above.
  const std::vector<std::string> split = platform::split_command_line(quote(argv).c_str());
  // This is an ASSERT because the loop below indexes split by argv's positions.
  ASSERT_EQ(split.size(), argv.size());
  for (size_t i = 0; i < argv.size(); ++i) EXPECT_EQ(split[i], argv[i]) << i;
}

TEST(ProcessCommandLine, StartsWithTheQuotedProgram) {
  const std::string text = platform::process_command_line();
  // At least three characters are needed so that text[0] exists and the search from index 1 can
  // find a closing quote.
  ASSERT_GT(text.size(), 2u);
  EXPECT_EQ(text[0], '"');
  const size_t end = text.find('"', 1);
  ASSERT_NE(end, std::string::npos);
  // The quoted program path must name this test binary.
  EXPECT_NE(text.substr(1, end - 1).find("test_platform"), std::string::npos) << text;
}

TEST(Debugger, ProbeSeamDecidesAndTextsReachTheSink) {
  // The probe overrides real detection; passing nullptr restores the default.
  platform::set_debugger_probe([] { return true; });
  EXPECT_TRUE(platform::debugger_attached());
  platform::set_debugger_probe([] { return false; });
  EXPECT_FALSE(platform::debugger_attached());
  platform::set_debugger_probe(nullptr);

  // The sink is cleared first so output from earlier tests cannot match. A null text adds nothing
  // to stderr or to the sink.
  platform::clear_debugger_sink();
  testing::internal::CaptureStderr();
  platform::debugger_output("TXone\n");
  platform::debugger_output(nullptr);
  platform::debugger_output("TXtwo");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TXone\nTXtwo");
  EXPECT_EQ(platform::debugger_sink(), "TXone\nTXtwo");
  platform::clear_debugger_sink();
  EXPECT_EQ(platform::debugger_sink(), "");
}

// This is at namespace scope because the lambda below captures nothing.
std::vector<int> seen_codes;
TEST(ExitProcess, SeamRecordsTheCodeAndReturns) {
  seen_codes.clear();
  platform::set_exit_seam([](int code) { seen_codes.push_back(code); });
  platform::exit_process(0);
  platform::exit_process(3);
  platform::set_exit_seam(nullptr);
  EXPECT_EQ(seen_codes, (std::vector<int>{0, 3}));
  // With the seam cleared, a death test runs exit_process in a child, which must really end with
  // code 4.
  EXPECT_EXIT(platform::exit_process(4), testing::ExitedWithCode(4), "");
}

TEST(DesktopOpener, GetsThePathAsOneArgumentNeverAsAnOption) {
  struct Case {
    const char* path;
    const char* argument;
  };
  // A path starting with '-' gets "./" so the opener cannot read it as an option. "./-h" and "a-b"
  // pass unchanged, and null gives "".
  const Case cases[] = {
      {"notes.txt", "notes.txt"},
      {"my docs\\a b.txt", "my docs\\a b.txt"},
      {"https://example.invalid/?a=1&b=2", "https://example.invalid/?a=1&b=2"},
      {"-h", "./-h"},
      {"--version; rm -rf x", "./--version; rm -rf x"},
      {"./-h", "./-h"},
      {"a-b", "a-b"},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::desktop_opener_arguments(c.path),
              (std::vector<std::string>{platform::DESKTOP_OPENER, c.argument}));
  }
}

std::vector<std::vector<std::string>> seen_openings;
TEST(DesktopOpener, SeamReceivesTheArgumentVector) {
  seen_openings.clear();
  platform::set_opener_seam([](const std::vector<std::string>& arguments) { seen_openings.push_back(arguments); });
  platform::open_with_desktop("-x y");
  platform::set_opener_seam(nullptr);
  EXPECT_EQ(seen_openings, (std::vector<std::vector<std::string>>{{platform::DESKTOP_OPENER, "./-x y"}}));
}

// Puts a fake opener first in PATH and restores PATH afterwards.
class RealDesktopOpener : public testing::Test {
 protected:
  void SetUp() override {
    // The random seed keeps the folder name apart per run. Removing it first drops leftovers from
    // an earlier run.
    folder_ = std::filesystem::path(testing::TempDir()) / ("kvx_opener_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::filesystem::path opener = folder_ / platform::DESKTOP_OPENER;
    {
      std::ofstream script(opener);
      // One argument per line, then the count of open descriptors, written
      // under a temporary name and renamed, so a reader sees all or nothing.
      script << "#!/bin/sh\n"
                "out=\"$(dirname \"$0\")/seen\"\n"
                "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo \"args=$#\"; } > \"$out.tmp\"\n"
                "mv \"$out.tmp\" \"$out\"\n";
    }
    // The script must be executable to be found through PATH.
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // This records whether PATH existed so TearDown can restore it; if it did not, PATH is
    // restored as empty.
    had_path_ = platform::get_environment("PATH", old_path_);
    platform::set_environment("PATH", (folder_.string() + ":" + old_path_).c_str());
  }
  void TearDown() override {
    platform::set_environment("PATH", had_path_ ? old_path_.c_str() : "");
    std::filesystem::remove_all(folder_);
  }
  // What the fake opener wrote, waiting up to ten seconds for it.
  std::string seen() {
    const std::filesystem::path file = folder_ / "seen";
    // 1000 tries of 10 ms each give ten seconds. Because the script renames its file into place,
    // existence means the file is complete.
    for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i) platform::sleep_ms(10);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::filesystem::path folder_;
  std::string old_path_;
  bool had_path_ = false;
};

TEST_F(RealDesktopOpener, StartsTheOpenerWithoutAShell) {
  const std::string marker = (folder_ / "pwned").string();
  // The text holds $( ), backticks and ';'. The marker file appears only if a shell ran them. The
  // one "args=1" line shows the path arrived as a single argument.
  const std::string path = "-n $(touch " + marker + ") `touch " + marker + "`; touch " + marker;
  platform::open_with_desktop(path.c_str());
  EXPECT_EQ(seen(), "./" + path + "\nargs=1\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "pwned"));
}

}  // namespace
