// INI parsing of arbitrary bytes read through a memory file: lookups through
// the indexes against a search of every section and pair, the written text
// parsing back to itself, and removals and changes made by ini_set keeping
// the lookups right and the text they leave reading back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/file_channel.h"
#include "files/ini_store.h"
#include "files/memory_blocks.h"

namespace {

// The sections, and the pairs of each, whose lookups are checked against a
// full search (a search for each of thousands would cost their square).
constexpr int32_t CHECKED = 16;
// The ini_set calls made on the document, each chosen by one input byte.
constexpr size_t CHANGES = 24;

void check(bool condition) {
  if (!condition) std::abort();
}

std::string parse_to_text(const void* bytes, size_t size, IniDocument& document) {
  const uint32_t id = register_memory_copy(bytes, static_cast<uint32_t>(size));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(size), id, name);
  ini_document_load(document, EngineString(name));
  unregister_memory_block(id);
  return ini_document_text(document);
}

// The value a full search finds: the first pair of the key in the first
// section of the name.
const EngineString* searched(const IniDocument& document, const EngineString& section, const EngineString& key) {
  for (int32_t s = 0; s < document.sections.count; ++s) {
    if (!ini_names_equal(document.sections.data[s].name, section)) continue;
    const IniPair* pair = ini_section_find_pair(document.sections.data[s], key);
    return pair != nullptr ? &pair->value : nullptr;
  }
  return nullptr;
}

bool checked(int32_t i, int32_t count) { return i < CHECKED || i == count - 1; }

void check_lookups(const IniDocument& document) {
  const EngineString missing("\n?");
  for (int32_t s = 0; s < document.sections.count; ++s) {
    if (!checked(s, document.sections.count)) continue;
    const IniSection& section = document.sections.data[s];
    int32_t first = 0;
    while (!ini_names_equal(document.sections.data[first].name, section.name)) ++first;
    check(ini_document_find_section(document, section.name) == &document.sections.data[first]);
    for (int32_t k = 0; k < section.pairs.count; ++k) {
      if (!checked(k, section.pairs.count)) continue;
      const IniPair& pair = section.pairs.data[k];
      const EngineString value = ini_document_get(document, section.name, pair.key, missing);
      const EngineString* expected = searched(document, section.name, pair.key);
      check(value.length >= 0 && value.data[value.length] == 0);
      // A pair of a later section of the name is found by neither.
      check(string_equal(value, expected != nullptr ? *expected : missing));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  IniDocument document;
  const std::string text = parse_to_text(data, size, document);
  check(document.dirty == 0);
  for (int32_t s = 0; s < document.sections.count; ++s) check(document.sections.data[s].pairs.count > 0);
  check_lookups(document);
  IniDocument again;
  check(parse_to_text(text.data(), text.size(), again) == text);

  // Removals and changes on the process-wide document, read from the same
  // bytes (a memory file: nothing is written back).
  const uint32_t id = register_memory_copy(data, static_cast<uint32_t>(size));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(size), id, name);
  ini_open(EngineString(name));
  IniDocument& open = ini_document_instance();
  for (size_t i = 0; i < CHANGES && i < size && open.sections.count > 0; ++i) {
    const uint8_t choice = data[size - 1 - i];
    const IniSection& section = open.sections.data[choice % open.sections.count];
    const EngineString section_name = section.name;
    const EngineString key = section.pairs.count > 0 ? section.pairs.data[choice % section.pairs.count].key
                                                     : EngineString("k");
    switch (choice % 3) {
      case 0: ini_set(section_name, EngineString(""), EngineString("")); break;
      case 1: ini_set(section_name, key, EngineString("")); break;
      default: ini_set(section_name, key, EngineString("changed")); break;
    }
    check_lookups(open);
  }
  // What the changes left is written so that it reads back the same.
  const std::string changed = ini_document_text(open);
  IniDocument reread;
  check(parse_to_text(changed.data(), changed.size(), reread) == changed);
  ini_open(EngineString(""));
  unregister_memory_block(id);
  return 0;
}
