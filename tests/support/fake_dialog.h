// A stand-in for the dialog program: a script named like it, in a scratch
// folder put first on PATH, that writes its arguments one a line to a record
// file and answers with $FAKE_DIALOG_ANSWER and exit code $FAKE_DIALOG_CODE.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "support/test_files.h"

namespace fake_dialog {

namespace fs = std::filesystem;

constexpr const char* FAKE_DIALOG_SCRIPT = R"SH(#!/bin/sh
for a in "$@"; do printf '%s\n' "$a"; done >"$FAKE_DIALOG_RECORD"
printf '%s' "$FAKE_DIALOG_ANSWER"
exit "${FAKE_DIALOG_CODE:-0}"
)SH";

class FakeDialog {
 public:
  FakeDialog() {
    folder_ = fs::temp_directory_path() / ("kvx-dialog-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    const fs::path program = folder_ / platform::FILE_DIALOG_PROGRAM;
    std::ofstream(program) << FAKE_DIALOG_SCRIPT;
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    const char* path = std::getenv("PATH");
    old_path_ = path != nullptr ? path : "";
    setenv("PATH", (folder_.string() + ":" + old_path_).c_str(), 1);
    setenv("FAKE_DIALOG_RECORD", record().c_str(), 1);
    answer("", 0);
  }
  ~FakeDialog() {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("FAKE_DIALOG_RECORD");
    unsetenv("FAKE_DIALOG_ANSWER");
    unsetenv("FAKE_DIALOG_CODE");
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  FakeDialog(const FakeDialog&) = delete;
  FakeDialog& operator=(const FakeDialog&) = delete;

  // What the program prints and its exit code.
  void answer(const std::string& text, int code) {
    setenv("FAKE_DIALOG_ANSWER", text.c_str(), 1);
    setenv("FAKE_DIALOG_CODE", std::to_string(code).c_str(), 1);
  }
  // No dialog program anywhere: PATH holds only an empty folder.
  void remove_program() {
    fs::remove(folder_ / platform::FILE_DIALOG_PROGRAM);
    setenv("PATH", folder_.c_str(), 1);
  }
  fs::path record() const { return folder_ / "arguments.txt"; }
  // The arguments of the last start (the program name not included); empty
  // when it did not run.
  std::vector<std::string> arguments() const {
    return shell_testing::lines_of(shell_testing::read_file(record()), false);
  }
  bool ran() const { return fs::exists(record()); }

 private:
  fs::path folder_;
  std::string old_path_;
};

}  // namespace fake_dialog
