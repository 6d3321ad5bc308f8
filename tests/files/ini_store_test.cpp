#include "files/ini_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files/load_report.h"
#include "files/media_pack.h"
#include "scratch_folder.h"
#include "support/allocation_budget.h"
#include "support/memory_file.h"

namespace {

namespace fs = std::filesystem;
using scratch::read_bytes;
using scratch::write_bytes;

std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

// The process-wide document starts closed and clean, and the engine's
// resolvers exist, without a pack unless a test sets one.
class IniStore : public scratch::ScratchWithLog {
 protected:
  void SetUp() override {
    ScratchWithLog::SetUp();
    reset_document();
    create_media_pack_resolvers();
  }
  void TearDown() override {
    reset_document();
    destroy_media_pack_resolvers();
    ScratchWithLog::TearDown();
  }
  static void reset_document() {
    ini_document_instance().dirty = 0;
    ini_open(EngineString(""));
  }
  static std::string get(const char* section, const char* key) {
    return text(ini_get(EngineString(section), EngineString(key), EngineString("<default>")));
  }
};

TEST_F(IniStore, ParseRules) {
  const std::string long_value(1500, 'v');
  const struct {
    std::string file;
    std::string written;  // the document as write-back writes it
  } cases[] = {
      {"A=1\r\n[s]\r\nB=2", "[]\r\nA=1\r\n[s]\r\nB=2\r\n"},
      {"Width = 640  \r\n", "[]\r\nWidth=640  \r\n"},
      {"  x =\tv\t\r\n", "[]\r\nx=v\r\n"},
      {"Name = Big Tile\nX=Y=Z\n", "[]\r\nName=Big Tile\r\nX=Y=Z\r\n"},
      {"k = v ; note\nq=\"quoted\"\n", "[]\r\nk=v ; note\r\nq=\"quoted\"\r\n"},
      {"key word\nkey =\nkey\n=word\n", "[]\r\n=word\r\n"},
      {"; comment\n   ;indented\n\n  \t\nk=v\n", "[]\r\nk=v\r\n"},
      // A section "[]" gave the name of the one before is written so again.
      {"[ Graphics ]\nW=1\n[Graphics]x\nW=2\n[]\nW=3\n", "[Graphics]\r\nW=1\r\n[Graphics]x]\r\nW=2\r\n[]\r\nW=3\r\n"},
      {"[Graphics]\n[]\nW=3\n", "[Graphics]\r\nW=3\r\n"},
      {"[empty]\n[full]\nk=v\n[trailing]\n", "[full]\r\nk=v\r\n"},
      {"[a=b]\nk=v\n[ ]\nj=w\n", "[a=b]\r\nk=v\r\n[]\r\nj=w\r\n"},
      {"[a]\nk=v\n[a]\nj=w\n[]\nx=y\n", "[a]\r\nk=v\r\n[a]\r\nj=w\r\n[]\r\nx=y\r\n"},
      // Without its "]", a header's name ends at a blank or "=".
      {"[a=b\nk=v\n[c =d\nj=w\n[e\tf]\nx=y\n", "[a]\r\nk=v\r\n[c]\r\nj=w\r\n[e\tf]\r\nx=y\r\n"},
      // A header runs to the "]" that ends its line; without one, to a blank.
      {"[ Player One ]  \nk=v\n[Player Two\nk=w\n[Player Three] x\nk=u\n[a]]\t\nk=t\n",
       "[Player One]\r\nk=v\r\n[Player]\r\nk=w\r\n[Player]\r\nk=u\r\n[a]]\r\nk=t\r\n"},
      // A key runs to its "=", its outer blanks left out.
      {"Move Left = A\n  high\tscore  =1200\nno equals here\n", "[]\r\nMove Left=A\r\nhigh\tscore=1200\r\n"},
      {"[Video]\nW=1\n[Video]\nW=2\n", "[Video]\r\nW=1\r\n[Video]\r\nW=2\r\n"},
      {"k=" + long_value + "\n", "[]\r\nk=" + long_value + "\r\n"},  // a long line is read whole
      // Control bytes only: an empty value, written so that it reads back.
      {"k= \x1d\n", "[]\r\nk=" + std::string(INI_EMPTY_VALUE_TEXT) + "\r\n"},
      {"k=" + std::string(INI_EMPTY_VALUE_TEXT) + "\r\n", "[]\r\nk=" + std::string(INI_EMPTY_VALUE_TEXT) + "\r\n"},
      {std::string("a=1\0b=2\nc=3\n", 12), "[]\r\na=1\r\nc=3\r\n"},  // a line ends at a zero byte
      {"", ""},
  };
  for (const auto& c : cases) {
    write_bytes("case.ini", c.file);
    IniDocument document;
    ini_document_load(document, EngineString("case.ini"));
    EXPECT_EQ(ini_document_text(document), c.written) << c.file;
    EXPECT_EQ(text(document.file_name), "case.ini");
    EXPECT_EQ(document.dirty, 0);
    EXPECT_EQ(document.sections.grow_step, INI_LOADED_SECTIONS_STEP);
    EXPECT_EQ(document.sections.first_capacity, INI_LOADED_SECTIONS_FIRST);
  }
}

// Windows editors begin a file with a UTF-8 byte-order mark; it hid the
// first section. Only a whole mark at the very start is passed over.
TEST_F(IniStore, AByteOrderMarkAtTheStartIsPassedOver) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    std::string file;
    std::string width;    // Video/Width
    std::string written;  // the document as write-back writes it
  } cases[] = {
      {mark + "[Video]\r\nWidth=640\r\n", "640", "[Video]\r\nWidth=640\r\n"},
      {mark + "Width=640\n[Video]\nWidth=800\n", "800", "[]\r\nWidth=640\r\n[Video]\r\nWidth=800\r\n"},
      {mark, "<default>", ""},
      {mark + mark + "[Video]\nWidth=640\n", "<default>", "[]\r\nWidth=640\r\n"},
      {"\xEF\xBB[Video]\nWidth=640\n", "<default>", "[]\r\nWidth=640\r\n"},
      {"[Video]\nWidth=640\n" + mark + "[Audio]\nRate=1\n", "640", "[Video]\r\nWidth=640\r\nRate=1\r\n"},
  };
  for (const auto& c : cases) {
    write_bytes("marked.ini", c.file);
    const test_support::MemoryFile memory(c.file);
    for (const char* name : {"marked.ini", memory.name()}) {
      IniDocument document;
      ini_document_load(document, EngineString(name));
      EXPECT_EQ(text(ini_document_get(document, EngineString("Video"), EngineString("Width"), EngineString("<default>"))),
                c.width)
          << c.file << " from " << name;
      EXPECT_EQ(ini_document_text(document), c.written) << c.file << " from " << name;
    }
  }
  // Written back without a mark.
  write_bytes("marked.ini", mark + "[Video]\r\nWidth=640\r\n");
  ini_open(EngineString("marked.ini"));
  EXPECT_EQ(get("Video", "Width"), "640");
  ini_set(EngineString("Video"), EngineString("Height"), EngineString("480"));
  ini_open(EngineString(""));
  EXPECT_EQ(read_bytes("marked.ini"), "[Video]\r\nWidth=640\r\nHeight=480\r\n");
}

