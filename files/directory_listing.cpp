#include "files/directory_listing.h"

#include <string>
#include <vector>

#include "core/grow_list.h"
#include "files/file_system_commands.h"
#include "platform/folders.h"

namespace {

void sort_names(GrowList<EngineString>& list) {
  if (list.count > 1) sort_strings(list.data, list.data + (list.count - 1), compare_names_nocase);
}

}  // namespace

double list_directory(EngineString pattern, EngineArray& names) {
  GrowList<EngineString> folders(GROW_LIST_STEP, GROW_LIST_FIRST_CAPACITY);
  GrowList<EngineString> files(GROW_LIST_STEP, GROW_LIST_FIRST_CAPACITY);
  const EngineString folder = current_directory();
  std::vector<platform::FolderEntry> entries;
  if (folder.length > 0 && platform::list_folder(folder.data, entries)) {
    // Counted first and reserved once: a list growing by its step would
    // move every name it holds at each step, quadratic in the names.
    int32_t folder_count = 0;
    for (const platform::FolderEntry& entry : entries) folder_count += entry.is_folder ? 1 : 0;
    reserve_exactly(folders, folder_count);
    reserve_exactly(files, static_cast<int32_t>(entries.size()) - folder_count);
    for (const platform::FolderEntry& entry : entries) {
      if (entry.is_folder) {
        append(folders, EngineString(entry.name.c_str()));
      } else if (wildcard_match(pattern.data, entry.name.c_str())) {
        append(files, EngineString(entry.name.c_str()));
      }
    }
  }
  sort_names(folders);
  sort_names(files);

  array_dim<EngineString>(names, folders.count + files.count, 0, 0, 0);
  // The sorted names move into the array; the lists end with the call.
  for (int32_t i = 0; i < folders.count; ++i) {
    *array_at<EngineString>(names, i) = static_cast<EngineString&&>(folders.data[i]);
  }
  for (int32_t i = 0; i < files.count; ++i) {
    *array_at<EngineString>(names, folders.count + i) = static_cast<EngineString&&>(files.data[i]);
  }
  const uint32_t result = (static_cast<uint32_t>(folders.count) << LISTING_FOLDER_SHIFT) + static_cast<uint32_t>(files.count);
  return static_cast<double>(result);
}
