#include "files/ini_store.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <utility>

#include "core/ascii_case.h"
#include "core/exit_release.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files/file_replacement.h"
#include "files/load_report.h"
#include "files/media_pack.h"
#include "files/memory_blocks.h"
#include "files/text_store_io.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

EngineString text_of(const char* start, const char* end) {
  EngineString s;
  const uint32_t n = static_cast<uint32_t>(end - start);
  if (n == 0) return s;
  std::memcpy(string_buffer(s, n), start, n);
  s.data[n] = 0;
  s.length = static_cast<int32_t>(n);
  return s;
}

// The same name, ignoring letter case, of anything with data and length.
template <typename A, typename B>
bool same_name(const A& a, const B& b) {
  return (a.data == b.data && a.length == b.length) || ini_names_equal(a.data, a.length, b.data, b.length);
}

// ---- Shared section names ----

// A name's text sits after a count of its holders and its hash, in one
// block: sections that share it are hashed and compared once, not once
// each.
struct NameBlock {
  uint64_t holders;
  uint64_t hash;
};

NameBlock* block_of(const char* data) {
  return reinterpret_cast<NameBlock*>(const_cast<char*>(data) - sizeof(NameBlock));
}

uint64_t name_hash(const char* text, int32_t length);

// ---- Hashing names: SipHash-1-3 of the lower-cased bytes ----

struct HashKey {
  uint64_t k0;
  uint64_t k1;
};

const HashKey& hash_key() {
  static const HashKey key = [] {
    HashKey made{0x6b6f727665782d31ULL, 0x696e692d73746f72ULL};
    try {
      std::random_device device;
      made.k0 ^= static_cast<uint64_t>(device()) << 32 | device();
      made.k1 ^= static_cast<uint64_t>(device()) << 32 | device();
    } catch (...) {
      // No random source: the address of this very key still varies.
      made.k0 ^= reinterpret_cast<uintptr_t>(&made);
    }
    return made;
  }();
  return key;
}