// Names with blanks: what ini_set makes is written back and read again
// the same, and a file in the shape other programs write (blanks around
// "=", a blank line after each section) is found by its names.
TEST_F(IniStore, NamesWithBlanksReadBack) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } names[] = {
      {"Player One", "Move Left", "A"},
      {"Player One", "high score", "1200"},
      {"Key Bindings", "Jump", "space bar"},
      {"a\tb", "c\td", "e"},
      {"[Tricky]]", "x", "1"},
  };
  ini_open(EngineString("names.ini"));
  for (const auto& n : names) ini_set(EngineString(n.section), EngineString(n.key), EngineString(n.value));
  ini_open(EngineString(""));
  EXPECT_EQ(read_bytes("names.ini"),
            "[Player One]\r\nMove Left=A\r\nhigh score=1200\r\n[Key Bindings]\r\nJump=space bar\r\n"
            "[a\tb]\r\nc\td=e\r\n[[Tricky]]]\r\nx=1\r\n");
  ini_open(EngineString("names.ini"));
  EXPECT_EQ(get("player one", "MOVE LEFT"), "A");
  EXPECT_EQ(get("Player One", "high score"), "1200");
  EXPECT_EQ(get("Key Bindings", "jump"), "space bar");
  EXPECT_EQ(get("A\tB", "C\tD"), "e");
  EXPECT_EQ(get("[Tricky]]", "x"), "1");
  EXPECT_EQ(get("Player", "Move Left"), "<default>");
  // Written back unchanged after a change, so nothing is lost on a second round.
  ini_set(EngineString("Player One"), EngineString("Lives"), EngineString("3"));
  ini_open(EngineString(""));
  ini_open(EngineString("names.ini"));
  EXPECT_EQ(ini_document_instance().sections.count, 4);
  EXPECT_EQ(get("Player One", "Lives"), "3");
  EXPECT_EQ(get("Player One", "Move Left"), "A");
  ini_open(EngineString(""));

  write_bytes("written.ini",
              "[Key Bindings]\nmove left = a\njump = space bar\n\n[Player One]\nname = Ann Lee\nhigh score = 1200\n\n");
  ini_open(EngineString("written.ini"));
  EXPECT_EQ(get("Key Bindings", "Move Left"), "a");
  EXPECT_EQ(get("key bindings", "jump"), "space bar");
  EXPECT_EQ(get("Player One", "name"), "Ann Lee");
  EXPECT_EQ(get("Player One", "High Score"), "1200");
  // Only the first open, which makes the file, finds nothing to read.
  EXPECT_EQ(log(), load_failure_line(INI_OPEN_COMMAND, "names.ini"));
}

// A file of many small sections costs what its bytes do, from disk and
// from memory alike: what the load asks of operator new stays within 20
// times the file (a list growing by its step copied every section it held,
// and each section took room for 512 pairs: 25,000 sections cost 791 MB),
// and a section then made by ini_set within a few hundred bytes. The budget
// makes a load that asks for more fail where it passes, in every build.
TEST_F(IniStore, ManySectionsCostWhatTheirBytesDo) {
  constexpr int32_t SECTIONS = 4000;
  constexpr int64_t BYTES_PER_FILE_BYTE = 20;
  std::string file;
  for (int32_t i = 0; i < SECTIONS; ++i) file += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  write_bytes("many.ini", file);
  const test_support::MemoryFile memory(file);
  const int64_t allowed = BYTES_PER_FILE_BYTE * static_cast<int64_t>(file.size());
  for (const char* name : {"many.ini", memory.name()}) {
    IniDocument document;
    const EngineString engine_name(name);
    int64_t asked = 0;
    {
      test_support::AllocationBudget budget(allowed);
      ini_document_load(document, engine_name);
      asked = budget.asked();
    }
    EXPECT_LE(asked, allowed) << name;
    EXPECT_EQ(document.sections.count, SECTIONS) << name;
    const EngineString last =
        ini_document_get(document, EngineString("S3999"), EngineString("K"), EngineString("<default>"));
    EXPECT_EQ(text(last), "3999") << name;
  }
  ini_open(EngineString("many.ini"));
  const EngineString section("added");
  const EngineString key("k");
  const EngineString value("v");
  int64_t asked = 0;
  {
    test_support::AllocationBudget budget(allowed);
    ini_set(section, key, value);
    asked = budget.asked();
  }
  // The section list and its index may have grown; the section itself holds
  // its name and one pair.
  const IniDocument& grown = ini_document_instance();
  const int64_t lists = static_cast<int64_t>(sizeof(IniSection)) * grown.sections.capacity +
                        static_cast<int64_t>(sizeof(uint32_t) * grown.section_index.slots.size());
  EXPECT_LE(asked, lists + 512);
  EXPECT_EQ(ini_document_instance().sections.count, SECTIONS + 1);
  EXPECT_EQ(get("s0", "k"), "0");
  EXPECT_EQ(get("added", "k"), "v");
}

