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

// The names the keys point at, by the index of their entry.
struct Names {
  const platform::FolderListing& listing;
  const unsigned char* bytes(int32_t index) const {
    return reinterpret_cast<const unsigned char*>(listing.name_of(listing.entries[static_cast<size_t>(index)]));
  }
  size_t length(int32_t index) const { return listing.entries[static_cast<size_t>(index)].length; }
};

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

// How far ahead a pass over keys asks for the entries and names it will
// read: in sorted order the keys lead through both out of place.
constexpr int32_t AHEAD = 16;

void prefetch_name(const Names& names, const SortKey* keys, int32_t i, int32_t count) {
  if (i + AHEAD < count) __builtin_prefetch(&names.listing.entries[static_cast<size_t>(keys[i + AHEAD].index)]);
  if (i + AHEAD / 2 < count) __builtin_prefetch(names.bytes(keys[i + AHEAD / 2].index));
}

uint32_t head_digit(const SortKey& key, size_t place) {
  return place < 8 ? static_cast<uint32_t>(key.high >> (8 * (7 - place))) & 0xFF : (key.low >> (8 * (11 - place))) & 0xFF;
}

// Length of the folded prefix the keys' names share.
size_t common_prefix(const Names& names, const SortKey* keys, int32_t count) {
  const unsigned char* first = names.bytes(keys[0].index);
  size_t shared = names.length(keys[0].index);
  for (int32_t i = 1; i < count && shared > 0; ++i) {
    prefetch_name(names, keys, i, count);
    const unsigned char* name = names.bytes(keys[i].index);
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

// Runs of equal heads up to this long are sorted by comparing names; longer
// ones by their next bytes, as the whole group was.
constexpr int32_t SHORT_RUN = 16;

// Puts keys[0..count), whose indices name the entries, in the listing's
// order. A run of names that agree in a whole head is sorted again from
// past it, so a long shared start costs passes, not comparisons.
void sort_keys(const Names& names, SortKey* keys, SortKey* spare, int32_t count) {
  if (count < 2) return;
  const size_t skip = common_prefix(names, keys, count);
  for (int32_t i = 0; i < count; ++i) {
    prefetch_name(names, keys, i, count);
    SortKey& key = keys[i];
    const unsigned char* name = names.bytes(key.index);
    const size_t rest = names.length(key.index) - skip;
    uint8_t head[HEAD_BYTES] = {};
    for (size_t k = 0; k < rest && k < HEAD_BYTES; ++k) head[k] = lower_ascii(name[skip + k]);
    key.high = 0;
    for (size_t k = 0; k < 8; ++k) key.high = key.high << 8 | head[k];
    key.low = 0;
    for (size_t k = 8; k < HEAD_BYTES; ++k) key.low = key.low << 8 | head[k];
  }
  sort_heads(keys, spare, count);
  // Equal heads end in the same place, so where a name ends inside the head
  // the other does too and only their bytes are left to order them.
  const size_t head_end = skip + HEAD_BYTES;
  const auto before = [&names, head_end](const SortKey& a, const SortKey& b) {
    return compare_listed(names.bytes(a.index), names.bytes(b.index), std::min(names.length(a.index), head_end)) < 0;
  };
  SortKey* run = keys;
  SortKey* const end = keys + count;
  while (run != end) {
    SortKey* next = run + 1;
    while (next != end && next->high == run->high && next->low == run->low) ++next;
    const int32_t length = static_cast<int32_t>(next - run);
    // A last head byte of 0: the names end inside the head, equal but for case.
    if (length > SHORT_RUN && (run->low & 0xFF) != 0) {
      sort_keys(names, run, spare, length);
    } else if (length > 1) {
      std::sort(run, next, before);
    }
    run = next;
  }
}

// Puts keys[0..count) for the entries first..first + count in the
// listing's order.
void sort_group(const Names& names, int32_t first, int32_t count, SortKey* keys, SortKey* spare) {
  for (int32_t i = 0; i < count; ++i) keys[i].index = first + i;
  sort_keys(names, keys, spare, count);
}

}  // namespace

double list_directory(EngineString pattern, EngineArray& names) {
  platform::FolderListing listing;
  const EngineString folder = current_directory();
  if (folder.length == 0 || !platform::list_folder(folder.data, listing)) listing.entries.clear();
  std::vector<platform::FolderEntry>& entries = listing.entries;
  // Folders first, then the files that match; the rest is not listed.
  const auto files_begin =
      std::partition(entries.begin(), entries.end(), [](const platform::FolderEntry& entry) { return entry.is_folder; });
  const auto files_end = std::partition(files_begin, entries.end(), [&pattern, &listing](const platform::FolderEntry& entry) {
    return wildcard_match(pattern.data, listing.name_of(entry)) != 0;
  });
  const int32_t folders = static_cast<int32_t>(files_begin - entries.begin());
  const int32_t files = static_cast<int32_t>(files_end - files_begin);
  const int32_t listed = folders + files;

  const Names sorted_names{listing};
  const std::unique_ptr<SortKey[]> keys(new (std::nothrow) SortKey[static_cast<size_t>(listed)]);
  const std::unique_ptr<SortKey[]> spare(new (std::nothrow) SortKey[static_cast<size_t>(listed)]);
  const bool keyed = keys && spare;
  if (keyed) {
    sort_group(sorted_names, 0, folders, keys.get(), spare.get());
    sort_group(sorted_names, folders, files, keys.get() + folders, spare.get());
  } else {
    // Without memory for the keys the entries are sorted themselves, to the
    // same order, only slower.
    const auto before = [&listing](const platform::FolderEntry& a, const platform::FolderEntry& b) {
      return compare_listed(reinterpret_cast<const unsigned char*>(listing.name_of(a)),
                            reinterpret_cast<const unsigned char*>(listing.name_of(b)), 0) < 0;
    };
    std::sort(entries.begin(), files_begin, before);
    std::sort(files_begin, files_end, before);
  }
  // Made in the order they are listed, so the names lie in memory as the
  // array holds them.
  array_dim<EngineString>(names, listed, 0, 0, 0);
  for (int32_t i = 0; i < listed; ++i) {
    if (keyed) prefetch_name(sorted_names, keys.get(), i, listed);
    const int32_t entry = keyed ? keys[static_cast<size_t>(i)].index : i;
    string_assign_cstr(*array_at<EngineString>(names, i), listing.name_of(entries[static_cast<size_t>(entry)]));
  }
  const uint32_t result = (static_cast<uint32_t>(folders) << LISTING_FOLDER_SHIFT) + static_cast<uint32_t>(files);
  return static_cast<double>(result);
}
