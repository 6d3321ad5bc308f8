// The INI store: INI text files held in memory as documents of named
// sections with key/value pairs; the game's one process-wide document and
// its three commands.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine_string.h"
#include "core/grow_list.h"

struct FileChannel;

struct IniPair {
  EngineString key;
  EngineString value;
};

// A section's name. The sections that "[]" headers give one name share its
// text: a copy for each cost the name's bytes for every five of the file.
// data is never null and ends with a zero byte.
class IniName {
 public:
  IniName() noexcept = default;
  IniName(const char* text, int32_t length);
  explicit IniName(const EngineString& text) : IniName(text.data, text.length) {}
  IniName(const IniName& other) noexcept : data(other.data), length(other.length) { hold(); }
  IniName(IniName&& other) noexcept : data(other.data), length(other.length) {
    other.data = "";
    other.length = 0;
  }
  IniName& operator=(const IniName& other) noexcept;
  IniName& operator=(IniName&& other) noexcept;
  ~IniName() { release(); }
  // The text as an engine string of its own.
  operator EngineString() const;  // NOLINT: a name reads as the text it is

  const char* data = "";
  int32_t length = 0;

 private:
  void hold() noexcept;
  void release() noexcept;
};

struct IniSection {
  IniName name;
  GrowList<IniPair> pairs;
};

// Where the first section of each name, or the first pair of each key,
// sits: open addressing, hashed with a key drawn once per process, so that
// no file can make its names collide.
struct IniNameIndex {
  std::vector<uint32_t> slots;  // element number + 1 and hash bits; 0 = free
  int32_t used = 0;
  uint8_t duplicates = 0;     // 1 once a name came again after its first
  uint8_t element_bits = 12;  // the low bits of a slot that hold the number
  // Made by the first removal that meets duplicates: every element of a
  // name held more than once, by its name's hash and its number, so that
  // the next of a removed first is found without a scan of the list.
  // Held apart: a small section's index stays small.
  std::unique_ptr<std::set<std::pair<uint64_t, int32_t>>> repeated;
};

struct IniDocument {
  GrowList<IniSection> sections;
  EngineString file_name;  // the resolved name it was loaded from; "" = none
  uint8_t dirty = 0;       // 1 after a change by ini_set
  // 1 when the file is there but memory could not hold it: the document
  // stays empty and is never written over the file it could not read.
  uint8_t unread = 0;
  IniNameIndex section_index;
  // The key index of each section of more than INI_SCANNED_PAIRS pairs, by
  // section number; smaller sections are scanned.
  std::unordered_map<int32_t, IniNameIndex> key_indexes;
};

// Growth of the lists.
// The command a file that is not there names in the engine log.
constexpr const char* INI_OPEN_COMMAND = "ini_open";
// The reader and its word in the log line of a file memory cannot hold.
constexpr const char* INI_READER = "INI";
constexpr const char* INI_TOO_LARGE_WORD = "more than memory holds";
constexpr int32_t INI_LOADED_SECTIONS_STEP = 16;
constexpr int32_t INI_LOADED_SECTIONS_FIRST = 8;
constexpr int32_t INI_LOADED_PAIRS_STEP = 32;
constexpr int32_t INI_LOADED_PAIRS_FIRST = 32;
// A section made by ini_set starts with room for its one pair (a first
// capacity of 512 pairs cost 16 KB a section) and grows by a few.
constexpr int32_t INI_SET_PAIRS_STEP = 8;
constexpr int32_t INI_SET_PAIRS_FIRST = 1;
// A section of at most this many pairs is searched pair by pair.
constexpr int32_t INI_SCANNED_PAIRS = 32;

constexpr const char* INI_LINE_END = "\r\n";
constexpr const char* INI_WRITE_BACK_FAILED = "INI write-back failed: ";
// A value of control bytes only reads as an empty value; one such byte
// writes it so that it reads back the same.
constexpr const char* INI_EMPTY_VALUE_TEXT = "\x01";
// ini_set refuses what the file could not give back the same:
//   ini_set: refused [<section>] <key>: <reason>
// with the names as log lines show them (log_name).
constexpr const char* INI_SET_REFUSED = "ini_set: refused ";
// Names are held to other readers of the file too (a lone CR ends their
// line, a name's outer blanks are dropped, there is no section ""); a
// value only to what the engine reads back: its trailing spaces stay.
constexpr const char* INI_REFUSED_SECTION =
    "a section name cannot be empty, begin or end with a blank, or hold a line feed, a carriage return or a zero byte";
constexpr const char* INI_REFUSED_KEY =
    "a key cannot begin or end with a blank, begin with \";\" or \"[\", or hold \"=\", a line feed, a carriage return "
    "or a zero byte";
constexpr const char* INI_REFUSED_VALUE =
    "a value cannot begin with a blank, end with a control byte, or hold a line feed, a carriage return or a zero "
    "byte";

// The process-wide document, made on the first call, which also registers
// ini_flush_at_exit.
IniDocument& ini_document_instance();
// Replaces the document's content with the file that the name resolves to
// through the memory resolver (the name itself when it does not resolve).
// A file that does not open leaves an empty document that keeps the name,
// and false.
bool ini_document_load(IniDocument& document, const EngineString& name);
// Reads the INI text of an open channel into the document's sections (after
// whatever they hold), line by line up to the end; a line is read whole,
// however long.
void ini_document_parse(IniDocument& document, FileChannel& channel);
// The first matching pair's value in the first matching section (names
// compared ignoring ASCII letter case), else the default. Both are found
// through the document's indexes, in a time that does not grow with the
// number of sections or pairs.
EngineString ini_document_get(const IniDocument& document, const EngineString& section, const EngineString& key,
                              const EngineString& fallback);
// The first section of the name; the first pair of the key in a section
// (pair by pair: the document's key indexes are not at hand); null when
// there is none.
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
// The bytes the document holds: its lists, names, keys, values and indexes
// (a name that sections share counted once).
int64_t ini_document_held_bytes(const IniDocument& document);
void ini_flush_at_exit();
bool ini_pair_list_reserve(GrowList<IniPair>& list, int32_t n);
void ini_pair_list_clear(GrowList<IniPair>& list, bool release);
void ini_section_list_clear(GrowList<IniSection>& list, bool release);

// The game's commands on the process-wide document.
// A file memory cannot hold fails its open as too large (one log line): the
// document is left empty with the name and is not written over the file.
void ini_open(EngineString name);
EngineString ini_get(EngineString section, EngineString key, EngineString fallback);
// Refuses, with one log line and no change, a new section name, a new key
// or a value that the written file would not give back the same, to the
// engine or to other readers; the names are judged for every call that
// would make them, an empty value's included.
void ini_set(EngineString section, EngineString key, EngineString value);