// Three letters of a name from a number: 40,000 names no two of which are
// equal ignoring case.
std::string letters(int32_t i) {
  std::string name;
  for (int32_t k = 0; k < 3; ++k, i /= 34) name += static_cast<char>("abcdefghijklmnopqrstuvwxyz01234567"[i % 34]);
  return name;
}

// The files that cost the most memory per byte: the shortest lines that
// make a pair, a section or a new name, sections just past the size that is
// searched pair by pair, and one long line. Each load asks operator new
// for at most 20 times the file's bytes (1,000,000 "k=v" lines asked 32.9
// times: the loader collected each section's pairs in a list of its own,
// grown as it filled, before moving them across), under a budget that
// fails the load past it, from disk and from memory alike.
TEST_F(IniStore, TheCostliestFilesPerByteCostAtMostTwentyTimesTheirBytes) {
  const auto repeat = [](int32_t n, const std::string& text) {
    std::string all;
    all.reserve(text.size() * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) all += text;
    return all;
  };
  const auto numbered = [](int32_t n, std::string (*line)(int32_t)) {
    std::string all;
    for (int32_t i = 0; i < n; ++i) all += line(i);
    return all;
  };
  const std::string long_name(100000, 'n');
  std::string one_letter_keys;  // 43 of them, just past where an index grows
  for (const char key : std::string("abcdefghijklmnopqrstuvwxyz0123456789!#$%&*+")) {
    one_letter_keys += std::string(1, key) + "=v\n";
  }
  const struct {
    const char* shape;
    std::string file;
    int32_t sections;
    const char* section;  // a lookup that must find the value "v"
    std::string key;
    int64_t bytes_per_file_byte = 20;
  } cases[] = {
      {"k=v lines", repeat(1000000, "k=v\n"), 1, "", "K"},
      {"=v lines", repeat(300000, "=v\n"), 1, "", ""},
      {"one-pair sections without names", repeat(200000, "[\n=v\n"), 200000, "", ""},
      {"one-pair sections of one name", repeat(200000, "[a\n=v\n"), 200000, "A", ""},
      {"three-letter keys", numbered(39304, [](int32_t i) { return letters(i) + "=v\n"; }), 1, "", "ZZZ"},
      {"three-letter sections", numbered(39304, [](int32_t i) { return "[" + letters(i) + "\n=v\n"; }), 39304,
       "777", ""},
      {"sections past the scanned size", repeat(5000, "[\n" + repeat(INI_SCANNED_PAIRS + 1, "=v\n")), 5000, "", ""},
      {"sections of one-letter keys past the scanned size", repeat(5000, "[\n" + one_letter_keys), 5000, "", "+"},
      // The sections share the name: each copied it, 16 bytes for 5 of the
      // file, and a long name cost its length for each (a 1 MB name 1,985
      // times its file).
      {"empty headers repeating a name", "[a\n" + repeat(200000, "[\n=v\n"), 200000, "a", ""},
      {"empty headers repeating a long name", "[" + long_name + "\n" + repeat(20000, "[]\n=v\n"), 20000,
       long_name.c_str(), ""},
      {"one long line", "k=" + std::string(1 << 20, 'v') + "\n", 1, "", "k"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    write_bytes("costly.ini", c.file);
    const test_support::MemoryFile memory(c.file);
    const int64_t allowed = c.bytes_per_file_byte * static_cast<int64_t>(c.file.size());
    for (const char* name : {"costly.ini", memory.name()}) {
      IniDocument document;
      const EngineString engine_name(name);
      int64_t asked = 0;
      {
        test_support::AllocationBudget budget(allowed);
        ini_document_load(document, engine_name);
        asked = budget.asked();
      }
      EXPECT_LE(asked, allowed) << name;
      // What it then holds, as the scene loader counts it: no more than was
      // asked, and all of it but the file's bytes read and a sixteenth.
      const int64_t held = ini_document_held_bytes(document);
      EXPECT_LE(held, asked) << name;
      EXPECT_GE(held, asked - static_cast<int64_t>(c.file.size()) - asked / 16) << name;
      EXPECT_EQ(document.sections.count, c.sections) << name;
      const EngineString found =
          ini_document_get(document, EngineString(c.section), EngineString(c.key.c_str()), EngineString("-"));
      EXPECT_EQ(text(found).substr(0, 1), "v") << name;
    }
  }
}

// Sections and keys made one at a time by ini_set cost what they hold: the
// lists grow in proportion to their size (grown by a fixed step, each
// growth moved every section, and each call searched them all: 100,000
// sections took 42 s). What the calls ask of operator new, the copies of
// their arguments and every list that grew included, stays within 40 times
// the file they write.
TEST_F(IniStore, SectionsAndKeysMadeByIniSetCostInProportion) {
  constexpr int32_t MADE = 20000;
  constexpr int64_t ASKED_PER_FILE_BYTE = 40;
  for (const bool sections : {true, false}) {
    SCOPED_TRACE(sections ? "sections" : "keys");
    ini_open(EngineString("made.ini"));
    std::vector<EngineString> names;
    for (int32_t i = 0; i < MADE; ++i) names.emplace_back(("n" + std::to_string(i)).c_str());
    const EngineString fixed("f");
    const EngineString value("v");
    int64_t asked = 0;
    {
      test_support::AllocationBudget budget(ASKED_PER_FILE_BYTE * 16 * MADE);
      for (const EngineString& name : names) sections ? ini_set(name, fixed, value) : ini_set(fixed, name, value);
      asked = budget.asked();
    }
    const std::string written = ini_document_text(ini_document_instance());
    EXPECT_LE(asked, ASKED_PER_FILE_BYTE * static_cast<int64_t>(written.size()));
    EXPECT_EQ(sections ? get("N19999", "F") : get("F", "N19999"), "v");
    ini_open(EngineString(""));
    ini_open(EngineString("made.ini"));
    EXPECT_EQ(ini_document_text(ini_document_instance()), written);
    ini_open(EngineString(""));
    fs::remove("made.ini");
  }
}

// A load counts its sections first and takes room for them once: 100,000
// one-pair sections make one block of half the list's size or more, where
// a list grown as it fills makes many.
TEST_F(IniStore, ALoadOfManySectionsTakesRoomForThemOnce) {
  constexpr int32_t SECTIONS = 100000;
  std::string file;
  for (int32_t i = 0; i < SECTIONS; ++i) file += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  write_bytes("many.ini", file);
  const test_support::MemoryFile memory(file);
  ASSERT_LT(file.size(), SECTIONS / 2 * sizeof(IniSection));  // the file's bytes are not counted
  for (const char* name : {"many.ini", memory.name()}) {
    IniDocument document;
    int32_t large_blocks = 0;
    {
      test_support::LargeAllocationCount large(SECTIONS / 2 * sizeof(IniSection));
      ini_document_load(document, EngineString(name));
      large_blocks = large.count();
    }
    EXPECT_EQ(document.sections.count, SECTIONS) << name;
    EXPECT_EQ(large_blocks, 1) << name;
    EXPECT_EQ(text(ini_document_get(document, EngineString("s99999"), EngineString("k"), EngineString("<default>"))),
              "99999")
        << name;
  }
}

// A line is read whole however long: a line past 1,023 bytes arrived in
// pieces, and a piece with a blank before its "=" became a pair of its own,
// which the write-back then made permanent.
TEST_F(IniStore, ALongLineIsReadWhole) {
  const std::string slots = std::string(1100, 's') + " level=7 score=99";
  const std::string long_key(5000, 'k');
  write_bytes("long.ini", "[Save]\r\nSlots = " + slots + "\r\n" + long_key + "=1\r\nAfter=2\r\n");
  ini_open(EngineString("long.ini"));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(get("Save", "Slots"), slots);
    EXPECT_EQ(get("Save", long_key.c_str()), "1");
    EXPECT_EQ(get("Save", "After"), "2");
    EXPECT_EQ(get("Save", (std::string(1100 - 9, 's') + " level").c_str()), "<default>");
    ASSERT_EQ(ini_document_instance().sections.count, 1);
    EXPECT_EQ(ini_document_instance().sections.data[0].pairs.count, 3);
    // Written back and read again: the same.
    ini_set(EngineString("Save"), EngineString("After"), EngineString("3"));
    ini_set(EngineString("Save"), EngineString("After"), EngineString("2"));
    ini_open(EngineString("long.ini"));
  }
  EXPECT_EQ(read_bytes("long.ini"), "[Save]\r\nSlots=" + slots + "\r\n" + long_key + "=1\r\nAfter=2\r\n");
}

