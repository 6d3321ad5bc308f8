#include "files/directory_listing.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/ascii_case.h"
#include "files/file_system_commands.h"
#include "platform/folders.h"

namespace {

using Entries = std::vector<platform::FolderEntry>;

const unsigned char* bytes_of(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.c_str()); }

// The listing's order: names without regard to case (compare_names_nocase),
// and names that differ only in case by their bytes, upper case first.
// Names in one folder are unique, so the order is total and does not depend
// on the order in which the system gives the entries.
int32_t compare_listed(const unsigned char* a, const unsigned char* b, size_t from) {
  for (size_t k = from;; ++k) {
    const int x = lower_ascii(a[k]);
    const int y = lower_ascii(b[k]);
    if (x != y) return x - y;
    if (x == 0) return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
  }
}

// A name as the sort sees it: HEAD_BYTES of its folded bytes from the first
// place where the names of its group differ, packed so that comparing the
// numbers compares those bytes. The sort moves these small records and
// follows a name's text only when two heads tie.
struct SortKey {
  uint64_t high;  // folded head bytes 0..7, the first the highest, 0 past the end
  uint32_t low;   // folded head bytes 8..11 the same way
  int32_t index;  // the name's entry
};

constexpr size_t HEAD_BYTES = 12;

uint32_t head_digit(const SortKey& key, size_t place) {
  return place < 8 ? static_cast<uint32_t>(key.high >> (8 * (7 - place))) & 0xFF : (key.low >> (8 * (11 - place))) & 0xFF;
}

// Length of the folded prefix all the names share.
size_t common_prefix(const platform::FolderEntry* names, int32_t count) {
  const unsigned char* first = bytes_of(names[0].name);
  size_t shared = names[0].name.size();
  for (int32_t i = 1; i < count && shared > 0; ++i) {
    const unsigned char* name = bytes_of(names[i].name);
    size_t k = 0;
    while (k < shared && lower_ascii(name[k]) == lower_ascii(first[k])) ++k;
    shared = k;
  }
  return shared;
}

// Sorts the keys by their heads, one byte place a pass from the last,
// passing over the places where every head holds the same byte: time in
// proportion to the names whatever order they come in.
void sort_heads(SortKey* keys, SortKey* spare, int32_t count) {
  std::array<std::array<uint32_t, 256>, HEAD_BYTES> tallies{};
  for (int32_t i = 0; i < count; ++i) {
    for (size_t place = 0; place < HEAD_BYTES; ++place) ++tallies[place][head_digit(keys[i], place)];
  }
  SortKey* from = keys;
  SortKey* to = spare;
  for (size_t place = HEAD_BYTES; place-- > 0;) {
    std::array<uint32_t, 256>& tally = tallies[place];
    if (tally[head_digit(keys[0], place)] == static_cast<uint32_t>(count)) continue;
    uint32_t start = 0;
    for (uint32_t& slot : tally) {
      const uint32_t n = slot;
      slot = start;
      start += n;
    }
    for (int32_t i = 0; i < count; ++i) to[tally[head_digit(from[i], place)]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::copy(from, from + count, keys);
}

// Puts keys[0..count) for the entries names[0..count) in the listing's order.
void sort_group(const platform::FolderEntry* names, int32_t first, int32_t count, SortKey* keys, SortKey* spare) {
  if (count == 0) return;
  const size_t skip = common_prefix(names + first, count);
  for (int32_t i = 0; i < count; ++i) {
    const std::string& name = names[first + i].name;
    const size_t rest = name.size() - skip;
    uint8_t head[HEAD_BYTES] = {};
    for (size_t k = 0; k < rest && k < HEAD_BYTES; ++k) head[k] = lower_ascii(static_cast<uint8_t>(name[skip + k]));
    SortKey& key = keys[i];
    key.high = 0;
    for (size_t k = 0; k < 8; ++k) key.high = key.high << 8 | head[k];
    key.low = 0;
    for (size_t k = 8; k < HEAD_BYTES; ++k) key.low = key.low << 8 | head[k];
    key.index = first + i;
  }
  sort_heads(keys, spare, count);
  // Equal heads end in the same place, so where a name ends inside the head
  // the other does too and only their bytes are left to order them.
  const size_t head_end = skip + HEAD_BYTES;
  const auto before = [names, head_end](const SortKey& a, const SortKey& b) {
    const std::string& x = names[a.index].name;
    return compare_listed(bytes_of(x), bytes_of(names[b.index].name), std::min(x.size(), head_end)) < 0;
  };
  SortKey* run = keys;
  SortKey* const end = keys + count;
  while (run != end) {
    SortKey* next = run + 1;
    while (next != end && next->high == run->high && next->low == run->low) ++next;
    if (next - run > 1) std::sort(run, next, before);
    run = next;
  }
}

}  // namespace

double list_directory(EngineString pattern, EngineArray& names) {
  Entries entries;
  const EngineString folder = current_directory();
  if (folder.length == 0 || !platform::list_folder(folder.data, entries)) entries.clear();
  // Folders first, then the files that match; the rest is not listed.
  const auto files_begin =
      std::partition(entries.begin(), entries.end(), [](const platform::FolderEntry& entry) { return entry.is_folder; });
  const auto files_end = std::partition(files_begin, entries.end(), [&pattern](const platform::FolderEntry& entry) {
    return wildcard_match(pattern.data, entry.name.c_str()) != 0;
  });
  const int32_t folders = static_cast<int32_t>(files_begin - entries.begin());
  const int32_t files = static_cast<int32_t>(files_end - files_begin);
  const int32_t listed = folders + files;

  const std::unique_ptr<SortKey[]> keys(new (std::nothrow) SortKey[static_cast<size_t>(listed)]);
  const std::unique_ptr<SortKey[]> spare(new (std::nothrow) SortKey[static_cast<size_t>(listed)]);
  const bool keyed = keys && spare;
  if (keyed) {
    sort_group(entries.data(), 0, folders, keys.get(), spare.get());
    sort_group(entries.data(), folders, files, keys.get() + folders, spare.get());
  } else {
    // Without memory for the keys the entries are sorted themselves, to the
    // same order, only slower.
    const auto before = [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
      return compare_listed(bytes_of(a.name), bytes_of(b.name), 0) < 0;
    };
    std::sort(entries.begin(), files_begin, before);
    std::sort(files_begin, files_end, before);
  }
  // Made in the order they are listed, so the names lie in memory as the
  // array holds them.
  array_dim<EngineString>(names, listed, 0, 0, 0);
  constexpr int32_t AHEAD = 16;  // entries asked for ahead, as the keys lead through them out of order
  for (int32_t i = 0; i < listed; ++i) {
    if (keyed && i + AHEAD < listed) {
      __builtin_prefetch(&entries[static_cast<size_t>(keys[static_cast<size_t>(i + AHEAD)].index)]);
    }
    const int32_t entry = keyed ? keys[static_cast<size_t>(i)].index : i;
    string_assign_cstr(*array_at<EngineString>(names, i), entries[static_cast<size_t>(entry)].name.c_str());
  }
  const uint32_t result = (static_cast<uint32_t>(folders) << LISTING_FOLDER_SHIFT) + static_cast<uint32_t>(files);
  return static_cast<double>(result);
}
