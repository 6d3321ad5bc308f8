#include "files/ini_store.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core/ascii_case.h"
#include "core/exit_release.h"
#include "files/file_channel.h"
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

int32_t find_section(const IniDocument& document, const EngineString& name) {
  for (int32_t i = 0; i < document.sections.count; ++i) {
    if (ini_names_equal(document.sections.data[i].name, name)) return i;
  }
  return -1;
}

int32_t find_pair(const IniSection& section, const EngineString& key) {
  for (int32_t i = 0; i < section.pairs.count; ++i) {
    if (ini_names_equal(section.pairs.data[i].key, key)) return i;
  }
  return -1;
}

// Moves the last element into slot i and drops the last.
template <typename T>
void remove_by_moving_last(GrowList<T>& list, int32_t i) {
  const int32_t last = list.count - 1;
  if (i != last) list.data[i] = std::move(list.data[last]);
  list.data[last] = T();
  list.count = last;
}

// Room for one more section by the list's growth rule. The sections move
// across: copied, each would get a fresh pair list of the first capacity,
// 512 pairs, and every growth would copy every pair.
void make_room_for_section(GrowList<IniSection>& sections) {
  if (sections.count < sections.capacity) return;
  reserve(sections, sections.count + 1);
}

// What one line of INI text holds.
struct IniLine {
  enum Kind { NOTHING, HEADER, PAIR } kind = NOTHING;
  const char* start = nullptr;  // the header's name, or the key
  const char* end = nullptr;
  const char* value = nullptr;  // a pair's value, up to the line's end
};

IniLine classify_line(const char* line) {
  IniLine result;
  const char* p = line;
  while (is_blank(*p)) ++p;
  if (*p == 0 || *p == ';') return result;
  if (*p == '[') {
    ++p;
    while (is_blank(*p)) ++p;
    const char* start = p;
    // Written back, a name with blanks or "=" reads again only when the
    // header runs to the "]" that ends its line.
    const char* end = start + std::strlen(start);
    while (end > start && is_blank(end[-1])) --end;
    if (end > start && end[-1] == ']') {
      --end;
      while (end > start && is_blank(end[-1])) --end;
    } else {
      end = start;
      while (*end && !is_blank(*end) && *end != '=') ++end;
      if (end > start && end[-1] == ']') --end;
    }
    result.kind = IniLine::HEADER;
    result.start = start;
    result.end = end;
    return result;
  }
  // A key runs to its "=", blanks inside it and all.
  const char* key_start = p;
  while (*p && *p != '=') ++p;
  if (*p == 0) return result;
  const char* key_end = p;
  while (key_end > key_start && is_blank(key_end[-1])) --key_end;
  ++p;
  while (is_blank(*p)) ++p;
  if (*p == 0) return result;
  result.kind = IniLine::PAIR;
  result.start = key_start;
  result.end = key_end;
  result.value = p;
  return result;
}

// The sections that the lines from the channel's place to its end make: a
// header closes a section when pairs came before it, and so does the end.
int64_t count_sections(FileChannel& lines) {
  char line[INI_LINE_BUFFER];
  int64_t sections = 0;
  bool collecting = false;
  while (file_channel_read_line(lines, line, INI_LINE_BUFFER)) {
    const IniLine::Kind kind = classify_line(line).kind;
    if (kind == IniLine::HEADER && collecting) {
      ++sections;
      collecting = false;
    } else if (kind == IniLine::PAIR) {
      collecting = true;
    }
  }
  return collecting ? sections + 1 : sections;
}

// The pairs collected so far become a section of the current name, holding
// just those pairs.
void close_section(IniDocument& document, const EngineString& name, std::vector<IniPair>& collected) {
  if (collected.empty()) return;
  make_room_for_section(document.sections);
  IniSection& section = document.sections.data[document.sections.count++];
  section.name = name;
  section.pairs = GrowList<IniPair>(INI_LOADED_PAIRS_STEP, INI_LOADED_PAIRS_FIRST);
  reserve_exactly(section.pairs, static_cast<int32_t>(collected.size()));
  for (IniPair& pair : collected) section.pairs.data[section.pairs.count++] = std::move(pair);
  collected.clear();
}

void parse_line(IniDocument& document, const char* line, EngineString& current, std::vector<IniPair>& collected) {
  const IniLine parsed = classify_line(line);
  if (parsed.kind == IniLine::HEADER) {
    close_section(document, current, collected);
    if (parsed.end > parsed.start) current = text_of(parsed.start, parsed.end);
  } else if (parsed.kind == IniLine::PAIR) {
    collected.push_back(IniPair{text_of(parsed.start, parsed.end), EngineString(parsed.value)});
    string_strip_control(collected.back().value);
  }
}