// What ini_set takes reads back the same after the write-back: each value
// set, written, reopened, equal; a value's trailing spaces too, on a key
// the file had and on a new one.
TEST_F(IniStore, WhatIniSetTakesReadsBackTheSame) {
  const struct {
    std::string section;
    std::string key;
    std::string value;
  } sets[] = {
      {"Player One", "Move Left", "A"},
      {"Player One", "high score", "1200"},
      {"a\tb", "c\td", "e\tf"},
      {"[Tricky]]", "x]", "1"},
      {"a=b", "k", "v=w"},
      {"]", "k", "; not a comment"},
      {"Video", "quoted", "\"q\""},
      {"%s%n", "%s", "%s"},
      {"Long", std::string(5000, 'k'), std::string(5000, 'v')},
      {"Long", "value", std::string(100000, 'w')},
      {std::string(3000, 'S'), "k", "v"},
      {"Player One", "name", "Ann "},
      {"Player One", "title", "Sir "},
      {"Video", "width", "640  "},
      {"Video", "e", "x"},
  };
  write_bytes("round.ini", "[Player One]\r\nname=Ann\r\n");
  ini_open(EngineString("round.ini"));
  for (const auto& set : sets) {
    ini_set(EngineString(set.section.c_str()), EngineString(set.key.c_str()), EngineString(set.value.c_str()));
  }
  ini_set(EngineString("Video"), EngineString("e"), EngineString(""));  // removed
  ini_set(EngineString("Empty"), EngineString("k"), EngineString(""));  // a section without pairs
  EXPECT_EQ(log(), "");  // nothing refused
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ini_document_instance().dirty = 1;
    ini_open(EngineString(""));
    ini_open(EngineString("round.ini"));
    for (const auto& set : sets) {
      const bool removed = set.key == "e";
      EXPECT_EQ(get(set.section.c_str(), set.key.c_str()), removed ? "<default>" : set.value)
          << "[" << set.section.substr(0, 40) << "] " << set.key.substr(0, 40);
    }
    EXPECT_EQ(ini_document_instance().sections.count, 9);  // "Empty" is not written
  }
}

