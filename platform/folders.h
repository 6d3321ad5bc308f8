// Folder listings and the user's special folders. Creating, removing and
// changing folders belong to platform/files.h.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FolderEntry {
  uint32_t name;    // where its bare name, as the system reports it, starts in the listing's names
  uint32_t length;  // the name's bytes
  bool is_folder;   // a link counts as what it points at
};
// A folder's entries and their names one after another, each ended by a
// zero byte: one block for all of them, however many there are.
struct FolderListing {
  std::string names;
  std::vector<FolderEntry> entries;
  const char* name_of(const FolderEntry& entry) const { return names.data() + entry.name; }
};
// Every entry of the folder (a name as handed to the system, '/'
// separators), "." and ".." included, in the system's order; false when the
// folder cannot be read.
bool list_folder(const char* path, FolderListing& listing);

// The user's documents folder: $XDG_DOCUMENTS_DIR, else $HOME/Documents;
// false when neither is known. No trailing '/'.
bool documents_folder(std::string& path);
// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share, created
// (mode 0700, with its parents) when missing; false when it is not known.
// No trailing '/'.
bool local_app_data_folder(std::string& path);

// Gives a file the permissions it would have had when created in the
// ordinary way: those of the file at like_name when that is a regular file,
// else the default (0666 less the process's umask). For a file written under
// a temporary name and then renamed over like_name.
bool set_created_file_mode(const char* name, const char* like_name);

}  // namespace platform
