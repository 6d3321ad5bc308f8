/*
 * Builds the dialog program's argument vector from the open or save choice, the start folder and
 * the type filters, then shows the dialog through the test seam when one is set, else by running
 * the program. seam_hooks::file_dialog is a reference to the same pointer, so writing through it
 * swaps the dialog.
 */
#include "platform/dialog.h"
#include "platform/testing/seam_hooks.h"

namespace platform {
namespace {

FileDialogSeam dialog_seam = nullptr;

}  // namespace

std::vector<std::string> file_dialog_arguments(bool open, const std::vector<FileFilter>& filters,
                                               const std::string& folder) {
  std::vector<std::string> arguments = {FILE_DIALOG_PROGRAM, "--file-selection"};
  if (!open) arguments.push_back("--save");
  std::string start = "--filename=" + folder;
  // Never empty here, so back() is defined; "/home/a" becomes "--filename=/home/a/", and an empty
  // folder gives "--filename=/".
  if (start.back() != '/') start += '/';
  arguments.push_back(start);
  for (const FileFilter& filter : filters) {
    std::string patterns = filter.patterns;
    for (char& c : patterns) {
      // "*.png;*.jpg" becomes "*.png *.jpg".
      if (c == ';') c = ' ';
    }
    arguments.push_back("--file-filter=" + filter.description + " | " + patterns);
  }
  return arguments;
}

bool show_file_dialog(bool open, const std::vector<FileFilter>& filters, const std::string& folder,
                      std::string& answer) {
  if (dialog_seam != nullptr) return dialog_seam(open, filters, folder, answer);
  return run_dialog_program(file_dialog_arguments(open, filters, folder), answer);
}

FileDialogSeam& seam_hooks::file_dialog = dialog_seam;

}  // namespace platform