// What the written file would not give back is refused: nothing changes
// and one line says what and why. A line feed in a section name made a
// section of its own; a key holding "=" came back as another key. Names are
// refused too where other readers would read them otherwise: a lone CR ends
// their line, a name's outer blanks go, and there is no section "" (a "[]"
// header, or pairs before any header, fail their whole read). An empty
// value is judged as any other call: it made the section unchecked, and a
// second call then set a key in it.
TEST_F(IniStore, WhatWouldNotReadBackIsRefused) {
  write_bytes("refuse.ini", "[S]\r\nk=old\r\n");
  const struct {
    std::string section;
    std::string key;
    std::string value;
    const char* reason;
    std::string shown;  // the section and key as the log shows them
  } refusals[] = {
      {"h5\n[h6]", "k", "v", INI_REFUSED_SECTION, "[h5\\n[h6]] k"},
      {" S2", "k", "v", INI_REFUSED_SECTION, "[ S2] k"},
      {"S2\t", "k", "v", INI_REFUSED_SECTION, "[S2\\t] k"},
      {std::string("S\0x", 3), "k", "v", INI_REFUSED_SECTION, "[S\\x00x] k"},
      {"S", "k=v", "w", INI_REFUSED_KEY, "[S] k=v"},
      {"S", "a\nb=c", "w", INI_REFUSED_KEY, "[S] a\\nb=c"},
      {"S", " k2", "v", INI_REFUSED_KEY, "[S]  k2"},
      {"S", "k2 ", "v", INI_REFUSED_KEY, "[S] k2 "},
      {"S", ";k2", "v", INI_REFUSED_KEY, "[S] ;k2"},
      {"S", "[k2", "v", INI_REFUSED_KEY, "[S] [k2"},
      {"New", "k=v", "w", INI_REFUSED_KEY, "[New] k=v"},
      {"S", "k", "v\nk3=w", INI_REFUSED_VALUE, "[S] k"},
      {"S", "k", " v", INI_REFUSED_VALUE, "[S] k"},
      {"S", "k", "v\t", INI_REFUSED_VALUE, "[S] k"},
      {"S", "k", "v\r", INI_REFUSED_VALUE, "[S] k"},
      {"S", "k", "\x01", INI_REFUSED_VALUE, "[S] k"},
      {"S", "k", std::string("v\0w", 3), INI_REFUSED_VALUE, "[S] k"},
      {"S", std::string(5000, 'k') + "=", "v", INI_REFUSED_KEY,
       "[S] " + std::string(ERROR_LOG_NAME_LIMIT, 'k') + "..."},
      {"h5\n[h6]", "k", "", INI_REFUSED_SECTION, "[h5\\n[h6]] k"},
      {"h5\n[h6]", "k", "v", INI_REFUSED_SECTION, "[h5\\n[h6]] k"},
      {" S2", "k", "", INI_REFUSED_SECTION, "[ S2] k"},
      {"S", "a\nb", "", INI_REFUSED_KEY, "[S] a\\nb"},
      {"", "top", "1", INI_REFUSED_SECTION, "[] top"},
      {"", "top", "", INI_REFUSED_SECTION, "[] top"},
      {"a\rb", "k", "v", INI_REFUSED_SECTION, "[a\\rb] k"},
      {"S", "a\rb", "v", INI_REFUSED_KEY, "[S] a\\rb"},
      {"S", "k", "a\rb", INI_REFUSED_VALUE, "[S] k"},
      {"S", "k", "640 \t", INI_REFUSED_VALUE, "[S] k"},
      {"S", "k2", " v", INI_REFUSED_VALUE, "[S] k2"},
  };
  ini_open(EngineString("refuse.ini"));
  std::string expected_log;
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.shown);
    const auto engine_text = [](const std::string& bytes) {
      EngineString s;
      if (bytes.empty()) return s;
      std::memcpy(string_buffer(s, static_cast<uint32_t>(bytes.size())), bytes.data(), bytes.size());
      s.data[bytes.size()] = 0;
      s.length = static_cast<int32_t>(bytes.size());
      return s;
    };
    ini_set(engine_text(r.section), engine_text(r.key), engine_text(r.value));
    EXPECT_EQ(ini_document_instance().dirty, 0);
    EXPECT_EQ(ini_document_instance().sections.count, 1);
    EXPECT_EQ(ini_document_instance().sections.data[0].pairs.count, 1);
    expected_log += std::string(INI_SET_REFUSED) + r.shown + ": " + r.reason + "\n";
    EXPECT_EQ(log(), expected_log);
  }
  EXPECT_EQ(get("S", "k"), "old");
  // An existing section or key is not judged again: the stored one is written.
  ini_set(EngineString("s"), EngineString("K"), EngineString("new value"));
  EXPECT_EQ(ini_document_instance().dirty, 1);
  ini_open(EngineString(""));
  EXPECT_EQ(read_bytes("refuse.ini"), "[S]\r\nk=new value\r\n");
  EXPECT_EQ(log(), expected_log);
  ini_open(EngineString("refuse.ini"));
  EXPECT_EQ(ini_document_instance().sections.count, 1);
  EXPECT_EQ(get("h6]", "k"), "<default>");
}

