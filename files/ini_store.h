// The INI store: INI text files held in memory as documents of named
// sections with key/value pairs; the game's one process-wide document and
// its three commands.
#pragma once
#include <cstdint>
#include <string>

#include "core/engine_string.h"
#include "core/grow_list.h"

struct FileChannel;

struct IniPair {
  EngineString key;
  EngineString value;
};

struct IniSection {
  EngineString name;
  GrowList<IniPair> pairs;
};

struct IniDocument {
  GrowList<IniSection> sections;
  EngineString file_name;  // the resolved name it was loaded from; "" = none
  uint8_t dirty = 0;       // 1 after a change by ini_set
};

// Growth of the lists.
// The command a file that is not there names in the engine log.
constexpr const char* INI_OPEN_COMMAND = "ini_open";
constexpr int32_t INI_LOADED_SECTIONS_STEP = 16;
constexpr int32_t INI_LOADED_SECTIONS_FIRST = 8;
constexpr int32_t INI_LOADED_PAIRS_STEP = 32;
constexpr int32_t INI_LOADED_PAIRS_FIRST = 32;
// A section made by ini_set starts with room for its one pair (a first
// capacity of 512 pairs cost 16 KB a section) and grows by a few.
constexpr int32_t INI_SET_PAIRS_STEP = 8;
constexpr int32_t INI_SET_PAIRS_FIRST = 1;
// Lines are read into a buffer of this many bytes.
constexpr int32_t INI_LINE_BUFFER = 1024;

constexpr const char* INI_LINE_END = "\r\n";
constexpr const char* INI_WRITE_BACK_FAILED = "INI write-back failed: ";

// The process-wide document, made on the first call, which also registers
// ini_flush_at_exit.
IniDocument& ini_document_instance();
// Replaces the document's content with the file that the name resolves to
// through the memory resolver (the name itself when it does not resolve).
// A file that does not open leaves an empty document that keeps the name,
// and false.
bool ini_document_load(IniDocument& document, const EngineString& name);
// Reads the INI text of an open channel into the document's sections (after
// whatever they hold), line by line up to the end.
void ini_document_parse(IniDocument& document, FileChannel& channel);
// The first matching pair's value in the first matching section (names
// compared ignoring ASCII letter case), else the default.
EngineString ini_document_get(const IniDocument& document, const EngineString& section, const EngineString& key,
                              const EngineString& fallback);
// The lookups ini_document_get makes: the first section of the name, the
// first pair of the key in a section; null when there is none.
const IniSection* ini_document_find_section(const IniDocument& document, const EngineString& name);
const IniPair* ini_section_find_pair(const IniSection& section, const EngineString& key);
// How names of sections and keys compare: bytewise, ASCII letter case ignored.
bool ini_names_equal(const char* a, int32_t a_length, const char* b, int32_t b_length);
bool ini_names_equal(const EngineString& a, const EngineString& b);
// The length bytes of text against a NUL-terminated name.
bool ini_names_equal(const char* text, int32_t length, const char* wanted);
// Writes a dirty document with a file name back to its file (never a
// memory-file name), through a sibling file; a failure is logged.
void ini_document_write_back(IniDocument& document);
// The INI text that write-back writes.
std::string ini_document_text(const IniDocument& document);
void ini_flush_at_exit();
bool ini_pair_list_reserve(GrowList<IniPair>& list, int32_t n);
void ini_pair_list_clear(GrowList<IniPair>& list, bool release);
void ini_section_list_clear(GrowList<IniSection>& list, bool release);

// The game's commands on the process-wide document.
void ini_open(EngineString name);
EngineString ini_get(EngineString section, EngineString key, EngineString fallback);
void ini_set(EngineString section, EngineString key, EngineString value);