void empty_document(IniDocument& document) {
  document.dirty = 0;
  string_release(document.file_name);
  ini_section_list_clear(document.sections, true);
}

}  // namespace

IniDocument& ini_document_instance() {
  static IniDocument* document = [] {
    register_exit_write_back(ini_flush_at_exit);
    return new IniDocument();
  }();
  return *document;
}

void ini_document_parse(IniDocument& document, FileChannel& channel) {
  EngineString current;
  std::vector<IniPair> collected;
  char line[INI_LINE_BUFFER];
  skip_byte_order_mark(channel);
  // A disk file is read whole and its lines cut from memory: line reads on
  // the file itself cost a read and a seek back per line.
  std::vector<uint8_t> bytes;
  FileChannel in_memory;
  FileChannel* lines = &channel;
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
    in_memory.memory = bytes.data();
    in_memory.size = static_cast<int32_t>(bytes.size());
    lines = &in_memory;
  }
  // Counted first and reserved once: a list grown a step at a time moves
  // every section at each step.
  const int32_t start = lines->position;
  const int64_t wanted = document.sections.count + count_sections(*lines);
  lines->position = start;
  if (wanted <= INT32_MAX) reserve_exactly(document.sections, static_cast<int32_t>(wanted));
  while (file_channel_read_line(*lines, line, INI_LINE_BUFFER)) parse_line(document, line, current, collected);
  close_section(document, current, collected);
  in_memory.memory = nullptr;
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
  const int32_t s = find_section(document, name);
  return s >= 0 ? &document.sections.data[s] : nullptr;
}

const IniPair* ini_section_find_pair(const IniSection& section, const EngineString& key) {
  const int32_t k = find_pair(section, key);
  return k >= 0 ? &section.pairs.data[k] : nullptr;
}

EngineString ini_document_get(const IniDocument& document, const EngineString& section, const EngineString& key,
                              const EngineString& fallback) {
  const IniSection* found = ini_document_find_section(document, section);
  const IniPair* pair = found != nullptr ? ini_section_find_pair(*found, key) : nullptr;
  return pair != nullptr ? pair->value : fallback;
}

std::string ini_document_text(const IniDocument& document) {
  std::string text;
  const auto add = [&text](const EngineString& s) { text.append(s.data, static_cast<size_t>(s.length > 0 ? s.length : 0)); };
  for (int32_t i = 0; i < document.sections.count; ++i) {
    const IniSection& section = document.sections.data[i];
    text += '[';
    add(section.name);
    text += ']';
    text += INI_LINE_END;
    for (int32_t k = 0; k < section.pairs.count; ++k) {
      add(section.pairs.data[k].key);
      text += '=';
      add(section.pairs.data[k].value);
      text += INI_LINE_END;
    }
  }
  return text;
}

void ini_document_write_back(IniDocument& document) {
  if (document.dirty != 1 || document.file_name.length <= 0) return;
  // A document from a memory file or the media pack stays in memory.
  if (has_memory_file_prefix(document.file_name.data)) return;
  write_store_file(document.file_name.data, ini_document_text(document), INI_WRITE_BACK_FAILED);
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
  if (name.length > 0) {
    begin_load_report();
    // The empty document stands in; the log says the file was not there.
    if (!ini_document_load(document, name)) log_load_failure(INI_OPEN_COMMAND, name.data);
  } else {
    empty_document(document);
  }
}

EngineString ini_get(EngineString section, EngineString key, EngineString fallback) {
  return ini_document_get(ini_document_instance(), section, key, fallback);
}

void ini_set(EngineString section, EngineString key, EngineString value) {
  IniDocument& document = ini_document_instance();
  int32_t s = find_section(document, section);
  if (key.length <= 0) {
    if (s < 0) return;
    remove_by_moving_last(document.sections, s);
    document.dirty = 1;
    return;
  }
  if (s < 0) {
    make_room_for_section(document.sections);
    document.sections.data[document.sections.count].name = section;
    document.sections.data[document.sections.count].pairs = GrowList<IniPair>(INI_SET_PAIRS_STEP, INI_SET_PAIRS_FIRST);
    s = document.sections.count++;
  }
  IniSection& found = document.sections.data[s];
  const int32_t k = find_pair(found, key);
  if (k >= 0) {
    if (value.length <= 0) {
      remove_by_moving_last(found.pairs, k);
    } else {
      found.pairs.data[k].value = value;
    }
    document.dirty = 1;
    return;
  }
  if (value.length <= 0) return;
  if (found.pairs.count >= found.pairs.capacity) ini_pair_list_reserve(found.pairs, found.pairs.count + 1);
  append(found.pairs, IniPair{key, value});
  document.dirty = 1;
}