// A file memory cannot hold fails its open as too large instead of ending
// the program: 20,000 sections under a budget just past the file's read.
// The document is left empty with the name; a change is not written over
// the file it never read; the next open reads it.
TEST_F(IniStore, AFileMemoryCannotHoldFailsItsOpenAsTooLarge) {
  constexpr int32_t SECTIONS = 20000;
  std::string file;
  for (int32_t i = 0; i < SECTIONS; ++i) file += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  ASSERT_LT(file.size(), 1u << 20);
  write_bytes("big.ini", file);
  const auto check_failed_open = [&] {
    const IniDocument& document = ini_document_instance();
    EXPECT_EQ(document.sections.count, 0);
    EXPECT_EQ(text(document.file_name), "big.ini");
    EXPECT_EQ(document.dirty, 0);
    EXPECT_EQ(get("s1", "k"), "<default>");
    ini_set(EngineString("s1"), EngineString("k"), EngineString("changed"));
    ini_open(EngineString(""));
    EXPECT_EQ(read_bytes("big.ini"), file);
  };
  {
    const EngineString name("big.ini");
    test_support::AllocationBudget budget(static_cast<int64_t>(file.size()) + 4096);
    ini_open(name);
    EXPECT_TRUE(budget.refused());
  }
  check_failed_open();
  // Where only the large block is refused, the same.
  {
    const EngineString name("big.ini");
    test_support::LargeAllocationRefusal refusal(static_cast<int64_t>(file.size()) + 4096);
    ini_open(name);
    EXPECT_TRUE(refusal.refused());
  }
  // The budget does not charge the refused block: each open gives its line.
  const std::string not_written = std::string(INI_WRITE_BACK_FAILED) + "big.ini\n";
  const std::string too_large = std::string(INI_OPEN_COMMAND) + ": cannot load \"big.ini\": " +
                                LOAD_CAUSE_TOO_LARGE_TEXT + " (" + INI_READER + ": " + INI_TOO_LARGE_WORD + ")\n";
  EXPECT_EQ(log(), too_large + not_written + too_large);
  check_failed_open();
  ini_open(EngineString("big.ini"));
  EXPECT_EQ(ini_document_instance().sections.count, SECTIONS);
  EXPECT_EQ(get("s19999", "k"), "19999");
}

// The open's log line gives its own cause, not one an earlier load noted.
TEST_F(IniStore, AnOpenDoesNotTakeTheCauseOfAnEarlierLoad) {
  begin_load_report();
  note_load_failure(LOAD_READER_PNG, LoadCause::DAMAGED, "bad header");
  ini_open(EngineString("missing.ini"));
  EXPECT_EQ(log(), load_failure_line(INI_OPEN_COMMAND, "missing.ini"));
  EXPECT_EQ(log(), std::string(INI_OPEN_COMMAND) + ": cannot load \"missing.ini\": " + LOAD_CAUSE_NOT_FOUND_TEXT + "\n");
}

// Removals by ini_set keep every other name found, and the next of a
// removed name's duplicates becomes its first: after each removal every
// name reads what a search of the lists, as the removals left them, finds,
// and so does the file written back. Sections (the document's index) and
// the keys of a section past the scanned size (its own index) alike.
TEST_F(IniStore, RemovalsKeepEveryOtherNameFound) {
  struct Entry {
    std::string name;
    std::string value;
  };
  constexpr int32_t NAMES = 400;
  constexpr int32_t REMOVALS = 300;
  std::mt19937 random(7);
  for (const bool sections : {true, false}) {
    SCOPED_TRACE(sections ? "sections" : "keys");
    // Every fifth name two or three times, in a mixed order.
    std::vector<Entry> model;
    for (int32_t i = 0; i < NAMES; ++i) {
      const int32_t copies = i % 5 == 0 ? 2 + i % 2 : 1;
      for (int32_t c = 0; c < copies; ++c) {
        model.push_back({"Name" + std::to_string(i), std::to_string(i) + "." + std::to_string(c)});
      }
    }
    std::shuffle(model.begin(), model.end(), random);
    std::string file = sections ? "" : "[S]\n";
    for (const Entry& e : model) file += sections ? "[" + e.name + "]\nk=" + e.value + "\n" : e.name + "=" + e.value + "\n";
    write_bytes("removals.ini", file);
    ini_open(EngineString("removals.ini"));
    const auto first = [&model](const std::string& name) {
      for (size_t at = 0; at < model.size(); ++at) {
        if (ini_names_equal(model[at].name.c_str(), static_cast<int32_t>(model[at].name.size()), name.c_str())) {
          return static_cast<int64_t>(at);
        }
      }
      return int64_t{-1};
    };
    const auto check_all = [&](const std::string& when) {
      int32_t wrong = 0;
      std::string first_wrong;
      for (int32_t i = 0; i < NAMES; ++i) {
        const std::string name = "NAME" + std::to_string(i);
        const int64_t at = first(name);
        const std::string wanted = at < 0 ? "<default>" : model[static_cast<size_t>(at)].value;
        const std::string got = sections ? get(name.c_str(), "K") : get("s", name.c_str());
        if (got != wanted && wrong++ == 0) first_wrong = name + " read " + got + ", not " + wanted;
      }
      EXPECT_EQ(wrong, 0) << when << ": " << first_wrong;
      return wrong == 0;
    };
    for (int32_t r = 0; r < REMOVALS; ++r) {
      const std::string name = model[random() % model.size()].name;
      const size_t at = static_cast<size_t>(first(name));
      model[at] = model.back();
      model.pop_back();
      if (sections) {
        ini_set(EngineString(name.c_str()), EngineString(""), EngineString(""));
      } else {
        ini_set(EngineString("S"), EngineString(name.c_str()), EngineString(""));
      }
      if (!check_all("after removing " + name + ", removal " + std::to_string(r + 1))) break;
    }
    ini_open(EngineString(""));
    ini_open(EngineString("removals.ini"));
    check_all("read back");
    ini_open(EngineString(""));
  }
}

