/*
 * Tests the line store, which reads a named text file into numbered lines, answers gets and puts
 * from memory, and writes changed lines back when another name is switched to, on a switch to no
 * file, or at exit. Each test starts and ends by dropping the store's contents unwritten, and
 * rebuilds the media-pack resolvers so memory-file and packed names can be read. Reads give
 * "NO_FILE" or "NO_DATA" as text and set last_error; write-back uses CRLF endings and no
 * byte-order mark.
 */
#include "files/line_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "files/file_channel.h"
#include "files/media_pack.h"
#include "scratch_folder.h"
#include "support/memory_file.h"

namespace {

namespace fs = std::filesystem;
using scratch::read_bytes;
using scratch::write_bytes;

// Copies exactly length bytes from data, so the result never depends on a terminator.
std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

class LineStore : public scratch::ScratchWithLog {
 protected:
  void SetUp() override {
    ScratchWithLog::SetUp();
    // The store from line_file_store() outlives each test, so it is emptied before the test's own
    // files are touched.
    forget();
    create_media_pack_resolvers();
  }
  void TearDown() override {
    forget();
    destroy_media_pack_resolvers();
    ScratchWithLog::TearDown();
  }
  // Drops whatever an earlier test left, without writing it.
  static void forget() {
    // Zeroing dirty before the switch is what stops the write-back; in the other order, an earlier
    // test's changed file would be written into this test's folder.
    line_file_store().dirty = 0;
    line_file_switch(line_file_store(), nullptr);
  }
  static std::string get(const char* name, double index) {
    // Seeded with "unset" so a get that leaves out untouched shows up as a failure.
    EngineString out("unset");
    line_file_get_string(EngineString(name), index, out);
    return text(out);
  }
  // A switch to no file writes back a changed file and leaves the store empty.
  static void flush() { line_file_switch(line_file_store(), nullptr); }
};

TEST_F(LineStore, ReadsByLineNumber) {
  write_bytes("lines.txt", "first\r\n\r\n  \r\n\t\r\nlast\r");
  const struct {
    double index;
    const char* text;
    int32_t error;
  } cases[] = {
      {0, "first", 0},     {1, "NO_DATA", 0}, {2, "  ", 0},         {3, "NO_DATA", 0},
      {4, "last", 0},      {5, "NO_DATA", 0}, {255, "NO_DATA", 0},  {4.9, "last", 0},
      {256, "NO_DATA", 7}, {-1, "NO_DATA", 7}, {std::nan(""), "NO_DATA", 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get("lines.txt", c.index), c.text) << c.index;
    EXPECT_EQ(last_error.error_code, c.error) << c.index;
  }
  EXPECT_EQ(line_file_store().last_line, 4);
}

// A UTF-8 byte-order mark at the very start of the file is no part of
// line 0; anywhere else, or cut short, it is text.
TEST_F(LineStore, AByteOrderMarkAtTheStartIsPassedOver) {
  const std::string mark = "\xEF\xBB\xBF";
  const struct {
    std::string file;
    std::string line0;
    std::string line1;
  } cases[] = {
      {mark + "first\r\nsecond\r\n", "first", "second"},
      {mark, "NO_DATA", "NO_DATA"},
      {mark + "\r\nsecond", "NO_DATA", "second"},
      {mark + mark + "first", mark + "first", "NO_DATA"},
      {"\xEF\xBB" "first", "\xEF\xBB" "first", "NO_DATA"},
      {"first\n" + mark + "second", "first", mark + "second"},
  };
  for (const auto& c : cases) {
    write_bytes("marked.txt", c.file);
    // The same bytes as a memory file must read the same as the disk copy.
    const test_support::MemoryFile memory(c.file);
    for (const char* name : {"marked.txt", memory.name()}) {
      EXPECT_EQ(get(name, 0), c.line0) << c.file << " from " << name;
      EXPECT_EQ(get(name, 1), c.line1) << c.file << " from " << name;
    }
    // Emptied so that the next case's bytes are read from disk rather than served from the store.
    flush();
  }
  // Written back without a mark.
  write_bytes("marked.txt", mark + "first\r\nsecond\r\n");
  line_file_put_string(EngineString("marked.txt"), 2, EngineString("third"));
  flush();
  EXPECT_EQ(read_bytes("marked.txt"), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(LineStore, MissingFileOnceThenAnEmptyFileOfThatName) {
  EXPECT_EQ(get("missing.txt", 0), "NO_FILE");
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  // The store now holds an empty file under that name, so the second read sets no error.
  EXPECT_EQ(get("missing.txt", 0), "NO_DATA");
  EXPECT_EQ(last_error.error_code, 0);
  flush();
  EXPECT_FALSE(fs::exists("missing.txt"));
}

TEST_F(LineStore, StoredLinesAreWrittenBackOnSwitch) {
  // The line is stored even though the file is missing; only the error code records that.
  line_file_put_string(EngineString("new.txt"), 5, EngineString("text"));
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);  // it did not exist
  line_file_put_number(EngineString("new.txt"), 2, 3.0);
  line_file_put_number(EngineString("new.txt"), 3, -0.5);
  EXPECT_EQ(last_error.error_code, 0);
  double number = 0;
  int32_t whole = 0;
  line_file_get_number(EngineString("new.txt"), 3, number);
  line_file_get_int(EngineString("new.txt"), 2, whole);
  EXPECT_EQ(number, -0.5);
  EXPECT_EQ(whole, 3);
  // "NO_DATA" reads as the number 0.
  line_file_get_number(EngineString("new.txt"), 0, number);  // "NO_DATA"
  EXPECT_EQ(number, 0.0);
  EXPECT_FALSE(fs::exists("new.txt"));

  EXPECT_EQ(get("other.txt", 0), "NO_FILE");  // switching writes new.txt
  EXPECT_EQ(read_bytes("new.txt"), "\r\n\r\n3\r\n-0.5\r\n\r\ntext\r\n");

  line_file_put_string(EngineString("x.txt"), 256, EngineString("no"));
  EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(line_file_store().dirty, 0);
  EXPECT_EQ(text(EngineString(line_file_store().file_name)), "other.txt");
}

TEST_F(LineStore, LongLinesAndLongFiles) {
  std::string file = std::string(2000, 'a') + "\n";
  for (int i = 1; i < 300; ++i) file += "line" + std::to_string(i) + "\n";
  write_bytes("long.txt", file);
  EXPECT_EQ(get("long.txt", 0), std::string(1023, 'a'));
  EXPECT_EQ(get("long.txt", 1), std::string(977, 'a'));
  EXPECT_EQ(get("long.txt", 2), "line1");
  EXPECT_EQ(get("long.txt", 255), "line254");
  EXPECT_EQ(line_file_store().last_line, 255);

  line_file_put_string(EngineString("long.txt"), 2, EngineString(std::string(1500, 'b').c_str()));
  flush();
  // The 1500-byte put is cut to 1023 bytes, and "line1" plus everything after "line254" is gone.
  std::string expected = std::string(1023, 'a') + "\r\n" + std::string(977, 'a') + "\r\n" + std::string(1023, 'b') + "\r\n";
  for (int i = 2; i <= 254; ++i) expected += "line" + std::to_string(i) + "\r\n";
  EXPECT_EQ(read_bytes("long.txt"), expected);
}

// Two names for the store, one file on disk (found ignoring case), as on the
// original platform: each switch writes back and reloads.
TEST_F(LineStore, NamesDifferingInCaseAreSwitchedBetween) {
  line_file_put_string(EngineString("Save.txt"), 0, EngineString("upper"));
  EXPECT_EQ(get("save.txt", 0), "upper");
  line_file_put_string(EngineString("save.txt"), 0, EngineString("lower"));
  EXPECT_EQ(get("Save.txt", 0), "lower");
  flush();
  EXPECT_EQ(entries(), std::vector<std::string>{"Save.txt"});
  EXPECT_EQ(read_bytes("Save.txt"), "lower\r\n");
}

TEST_F(LineStore, MemoryFilesStayInMemoryPackedFilesGoToTheFolder) {
  {
    const test_support::MemoryFile memory("from memory\n");
    EXPECT_EQ(get(memory.name(), 0), "from memory");
    line_file_put_string(EngineString(memory.name()), 1, EngineString("more"));
    flush();
  }

  // The pack follows three leading bytes; "data/Scores.TXT" is found by its last component,
  // ignoring case.
  std::vector<uint8_t> pack = {'E', 'X', 'E'};
  const std::string packed = "packed one\npacked two\n";
  std::string error;
  ASSERT_TRUE(append_media_pack(pack, {{"scores.txt", std::vector<uint8_t>(packed.begin(), packed.end())}}, error))
      << error;
  write_bytes("game.bin", std::string(pack.begin(), pack.end()));
  set_media_pack_paths(EngineString("game.bin"), EngineString("game.bin"));
  EXPECT_EQ(get("data/Scores.TXT", 1), "packed two");
  // Reading from the pack leaves the folder as it was.
  EXPECT_EQ(entries(), std::vector<std::string>{"game.bin"});
  // The write-back goes to data/Scores.TXT, so that folder has to exist.
  fs::create_directory("data");
  line_file_put_string(EngineString("data/Scores.TXT"), 0, EngineString("changed"));
  flush();
  EXPECT_EQ(read_bytes("data/Scores.TXT"), "changed\r\npacked two\r\n");
  EXPECT_EQ(log(), "");
}

TEST_F(LineStore, FailedWriteBackKeepsTheOldFileAndIsLogged) {
  write_bytes("held.txt", "old\n");
  line_file_put_string(EngineString("held.txt"), 0, EngineString("new"));
  FileChannel held;
  // The open read channel makes the write-back fail.
  ASSERT_TRUE(file_channel_open_read(held, "held.txt"));
  flush();
  EXPECT_EQ(read_bytes("held.txt"), "old\n");
  EXPECT_EQ(log(), std::string(LINE_FILE_WRITE_BACK_FAILED) + "held.txt\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"held.txt"});
}

TEST_F(LineStore, ChangedFileIsWrittenAtExit) {
  // An absolute path, so the parent can read what the child wrote when it exited.
  const std::string name = (root() / "exit.txt").string();
  EXPECT_EXIT(
      {
        line_file_put_string(EngineString(name.c_str()), 5, EngineString("text"));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_bytes(name), "\r\n\r\n\r\n\r\n\r\ntext\r\n");
}

}  // namespace
