// INI parsing of arbitrary bytes read through a memory file: lookups, the
// written text, and that text parsing back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/file_channel.h"
#include "files/ini_store.h"
#include "files/memory_blocks.h"

namespace {

// The sections whose pairs are looked up, besides the last.
constexpr int32_t LOOKED_UP_SECTIONS = 64;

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

bool lines_fit(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos || end - start >= static_cast<size_t>(INI_LINE_BUFFER) - 1) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  IniDocument document;
  const std::string text = parse_to_text(data, size, document);
  check(document.dirty == 0);
  // A value of control bytes only is stored empty, and written "key=" it
  // would read back as no pair at all.
  bool empty_value = false;
  for (int32_t s = 0; s < document.sections.count; ++s) {
    const IniSection& section = document.sections.data[s];
    check(section.pairs.count > 0);
    // A lookup searches the sections from the first: looked up for every
    // section, a file of thousands would cost the square of their count.
    const bool looked_up = s < LOOKED_UP_SECTIONS || s == document.sections.count - 1;
    for (int32_t k = 0; k < section.pairs.count; ++k) {
      const IniPair& pair = section.pairs.data[k];
      empty_value = empty_value || pair.value.length == 0;
      if (!looked_up) continue;
      const EngineString value = ini_document_get(document, section.name, pair.key, EngineString("?"));
      check(value.length >= 0 && value.data[value.length] == 0);
    }
  }
  if (!empty_value && lines_fit(text)) {
    IniDocument again;
    check(parse_to_text(text.data(), text.size(), again) == text);
  }
  return 0;
}
