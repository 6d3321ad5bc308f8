// The game's file dialog without a window: the type list built from the
// filter text, the dialog program's arguments and what comes back.
#include "shell/file_dialog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "platform/files.h"
#include "support/fake_dialog.h"

namespace {

using platform::FileFilter;

// Entries are compared in order, by description and by patterns.
bool same(const std::vector<FileFilter>& a, const std::vector<FileFilter>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].description != b[i].description || a[i].patterns != b[i].patterns) return false;
  }
  return true;
}

// Renders filters for failure messages, e.g. {"Text", "*.txt"} becomes "[Text|*.txt]".
std::string shown(const std::vector<FileFilter>& filters) {
  std::string text;
  for (const FileFilter& f : filters) text += "[" + f.description + "|" + f.patterns + "]";
  return text;
}

// Built with its length, so an embedded NUL stays part of the text.
EngineString text_of(const std::string& bytes) {
  EngineString s;
  // Room for the bytes plus the terminating NUL written below.
  string_reserve(s, static_cast<uint32_t>(bytes.size() + 1), false);
  std::memcpy(s.data, bytes.data(), bytes.size());
  s.data[bytes.size()] = '\0';
  // Setting the length explicitly keeps all 11 bytes of "A|*.a\0B|*.b", where a C-string reading
  // would stop after 5.
  s.length = static_cast<int32_t>(bytes.size());
  return s;
}

TEST(FileDialogFilters, PairsOfTheBarSeparatedList) {
  struct Case {
    std::string filter;
    std::vector<FileFilter> expected;
  };
  // The text alternates description and patterns, split at bars; a trailing bar adds no entry, and
  // parsing stops at the first empty description even when entries follow it.
  const Case cases[] = {
      {"Text|*.txt", {{"Text", "*.txt"}}},
      {"", {}},
      {"Images|*.png;*.jpg|All|*.*", {{"Images", "*.png;*.jpg"}, {"All", "*.*"}}},
      {"Images|*.png|", {{"Images", "*.png"}}},
      // A description without its pattern still names an entry.
      {"Text", {{"Text", ""}}},
      {"A|*.a|B", {{"A", "*.a"}, {"B", ""}}},
      {"A||B|*.b", {{"A", ""}, {"B", "*.b"}}},
      // An empty description ends the list.
      {"|*.a|B|*.b", {}},
      {"A|*.a||B|*.b", {{"A", "*.a"}}},
      // A NUL in the text separates as a bar does.
      {std::string("A|*.a\0B|*.b", 11), {{"A", "*.a"}, {"B", "*.b"}}},
  };
  for (const Case& c : cases) {
    const std::vector<FileFilter> got = file_dialog_filters(text_of(c.filter));
    EXPECT_TRUE(same(got, c.expected)) << c.filter << " gave " << shown(got);
  }
}

TEST(FileDialogFilters, ALongFilterIsCutAtTheBufferRoom) {
  // 1019 pattern bytes after "Ab|": the kept 1022 bytes end just before
  // the second entry; two bytes fewer keep its first letter.
  const std::string patterns(FILE_DIALOG_FILTER_MAX - 3, 'p');
  const std::string text = "Ab|" + patterns + "|Second|*.s";
  // Built from a C string, unlike text_of, which is fine here because the text holds no NUL.
  const std::vector<FileFilter> got = file_dialog_filters(EngineString(text.c_str()));
  ASSERT_EQ(got.size(), 1u) << shown(got);
  EXPECT_EQ(got[0].patterns, patterns);

  // Here "Ab|" and 1017 pattern bytes make 1020, the bar makes 1021, and the 1022nd and last kept
  // byte is the S of "Second".
  const std::string cut_description = "Ab|" + std::string(FILE_DIALOG_FILTER_MAX - 5, 'p') + "|Second|*.s";
  const std::vector<FileFilter> cut = file_dialog_filters(EngineString(cut_description.c_str()));
  ASSERT_EQ(cut.size(), 2u) << shown(cut);
  EXPECT_EQ(cut[1].description, "S");
  EXPECT_EQ(cut[1].patterns, "");
}