// Sections a parse adds after a removal, of a name held twice already, take
// their turn as its first when the ones before them are removed: each
// removal moves the last section into the removed one's place.
TEST_F(IniStore, SectionsParsedAfterARemovalTakeTheirTurn) {
  write_bytes("turns.ini", "[A]\nx=1\n[B]\ny=1\n[A]\nx=2\n");
  ini_open(EngineString("turns.ini"));
  ini_set(EngineString("B"), EngineString(""), EngineString(""));
  const test_support::MemoryFile more("[A]\nx=3\n[C]\nz=1\n");
  FileChannel channel;
  ASSERT_TRUE(file_channel_open_read(channel, more.name()));
  ini_document_parse(ini_document_instance(), channel);
  file_channel_close(channel);
  for (const char* first : {"1", "2", "3", "<default>"}) {
    EXPECT_EQ(get("A", "x"), first);
    EXPECT_EQ(get("C", "z"), "1");
    ini_set(EngineString("a"), EngineString(""), EngineString(""));
  }
}

TEST_F(IniStore, LookupsIgnoreCaseAndTakeTheFirst) {
  write_bytes("game.ini", "top=1\n[Video]\nWidth=640\nwidth=800\n[VIDEO]\nHeight=480\n[Sound]\nVolume=7\n");
  ini_open(EngineString("game.ini"));
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"", "TOP", "1"},         {"video", "WIDTH", "640"},     {"Video", "Height", "<default>"},
      {"SOUND", "volume", "7"}, {"Sound", "Missing", "<default>"}, {"Nope", "Width", "<default>"},
  };
  for (const auto& c : cases) EXPECT_EQ(get(c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST_F(IniStore, ChangesAndWriteBackOnOpenAndClose) {
  write_bytes("game.ini", "; kept nowhere\n[Video]\nWidth=640\nDepth=32\n[Sound]\nVolume=7\n[Input]\nMouse=1\n");
  ini_open(EngineString("game.ini"));
  ini_set(EngineString("VIDEO"), EngineString("WIDTH"), EngineString("1024"));  // key keeps its case
  ini_set(EngineString("Video"), EngineString("depth"), EngineString(""));      // removed
  ini_set(EngineString("Video"), EngineString("Fullscreen"), EngineString("1"));
  ini_set(EngineString("sound"), EngineString(""), EngineString("ignored"));     // the last section moves in
  ini_set(EngineString("New"), EngineString("Key"), EngineString("v"));
  EXPECT_EQ(ini_document_instance().dirty, 1);
  EXPECT_EQ(read_bytes("game.ini").substr(0, 14), "; kept nowhere");  // nothing written yet

  ini_open(EngineString("other.ini"));  // writes game.ini back, loads nothing
  EXPECT_EQ(read_bytes("game.ini"), "[Video]\r\nWidth=1024\r\nFullscreen=1\r\n[Input]\r\nMouse=1\r\n[New]\r\nKey=v\r\n");
  EXPECT_EQ(ini_document_instance().dirty, 0);
  EXPECT_EQ(text(ini_document_instance().file_name), "other.ini");
  EXPECT_FALSE(fs::exists("other.ini"));

  // An empty value for a missing key makes the section but no change.
  ini_set(EngineString("Lonely"), EngineString("Key"), EngineString(""));
  EXPECT_EQ(ini_document_instance().dirty, 0);
  ini_open(EngineString(""));
  EXPECT_FALSE(fs::exists("other.ini"));

  // A file that did not exist is created by a change.
  ini_open(EngineString("other.ini"));
  ini_set(EngineString("S"), EngineString("K"), EngineString("V"));
  ini_open(EngineString(""));
  EXPECT_EQ(read_bytes("other.ini"), "[S]\r\nK=V\r\n");
  EXPECT_EQ(ini_document_instance().sections.count, 0);
  EXPECT_EQ(text(ini_document_instance().file_name), "");
  EXPECT_EQ(entries(), (std::vector<std::string>{"game.ini", "other.ini"}));
  // Each open of the file that was not there yet says so.
  const std::string not_there =
      std::string(INI_OPEN_COMMAND) + ": cannot load \"other.ini\": " + LOAD_CAUSE_NOT_FOUND_TEXT + "\n";
  EXPECT_EQ(log(), not_there + not_there);
}

// The write-back needs no memory of the size of its text: a 20 MB document
// is written whole under a budget of 1 MiB (the whole text was built first,
// and memory that could not hold it ended the program with bad_alloc).
// Where even its piece cannot be had, it fails as a failed write does: the
// old file kept, one log line, and the game goes on; the next write-back
// writes it.
TEST_F(IniStore, AWriteBackNeedsNoMemoryOfItsTextsSize) {
  constexpr int32_t PAIRS = 200000;
  std::string file = "[Big]\n";
  for (int32_t i = 0; i < PAIRS; ++i) file += "key" + std::to_string(i) + "=" + std::string(90, 'v') + "\n";
  write_bytes("big.ini", file);
  ini_open(EngineString("big.ini"));
  ini_set(EngineString("Big"), EngineString("key0"), EngineString("changed"));
  const std::string text = ini_document_text(ini_document_instance());
  ASSERT_GT(text.size(), 20000000u);
  {
    test_support::LargeAllocationRefusal refusal(16 << 10);
    ini_document_write_back(ini_document_instance());
    EXPECT_TRUE(refusal.refused());
  }
  EXPECT_EQ(read_bytes("big.ini"), file);
  EXPECT_EQ(entries(), std::vector<std::string>{"big.ini"});
  EXPECT_EQ(log(), std::string(INI_WRITE_BACK_FAILED) + "big.ini\n");
  {
    test_support::AllocationBudget budget(1 << 20);
    ini_document_write_back(ini_document_instance());
    EXPECT_FALSE(budget.refused());
  }
  EXPECT_EQ(read_bytes("big.ini"), text);
  EXPECT_EQ(entries(), std::vector<std::string>{"big.ini"});
  EXPECT_EQ(log(), std::string(INI_WRITE_BACK_FAILED) + "big.ini\n");
  ini_open(EngineString(""));
  ini_open(EngineString("big.ini"));
  EXPECT_EQ(get("big", "KEY0"), "changed");
  EXPECT_EQ(get("big", ("key" + std::to_string(PAIRS - 1)).c_str()), std::string(90, 'v'));
}

TEST_F(IniStore, FailedWriteBackKeepsTheOldFileAndIsLogged) {
  write_bytes("game.ini", "[S]\nK=old\n");
  fs::permissions("game.ini", fs::perms(0640));
  ini_open(EngineString("game.ini"));
  ini_set(EngineString("S"), EngineString("K"), EngineString("new"));
  {
    FileChannel held;  // an open file cannot be replaced
    ASSERT_TRUE(file_channel_open_read(held, "game.ini"));
    ini_document_write_back(ini_document_instance());
  }
  EXPECT_EQ(read_bytes("game.ini"), "[S]\nK=old\n");
  EXPECT_EQ(log(), std::string(INI_WRITE_BACK_FAILED) + "game.ini\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"game.ini"});

  ini_open(EngineString(""));
  EXPECT_EQ(read_bytes("game.ini"), "[S]\r\nK=new\r\n");
  EXPECT_EQ(fs::status("game.ini").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(entries(), std::vector<std::string>{"game.ini"});

  // A non-empty folder in the way: logged, the folder stays.
  fs::create_directories("blocked.ini/inside");
  ini_open(EngineString("blocked.ini"));
  ini_set(EngineString("S"), EngineString("K"), EngineString("V"));
  ini_open(EngineString(""));
  EXPECT_TRUE(fs::is_directory("blocked.ini/inside"));
  // Neither opens as a file to read: the open says so before the write-back.
  const auto not_read = [](const char* name) {
    return std::string(INI_OPEN_COMMAND) + ": cannot load \"" + name + "\": " + LOAD_CAUSE_NOT_FOUND_TEXT + "\n";
  };
  EXPECT_EQ(log(), std::string(INI_WRITE_BACK_FAILED) + "game.ini\n" + not_read("blocked.ini") +
                       INI_WRITE_BACK_FAILED + "blocked.ini\n");

  // A FIFO in the way: never read, never replaced.
  ASSERT_EQ(std::system("mkfifo pipe.ini"), 0);
  ini_open(EngineString("pipe.ini"));
  ini_set(EngineString("S"), EngineString("K"), EngineString("V"));
  ini_open(EngineString(""));
  EXPECT_TRUE(fs::is_fifo("pipe.ini"));
  EXPECT_EQ(log(), std::string(INI_WRITE_BACK_FAILED) + "game.ini\n" + not_read("blocked.ini") +
                       INI_WRITE_BACK_FAILED + "blocked.ini\n" + not_read("pipe.ini") + INI_WRITE_BACK_FAILED +
                       "pipe.ini\n");
}

TEST_F(IniStore, MemoryFilesAndPackedFilesAreNeverWritten) {
  const std::string bytes = "[S]\nK=memory\n";
  const test_support::MemoryFile memory(bytes);
  ini_open(EngineString(memory.name()));
  EXPECT_EQ(get("s", "k"), "memory");
  ini_set(EngineString("S"), EngineString("K"), EngineString("changed"));
  EXPECT_EQ(get("S", "K"), "changed");
  ini_open(EngineString(""));

  std::vector<uint8_t> pack = {'E', 'X', 'E'};
  const std::string packed = "[Video]\nWidth=320\n";
  std::string error;
  ASSERT_TRUE(append_media_pack(pack, {{"Settings.ini", std::vector<uint8_t>(packed.begin(), packed.end())}}, error))
      << error;
  write_bytes("game.bin", std::string(pack.begin(), pack.end()));
  set_media_pack_paths(EngineString("game.bin"), EngineString("game.bin"));
  ini_open(EngineString("Config/SETTINGS.INI"));
  EXPECT_EQ(get("video", "width"), "320");
  ini_set(EngineString("Video"), EngineString("Width"), EngineString("640"));
  ini_open(EngineString(""));
  EXPECT_EQ(entries(), std::vector<std::string>{"game.bin"});
  EXPECT_EQ(log(), "");
}

std::string exit_ini;
TEST_F(IniStore, ChangedDocumentIsWrittenAtExit) {
  exit_ini = (root() / "exit.ini").string();
  write_bytes(exit_ini, "[S]\nK=1\n");
  EXPECT_EXIT(
      {
        ini_open(EngineString(exit_ini.c_str()));
        ini_set(EngineString("S"), EngineString("K"), EngineString("2"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes(exit_ini), "[S]\r\nK=2\r\n");

  // Only read: nothing is written.
  write_bytes(exit_ini, "[S]\nK=1\n");
  EXPECT_EXIT(
      {
        ini_open(EngineString(exit_ini.c_str()));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes(exit_ini), "[S]\nK=1\n");
}

}  // namespace
