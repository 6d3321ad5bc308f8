#include "files/ini_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/engine_globals.h"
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
      {"[ Graphics ]\nW=1\n[Graphics]x\nW=2\n[]\nW=3\n", "[Graphics]\r\nW=1\r\n[Graphics]x]\r\nW=2\r\n[Graphics]x]\r\nW=3\r\n"},
      {"[Graphics]\n[]\nW=3\n", "[Graphics]\r\nW=3\r\n"},
      {"[empty]\n[full]\nk=v\n[trailing]\n", "[full]\r\nk=v\r\n"},
      {"[a=b]\nk=v\n[ ]\nj=w\n", "[a=b]\r\nk=v\r\n[a=b]\r\nj=w\r\n"},
      // A header runs to the "]" that ends its line; without one, to a blank.
      {"[ Player One ]  \nk=v\n[Player Two\nk=w\n[Player Three] x\nk=u\n[a]]\t\nk=t\n",
       "[Player One]\r\nk=v\r\n[Player]\r\nk=w\r\n[Player]\r\nk=u\r\n[a]]\r\nk=t\r\n"},
      // A key runs to its "=", its outer blanks left out.
      {"Move Left = A\n  high\tscore  =1200\nno equals here\n", "[]\r\nMove Left=A\r\nhigh\tscore=1200\r\n"},
      {"[Video]\nW=1\n[Video]\nW=2\n", "[Video]\r\nW=1\r\n[Video]\r\nW=2\r\n"},
      {"k=" + long_value + "\n", "[]\r\nk=" + long_value.substr(0, 1021) + "\r\n"},
      {"k= \x1d\n", "[]\r\nk=\r\n"},  // control bytes only: an empty value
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
  // The section list may have grown by its step; the section itself holds
  // its name and one pair.
  const int64_t section_list = static_cast<int64_t>(sizeof(IniSection)) * ini_document_instance().sections.capacity;
  EXPECT_LE(asked, section_list + 512);
  EXPECT_EQ(ini_document_instance().sections.count, SECTIONS + 1);
  EXPECT_EQ(get("s0", "k"), "0");
  EXPECT_EQ(get("added", "k"), "v");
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
