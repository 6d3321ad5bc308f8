// The game's file dialog: the system's open or save dialog over a hidden
// main window, which comes back in the program's own window mode.
#pragma once
#include <cstdint>
#include <vector>

#include "core/engine_string.h"
#include "platform/dialog.h"

// The size of each of the dialog's buffers (filter list, file name, folder).
constexpr int32_t FILE_DIALOG_BUFFER_SIZE = 1024;
// The longest filter text kept: room is left for the two closing NULs.
constexpr int32_t FILE_DIALOG_FILTER_MAX = FILE_DIALOG_BUFFER_SIZE - 2;
// The answer when nothing was chosen.
constexpr const char* FILE_DIALOG_NO_FILE = "NO_FILE";

// The dialog's type list of a filter text such as "Images|*.png|All|*.*":
// '|' separates descriptions and patterns, the list ends at the first empty
// description; a text longer than FILE_DIALOG_FILTER_MAX is cut there.
std::vector<platform::FileFilter> file_dialog_filters(const EngineString& filter);

// open non-zero: an open dialog, else a save dialog. The chosen path with
// '/' separators, or "NO_FILE" when the dialog was cancelled, failed or
// gave an empty name.
EngineString file_dialog(int32_t open, const EngineString& filter);
