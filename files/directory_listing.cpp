#include "files/directory_listing.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/ascii_case.h"
#include "core/grow_list.h"
#include "core/quick_sort.h"
#include "files/file_system_commands.h"
#include "platform/folders.h"

namespace {

// A name as the sort sees it: its first bytes folded to lower case and packed
// so that comparing the numbers compares those bytes. The sort reads these
// small records and follows a name's text across the heap only when two
// heads tie.
struct SortKey {
  uint64_t high;   // folded bytes 0..7, the first the highest, 0 past the end
  uint32_t low;    // folded bytes 8..11 the same way
  int32_t index;   // the name's place in the list
};

constexpr int32_t HEAD_BYTES = 12;

// The sign of compare_names_nocase on the two names (a name holds no zero
// byte, so a zero in the head is its end).
int32_t compare_keys(const SortKey& a, const SortKey& b, const EngineString* names) {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  if ((a.low & 0xFF) == 0) return 0;  // both end inside the head
  const unsigned char* x = reinterpret_cast<const unsigned char*>(names[a.index].data) + HEAD_BYTES;
  const unsigned char* y = reinterpret_cast<const unsigned char*>(names[b.index].data) + HEAD_BYTES;
  for (;; ++x, ++y) {
    const int cx = lower_ascii(*x);
    const int cy = lower_ascii(*y);
    if (cx != cy || cx == 0) return cx - cy;
  }
}

// The list's keys in the order sort_strings with compare_names_nocase gives
// the names: the same algorithm fed the same comparison results. Null when
// the keys cannot be held.
std::unique_ptr<SortKey[]> sorted_keys(const GrowList<EngineString>& list) {
  std::unique_ptr<SortKey[]> keys(new (std::nothrow) SortKey[static_cast<size_t>(list.count)]);
  if (!keys) return keys;
  for (int32_t i = 0; i < list.count; ++i) {
    const EngineString& name = list.data[i];
    SortKey& key = keys[static_cast<size_t>(i)];
    const int32_t head_length = name.length < HEAD_BYTES ? name.length : HEAD_BYTES;
    uint8_t head[HEAD_BYTES] = {};
    for (int32_t k = 0; k < head_length; ++k) head[k] = lower_ascii(static_cast<uint8_t>(name.data[k]));
    key.high = 0;
    for (int32_t k = 0; k < 8; ++k) key.high = key.high << 8 | head[k];
    key.low = 0;
    for (int32_t k = 8; k < HEAD_BYTES; ++k) key.low = key.low << 8 | head[k];
    key.index = i;
  }
  const EngineString* names = list.data;
  quick_sort(
      keys.get(), 0, list.count - 1, [names](const SortKey& a, const SortKey& b) { return compare_keys(a, b, names); },
      [](SortKey& a, SortKey& b) {
        const SortKey t = a;
        a = b;
        b = t;
      });
  return keys;
}

// Moves the names into names[first..], sorted. Without memory for the keys
// the names themselves are sorted, to the same order, only slower.
void move_sorted(GrowList<EngineString>& list, EngineArray& names, int32_t first) {
  if (list.count == 0) return;
  const std::unique_ptr<SortKey[]> keys = sorted_keys(list);
  if (!keys) sort_strings(list.data, list.data + (list.count - 1), compare_names_nocase);
  for (int32_t i = 0; i < list.count; ++i) {
    const int32_t from = keys ? keys[static_cast<size_t>(i)].index : i;
    *array_at<EngineString>(names, first + i) = static_cast<EngineString&&>(list.data[from]);
  }
}

// The current folder's folders and the files that match the pattern, in the
// order the system gives them.
void collect_names(const EngineString& pattern, GrowList<EngineString>& folders, GrowList<EngineString>& files) {
  const EngineString folder = current_directory();
  std::vector<platform::FolderEntry> entries;
  if (folder.length == 0 || !platform::list_folder(folder.data, entries)) return;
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

}  // namespace

double list_directory(EngineString pattern, EngineArray& names) {
  GrowList<EngineString> folders(GROW_LIST_STEP, GROW_LIST_FIRST_CAPACITY);
  GrowList<EngineString> files(GROW_LIST_STEP, GROW_LIST_FIRST_CAPACITY);
  // The system's entries are gone before the sort, which reuses their memory.
  collect_names(pattern, folders, files);
  array_dim<EngineString>(names, folders.count + files.count, 0, 0, 0);
  // The sorted names move into the array; the lists end with the call.
  move_sorted(folders, names, 0);
  move_sorted(files, names, folders.count);
  const uint32_t result = (static_cast<uint32_t>(folders.count) << LISTING_FOLDER_SHIFT) + static_cast<uint32_t>(files.count);
  return static_cast<double>(result);
}
