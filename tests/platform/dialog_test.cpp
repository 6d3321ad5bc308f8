// The dialog program: its argument vector, and what is read back from it.
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_dialog.h"

namespace {

using platform::FileFilter;

// The vector starts with the program name and --file-selection, adds --save only for save dialogs,
// then --filename with the folder and a trailing '/' (the root stays '/'). One --file-filter
// follows per filter, its name and patterns joined by ' | ', with ';' turned into spaces.
TEST(FileDialogArguments, OpenSaveFolderAndFilters) {
  struct Case {
    bool open;
    std::vector<FileFilter> filters;
    std::string folder;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {true, {}, "/home/u/game", {"zenity", "--file-selection", "--filename=/home/u/game/"}},
      {false, {}, "/home/u/game", {"zenity", "--file-selection", "--save", "--filename=/home/u/game/"}},
      {true, {}, "/", {"zenity", "--file-selection", "--filename=/"}},
      {true,
       {{"Images", "*.png;*.jpg"}, {"All", "*.*"}},
       "/a b",
       {"zenity", "--file-selection", "--filename=/a b/", "--file-filter=Images | *.png *.jpg",
        "--file-filter=All | *.*"}},
      // Quotes and '$' are plain bytes of one argument: no shell reads them.
      {false,
       {{"Say \"hi\" $HOME", "*.txt"}},
       "/tmp/it's",
       {"zenity", "--file-selection", "--save", "--filename=/tmp/it's/", "--file-filter=Say \"hi\" $HOME | *.txt"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::file_dialog_arguments(c.open, c.filters, c.folder), c.expected) << c.folder;
  }
}

TEST(DialogProgram, GetsItsArgumentsAsTheyAre) {
  fake_dialog::FakeDialog fake;
  fake.answer("/tmp/chosen.txt\n", 0);
  const std::vector<std::string> arguments = {"zenity", "--file-selection", "two words", "a;b|c", "$HOME", ""};
  std::string answer;
  EXPECT_TRUE(platform::run_dialog_program(arguments, answer));
  // The trailing newline of the output is not part of the answer.
  EXPECT_EQ(answer, "/tmp/chosen.txt");
  // The fake records the arguments after the program name; each element, the empty one and the
  // shell characters included, must arrive as one unchanged argument.
  EXPECT_EQ(fake.arguments(), std::vector<std::string>(arguments.begin() + 1, arguments.end()));
}

TEST(DialogProgram, TheFirstLineIsTheAnswerOnExitZeroOnly) {
  struct Case {
    std::string output;
    int code;
    bool answered;
    std::string answer;
  };
  const std::string long_line(2000, 'x');
  // Only the first line is the answer, with its '\r' or '\n' ending cut off; a 2000-byte line is
  // cut to FILE_DIALOG_ANSWER_MAX, and any non-zero exit gives false with an empty answer.
  const Case cases[] = {
      {"/a/b.txt\n/c/d.txt\n", 0, true, "/a/b.txt"},
      {"/a/b.txt", 0, true, "/a/b.txt"},  // no line end at all
      {"C:\\x\r\n", 0, true, "C:\\x"},
      {"", 0, true, ""},
      {long_line + "\n", 0, true, std::string(platform::FILE_DIALOG_ANSWER_MAX, 'x')},
      {"/a/b.txt\n", 1, false, ""},  // cancelled
      {"/a/b.txt\n", 5, false, ""},
  };
  fake_dialog::FakeDialog fake;
  for (const Case& c : cases) {
    fake.answer(c.output, c.code);
    // Seeding 'stale' shows that the answer is overwritten on every outcome.
    std::string answer = "stale";
    EXPECT_EQ(platform::run_dialog_program({"zenity"}, answer), c.answered) << c.output << c.code;
    EXPECT_EQ(answer, c.answer) << c.output << c.code;
  }
}

TEST(DialogProgram, OutputBeyondThePipeBufferDoesNotStallIt) {
  fake_dialog::FakeDialog fake;
  // The output is far larger than a pipe buffer, so the call must keep reading while it waits for
  // the program, yet only the first line is kept.
  fake.answer("/first\n" + std::string(100000, 'y'), 0);
  std::string answer;
  EXPECT_TRUE(platform::run_dialog_program({"zenity"}, answer));
  EXPECT_EQ(answer, "/first");
}

TEST(DialogProgram, NoProgramIsNoAnswer) {
  fake_dialog::FakeDialog fake;
  // With the program gone the call fails and clears the answer; an empty argument vector or an
  // empty program name fail as well.
  fake.remove_program();
  std::string answer = "stale";
  EXPECT_FALSE(platform::run_dialog_program({"zenity", "--file-selection"}, answer));
  EXPECT_EQ(answer, "");
  EXPECT_FALSE(platform::run_dialog_program({}, answer));
  EXPECT_FALSE(platform::run_dialog_program({""}, answer));
}

TEST(DialogProgram, TheSeamAnswersInPlaceOfTheProgram) {
  fake_dialog::FakeDialog fake;
  fake.answer("/from/program\n", 0);
  // While a seam is set, show_file_dialog hands it the parameters and the program never runs;
  // clearing it with nullptr brings back the program, with the arguments from
  // file_dialog_arguments.
  platform::set_file_dialog_seam([](bool open, const std::vector<FileFilter>& filters, const std::string& folder,
                                    std::string& answer) {
    answer = std::string(open ? "open " : "save ") + std::to_string(filters.size()) + " " + folder;
    return true;
  });
  std::string answer;
  EXPECT_TRUE(platform::show_file_dialog(false, {{"A", "*.a"}}, "/f", answer));
  EXPECT_EQ(answer, "save 1 /f");
  EXPECT_FALSE(fake.ran());
  platform::set_file_dialog_seam(nullptr);
  EXPECT_TRUE(platform::show_file_dialog(true, {{"A", "*.a"}}, "/f", answer));
  EXPECT_EQ(answer, "/from/program");
  EXPECT_EQ(fake.arguments(), (std::vector<std::string>{"--file-selection", "--filename=/f/", "--file-filter=A | *.a"}));
}

}  // namespace
