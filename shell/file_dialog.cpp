/*
 * Builds the platform dialog's filter list from the game's '|'-separated filter text, runs the
 * system open or save dialog, and turns the chosen path into the game's answer. Before the dialog,
 * file_dialog leaves full screen with the main window hidden. Afterwards it puts the current
 * folder back and restores the window mode that the project options ask for, before the answer is
 * shaped.
 */
#include "shell/file_dialog.h"

#include <cstring>
#include <string>

#include "core/engine_globals.h"
#include "gfx2d/screen_object.h"
#include "platform/files.h"
#include "shell/set_screen.h"
#include "shell/window.h"

std::vector<platform::FileFilter> file_dialog_filters(const EngineString& filter) {
  // The list as the dialog record holds it: NUL-separated pairs closed by
  // two NULs, in a zero-filled buffer.
  char buffer[FILE_DIALOG_BUFFER_SIZE];
  std::memset(buffer, 0, sizeof buffer);
  // A negative length is read as 0, which leaves the buffer all NUL and the list empty.
  int32_t length = filter.length < FILE_DIALOG_FILTER_MAX ? filter.length : FILE_DIALOG_FILTER_MAX;
  if (length < 0) length = 0;
  std::memcpy(buffer, filter.c_str(), static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    if (buffer[i] == '|') buffer[i] = '\0';
  }
  std::vector<platform::FileFilter> filters;
  // The last two bytes stay NUL, so every string read ends inside the buffer.
  size_t at = 0;
  while (at < sizeof buffer && buffer[at] != '\0') {
    platform::FileFilter entry;
    entry.description = buffer + at;
    at += entry.description.size() + 1;
    entry.patterns = buffer + at;
    at += entry.patterns.size() + 1;
    filters.push_back(entry);
  }
  return filters;
}

EngineString file_dialog(int32_t open, const EngineString& filter) {
  EngineString result;
  const std::vector<platform::FileFilter> filters = file_dialog_filters(filter);
  std::string folder;
  if (!platform::current_folder(folder)) folder.clear();
  // The folder is cut to 1023 bytes, the most the folder buffer can hold with its NUL.
  if (folder.size() >= static_cast<size_t>(FILE_DIALOG_BUFFER_SIZE)) folder.resize(FILE_DIALOG_BUFFER_SIZE - 1);

  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen != nullptr) leave_fullscreen_hidden(*screen);
  std::string chosen;
  const bool answered = platform::show_file_dialog(open != 0, filters, folder, chosen);
  // The dialog may have moved the current folder.
  if (!folder.empty()) platform::set_current_folder(folder.c_str());

  if (screen != nullptr) {
    const ProjectOptions& options = engine_globals.project_options;
    // Full screen comes back through apply_screen_mode at the project's own size, not by
    // re-entering the mode the screen had before.
    if (options.fullscreen != 0) {
      apply_screen_mode(options.screen_width, options.screen_height, 1);
    } else {
      enter_windowed(*screen);
    }
  }

  // The name is cut to the buffer's 1023 bytes before the empty check, so a long path comes back
  // shortened rather than as NO_FILE.
  if (chosen.size() >= static_cast<size_t>(FILE_DIALOG_BUFFER_SIZE)) chosen.resize(FILE_DIALOG_BUFFER_SIZE - 1);
  if (!answered || chosen.empty()) {
    string_assign_cstr(result, FILE_DIALOG_NO_FILE);
    return result;
  }
  for (char& c : chosen) {
    if (c == '\\') c = '/';
  }
  string_assign_cstr(result, chosen.c_str());
  return result;
}