uint64_t rotate_left(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = rotate_left(v1, 13);
  v1 ^= v0;
  v0 = rotate_left(v0, 32);
  v2 += v3;
  v3 = rotate_left(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotate_left(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotate_left(v1, 17);
  v1 ^= v2;
  v2 = rotate_left(v2, 32);
}

uint64_t name_hash(const char* text, int32_t length) {
  const HashKey& key = hash_key();
  uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL;
  uint64_t v1 = key.k1 ^ 0x646f72616e646f6dULL;
  uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL;
  uint64_t v3 = key.k1 ^ 0x7465646279746573ULL;
  const int32_t whole = length & ~7;
  const auto word = [text](int32_t at, int32_t n) {
    uint64_t m = 0;
    for (int32_t i = 0; i < n; ++i) m |= static_cast<uint64_t>(lower_ascii(static_cast<uint8_t>(text[at + i]))) << (8 * i);
    return m;
  };
  for (int32_t at = 0; at < whole; at += 8) {
    const uint64_t m = word(at, 8);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  const uint64_t last = static_cast<uint64_t>(static_cast<uint32_t>(length)) << 56 | word(whole, length - whole);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// ---- The name indexes ----

constexpr size_t INDEX_FIRST_SLOTS = 16;

// The names of a list's elements: the sections' names or a section's keys.
struct SectionNames {
  const GrowList<IniSection>& list;
  int32_t count() const { return list.count; }
  const IniName& at(int32_t i) const { return list.data[i].name; }
};
struct PairKeys {
  const GrowList<IniPair>& list;
  int32_t count() const { return list.count; }
  const EngineString& at(int32_t i) const { return list.data[i].key; }
};

// A name's first slot: the hash scaled to the table, of any size.
size_t home_slot(uint64_t hash, size_t slots) {
  return static_cast<size_t>(((hash >> 32) * static_cast<uint64_t>(slots)) >> 32);
}

size_t next_slot(size_t at, size_t slots) { return at + 1 == slots ? 0 : at + 1; }

// A slot holds the element number + 1 in its low element_bits and more bits
// of the name's hash above them: a probe passes other names without reading
// them (each read of a name is a miss in the cache).
uint32_t element_mask(const IniNameIndex& index) { return (1u << index.element_bits) - 1; }
int32_t slot_element(const IniNameIndex& index, uint32_t slot) {
  return static_cast<int32_t>(slot & element_mask(index)) - 1;
}
uint32_t hash_tag(const IniNameIndex& index, uint64_t hash) {
  return static_cast<uint32_t>(hash) >> index.element_bits << index.element_bits;
}
uint32_t slot_for_element(const IniNameIndex& index, uint64_t hash, int32_t i) {
  return hash_tag(index, hash) | static_cast<uint32_t>(i + 1);
}

// The slot that holds the element of the name, or the free slot where the
// probe ended; -1 for a table without slots.
template <typename Names>
int64_t index_slot(const IniNameIndex& index, const Names& names, const char* name, int32_t length, uint64_t hash) {
  const size_t slots = index.slots.size();
  if (slots == 0) return -1;
  const uint32_t tag = hash_tag(index, hash);
  const uint32_t mask = element_mask(index);
  for (size_t at = home_slot(hash, slots);; at = next_slot(at, slots)) {
    const uint32_t entry = index.slots[at];
    if (entry == 0) return static_cast<int64_t>(at);
    if ((entry & ~mask) != tag) continue;
    // An entry past the list (the list cleared behind the index's back)
    // matches nothing.
    const int32_t element = slot_element(index, entry);
    if (element < names.count()) {
      const auto& held = names.at(element);
      if ((held.data == name && held.length == length) || ini_names_equal(held.data, held.length, name, length)) {
        return static_cast<int64_t>(at);
      }
    }
  }
}

template <typename Names>
int64_t index_slot(const IniNameIndex& index, const Names& names, const char* name, int32_t length) {
  return index_slot(index, names, name, length, name_hash(name, length));
}

// A section's name keeps its hash; a key is hashed when asked.
uint64_t hash_of(const IniName& name) {
  static const uint64_t empty = name_hash("", 0);
  return name.length > 0 ? block_of(name.data)->hash : empty;
}
uint64_t hash_of(const EngineString& key) { return name_hash(key.data, key.length); }

template <typename Names>
int32_t index_find(const IniNameIndex& index, const Names& names, const char* name, int32_t length) {
  const int64_t slot = index_slot(index, names, name, length);
  return slot < 0 ? -1 : slot_element(index, index.slots[static_cast<size_t>(slot)]);
}

// Room for this many names at most three quarters full, so probes stay short.
size_t slots_for(size_t names) { return names + names / 3 + 1; }

// Enough element bits for numbers up to twice the given one.
uint8_t element_bits_for(int64_t elements) {
  uint8_t bits = 12;
  while (bits < 31 && (int64_t{1} << bits) <= 2 * elements + 1) ++bits;
  return bits;
}

// The entries go across in the order of their elements: read in the order
// of the slots, every name would be a miss in the cache.
template <typename Names>
void index_rehash(IniNameIndex& index, const Names& names, size_t slots, uint8_t element_bits) {
  std::vector<uint32_t> old(slots, 0);
  old.swap(index.slots);
  // Without a name twice, the entries are the elements 0 to used - 1.
  size_t kept = static_cast<size_t>(index.used);
  if (index.duplicates) {
    kept = 0;
    for (const uint32_t entry : old) {
      if (entry != 0) old[kept++] = static_cast<uint32_t>(slot_element(index, entry));
    }
    std::sort(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(kept));
  }
  index.element_bits = element_bits;
  for (size_t k = 0; k < kept; ++k) {
    const int32_t element = index.duplicates ? static_cast<int32_t>(old[k]) : static_cast<int32_t>(k);
    const auto& name = names.at(element);
    const uint64_t hash = hash_of(name);
    size_t at = home_slot(hash, slots);
    while (index.slots[at] != 0) at = next_slot(at, slots);
    index.slots[at] = slot_for_element(index, hash, element);
  }
}

// Adds element i under its name unless an earlier element has the name.
template <typename Names>
void index_add(IniNameIndex& index, const Names& names, int32_t i) {
  const size_t wanted = static_cast<size_t>(index.used) + 1;
  const bool fits = static_cast<uint32_t>(i + 1) <= element_mask(index) && !index.slots.empty();
  if (index.slots.size() < slots_for(wanted) || !fits) {
    const size_t size = index.slots.size() < slots_for(wanted)
                            ? (index.slots.empty() ? INDEX_FIRST_SLOTS : 2 * index.slots.size())
                            : index.slots.size();
    index_rehash(index, names, size, element_bits_for(std::max<int64_t>(i + 1, names.count())));
  }
  const auto& name = names.at(i);
  const uint64_t hash = hash_of(name);
  const size_t slot = static_cast<size_t>(index_slot(index, names, name.data, name.length, hash));
  if (index.slots[slot] != 0) {
    index.duplicates = 1;
    if (index.repeated) {
      index.repeated->emplace(hash, slot_element(index, index.slots[slot]));
      index.repeated->emplace(hash, i);
    }
    return;
  }
  index.slots[slot] = slot_for_element(index, hash, i);
  ++index.used;
}

// Frees a slot, moving later entries of its probe run back into the gap.
template <typename Names>
void index_erase_slot(IniNameIndex& index, const Names& names, size_t gap) {
  const size_t slots = index.slots.size();
  index.slots[gap] = 0;
  --index.used;
  for (size_t at = next_slot(gap, slots); index.slots[at] != 0; at = next_slot(at, slots)) {
    const auto& name = names.at(slot_element(index, index.slots[at]));
    const size_t home = home_slot(hash_of(name), slots);
    // The entry stays when its home lies after the gap, up to where it sits.
    const bool stays = gap <= at ? (gap < home && home <= at) : (gap < home || home <= at);
    if (stays) continue;
    index.slots[gap] = index.slots[at];
    index.slots[at] = 0;
    gap = at;
  }
}

// The elements of every name held more than once, from the index as it is.
template <typename Names>
void make_repeated(IniNameIndex& index, const Names& names) {
  auto repeated = std::make_unique<std::set<std::pair<uint64_t, int32_t>>>();
  for (int32_t j = 0; j < names.count(); ++j) {
    const auto& name = names.at(j);
    const uint64_t hash = hash_of(name);
    const int64_t slot = index_slot(index, names, name.data, name.length, hash);
    const int32_t first = slot < 0 ? -1 : slot_element(index, index.slots[static_cast<size_t>(slot)]);
    if (first < 0 || first == j) continue;
    repeated->emplace(hash, first);
    repeated->emplace(hash, j);
  }
  index.repeated = std::move(repeated);
}

// Removes element i, the first of its name, by moving the last element into
// its place (the list's count drops by one), and keeps the index right: the
// moved element is found at i, and a later element of the removed name
// becomes its first, found among the names held more than once (a scan of
// the list for it cost the list's length at every removal).
template <typename T, typename Names>
void remove_indexed(GrowList<T>& list, IniNameIndex& index, const Names& names, int32_t i) {
  const auto removed = names.at(i);  // a copy: the list moves
  const uint64_t removed_hash = hash_of(removed);
  const int32_t last = list.count - 1;
  if (index.duplicates && !index.repeated && !index.slots.empty()) make_repeated(index, names);
  if (index.repeated) {
    index.repeated->erase({removed_hash, i});
    if (i != last) {
      const auto& moved = names.at(last);
      const uint64_t moved_hash = hash_of(moved);
      if (index.repeated->erase({moved_hash, last}) != 0) index.repeated->emplace(moved_hash, i);
    }
  }
  if (!index.slots.empty()) {
    const int64_t slot = index_slot(index, names, removed.data, removed.length, removed_hash);
    if (slot >= 0 && slot_element(index, index.slots[static_cast<size_t>(slot)]) == i) {
      index_erase_slot(index, names, static_cast<size_t>(slot));
    }
    if (i != last) {
      const auto& moved = names.at(last);
      const int64_t at = index_slot(index, names, moved.data, moved.length, hash_of(moved));
      if (at >= 0 && slot_element(index, index.slots[static_cast<size_t>(at)]) > i) {
        uint32_t& entry = index.slots[static_cast<size_t>(at)];
        entry = (entry & ~element_mask(index)) | static_cast<uint32_t>(i + 1);
      }
    }
  }
  if (i != last) list.data[i] = std::move(list.data[last]);
  list.data[last] = T();
  list.count = last;
  if (index.slots.empty() || !index.repeated) return;
  // The elements of a hash go by number: the first equal name is the next.
  for (auto at = index.repeated->lower_bound({removed_hash, INT32_MIN});
       at != index.repeated->end() && at->first == removed_hash; ++at) {
    if (same_name(names.at(at->second), removed)) {
      index_add(index, names, at->second);
      return;
    }
  }
}

template <typename T>
void remove_by_moving_last(GrowList<T>& list, int32_t i) {
  const int32_t last = list.count - 1;
  if (i != last) list.data[i] = std::move(list.data[last]);
  list.data[last] = T();
  list.count = last;
}

const IniNameIndex* key_index_of(const IniDocument& document, int32_t s) {
  const auto found = document.key_indexes.find(s);
  return found == document.key_indexes.end() ? nullptr : &found->second;
}

int32_t find_section(const IniDocument& document, const char* name, int32_t length) {
  return index_find(document.section_index, SectionNames{document.sections}, name, length);
}

int32_t find_pair(const IniDocument& document, int32_t s, const char* key, int32_t length) {
  const IniSection& section = document.sections.data[s];
  if (const IniNameIndex* keys = key_index_of(document, s)) return index_find(*keys, PairKeys{section.pairs}, key, length);
  for (int32_t k = 0; k < section.pairs.count; ++k) {
    const EngineString& held = section.pairs.data[k].key;
    if (ini_names_equal(held.data, held.length, key, length)) return k;
  }
  return -1;
}

// A section that has grown past the scanned size gets its key index, with
// room for the pairs it will hold (a load knows them all), so that it need
// not grow while they come.
void index_keys_when_large(IniDocument& document, int32_t s, int32_t pairs_to_come) {
  const IniSection& section = document.sections.data[s];
  if (section.pairs.count <= INI_SCANNED_PAIRS || document.key_indexes.count(s) != 0) return;
  IniNameIndex& keys = document.key_indexes[s];
  keys.slots.assign(slots_for(static_cast<size_t>(pairs_to_come)), 0);
  keys.element_bits = element_bits_for(pairs_to_come);
  const PairKeys names{section.pairs};
  for (int32_t k = 0; k < section.pairs.count; ++k) index_add(keys, names, k);
}

// Room for one more element. Made one at a time by ini_set, a list grown by
// its step alone would move every element at each step; it takes half its
// count again, so that n additions move O(n) elements.
template <typename T>
void make_room_for_one(GrowList<T>& list) {
  if (list.count < list.capacity) return;
  reserve(list, list.count + 1 + list.count / 2);
}

// ---- Reading ----

// The lines of a text: cut at each line feed, a carriage return before it
// dropped, and ending at a zero byte as a line read into a text buffer does.
struct LineCursor {
  const char* at;
  const char* end;
  bool next(const char*& line, const char*& line_end) {
    if (at >= end) return false;
    line = at;
    const void* feed = std::memchr(at, '\n', static_cast<size_t>(end - at));
    if (feed != nullptr) {
      line_end = static_cast<const char*>(feed);
      at = line_end + 1;
      if (line_end > line && line_end[-1] == '\r') --line_end;
    } else {
      line_end = end;
      at = end;
    }
    if (const void* zero = std::memchr(line, 0, static_cast<size_t>(line_end - line))) {
      line_end = static_cast<const char*>(zero);
    }
    return true;
  }
};

// What one line of INI text holds.
struct IniLine {
  enum Kind { NOTHING, HEADER, PAIR } kind = NOTHING;
  const char* start = nullptr;  // the header's name, or the key
  const char* end = nullptr;
  const char* value = nullptr;  // a pair's value, its trailing control bytes left out
  const char* value_end = nullptr;
};

IniLine classify_line(const char* p, const char* line_end) {
  IniLine result;
  while (p < line_end && is_blank(*p)) ++p;
  if (p == line_end || *p == ';') return result;
  if (*p == '[') {
    ++p;
    while (p < line_end && is_blank(*p)) ++p;
    const char* start = p;
    // Written back, a name with blanks or "=" reads again only when the
    // header runs to the "]" that ends its line.
    const char* end = line_end;
    while (end > start && is_blank(end[-1])) --end;
    if (end > start && end[-1] == ']') {
      --end;
      while (end > start && is_blank(end[-1])) --end;
    } else {
      end = start;
      while (end < line_end && !is_blank(*end) && *end != '=') ++end;
      if (end > start && end[-1] == ']') --end;
    }
    result.kind = IniLine::HEADER;
    result.start = start;
    result.end = end;
    return result;
  }
  // A key runs to its "=", blanks inside it and all.
  const char* key_start = p;
  const char* equals = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(line_end - p)));
  if (equals == nullptr) return result;
  const char* key_end = equals;
  while (key_end > key_start && is_blank(key_end[-1])) --key_end;
  p = equals + 1;
  while (p < line_end && is_blank(*p)) ++p;
  if (p == line_end) return result;
  const char* value_end = line_end;
  while (value_end > p && static_cast<unsigned char>(value_end[-1]) < 32) --value_end;
  result.kind = IniLine::PAIR;
  result.start = key_start;
  result.end = key_end;
  result.value = p;
  result.value_end = value_end;
  return result;
}

// The sections the lines make: a header closes a section when pairs came
// before it, and so does the end.
int64_t count_sections(LineCursor lines) {
  const char* line;
  const char* line_end;
  int64_t sections = 0;
  bool collecting = false;
  while (lines.next(line, line_end)) {
    const IniLine::Kind kind = classify_line(line, line_end).kind;
    if (kind == IniLine::HEADER && collecting) {
      ++sections;
      collecting = false;
    } else if (kind == IniLine::PAIR) {
      collecting = true;
    }
  }
  return collecting ? sections + 1 : sections;
}

// The pairs from the cursor up to the next header.
int32_t count_pairs(LineCursor lines) {
  const char* line;
  const char* line_end;
  int32_t pairs = 0;
  while (lines.next(line, line_end)) {
    const IniLine::Kind kind = classify_line(line, line_end).kind;
    if (kind == IniLine::HEADER) break;
    if (kind == IniLine::PAIR) ++pairs;
  }
  return pairs;
}

// Counted first and reserved once: the sections, and each section's pairs
// when its first pair comes, so the document costs what its lines hold.
void parse_text(IniDocument& document, const char* begin, const char* end) {
  const LineCursor all{begin, end};
  const int64_t wanted = document.sections.count + count_sections(all);
  if (wanted <= INT32_MAX) reserve_exactly(document.sections, static_cast<int32_t>(wanted));
  // The index too takes its room at once: a table grown in the middle of
  // the small blocks the lines make stalls the allocator.
  IniNameIndex& index = document.section_index;
  if (wanted <= INT32_MAX && index.slots.size() < slots_for(static_cast<size_t>(wanted))) {
    index_rehash(index, SectionNames{document.sections}, slots_for(static_cast<size_t>(wanted)), element_bits_for(wanted));
  }
  // The current name: a header's name moves into the first section that
  // takes it; a later section of the same name shares it from there.
  IniName header_name;
  bool header_name_taken = true;
  int32_t named = -1;  // the section holding the current name; -1: ""
  LineCursor lines = all;
  const char* line;
  const char* line_end;
  int32_t open = -1;  // the section taking pairs
  int32_t pairs_to_come = 0;
  while (lines.next(line, line_end)) {
    const IniLine parsed = classify_line(line, line_end);
    if (parsed.kind == IniLine::HEADER) {
      open = -1;
      if (parsed.end > parsed.start) {
        header_name = IniName(parsed.start, static_cast<int32_t>(parsed.end - parsed.start));
        header_name_taken = false;
      }
      continue;
    }
    if (parsed.kind != IniLine::PAIR) continue;
    if (open < 0) {
      make_room_for_one(document.sections);
      open = document.sections.count;
      IniSection& section = document.sections.data[open];
      if (!header_name_taken) {
        section.name = std::move(header_name);
        header_name_taken = true;
        named = open;
      } else if (named >= 0) {
        section.name = document.sections.data[named].name;
      }
      section.pairs = GrowList<IniPair>(INI_LOADED_PAIRS_STEP, INI_LOADED_PAIRS_FIRST);
      reserve_exactly(section.pairs, 1 + count_pairs(lines));
      pairs_to_come = section.pairs.capacity;
      ++document.sections.count;
      index_add(document.section_index, SectionNames{document.sections}, open);
    }
    IniSection& section = document.sections.data[open];
    section.pairs.data[section.pairs.count++] =
        IniPair{text_of(parsed.start, parsed.end), text_of(parsed.value, parsed.value_end)};
    if (section.pairs.count == INI_SCANNED_PAIRS + 1) {
      index_keys_when_large(document, open, pairs_to_come);
    } else if (section.pairs.count > INI_SCANNED_PAIRS + 1) {
      index_add(document.key_indexes[open], PairKeys{section.pairs}, section.pairs.count - 1);
    }
  }
}

void empty_document(IniDocument& document) {
  document.dirty = 0;
  document.unread = 0;
  string_release(document.file_name);
  ini_section_list_clear(document.sections, true);
  document.section_index = IniNameIndex();
  document.key_indexes.clear();
}

// ---- ini_set's refusals ----

bool holds_line_break(const EngineString& s) {
  return std::memchr(s.data, '\n', static_cast<size_t>(s.length)) != nullptr ||
         std::memchr(s.data, '\r', static_cast<size_t>(s.length)) != nullptr ||
         std::memchr(s.data, 0, static_cast<size_t>(s.length)) != nullptr;
}

bool section_name_reads_back(const EngineString& name) {
  if (holds_line_break(name)) return false;
  // "[]" reads back for the engine alone.
  return name.length > 0 && !is_blank(name.data[0]) && !is_blank(name.data[name.length - 1]);
}

bool key_reads_back(const EngineString& key) {
  if (holds_line_break(key) || std::memchr(key.data, '=', static_cast<size_t>(key.length)) != nullptr) return false;
  const char first = key.data[0];
  return !is_blank(first) && first != ';' && first != '[' && !is_blank(key.data[key.length - 1]);
}

// The reader skips the blanks after "=" and drops a value's trailing bytes
// below 32; trailing spaces it keeps.
bool value_reads_back(const EngineString& value) {
  if (holds_line_break(value)) return false;
  const unsigned char last = static_cast<unsigned char>(value.data[value.length - 1]);
  return !is_blank(value.data[0]) && last >= ' ';
}

void log_refused_set(const EngineString& section, const EngineString& key, const char* reason) {
  try {
    std::string line = INI_SET_REFUSED;
    line += '[';
    line += log_name(section.data, static_cast<size_t>(section.length > 0 ? section.length : 0));
    line += "] ";
    line += log_name(key.data, static_cast<size_t>(key.length > 0 ? key.length : 0));
    line += ": ";
    line += reason;
    line += '\n';
    append_error_log(line.c_str());
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

IniName::IniName(const char* text, int32_t n) {
  if (n <= 0) return;
  char* block = static_cast<char*>(::operator new(sizeof(NameBlock) + static_cast<size_t>(n) + 1));
  reinterpret_cast<NameBlock*>(block)->holders = 1;
  reinterpret_cast<NameBlock*>(block)->hash = name_hash(text, n);
  char* copy = block + sizeof(NameBlock);
  std::memcpy(copy, text, static_cast<size_t>(n));
  copy[n] = 0;
  data = copy;
  length = n;
}

IniName& IniName::operator=(const IniName& other) noexcept {
  if (data != other.data) {
    release();
    data = other.data;
    length = other.length;
    hold();
  }
  return *this;
}

IniName& IniName::operator=(IniName&& other) noexcept {
  if (this != &other) {
    release();
    data = other.data;
    length = other.length;
    other.data = "";
    other.length = 0;
  }
  return *this;
}

IniName::operator EngineString() const {
  EngineString text;
  if (length > 0) {
    std::memcpy(string_buffer(text, static_cast<uint32_t>(length)), data, static_cast<size_t>(length));
    text.data[length] = 0;
    text.length = length;
  }
  return text;
}

void IniName::hold() noexcept {
  if (length > 0) ++block_of(data)->holders;
}

void IniName::release() noexcept {
  if (length > 0 && --block_of(data)->holders == 0) ::operator delete(block_of(data));
  data = "";
  length = 0;
}

IniDocument& ini_document_instance() {
  static IniDocument* document = [] {
    register_exit_write_back(ini_flush_at_exit);
    return new IniDocument();
  }();
  return *document;
}

void ini_document_parse(IniDocument& document, FileChannel& channel) {
  skip_byte_order_mark(channel);
  // The sections the document holds already are indexed first.
  if (document.section_index.used == 0 && document.sections.count > 0) {
    for (int32_t s = 0; s < document.sections.count; ++s) {
      index_add(document.section_index, SectionNames{document.sections}, s);
      index_keys_when_large(document, s, document.sections.data[s].pairs.count);
    }
  }
  // A disk file is read whole and its lines cut from memory.
  std::vector<uint8_t> bytes;
  const char* begin = nullptr;
  const char* end = nullptr;
  if (channel.handle != platform::NO_FILE) {
    const int64_t left = static_cast<int64_t>(file_channel_size(channel)) - channel.position;
    if (left > 0) {
      bytes.resize(static_cast<size_t>(left));
      int64_t got = 0;
      while (got < left) {
        const int32_t n = platform::read_file(channel.handle, bytes.data() + got, static_cast<uint32_t>(left - got));
        if (n <= 0) break;
        got += n;
      }
      bytes.resize(static_cast<size_t>(got));
      channel.position += static_cast<int32_t>(got);
    }
    begin = reinterpret_cast<const char*>(bytes.data());
    end = begin + bytes.size();
  } else if (channel.memory != nullptr && channel.position >= 0 && channel.position < channel.size) {
    begin = reinterpret_cast<const char*>(channel.memory) + channel.position;
    end = reinterpret_cast<const char*>(channel.memory) + channel.size;
    channel.position = channel.size;
  }
  if (begin != nullptr) parse_text(document, begin, end);
}

bool ini_document_load(IniDocument& document, const EngineString& name) {
  const EngineString requested(name);  // name may be the document's own file_name
  empty_document(document);
  char resolved[MEDIA_PATH_LIMIT];
  const char* used = resolve_store_name(requested.data, resolved) ? resolved : requested.data;
  document.sections.grow_step = INI_LOADED_SECTIONS_STEP;
  document.sections.first_capacity = INI_LOADED_SECTIONS_FIRST;
  string_assign_cstr(document.file_name, used);
  FileChannel channel;
  if (!file_channel_open_read(channel, document.file_name.data)) return false;
  ini_document_parse(document, channel);
  return true;
}

bool ini_names_equal(const char* a, int32_t a_length, const char* b, int32_t b_length) {
  if (a_length != b_length) return false;
  for (int32_t i = 0; i < a_length; ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

bool ini_names_equal(const EngineString& a, const EngineString& b) {
  return ini_names_equal(a.data, a.length, b.data, b.length);
}

bool ini_names_equal(const char* text, int32_t length, const char* wanted) {
  return ini_names_equal(text, length, wanted, static_cast<int32_t>(std::strlen(wanted)));
}

const IniSection* ini_document_find_section(const IniDocument& document, const EngineString& name) {
  const int32_t s = find_section(document, name.data, name.length);
  return s >= 0 ? &document.sections.data[s] : nullptr;
}

const IniPair* ini_section_find_pair(const IniSection& section, const EngineString& key) {
  for (int32_t k = 0; k < section.pairs.count; ++k) {
    if (ini_names_equal(section.pairs.data[k].key, key)) return &section.pairs.data[k];
  }
  return nullptr;
}

EngineString ini_document_get(const IniDocument& document, const EngineString& section, const EngineString& key,
                              const EngineString& fallback) {
  const int32_t s = find_section(document, section.data, section.length);
  const int32_t k = s >= 0 ? find_pair(document, s, key.data, key.length) : -1;
  return k >= 0 ? document.sections.data[s].pairs.data[k].value : fallback;
}

namespace {

// The document's text, handed to put(bytes, n) in pieces.
template <typename Put>
void put_document_text(const IniDocument& document, Put&& put) {
  const auto add = [&put](const auto& s) {
    if (s.length > 0) put(s.data, static_cast<size_t>(s.length));
  };
  const auto add_text = [&put](const char* text) { put(text, std::strlen(text)); };
  const IniName* before = nullptr;  // the name of the section written last
  const auto add_section = [&](const IniSection& section) {
    // A header alone reads back as nothing: a section without pairs is not written.
    if (section.pairs.count == 0) return;
    // A section sharing the name of the one before, as "[]" gave it, is
    // written "[]" again: the name once for each cost its bytes each time.
    const bool shared = before != nullptr && section.name.length > 0 && before->data == section.name.data;
    add_text("[");
    if (!shared) add(section.name);
    add_text("]");
    add_text(INI_LINE_END);
    before = &section.name;
    for (int32_t k = 0; k < section.pairs.count; ++k) {
      add(section.pairs.data[k].key);
      add_text("=");
      if (section.pairs.data[k].value.length > 0) {
        add(section.pairs.data[k].value);
      } else {
        add_text(INI_EMPTY_VALUE_TEXT);
      }
      add_text(INI_LINE_END);
    }
  };
  // "[]" names the section "" only before any other header: sections of
  // that name go first.
  for (int32_t i = 0; i < document.sections.count; ++i) {
    if (document.sections.data[i].name.length == 0) add_section(document.sections.data[i]);
  }
  for (int32_t i = 0; i < document.sections.count; ++i) {
    if (document.sections.data[i].name.length != 0) add_section(document.sections.data[i]);
  }
}

// Bytes gathered before each write of the write-back.
constexpr size_t WRITE_BACK_PIECE = 64 << 10;

void log_write_back_failed(const char* name) {
  try {
    append_error_log((std::string(INI_WRITE_BACK_FAILED) + log_name(name) + "\n").c_str());
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace

std::string ini_document_text(const IniDocument& document) {
  std::string text;
  put_document_text(document, [&text](const char* bytes, size_t n) { text.append(bytes, n); });
  return text;
}

int64_t ini_document_held_bytes(const IniDocument& document) {
  const auto index_bytes = [](const IniNameIndex& index) {
    const int64_t repeated = index.repeated ? static_cast<int64_t>(index.repeated->size()) * 48 : 0;
    return static_cast<int64_t>(index.slots.capacity() * sizeof(uint32_t)) + repeated;
  };
  int64_t held = static_cast<int64_t>(document.sections.capacity) * static_cast<int64_t>(sizeof(IniSection)) +
                 document.file_name.capacity + index_bytes(document.section_index);
  const char* shared = nullptr;
  for (int32_t i = 0; i < document.sections.count; ++i) {
    const IniSection& section = document.sections.data[i];
    if (section.name.length > 0 && section.name.data != shared) {
      held += static_cast<int64_t>(sizeof(NameBlock)) + section.name.length + 1;
      shared = section.name.data;
    }
    held += static_cast<int64_t>(section.pairs.capacity) * static_cast<int64_t>(sizeof(IniPair));
    for (int32_t k = 0; k < section.pairs.count; ++k) {
      held += section.pairs.data[k].key.capacity + section.pairs.data[k].value.capacity;
    }
  }
  for (const auto& keys : document.key_indexes) held += index_bytes(keys.second) + 64;
  return held;
}

void ini_document_write_back(IniDocument& document) {
  if (document.dirty != 1 || document.file_name.length <= 0) return;
  // A document from a memory file or the media pack stays in memory.
  if (has_memory_file_prefix(document.file_name.data)) return;
  // Its file was never read: written, the document would replace it.
  if (document.unread) {
    log_write_back_failed(document.file_name.data);
    return;
  }
  // Written in pieces: the whole text at once needed as much memory as the
  // document again, and a document that had it could fail there.
  bool written = false;
  FileReplacement replacement;
  bool begun = false;
  try {
    begun = begin_file_replacement(document.file_name.data, replacement);
    if (begun) {
      std::string piece;
      piece.reserve(WRITE_BACK_PIECE);
      put_document_text(document, [&](const char* bytes, size_t n) {
        piece.append(bytes, n);
        if (piece.size() < WRITE_BACK_PIECE) return;
        file_replacement_write(replacement, piece.data(), static_cast<uint32_t>(piece.size()));
        piece.clear();
      });
      file_replacement_write(replacement, piece.data(), static_cast<uint32_t>(piece.size()));
      begun = false;
      written = finish_file_replacement(replacement, true);
    }
  } catch (const std::bad_alloc&) {
  }
  // A failed write keeps the old file: the sibling goes.
  if (begun) finish_file_replacement(replacement, false);
  if (!written) log_write_back_failed(document.file_name.data);
}

void ini_flush_at_exit() {
  IniDocument& document = ini_document_instance();
  ini_document_write_back(document);
  empty_document(document);
}

bool ini_pair_list_reserve(GrowList<IniPair>& list, int32_t n) { return reserve(list, n); }

void ini_pair_list_clear(GrowList<IniPair>& list, bool release) { clear(list, release); }

void ini_section_list_clear(GrowList<IniSection>& list, bool release) { clear(list, release); }

void ini_open(EngineString name) {
  IniDocument& document = ini_document_instance();
  if (document.dirty && document.file_name.length > 0) ini_document_write_back(document);
  if (name.length <= 0) {
    empty_document(document);
    return;
  }
  begin_load_report();
  bool loaded = false;
  try {
    loaded = ini_document_load(document, name);
  } catch (const std::bad_alloc&) {
    // The file is there and more than memory holds: the document is left
    // empty with its name, as for a file that does not open, and is never
    // written over the file.
    EngineString kept = std::move(document.file_name);
    empty_document(document);
    document.file_name = std::move(kept);
    document.unread = 1;
    note_load_failure(INI_READER, LoadCause::TOO_LARGE, INI_TOO_LARGE_WORD);
  }
  // The empty document stands in; the log says why.
  if (!loaded) log_load_failure(INI_OPEN_COMMAND, name.data);
}

EngineString ini_get(EngineString section, EngineString key, EngineString fallback) {
  return ini_document_get(ini_document_instance(), section, key, fallback);
}

void ini_set(EngineString section, EngineString key, EngineString value) {
  IniDocument& document = ini_document_instance();
  int32_t s = find_section(document, section.data, section.length);
  if (key.length <= 0) {
    if (s < 0) return;
    if (document.key_indexes.count(s) != 0) document.key_indexes.erase(s);
    const int32_t last = document.sections.count - 1;
    remove_indexed(document.sections, document.section_index, SectionNames{document.sections}, s);
    const auto moved = document.key_indexes.find(last);
    if (moved != document.key_indexes.end() && last != s) {
      document.key_indexes[s] = std::move(moved->second);
      document.key_indexes.erase(last);
    }
    document.dirty = 1;
    return;
  }
  // What would not read back the same is refused before anything changes,
  // also where an empty value would make only the section.
  const char* refused = nullptr;
  if (s < 0 && !section_name_reads_back(section)) {
    refused = INI_REFUSED_SECTION;
  } else if (value.length > 0 && !value_reads_back(value)) {
    refused = INI_REFUSED_VALUE;
  } else if ((s < 0 || find_pair(document, s, key.data, key.length) < 0) && !key_reads_back(key)) {
    refused = INI_REFUSED_KEY;
  }
  if (refused != nullptr) {
    log_refused_set(section, key, refused);
    return;
  }
  if (s < 0) {
    make_room_for_one(document.sections);
    s = document.sections.count;
    document.sections.data[s].name = IniName(section);
    document.sections.data[s].pairs = GrowList<IniPair>(INI_SET_PAIRS_STEP, INI_SET_PAIRS_FIRST);
    ++document.sections.count;
    index_add(document.section_index, SectionNames{document.sections}, s);
  }
  IniSection& found = document.sections.data[s];
  const int32_t k = find_pair(document, s, key.data, key.length);
  if (k >= 0) {
    if (value.length <= 0) {
      const auto keys = document.key_indexes.find(s);
      if (keys != document.key_indexes.end()) {
        remove_indexed(found.pairs, keys->second, PairKeys{found.pairs}, k);
      } else {
        remove_by_moving_last(found.pairs, k);
      }
    } else {
      found.pairs.data[k].value = std::move(value);
    }
    document.dirty = 1;
    return;
  }
  if (value.length <= 0) return;
  make_room_for_one(found.pairs);
  found.pairs.data[found.pairs.count++] = IniPair{std::move(key), std::move(value)};
  const auto keys = document.key_indexes.find(s);
  if (keys != document.key_indexes.end()) {
    index_add(keys->second, PairKeys{found.pairs}, found.pairs.count - 1);
  } else {
    index_keys_when_large(document, s, found.pairs.count);
  }
  document.dirty = 1;
}