// Each test starts from and leaves behind the initial globals; folder_ is the current folder when
// the test starts, which file_dialog must put back.
class FileDialogCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_globals = ENGINE_GLOBALS_INITIAL;
    ASSERT_TRUE(platform::current_folder(folder_));
  }
  void TearDown() override {
    // Clears any replaced dialog so it cannot answer in a later test.
    platform::set_file_dialog_seam(nullptr);
    engine_globals = ENGINE_GLOBALS_INITIAL;
  }
  std::string folder_;
  fake_dialog::FakeDialog fake_;
};

// Mode 1 opens and mode 0 adds --save; each filter becomes one --file-filter with " | " between
// its parts and ';' turned into spaces; empty filter text adds none; the answer loses its trailing
// newline, and --filename is the current folder with a trailing slash.
TEST_F(FileDialogCommand, StartsTheProgramWithTheFolderAndTheTypes) {
  fake_.answer("/home/u/a.png\n", 0);
  EXPECT_STREQ(file_dialog(1, EngineString("Images|*.png;*.bmp|All|*.*")).c_str(), "/home/u/a.png");
  EXPECT_EQ(fake_.arguments(), (std::vector<std::string>{"--file-selection", "--filename=" + folder_ + "/",
                                                         "--file-filter=Images | *.png *.bmp",
                                                         "--file-filter=All | *.*"}));
  fake_.answer("/home/u/b.sav\n", 0);
  EXPECT_STREQ(file_dialog(0, EngineString("")).c_str(), "/home/u/b.sav");
  EXPECT_EQ(fake_.arguments(),
            (std::vector<std::string>{"--file-selection", "--save", "--filename=" + folder_ + "/"}));
}

// Backslashes become slashes; a nonzero exit code means no file even when a name was printed;
// output that starts with a newline has an empty first line and so names no file.
TEST_F(FileDialogCommand, AnswersWithSlashesOrNoFile) {
  struct Case {
    std::string output;
    int code;
    const char* result;
  };
  const Case cases[] = {
      {"D:\\Data\\a.txt\n", 0, "D:/Data/a.txt"},
      {"/x/y.txt\n", 0, "/x/y.txt"},
      {"/x/y.txt\n", 1, FILE_DIALOG_NO_FILE},  // cancelled
      {"", 0, FILE_DIALOG_NO_FILE},            // an empty name
      {"\n/x/y.txt\n", 0, FILE_DIALOG_NO_FILE},
      {"", 1, FILE_DIALOG_NO_FILE},
  };
  for (const Case& c : cases) {
    fake_.answer(c.output, c.code);
    EXPECT_STREQ(file_dialog(1, EngineString("Text|*.txt")).c_str(), c.result) << c.output << c.code;
  }
}

TEST_F(FileDialogCommand, NoDialogProgramGivesNoFile) {
  // With the dialog program gone, both modes answer with no file.
  fake_.remove_program();
  EXPECT_STREQ(file_dialog(1, EngineString("Text|*.txt")).c_str(), FILE_DIALOG_NO_FILE);
  EXPECT_STREQ(file_dialog(0, EngineString("")).c_str(), FILE_DIALOG_NO_FILE);
}

TEST_F(FileDialogCommand, TheCurrentFolderComesBackAfterTheDialog) {
  // The replacement dialog moves to the root folder; file_dialog must return its answer unchanged
  // and still restore the folder captured in SetUp.
  platform::set_file_dialog_seam(
      [](bool, const std::vector<FileFilter>&, const std::string&, std::string& answer) {
        platform::set_current_folder("/");
        answer = "/etc/hosts";
        return true;
      });
  EXPECT_STREQ(file_dialog(1, EngineString("")).c_str(), "/etc/hosts");
  std::string now;
  ASSERT_TRUE(platform::current_folder(now));
  EXPECT_EQ(now, folder_);
}

}  // namespace
