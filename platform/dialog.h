// The system's file dialog: an outside dialog program started without a
// shell, its answer read through a pipe.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The dialog program, looked up in PATH.
constexpr const char* FILE_DIALOG_PROGRAM = "zenity";
// The longest answer kept (the first output line, its line end dropped).
constexpr int32_t FILE_DIALOG_ANSWER_MAX = 1023;

// One entry of the dialog's type list: its description and its patterns,
// separated by ';' ("*.png;*.jpg").
struct FileFilter {
  std::string description;
  std::string patterns;
};

// The argument vector the dialog program is started with: the program,
// "--file-selection", "--save" for a save dialog, "--filename=" the folder
// with a trailing '/', and "--file-filter=Description | patterns" for each
// entry (';' between patterns becomes a blank).
std::vector<std::string> file_dialog_arguments(bool open, const std::vector<FileFilter>& filters,
                                               const std::string& folder);

// Starts the program with the arguments (arguments[0] looked up in PATH),
// its standard input from /dev/null, and waits for it. True when it exits
// with 0; answer then holds its first output line (at most
// FILE_DIALOG_ANSWER_MAX bytes, without the line end). False, answer empty,
// when it cannot be started or ends otherwise.
bool run_dialog_program(const std::vector<std::string>& arguments, std::string& answer);

// Shows the dialog (through the seam when one is set): true with the chosen
// name, false when the user cancelled or no dialog could be shown.
bool show_file_dialog(bool open, const std::vector<FileFilter>& filters, const std::string& folder,
                      std::string& answer);
using FileDialogSeam = bool (*)(bool open, const std::vector<FileFilter>& filters, const std::string& folder,
                                std::string& answer);
void set_file_dialog_seam(FileDialogSeam seam);  // null restores the real dialog

}  // namespace platform
